// The program copy of a saver loses its debug sections and still runs; what is not an ELF file
// this understands comes back as it was.
#include "saver/elf_strip.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "saver_fixture.h"

namespace scenara {
namespace {

// Standard output of a shell command, or "" when it failed.
std::string Output(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The section names of an ELF file, one a line, as readelf lists them.
std::string SectionNames(const std::string& path) {
    return Output("readelf -SW '" + path + "' | sed -n 's/^ *\\[ *[0-9]*\\] \\([^ ]*\\).*/\\1/p'");
}

class ElfStripTest : public SaverFolderTest {};

TEST_F(ElfStripTest, StrippedProgramHasNoDebugSectionsAndStillRuns) {
    if (std::system("command -v objcopy >/dev/null && command -v readelf >/dev/null") != 0)
        GTEST_SKIP() << "binutils are not installed";
    // This test program, with one more debug section so that a build without debug
    // information has something to strip too.
    const std::string note = File("note", Text("debug note"));
    const std::string program = dir + "/program";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ASSERT_EQ(std::system(("objcopy --add-section .debug_scenara_note='" + note + "' '" + self +
                           "' '" + program + "'")
                              .c_str()),
              0);
    ASSERT_NE(SectionNames(program).find(".debug_"), std::string::npos);

    Result<Bytes> image = ReadWholeFile(program);
    ASSERT_TRUE(image.ok());
    const ElfStripResult stripped = StripDebugSections(*image);
    EXPECT_GT(stripped.removedSections, 0);
    EXPECT_LT(stripped.image.size(), image->size());
    const std::string out = dir + "/stripped";
    ASSERT_TRUE(WriteFileAtomic(out, {stripped.image}, FileMode::kExecutable).ok());

    // The same sections binutils keep, and symbols that still name them.
    const std::string reference = dir + "/reference";
    ASSERT_EQ(std::system(("objcopy --strip-debug '" + program + "' '" + reference + "'").c_str()),
              0);
    EXPECT_EQ(SectionNames(out), SectionNames(reference));
    EXPECT_EQ(Output("readelf -sW '" + out + "' 2>&1 | grep -c -i warning"), "0\n");
    EXPECT_EQ(Output("nm '" + out + "' | grep -c ' [Tt] main$'"), "1\n");

    int status = -1;
    const std::string listed = Output("'" + out + "' --gtest_list_tests", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(listed.find("StrippedProgramHasNoDebugSectionsAndStillRuns"), std::string::npos);
}

TEST_F(ElfStripTest, WhatItDoesNotUnderstandComesBackUnchanged) {
    Result<Bytes> self = ReadWholeFile("/proc/self/exe");
    ASSERT_TRUE(self.ok());
    ASSERT_GE(self->size(), sizeof(Elf64_Ehdr));
    Bytes badTable = *self;
    Elf64_Ehdr eh{};
    std::memcpy(&eh, badTable.data(), sizeof eh);
    eh.e_shoff = badTable.size() - 8;  // the section table runs past the end
    std::memcpy(badTable.data(), &eh, sizeof eh);
    Bytes badNames = *self;
    eh.e_shoff = reinterpret_cast<const Elf64_Ehdr*>(self->data())->e_shoff;
    eh.e_shstrndx = eh.e_shnum;  // no such section
    std::memcpy(badNames.data(), &eh, sizeof eh);

    const struct {
        const char* name;
        Bytes image;
    } cases[] = {
        {"empty", {}},
        {"text", Text("#!/bin/sh\necho not a program\n")},
        {"truncated header", Bytes(self->begin(), self->begin() + 40)},
        {"section table past the end", badTable},
        {"section names out of range", badNames},
    };
    for (const auto& c : cases) {
        const ElfStripResult r = StripDebugSections(c.image);
        EXPECT_EQ(r.removedSections, 0) << c.name;
        EXPECT_EQ(r.image, c.image) << c.name;
    }
}

}  // namespace
}  // namespace scenara
