/*
 * Tests the running side of a saver. SaverMusicPath picks the music from the settings' mode.
 * ReadPackagedProjectInfo reads the saver name and music path from a built saver. UnpackSaver
 * extracts a saver into a private folder under TMPDIR, which is removed once the result is
 * destroyed. The fixture builds a real saver with MakeScr from a minimal program image, one scene
 * and music.
 */
#include "saver/saver_runtime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/file_io.h"
#include "common/message.h"
#include "persist/project.h"
#include "saver/packaging_project.h"
#include "saver/saver_file.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;

TEST(SaverMusic, ModeChoosesThePackedTheSelectedOrNoMusic) {
    struct Case {
        int mode;
        const char* selected;
        const char* project;
        const char* expected;
    } cases[] = {
        {0, "/music/mine.mp3", "C:\\tunes\\song.mod", "/run/x/song.mod"},
        {0, "", "", ""},
        {1, "/music/mine.mp3", "song.mod", ""},
        {2, "/music/mine.mp3", "song.mod", "/music/mine.mp3"},
        {2, "", "song.mod", ""},
    };
    // Mode 0 uses the project's music by base name under the run folder, even from a Windows path:
    // "C:\tunes\song.mod" gives "/run/x/song.mod". Mode 1 gives no music. Mode 2 gives the
    // selected file, or "" when none is selected.
    for (const Case& c : cases) {
        SaverSettings s;
        s.musicMode = c.mode;
        s.musicFile = c.selected;
        EXPECT_EQ(SaverMusicPath(s, c.project, "/run/x"), c.expected) << c.mode;
    }
}

// A saver built from a fake program image around a project with one scene and music.
class UnpackSaverTest : public ::testing::Test {
protected:
    // The keep variable is unset so that the unpacked folder is removed and the last check can
    // expect tmp to be empty.
    UnpackSaverTest() {
        fs::create_directories(dir + "/tmp");
        ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
        ::unsetenv("SCENARA_KEEP_TEMP");
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    }
    ~UnpackSaverTest() override {
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::string Build() {
        // A 64-byte image whose only nonzero byte is the first is enough for MakeScr to build a
        // saver.
        Bytes program(64, 0);
        program[0] = 0x7f;
        EXPECT_TRUE(WriteFileAtomic(dir + "/program", program).ok());
        EXPECT_TRUE(WriteFileAtomic(dir + "/hall.X2", Bytes{1, 2, 3}).ok());
        EXPECT_TRUE(WriteFileAtomic(dir + "/tune.mod", Bytes{4, 5}).ok());
        RecordingMessageSink messages;
        PackagingProject packaging(&messages);
        CProject& project = packaging.Project();
        // Slot 0 takes hall.X2; music and name are set before building so ReadPackagedProjectInfo
        // can read them back.
        project.OpenSceneInto(dir + "/hall.X2", 0);
        project.SetSaverName("Hall");
        project.SetMusicPath(dir + "/tune.mod");
        MakeScrRequest request;
        request.programPath = dir + "/program";
        request.outputPath = dir + "/Hall.scr";
        request.saveFirst = false;
        EXPECT_TRUE(MakeScr(project, request, messages).ok());
        return request.outputPath;
    }
    scenara::test::TempDir temp_{"unpack-test"};
    std::string dir = temp_.Path();
};

TEST_F(UnpackSaverTest, UnpacksIntoAPrivateFolderThatGoesWithTheRun) {
    const std::string saver = Build();
    Result<PackagedProjectInfo> info = ReadPackagedProjectInfo(saver);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->saverName, "Hall");
    EXPECT_EQ(info->musicPath, dir + "/tune.mod");

    std::string folder;
    {
        Result<UnpackedSaver> run = UnpackSaver(saver);
        ASSERT_TRUE(run.ok()) << run.error().Describe();
        folder = run->dir.Path();
        EXPECT_EQ(folder.rfind(dir + "/tmp/", 0), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The music is written before the scene.
        EXPECT_EQ(run->files.written, (std::vector<std::string>{"tune.mod", "hall.X2"}));
        EXPECT_EQ(*ReadWholeFile(folder + "/hall.X2"), (Bytes{1, 2, 3}));
        // projectMusic is the path recorded in the project, not the copy in the folder.
        EXPECT_EQ(run->projectMusic, dir + "/tune.mod");
        // The packed project, ready for the project loader.
        BlockContainer project;
        ASSERT_TRUE(project.ReadFlatFile(run->projectFile).ok());
        EXPECT_TRUE(project.HasBlock(kProjectSceneBlockBase));
    }
    // The folder goes away when run leaves scope.
    EXPECT_FALSE(fs::exists(folder));

    EXPECT_FALSE(UnpackSaver(dir + "/program").ok());  // no mark
    EXPECT_FALSE(UnpackSaver(dir + "/none").ok());
    // Failed unpacks leave nothing behind in tmp.
    EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
}

}  // namespace
}  // namespace scenara
