#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

class FileIoTest : public ::testing::Test {
protected:
    test::TempDir temp_{"fileio"};
    std::string dir_ = temp_.Path();
};

TEST_F(FileIoTest, WriteThenReadGivesTheSameBytes) {
    const Bytes data = {1, 2, 3, 0, 255};
    std::string path = dir_ + "/a.bin";
    ASSERT_TRUE(WriteFileAtomic(path, data).ok());
    auto back = ReadWholeFile(path);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, data);
    ASSERT_TRUE(AppendToFile(path, data).ok());
    EXPECT_EQ(ReadWholeFile(path)->size(), 10u);
}

// Whole-file reads into both kinds of buffer, on each side of the size from which the bulk
// buffer is a mapping of its own, and a head read that asks for more than the file holds.
TEST_F(FileIoTest, ReadersGiveTheWholeFile) {
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65537),
                             bulk::kHugePage - 1, bulk::kHugePage, 3 * bulk::kHugePage + 5}) {
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
        const std::string path = dir_ + "/f" + std::to_string(size);
        ASSERT_TRUE(WriteFileAtomic(path, data).ok());
        auto plain = ReadWholeFile(path);
        auto bulk = ReadWholeFileBulk(path);
        auto head = ReadFileHead(path, 4);
        ASSERT_TRUE(plain.ok() && bulk.ok() && head.ok()) << size;
        EXPECT_EQ(*plain, data) << size;
        EXPECT_TRUE(std::equal(bulk->begin(), bulk->end(), data.begin(), data.end())) << size;
        EXPECT_EQ(*head, Bytes(data.begin(), data.begin() + std::min<std::size_t>(size, 4)));
    }
    // A file whose stated length is 0 but which has content is still read whole.
    auto status = ReadWholeFileBulk("/proc/self/status");
    ASSERT_TRUE(status.ok());
    EXPECT_NE(std::string(status->begin(), status->end()).find("Name:"), std::string::npos);
    EXPECT_FALSE(ReadFileHead(dir_, 4).ok());  // a folder is not a file
}

// New files get 0666 or 0777 less the process's mask (read from the kernel's status of the
// process), and a replaced file keeps its own mode.
TEST_F(FileIoTest, ModesFollowTheMask) {
    const mode_t saved = ::umask(022);
    struct Case {
        mode_t mask;
        mode_t file, executable;
    };
    for (const Case& c : {Case{022, 0644, 0755}, Case{077, 0600, 0700}, Case{027, 0640, 0750}}) {
        ::umask(c.mask);
        const std::string file = dir_ + "/new" + std::to_string(c.mask);
        const std::string exe = file + ".run";
        ASSERT_TRUE(WriteFileAtomic(file, Bytes{1}).ok());
        ASSERT_TRUE(WriteFileAtomic(exe, {Bytes{1}}, FileMode::kExecutable).ok());
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.file) << std::oct << c.mask;
        ASSERT_EQ(::stat(exe.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.executable) << std::oct << c.mask;
    }
    ::umask(022);
    const std::string kept = dir_ + "/kept";
    ASSERT_TRUE(WriteFileAtomic(kept, Bytes{1}).ok());
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    ASSERT_TRUE(WriteFileAtomic(kept, Bytes{2}).ok());
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);

    ::umask(saved);
}

TEST_F(FileIoTest, FailedReplaceKeepsTheOldFileAndLeavesNoTemporary) {
    // The target is a non-empty folder, so the final rename fails after the bytes were written.
    std::string path = dir_ + "/target";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFileAtomic(path + "/keep", Bytes{7}).ok());
    Status s = WriteFileAtomic(path, Bytes{1, 2});
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.error().file, path);
    EXPECT_EQ(*ReadWholeFile(path + "/keep"), Bytes{7});
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0);
}

// A file written in pieces, with a seek back to fill in a size as container formats do, appears
// only on Commit; given up (or destroyed) first, it leaves the old file and no temporary behind.
TEST_F(FileIoTest, PiecewiseFileAppearsOnlyWhenCommitted) {
    const std::string path = dir_ + "/video.bin";
    ASSERT_TRUE(WriteFileAtomic(path, Bytes{9}).ok());
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(path).ok());
        ASSERT_TRUE(file.Write(Bytes{0, 0, 1, 2}).ok());
        EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
        ASSERT_TRUE(file.Write(Bytes{4}).ok());
        EXPECT_EQ(file.Seek(0, SEEK_END), 4);
        ASSERT_TRUE(file.Write(Bytes{3}).ok());
        EXPECT_EQ(*ReadWholeFile(path), Bytes{9});
    }
    EXPECT_EQ(*ReadWholeFile(path), Bytes{9});
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0);

    AtomicFile file;
    ASSERT_TRUE(file.Open(path).ok());
    ASSERT_TRUE(file.Write(Bytes{0, 0, 1, 2}).ok());
    file.Seek(0, SEEK_SET);
    ASSERT_TRUE(file.Write(Bytes{4}).ok());
    ASSERT_TRUE(file.Commit().ok());
    EXPECT_EQ(*ReadWholeFile(path), (Bytes{4, 0, 1, 2}));
    EXPECT_EQ(std::system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()), 0);
    // Nothing more goes in once committed.
    EXPECT_FALSE(file.Write(Bytes{5}).ok());
}

