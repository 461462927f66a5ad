// The scenara executable run as a user would, with outputs that would destroy an input, device
// nodes, missing files and bad numbers: each is refused with a line that names the culprit, and
// nothing that was there before is damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/project_session.h"
#include "common/file_io.h"
#include "common/message.h"
#include "persist/project.h"
#include "scene/scene.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Wraps the text in single quotes for /bin/sh and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so `it's` becomes `'it'\''s'` and any path or argument reaches the
// program unchanged.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Gives an empty string when the read fails, so a missing file and an empty file compare equal
// here.
std::string Slurp(const std::string& path) {
    Result<Bytes> b = ReadWholeFile(path);
    return b.ok() ? std::string(b->begin(), b->end()) : std::string();
}

// A folder with a scene, a project that shows it, and a link to the scenara executable (so
// that a build that wrongly replaced "the program" would only replace the link).
class CommandSafetyTest : public ::testing::Test {
protected:
    // Every path lives under the per-test temporary folder, so cases that would destroy a file can
    // only destroy copies.
    void SetUp() override {
        program = dir + "/scenara";
        // A hard link shares the executable's inode. When linking fails, for example across file
        // systems, a private copy is made instead.
        if (::link(SCENARA_EXE, program.c_str()) != 0) fs::copy_file(SCENARA_EXE, program);
        fs::create_directories(dir + "/proj");
        scene = dir + "/proj/garden.X2";
        project = dir + "/proj/demo.P3";
        // NewProject leaves the session with a current scene. That scene is saved beside the
        // project that shows it, giving the commands a valid input pair.
        RecordingMessageSink messages;
        ProjectSession maker(&messages);
        CProject& p = maker.Project();
        p.NewProject();
        ASSERT_TRUE(maker.SaveScene(*maker.CurrentScene(), scene).ok());
        ASSERT_TRUE(p.SaveProject(project).ok());
    }

    // Runs the program through popen and collects stdout from the pipe. Stderr cannot be read from
    // the same pipe, so it is sent to a file and read back after the child exits.
    RunResult Scenara(const std::vector<std::string>& args) {
        std::string cmd = Quote(program);
        for (const std::string& a : args) cmd += " " + Quote(a);
        const std::string errFile = dir + "/stderr.txt";
        cmd += " 2>" + Quote(errFile);
        RunResult r;
        FILE* p = ::popen(cmd.c_str(), "r");
        // A failed popen leaves the status at -1, which no exit check below expects.
        if (!p) return r;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
        const int st = ::pclose(p);
        // Maps the wait status the way a shell does: the exit code, or 128 plus the signal number
        // when the child was killed.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.err = Slurp(errFile);
        ::unlink(errFile.c_str());
        return r;
    }

    // Members initialise in declaration order. temp_ must come before dir, because dir is taken
    // from temp_.Path().
    test::TempDir temp_{"safety"};
    std::string dir = temp_.Path();
    std::string program, scene, project;
};

