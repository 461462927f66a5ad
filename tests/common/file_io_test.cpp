#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace scenara {
namespace {

class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/scenara-fileio-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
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

TEST_F(FileIoTest, ErrorsNameTheFile) {
    auto missing = ReadWholeFile(dir_ + "/none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().file, dir_ + "/none");
    EXPECT_FALSE(ReadWholeFile(dir_).ok());  // a folder is not a file
    EXPECT_FALSE(WriteFileAtomic(dir_ + "/no/such/dir/x", Bytes{1}).ok());
}

}  // namespace
}  // namespace scenara
