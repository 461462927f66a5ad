/*
 * Tests the per-run extraction folder. ExtractDir::Make creates a folder under TMPDIR whose name
 * starts with kExtractDirPrefix and whose mode is 0700. NoteWritten records file names and CleanUp
 * removes only those names. A keep switch, set by kKeepTempVariable or by a file under
 * XDG_CONFIG_HOME, makes runs leave their files. Make also removes folders left by runs whose
 * process is gone. The fixture points both variables into the test's folder, so none of this
 * reaches the real temp or config folders.
 */
#include "saver/extract_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "saver_fixture.h"

namespace scenara {
namespace {

// Points TMPDIR and XDG_CONFIG_HOME into the test's folder for its lifetime.
class ExtractDirTest : public SaverFolderTest {
protected:
    // tmp is created before TMPDIR points at it. Unsetting the keep variable stops a value from
    // the outer environment from making the cleanup checks keep files.
    ExtractDirTest() {
        std::filesystem::create_directories(dir + "/tmp");
        ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ::unsetenv(kKeepTempVariable);
    }
    // The variables are unset, not restored to earlier values, so the next test starts from the
    // constructor's own settings.
    ~ExtractDirTest() override {
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv(kKeepTempVariable);
    }
    // Makes a folder, puts a noted file a.x in it and cleans up, then returns the path so callers
    // can see whether cleanup kept it. The substr turns the absolute path into one relative to dir
    // for File: dir "/t/s" and path "/t/s/tmp/p1" give "tmp/p1".
    std::string Extracted() {
        Result<ExtractDir> d = ExtractDir::Make();
        EXPECT_TRUE(d.ok());
        std::string path = d->Path();
        File(path.substr(dir.size() + 1) + "/a.x");
        d->NoteWritten({"a.x"});
        d->CleanUp();
        return path;
    }
};

TEST_F(ExtractDirTest, FolderIsPrivateAndGoesAwayWithItsFiles) {
    Result<ExtractDir> a = ExtractDir::Make();
    Result<ExtractDir> b = ExtractDir::Make();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->Path(), b->Path());
    // rfind with start 0 only matches at the front, so this is a prefix test.
    EXPECT_EQ(a->Path().rfind(dir + "/tmp/" + kExtractDirPrefix, 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(a->Path().c_str(), &st), 0);
    // Only the permission bits are compared, so the file type bits do not matter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // With only noted files inside, cleanup takes away the folder as well.
    EXPECT_FALSE(std::filesystem::exists(Extracted()));
}

TEST_F(ExtractDirTest, CleanUpLeavesWhatThisRunDidNotWrite) {
    Result<ExtractDir> d = ExtractDir::Make();
    ASSERT_TRUE(d.ok());
    const std::string path = d->Path();
    const std::string rel = path.substr(dir.size() + 1);
    File(rel + "/ours.jpg");
    File(rel + "/foreign.txt");
    // foreign.txt is never noted, so CleanUp must leave it even though it sits in the run's
    // folder.
    d->NoteWritten({"ours.jpg"});
    d->CleanUp();
    EXPECT_FALSE(std::filesystem::exists(path + "/ours.jpg"));
    EXPECT_TRUE(std::filesystem::exists(path + "/foreign.txt"));
}

TEST_F(ExtractDirTest, KeepSwitchKeepsTheFiles) {
    // Off at the start, because the constructor unset the variable and the config folder is empty.
    EXPECT_FALSE(KeepSwitchOn());
    ::setenv(kKeepTempVariable, "1", 1);
    EXPECT_TRUE(KeepSwitchOn());
    EXPECT_TRUE(std::filesystem::exists(Extracted() + "/a.x"));

    ::setenv(kKeepTempVariable, "0", 1);
    // The value "0" counts as off.
    EXPECT_FALSE(KeepSwitchOn());
    File("config/scenara/nod");
    // The config file turns keeping on even while the variable says "0".
    EXPECT_TRUE(KeepSwitchOn());
    EXPECT_TRUE(std::filesystem::exists(Extracted() + "/a.x"));
}

// A run killed outright leaves its folder; the next run removes it once its process is gone.
TEST_F(ExtractDirTest, FoldersOfDeadRunsAreRemovedByTheNextRun) {
    // The child exits at once and is reaped, so its pid names a process that no longer runs.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string tmp = dir + "/tmp/";
    const std::string prefix = kExtractDirPrefix;
    const std::string dead = tmp + prefix + std::to_string(child) + "-aB12cD";
    const std::string live = tmp + prefix + std::to_string(::getpid()) + "-eF34gH";
    // A name without a pid cannot be tied to a process, so it must survive.
    const std::string older = tmp + prefix + "iJ56kL";  // not a name that carries a pid
    for (const std::string& folder : {dead, live, older}) {
        std::filesystem::create_directories(folder);
        File(folder.substr(dir.size() + 1) + "/scene.X2");
    }
    // The link inside the dead folder points back at tmp. Removing the dead folder must delete the
    // link itself, otherwise live, older and tmp would go too.
    ASSERT_EQ(::symlink((dir + "/tmp").c_str(), (dead + "/link").c_str()), 0);

    ::setenv(kKeepTempVariable, "1", 1);  // keeping: nothing is removed
    ASSERT_TRUE(ExtractDir::Make().ok());
    EXPECT_TRUE(std::filesystem::exists(dead));
    ::unsetenv(kKeepTempVariable);

    Result<ExtractDir> made = ExtractDir::Make();
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live + "/scene.X2"));
    EXPECT_TRUE(std::filesystem::exists(older + "/scene.X2"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/tmp"));  // the link was not followed
    // The new folder's name carries this process's pid followed by "-".
    EXPECT_EQ(made->Path().rfind(tmp + prefix + std::to_string(::getpid()) + "-", 0), 0u);
}

}  // namespace
}  // namespace scenara