TEST_F(CommandSafetyTest, AnOutputThatIsAnInputIsRefusedAndLeftAsItWas) {
    // The symlink is a third name for the scene, next to its own path and a path through "..". All
    // three must be recognised as the same file.
    ASSERT_EQ(::symlink(scene.c_str(), (dir + "/alias.X2").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string victim;
    };
    // Each case names the victim: the existing file the -o target would overwrite. The last case
    // aims at the hard link to the executable itself.
    const Case cases[] = {
        {{"render", scene, "--time", "0", "--size", "8x8", "-o", scene}, scene},
        {{"render", scene, "--time", "0", "--size", "8x8", "-o", dir + "/proj/../proj/garden.X2"},
         scene},
        {{"render", scene, "--time", "0", "--size", "8x8", "-o", dir + "/alias.X2"}, scene},
        {{"render", project, "--time", "0", "--size", "8x8", "-o", scene}, scene},
        {{"build", project, "-o", project}, project},
        {{"build", project, "-o", dir + "/proj/../proj/demo.P3"}, project},
        {{"build", project, "-o", scene}, scene},
        {{"build", project, "-o", program}, program},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " -o " + c.args.back());
        // The inode is recorded as well as the bytes. A replacement by rename would keep the inode
        // check from passing even if the bytes matched, and an in-place write would change the
        // bytes.
        struct stat before {};
        ASSERT_EQ(::stat(c.victim.c_str(), &before), 0);
        const std::string bytes = Slurp(c.victim);
        RunResult r = Scenara(c.args);
        // Exit status 1 marks a refusal at run time; usage errors elsewhere exit 2.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
        // "Done!" would mean the command reported finishing, so it must be absent from every
        // refusal.
        EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;
        struct stat after {};
        ASSERT_EQ(::stat(c.victim.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Slurp(c.victim), bytes);
    }
}

// An output that is a device or FIFO must be refused by name and must stay a node of the same
// type.
TEST_F(CommandSafetyTest, ADeviceNodeIsNeverReplacedByAFile) {
    const std::string node = dir + "/full";
    // Creating a character device usually needs privilege. When mknod fails, a FIFO is made
    // instead, which is likewise not a regular file.
    const bool device = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    if (!device) {
        ASSERT_EQ(::mknod(node.c_str(), S_IFIFO | 0666, 0), 0);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"build", project, "-o", node},
          std::vector<std::string>{"render", scene, "--time", "0", "--size", "8x8", "-o", node}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = Scenara(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(node), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Done!"), std::string::npos) << r.err;
        struct stat st {};
        // lstat, not stat, so a symlink or regular file put in the node's place would show up as a
        // changed type.
        ASSERT_EQ(::lstat(node.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, device ? S_IFCHR : S_IFIFO);
    }
}

// The project is rewritten to name music that does not exist, and its scene is moved away, so two
// inputs are missing at once.
TEST_F(CommandSafetyTest, MissingFilesAreNamedAndRefuseABuildUnlessAllowed) {
    // The project names a scene and a piece of music that are not there.
    {
        RecordingMessageSink messages;
        ProjectSession maker(&messages);
        CProject& p = maker.Project();
        ASSERT_TRUE(maker.Open(project).ok());
        p.SetMusicPath("gone.mod");
        ASSERT_TRUE(p.SaveProject(project).ok());
    }
    fs::rename(scene, dir + "/elsewhere.X2");
    const std::string out = dir + "/demo.scr";

    // Without --allow-missing the build exits 1, names both missing files, mentions the option,
    // and creates no output.
    RunResult refused = Scenara({"build", project, "-o", out});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("gone.mod"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("garden.X2"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--allow-missing"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(out));

    // With the option the build succeeds and writes its output, but the missing music is still
    // reported.
    RunResult allowed = Scenara({"build", project, "-o", out, "--allow-missing"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_NE(allowed.err.find("gone.mod"), std::string::npos) << allowed.err;
    EXPECT_TRUE(fs::exists(out));

    // Render needs no option: it draws with the inputs missing and only warns about them.
    RunResult render =
        Scenara({"render", project, "--time", "0", "--size", "8x8", "-o", dir + "/a.png"});
    EXPECT_EQ(render.status, 0) << render.err;
    EXPECT_NE(render.err.find("scenara: gone.mod: not found"), std::string::npos) << render.err;
    EXPECT_NE(render.err.find("garden.X2"), std::string::npos) << render.err;
}

// Every case is a usage error (exit 2) whose message contains the named option or limit.
TEST_F(CommandSafetyTest, BadNumbersAndMissingValuesNameTheOption) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const std::vector<std::string> base = {"render", scene, "--size", "8x8", "-o", dir + "/x.png"};
    // Appends extra arguments to a render command that has no --time, so each case supplies or
    // omits the option under test.
    auto with = [&base](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // "1e309" is beyond the range of double and parses to infinity. A size of 9000 exceeds the
    // 8192 limit that the message must quote.
    const Case cases[] = {
        {with({"--time", "nan"}), "--time: 'nan'"},
        {with({"--time", "inf"}), "--time: 'inf'"},
        {with({"--time", "-inf"}), "--time: '-inf'"},
        {with({"--time", "1e309"}), "--time: '1e309'"},
        {with({"--frames", "0"}), "--frames: '0'"},
        {with({"--frames", "abc"}), "--frames: 'abc'"},
        {with({"--frames", "2", "--fps", "0"}), "--fps: '0'"},
        {with({"--time", "0", "--fps", "5"}), "--fps needs --frames"},
        {with({"--time"}), "--time needs a value"},
        {{"render", scene, "--time", "0", "--size", "9000x10", "-o", dir + "/x.png"}, "8192"},
        {{"build", project}, "-o OUTPUT"},
        {{"build", project, "-o"}, "-o needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        RunResult r = Scenara(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
    // None of the refused renders may leave the shared x.png output behind.
    EXPECT_FALSE(fs::exists(dir + "/x.png"));
}

// The frames folder does not exist yet, so the render creates it. The listing must then hold
// exactly the three frames, with no leftover temporary file.
TEST_F(CommandSafetyTest, FramesAreWrittenWholeAndNoTemporaryFileStays) {
    const std::string frames = dir + "/frames";
    RunResult r =
        Scenara({"render", project, "--frames", "3", "--fps", "5", "--size", "16x8", "-o", frames});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(frames))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"frame00000.png", "frame00001.png", "frame00002.png"}));
    for (const std::string& n : names) {
        const std::string png = Slurp(frames + "/" + n);
        ASSERT_GT(png.size(), 8u);
        // Bytes 1 to 3 of a PNG signature spell "PNG", so this checks that each frame was written
        // out as a PNG.
        EXPECT_EQ(png.substr(1, 3), "PNG");
    }
}

// Help and version text goes to stdout with exit 0. An unknown command goes to stderr with exit 2.
TEST_F(CommandSafetyTest, HelpVersionAndTheUsageAgreeWithWhatTheCommandsDo) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"--help"}, "scenara render FILE.X2|FILE.P3"},
        {{"-h"}, "scenara build FILE.P3 -o OUTPUT"},
        {{"help"}, "--allow-missing"},
        {{"render", "--help"}, "usage: scenara render"},
        {{"build", "-h"}, "usage: scenara build"},
        {{"help", "inspect"}, "--compact"},
        {{"--version"}, "scenara 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        RunResult r = Scenara(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
    RunResult unknown = Scenara({"frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("'frobnicate'"), std::string::npos) << unknown.err;

    // --time defaults to 0; one frame into an existing folder goes inside it; demo -o DIR too.
    fs::create_directories(dir + "/one");
    // With no --time and an existing folder as -o, the single frame is written inside that folder
    // as frame00000.png.
    RunResult single = Scenara({"render", scene, "--size", "8x8", "-o", dir + "/one"});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(fs::exists(dir + "/one/frame00000.png"));
    RunResult demo =
        Scenara({"demo", "--size", "8x8", "--frames", "2", "--fps", "4", "-o", dir + "/demo"});
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_TRUE(fs::exists(dir + "/demo/frame00001.png"));
    // The demo command applies the same rule as render: --fps alone is a usage error.
    RunResult demoFps = Scenara({"demo", "--fps", "4", "-o", dir + "/d.png"});
    EXPECT_EQ(demoFps.status, 2);
    EXPECT_NE(demoFps.err.find("--fps needs --frames"), std::string::npos) << demoFps.err;
}

// Under popen stdout is a pipe, not a terminal, so plain inspect must print compact JSON.
TEST_F(CommandSafetyTest, InspectIsCompactWhenPipedAndLaidOutWhenAsked) {
    RunResult piped = Scenara({"inspect", scene});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The first newline must also be the last character, so the output is exactly one line.
    EXPECT_EQ(piped.out.find('\n'), piped.out.size() - 1) << piped.out;  // one line
    RunResult pretty = Scenara({"inspect", scene, "--pretty"});
    ASSERT_EQ(pretty.status, 0) << pretty.err;
    // rfind with position 0 tests for a prefix: two-space indented JSON starting with the "type"
    // field.
    EXPECT_EQ(pretty.out.rfind("{\n  \"type\": \"x2\",\n", 0), 0u) << pretty.out;
    RunResult compact = Scenara({"inspect", "--compact", scene});
    EXPECT_EQ(compact.out, piped.out);
    // Laid out, it is the same JSON: without the added white space the texts agree.
    std::string squeezed;
    // Drops spaces and newlines outside string literals. A quote preceded by a backslash does not
    // toggle the in-string state.
    bool inString = false;
    for (std::size_t i = 0; i < pretty.out.size(); ++i) {
        const char c = pretty.out[i];
        if (c == '"' && (i == 0 || pretty.out[i - 1] != '\\')) inString = !inString;
        if (inString || (c != ' ' && c != '\n')) squeezed += c;
    }
    // The compact output ends with one newline. The squeeze removed the pretty output's newlines,
    // so one newline is added back before comparing.
    EXPECT_EQ(squeezed + "\n", piped.out);
}

// A file that is not what its name says is refused once, with the file and the reason.
TEST_F(CommandSafetyTest, ABrokenProjectIsToldOnce) {
    const std::string broken = dir + "/broken.P3";
    // Forty bytes of value 7 under a project name, content that the commands must refuse.
    ASSERT_TRUE(WriteFileAtomic(broken, Bytes(40, 7)).ok());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"render", broken, "--size", "8x8", "-o", dir + "/b.png"},
          std::vector<std::string>{"build", broken, "-o", dir + "/b.scr"}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = Scenara(args);
        EXPECT_EQ(r.status, 1);
        // Exactly one stderr line is allowed: the refusal is reported once, with the "scenara: "
        // prefix and the file's path.
        std::size_t lines = 0;
        for (char c : r.err) lines += c == '\n';
        EXPECT_EQ(lines, 1u) << r.err;
        EXPECT_EQ(r.err.rfind("scenara: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(broken), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace scenara