TEST_F(FileIoTest, ErrorsNameTheFile) {
    auto missing = ReadWholeFile(dir_ + "/none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().file, dir_ + "/none");
    EXPECT_FALSE(ReadWholeFile(dir_).ok());  // a folder is not a file
    EXPECT_FALSE(WriteFileAtomic(dir_ + "/no/such/dir/x", Bytes{1}).ok());
}

// Makes a node that is not a regular file. A character device like /dev/full (1, 7) when we may
// make one, otherwise a pipe; both must survive a write to them untouched.
bool MakeDeviceNode(const std::string& path) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return true;
    return ::mknod(path.c_str(), S_IFIFO | 0666, 0) == 0;
}

TEST_F(FileIoTest, OnlyRegularFilesAreReplaced) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        mode_t type;
    };
    const Case cases[] = {
        {"device node", MakeDeviceNode, 0},
        {"pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, S_IFIFO},
        {"empty folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; },
         S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/" + c.name;
        ASSERT_TRUE(c.make(path));
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        Status s = WriteFileAtomic(path, Bytes{1, 2, 3});
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().file, path);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.type) {
            EXPECT_EQ(after.st_mode & S_IFMT, c.type);
        }
        // A link to the node is refused the same way.
        const std::string link = path + ".link";
        ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
        EXPECT_FALSE(WriteFileAtomic(link, Bytes{1}).ok());
        struct stat linkAfter {};
        ASSERT_EQ(::lstat(link.c_str(), &linkAfter), 0);
        EXPECT_TRUE(S_ISLNK(linkAfter.st_mode));
    }
}

TEST_F(FileIoTest, WritesThroughASymbolicLinkAndKeepsTheLink) {
    const std::string real = dir_ + "/real.bin", link = dir_ + "/link.bin";
    ASSERT_TRUE(WriteFileAtomic(real, Bytes{1}).ok());
    ASSERT_EQ(::symlink("real.bin", link.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomic(link, Bytes{9, 9}).ok());
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(*ReadWholeFile(real), (Bytes{9, 9}));
}

// The pid of a process that has ended and been reaped.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(FileIoTest, NextWriteRemovesTheTemporaryFilesOfDeadWriters) {
    const std::string out = dir_ + "/out.scr";
    const std::string dead = dir_ + "/.out.scr.tmp-" + std::to_string(DeadPid()) + "-aB3dE9";
    const std::string live = dir_ + "/.out.scr.tmp-" + std::to_string(::getpid()) + "-zZ0yY1";
    const std::string foreign = dir_ + "/.out.scr.tmp-notapid";
    const std::string other = dir_ + "/.other.tmp-" + std::to_string(DeadPid()) + "-aaaaaa";
    for (const std::string& p : {dead, live, foreign, other})
        ASSERT_TRUE(AppendToFile(p, Bytes{0}).ok());
    ASSERT_TRUE(WriteFileAtomic(out, Bytes{4, 2}).ok());
    EXPECT_FALSE(FileExists(dead));
    EXPECT_TRUE(FileExists(live));     // a writer still running
    EXPECT_TRUE(FileExists(foreign));  // not a name we make
    EXPECT_TRUE(FileExists(other));    // another target's: its next write cleans it
    EXPECT_EQ(*ReadWholeFile(out), (Bytes{4, 2}));
}

TEST_F(FileIoTest, OutputThatIsAnInputIsRefused) {
    const std::string in = dir_ + "/in.P3", other = dir_ + "/other.P3";
    ASSERT_TRUE(WriteFileAtomic(in, Bytes{1}).ok());
    ASSERT_TRUE(WriteFileAtomic(other, Bytes{2}).ok());
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(in.c_str(), (dir_ + "/alias.P3").c_str()), 0);
    ASSERT_EQ(::link(in.c_str(), (dir_ + "/hard.P3").c_str()), 0);
    struct Case {
        std::string output;
        bool refused;
    };
    const Case cases[] = {
        {in, true},
        {dir_ + "/sub/../in.P3", true},
        {dir_ + "/alias.P3", true},
        {dir_ + "/hard.P3", true},
        {"/proc/self/exe", true},  // the running program
        {other, false},
        {dir_ + "/new.scr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        Status s = CheckOutputIsNoInput(c.output, {other + ".missing", in, "/proc/self/exe"});
        EXPECT_EQ(!s.ok(), c.refused);
        if (!s.ok()) {
            EXPECT_EQ(s.error().file, c.output);
        }
    }
}

}  // namespace
}  // namespace scenara
