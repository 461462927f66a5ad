// The saver's heap in huge pages: after the call, the large blocks a renderer makes lie in a
// region the kernel was asked to back with huge pages. Run in a child process, whose allocator
// settings die with it.
#include "common/heap_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/child_process.h"

namespace scenara {
namespace {

// The VmFlags line of the mapping in /proc/self/smaps that holds `address`, or "".
std::string FlagsOfMappingHolding(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(HeapPages, LargeBlocksLandOnTheAdvisedHeap) {
    ChildLimits limits;
    limits.seconds = 30;
    Result<Bytes> answer = RunInChild(
        [] {
            const HeapPagesResult r =
                PreferHugePagesForHeap(std::size_t{64} << 20, std::size_t{8} << 20);
            if (!r.advised) return Text(std::string("skip ") + r.whyNot);
            // Above glibc's own mapping threshold (128 KiB), below the one set.
            std::string report;
            for (std::size_t size : {std::size_t{1} << 20, std::size_t{6} << 20}) {
                void* block = std::malloc(size);
                std::memset(block, 1, size);
                report += std::to_string(size) + ": " + FlagsOfMappingHolding(block) + "\n";
                std::free(block);
            }
            return Text("reserved " + std::to_string(r.reserved) + "\n" + report);
        },
        limits, "heap", "the huge-page check");
    ASSERT_TRUE(answer.ok()) << answer.error().Describe();
    const std::string text(answer->begin(), answer->end());
    if (text.rfind("skip ", 0) == 0) GTEST_SKIP() << text.substr(5);
    EXPECT_GE(std::stoull(text.substr(9)), std::uint64_t{64} << 20) << text;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    int blocks = 0;
    while (std::getline(lines, line)) {
        ++blocks;
        // "hg": the mapping asked for huge pages.
        EXPECT_NE(line.find(" hg"), std::string::npos) << line;
    }
    EXPECT_EQ(blocks, 2) << text;
}

TEST(HeapPages, RefusesReservesOutOfRangeWithoutTouchingTheAllocator) {
    const struct {
        std::size_t reserve;
        std::size_t largest;
    } cases[] = {
        {std::size_t{1} << 20, std::size_t{1} << 20},  // under two huge pages
        {std::size_t{2} << 30, std::size_t{8} << 20},  // more than mallopt can take
        {std::size_t{64} << 20, std::size_t{2} << 30},
    };
    for (const auto& c : cases) {
        const HeapPagesResult r = PreferHugePagesForHeap(c.reserve, c.largest);
        EXPECT_FALSE(r.advised) << c.reserve << " / " << c.largest;
        EXPECT_STRNE(r.whyNot, "") << c.reserve << " / " << c.largest;
    }
}

}  // namespace
}  // namespace scenara
