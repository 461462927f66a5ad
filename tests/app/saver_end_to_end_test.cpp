// A screen saver built from a small project runs as a program of its own: it unpacks into a
// private folder, loads every scene from there, draws frames and cleans up after itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/file_io.h"
#include "images/load.h"
#include "persist/project.h"
#include "saver/packaging_project.h"
#include "saver/saver_file.h"
#include "saver/saver_settings.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;
const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";
const std::string kMusic = std::string(SCENARA_SHARED_DIR) + "/corpus/music/hiscreen.mod";

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The number after "key": in a report, or -1.
long ReportNumber(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atol(json.c_str() + at + key.size() + 3);
}

class SaverEndToEnd : public ::testing::Test {
protected:
    SaverEndToEnd() {
        for (const char* sub : {"src", "out", "home", "config", "data", "run", "tmp"})
            fs::create_directories(dir + "/" + sub);
    }

    // A project of two reference scenes with their meshes and textures, the second shown from
    // half a second on.
    std::string MakeProject() {
        for (const char* f : {"fog_linear_floor.X2", "light_spot.X2", "quad.x", "box.x",
                              "checker.bmp", "gradient.bmp"})
            fs::copy_file(kCases + f, dir + "/src/" + f);
        fs::copy_file(kMusic, dir + "/src/tune.mod");
        PackagingProject packaging;
        CProject& project = packaging.Project();
        EXPECT_EQ(project.OpenSceneInto(dir + "/src/fog_linear_floor.X2", 0), 0);
        EXPECT_EQ(project.OpenSceneInto(dir + "/src/light_spot.X2", -1), 1);
        project.SetSaverName("Show");
        project.SetMusicPath(dir + "/src/tune.mod");
        // Each key is one frame of the sequence (a tenth of a second): the second scene is set
        // on every key from 0.5 s, so that a frame late on a loaded machine still sees it.
        project.Sequence().Set(0, Bytes{0});
        for (int key = 5; key < 100; ++key) project.Sequence().Set(key, Bytes{1});
        const std::string path = dir + "/src/show.P3";
        EXPECT_TRUE(project.SaveProject(path).ok());
        return path;
    }

    // Runs a command with the test's own user folders; returns its exit status.
    int Run(const std::string& command, const std::string& extraEnv = {}) {
        std::string env = "env HOME=" + dir + "/home XDG_CONFIG_HOME=" + dir +
                          "/config XDG_DATA_HOME=" + dir + "/data XDG_RUNTIME_DIR=" + dir +
                          "/run TMPDIR=" + dir + "/tmp SDL_AUDIODRIVER=dummy " + extraEnv + " ";
        const std::string line =
            "cd " + dir + " && " + env + command + " >" + dir + "/stdout 2>" + dir + "/stderr";
        const int rc = std::system(line.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // Runs the built saver on an X display (Xvfb when there is none).
    // `wrapper` runs the saver itself (e.g. a timeout).
    int RunSaver(const std::string& args, const std::string& extraEnv = {},
                 const std::string& wrapper = {}) {
        const std::string display = std::getenv("DISPLAY") ? "" : "xvfb-run -a ";
        return Run(display + wrapper + " " + dir + "/out/Show.scr " + args, extraEnv);
    }
    std::vector<fs::path> UnpackFolders() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir + "/tmp"))
            if (e.path().filename().string().rfind("scenara-saver-", 0) == 0)
                out.push_back(e.path());
        return out;
    }
    bool CanShowWindows() {
        return std::getenv("DISPLAY") || std::system("command -v xvfb-run >/dev/null") == 0;
    }

    scenara::test::TempDir temp_{"saver-e2e"};
    std::string dir = temp_.Path();
};

