// A fresh folder per test and small helpers to put files into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "common/file_io.h"
#include "tests/support/temp_dir.h"

namespace scenara {

class SaverFolderTest : public ::testing::Test {
protected:
    // Makes any missing parent folders and writes the file atomically. Returns the absolute path;
    // when no contents are given it writes {1, 2, 3}.
    std::string File(const std::string& relative, const Bytes& bytes = {1, 2, 3}) {
        const std::filesystem::path p = std::filesystem::path(dir) / relative;
        std::filesystem::create_directories(p.parent_path());
        EXPECT_TRUE(WriteFileAtomic(p.string(), bytes).ok());
        return p.string();
    }
    static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

    // temp_ is declared before dir, so it is built first and dir can take its path.
    scenara::test::TempDir temp_{"saver-test"};
    std::string dir = temp_.Path();
};

}  // namespace scenara
