/*
 * Checks the path helpers, which treat both backslash and slash as separators so that Windows and
 * POSIX paths split into name, directory, stem and extension the same way.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

namespace scenara {
namespace {

TEST(Paths, WindowsAndPosixPathsSplitTheSameWay) {
    struct Case {
        const char* path;
        const char* name;
        const char* dir;
        const char* stem;
        const char* ext;
    };
    const Case cases[] = {
        {"C:\\textures\\sky.tga", "sky.tga", "C:\\textures", "sky", ".tga"},
        {"/home/u/scene.X2", "scene.X2", "/home/u", "scene", ".X2"},
        {"box.x", "box.x", "", "box", ".x"},
        {"/a.b/file", "file", "/a.b", "file", ""},
        {".hidden", ".hidden", "", ".hidden", ""},
    };
    // A dot in a directory name never starts an extension, and a name with only a leading dot has
    // no extension, so its stem is the whole name.
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
        EXPECT_EQ(StemOf(c.path), c.stem) << c.path;
        EXPECT_EQ(ExtensionOf(c.path), c.ext) << c.path;
    }
}

TEST(Paths, JoinAndReplaceExtension) {
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("", "b"), "b");
    // An absolute second part replaces the first, and a trailing separator on the first part is
    // not doubled.
    EXPECT_EQ(JoinPath("/a", "/b"), "/b");
    EXPECT_EQ(ReplaceExtension("/d.e/f.X2", ".P3"), "/d.e/f.P3");
    // When there is no extension, the new one is appended rather than cutting at the dot in the
    // directory name.
    EXPECT_EQ(ReplaceExtension("/d.e/f", ".P3"), "/d.e/f.P3");
}

}  // namespace
}  // namespace scenara