TEST_F(SaverEndToEnd, BuiltSaverInstallsThenPlaysFromItsPrivateFolder) {
    const std::string scenara = SCENARA_EXE;
    const std::string project = MakeProject();
    ASSERT_EQ(Run(scenara + " build " + project + " -o " + dir + "/out/Show.scr"), 0)
        << ReadText(dir + "/stderr");
    EXPECT_NE(ReadText(dir + "/stderr").find("Done!"), std::string::npos);
    const std::string saver = dir + "/out/Show.scr";
    ASSERT_TRUE(IsThisScr(saver));
    // Whatever build made the program, the saver carries no debug information (and runs, as
    // the rest of this test shows).
    if (std::system("command -v readelf >/dev/null") == 0) {
        EXPECT_EQ(Run("readelf -SW " + saver + " | grep -c '\\.debug'"), 1)
            << ReadText(dir + "/stdout");
    }

    ASSERT_EQ(Run(scenara + " inspect " + saver), 0) << ReadText(dir + "/stderr");
    const std::string json = ReadText(dir + "/stdout");
    EXPECT_NE(json.find("\"type\":\"saver\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"mark_offset\":9"), std::string::npos) << json;
    for (const char* name : {"tune.mod", "fog_linear_floor.X2", "light_spot.X2", "quad.x", "box.x",
                             "checker.bmp", "gradient.bmp"})
        EXPECT_NE(json.find(std::string("\"name\":\"") + name + "\""), std::string::npos) << name;
    EXPECT_NE(json.find("\"saver_name\":\"Show\""), std::string::npos) << json;

    // The sources go: what plays must come out of the package.
    fs::remove_all(dir + "/src");
    if (!CanShowWindows()) GTEST_SKIP() << "no X display and no xvfb-run";

    // The first start installs and plays nothing; without a display the setup dialog is left
    // out.
    ASSERT_EQ(Run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + saver + " /s"), 0)
        << ReadText(dir + "/stderr");
    EXPECT_TRUE(fs::exists(dir + "/config/scenara/Show.qzc"));
    EXPECT_TRUE(fs::exists(dir + "/data/scenara/savers/Show.scr"));
    EXPECT_NE(ReadText(dir + "/stderr").find("/s"), std::string::npos);

    const std::string report = dir + "/report.json";
    ASSERT_EQ(RunSaver("/s --seconds 2", "SCENARA_SAVER_REPORT=" + report), 0)
        << ReadText(dir + "/stderr");
    const std::string run = ReadText(report);
    // Xvfb has only Mesa's software rasterizer: said in one line.
    const std::string said = ReadText(dir + "/stderr");
    EXPECT_NE(said.find("drawing with the software rasterizer (llvmpipe)"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("runs very slowly"), std::string::npos) << said;
    EXPECT_NE(run.find("\"scenes_loaded\":2"), std::string::npos) << run;
    EXPECT_EQ(run.find("\"frames\":0,"), std::string::npos) << run;
    // The sequence switched from the first scene to the second.
    EXPECT_NE(run.find("\"scenes_shown\":[0,1]"), std::string::npos) << run;
    EXPECT_NE(run.find("\"extract_dir\":\"" + dir + "/tmp/scenara-saver-"), std::string::npos)
        << run;
    EXPECT_NE(run.find("tune.mod"), std::string::npos) << run;
    // Capped at the display's rate (Xvfb gives no vsync; 60 fps at most over 2 s, with room
    // for the frame that starts the clock).
    EXPECT_LE(ReportNumber(run, "frames"), 2 * 60 + 5) << run;
    // Cleaned up: no unpacking folder is left (xvfb-run keeps files of its own there).
    EXPECT_TRUE(UnpackFolders().empty()) << run;

    // As an XScreenSaver hack it draws into the window it is given (here the root window of
    // the display the saver runs on, so the id is looked up there).
    const std::string hackReport = dir + "/hack.json";
    {
        std::ofstream script(dir + "/hack.sh");
        script << "exec \"$1\" -window-id \"$(xwininfo -root | awk '/Window id:/{print $4}')\" "
                  "--seconds 1 --fps 10\n";
    }
    ASSERT_EQ(RunSaver("", "SCENARA_SAVER_REPORT=" + hackReport, "sh " + dir + "/hack.sh"), 0)
        << ReadText(dir + "/stderr");
    const std::string hack = ReadText(hackReport);
    EXPECT_EQ(hack.find("\"window\":0"), std::string::npos) << hack;
    EXPECT_EQ(hack.find("\"frames\":0,"), std::string::npos) << hack;
    EXPECT_LE(ReportNumber(hack, "frames"), 10 + 2) << hack;  // --fps 10 for a second
    EXPECT_NE(hack.find("\"scenes_loaded\":2"), std::string::npos) << hack;
    EXPECT_TRUE(UnpackFolders().empty()) << hack;

    // Ended from outside (XScreenSaver sends SIGTERM), it still cleans up.
    EXPECT_EQ(RunSaver("/s", "", "timeout -s TERM 1.5"), 124) << ReadText(dir + "/stderr");
    EXPECT_TRUE(UnpackFolders().empty());

    // With the keep switch the unpacked files stay, in a folder only the user can enter.
    ASSERT_EQ(RunSaver("/s --seconds 0.5", "SCENARA_KEEP_TEMP=1"), 0) << ReadText(dir + "/stderr");
    const std::vector<fs::path> kept = UnpackFolders();
    ASSERT_EQ(kept.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(kept[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(kept[0] / "light_spot.X2"));
    EXPECT_TRUE(fs::exists(kept[0] / "checker.bmp"));

    // The mode chosen in the setup dialog takes effect on a larger screen without changing
    // it: 640 x 480 in 16 bits is drawn at that size and depth, then scaled to the screen.
    const std::string settingsFile = dir + "/config/scenara/Show.qzc";
    SaverSettings chosen = LoadSaverSettings(settingsFile);
    chosen.width = 640;
    chosen.height = 480;
    chosen.bitsPerPixel = 16;
    ASSERT_TRUE(SaveSaverSettings(chosen, settingsFile).ok());
    const std::string modeReport = dir + "/mode.json", snapshot = dir + "/mode.png";
    ASSERT_EQ(RunSaver("/s --seconds 1", "SCENARA_SAVER_REPORT=" + modeReport +
                                             " SCENARA_SAVER_SNAPSHOT=" + snapshot),
              0)
        << ReadText(dir + "/stderr");
    const std::string mode = ReadText(modeReport);
    // Choosing the software device where the desktop has a hardware one starts the saver again
    // on the software rasterizer: the folder unpacked before that start is gone too.
    SaverSettings software = chosen;
    software.device = 1;  // after the hardware device
    ASSERT_TRUE(SaveSaverSettings(software, settingsFile).ok());
    const std::string restartReport = dir + "/restart.json";
    ASSERT_EQ(RunSaver("/s --seconds 1",
                       "SCENARA_DESKTOP_GL=hardware SCENARA_SAVER_REPORT=" + restartReport),
              0)
        << ReadText(dir + "/stderr");
    const std::string restarted = ReadText(restartReport);
    EXPECT_EQ(restarted.find("\"frames\":0,"), std::string::npos) << restarted;
    EXPECT_TRUE(UnpackFolders().empty()) << restarted;
    ASSERT_TRUE(SaveSaverSettings(chosen, settingsFile).ok());
    EXPECT_NE(mode.find("\"back_buffer\":{\"width\":640,\"height\":480,\"format\":\"R5G6B5\"}"),
              std::string::npos)
        << mode;
    Result<images::Image> frame = images::LoadImageFile(snapshot, images::MipChain::kAsStored);
    ASSERT_TRUE(frame.ok()) << frame.error().Describe();
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 480);
    // Five bits of red and blue and six of green: no more shades than those give, and the
    // fogged floor needs more than a few.
    std::set<std::uint32_t> red, green, blue;
    for (std::uint32_t argb : images::LevelToArgb(*frame, 0)) {
        red.insert((argb >> 16) & 0xFF);
        green.insert((argb >> 8) & 0xFF);
        blue.insert(argb & 0xFF);
    }
    EXPECT_LE(red.size(), 32u);
    EXPECT_LE(green.size(), 64u);
    EXPECT_LE(blue.size(), 32u);
    EXPECT_GT(red.size() + green.size() + blue.size(), 6u);
}

// Starts that cannot draw end at once with a line that names the saver's file and the cause,
// before anything is unpacked.
TEST_F(SaverEndToEnd, StartsThatCannotDrawSayWhyAndLeaveNothingBehind) {
    const std::string project = MakeProject();
    ASSERT_EQ(Run(std::string(SCENARA_EXE) + " build " + project + " -o " + dir + "/out/Show.scr"),
              0)
        << ReadText(dir + "/stderr");
    const std::string saver = dir + "/out/Show.scr";
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    // The first start installs; the later ones play.
    ASSERT_EQ(Run(noDisplay + saver + " /s"), 0) << ReadText(dir + "/stderr");
    ASSERT_TRUE(CanShowWindows());

    struct Case {
        std::string command;
        int status;
        std::string said;
    };
    const std::string onDisplay = std::getenv("DISPLAY") ? "" : "xvfb-run -a ";
    const std::string deadDisplay = "env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:65000 ";
    const Case cases[] = {
        {noDisplay + saver + " /s", 1, "no display"},
        {noDisplay + saver, 1, "no display"},
        {noDisplay + saver + " -root", 1, "no display"},
        // A display that is named but does not answer: the toolkit would abort on it.
        {deadDisplay + saver + " /s", 1, "cannot connect to the X display :65000"},
        {deadDisplay + saver + " -window-id 0x1", 1, "cannot connect to the X display :65000"},
        {onDisplay + saver + " -window-id 0xdeadbeef", 1, "window 0xdeadbeef does not exist"},
        {onDisplay + saver + " -window-id 0x1", 1, "window 0x1 does not exist"},
        {onDisplay + saver + " -window-id 0x7fffffff", 1, "window 0x7fffffff does not exist"},
        {onDisplay + saver + " -window-id 12345", 1, "window 0x3039 does not exist"},
        // An OpenGL older than the device needs: no device can be made.
        {onDisplay + "env MESA_GL_VERSION_OVERRIDE=2.1 " + saver + " /s", 1, "cannot draw: "},
        {saver + " /s --seconds abc", 2, "--seconds: 'abc'"},
        {saver + " /s --seconds", 2, "--seconds needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Run(c.command), c.status);
        const std::string err = ReadText(dir + "/stderr");
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_NE(err.find("scenara: " + saver), std::string::npos) << err;
        EXPECT_EQ(err.find("/proc/self/exe"), std::string::npos) << err;
        EXPECT_TRUE(UnpackFolders().empty());
    }
    // `play` says the same of the project.
    for (const std::string& env : {noDisplay, deadDisplay}) {
        SCOPED_TRACE(env);
        EXPECT_EQ(Run(env + SCENARA_EXE + " play " + project), 1);
        EXPECT_NE(ReadText(dir + "/stderr").find("scenara: no display to open a window on"),
                  std::string::npos)
            << ReadText(dir + "/stderr");
    }
}

// XScreenSaver runs one copy per screen, each drawing into its own window: two copies given two
// windows both draw; a third given a window that is taken ends at once.
TEST_F(SaverEndToEnd, CopiesGivenTwoWindowsDrawSideBySide) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display the windows are made on";
    const std::string project = MakeProject();
    ASSERT_EQ(Run(std::string(SCENARA_EXE) + " build " + project + " -o " + dir + "/out/Show.scr"),
              0)
        << ReadText(dir + "/stderr");
    const std::string saver = dir + "/out/Show.scr";
    ASSERT_EQ(Run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + saver + " /s"), 0);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::uint32_t windows[2];
    for (std::uint32_t& w : windows) {
        w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 160, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, w);
    }
    xcb_flush(c);
    {
        std::ofstream script(dir + "/two.sh");
        script << "S=" << saver << "\n"
               << "SCENARA_SAVER_REPORT=" << dir << "/a.json \"$S\" -window-id " << windows[0]
               << " --seconds 4 & a=$!\n"
               << "SCENARA_SAVER_REPORT=" << dir << "/b.json \"$S\" -window-id " << windows[1]
               << " --seconds 4 & b=$!\n"
               << "sleep 1\n"
               << "SCENARA_SAVER_REPORT=" << dir << "/c.json \"$S\" -window-id " << windows[0]
               << " --seconds 4; rc=$?\n"
               << "wait $a || rc=1\nwait $b || rc=1\nexit $rc\n";
    }
    EXPECT_EQ(Run("sh " + dir + "/two.sh"), 0) << ReadText(dir + "/stderr");
    for (const char* name : {"a.json", "b.json"}) {
        const std::string report = ReadText(dir + "/" + name);
        SCOPED_TRACE(name);
        EXPECT_NE(report.find("\"scenes_loaded\":2"), std::string::npos) << report;
        EXPECT_EQ(report.find("\"frames\":0,"), std::string::npos) << report;
    }
    EXPECT_FALSE(fs::exists(dir + "/c.json"));  // its window was taken
    EXPECT_TRUE(UnpackFolders().empty());
    xcb_disconnect(c);
}

}  // namespace
}  // namespace scenara
