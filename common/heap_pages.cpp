#include "common/heap_pages.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace scenara {

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Whether the kernel takes the advice at all (it refuses it where it has no huge pages).
bool KernelTakesHugePageAdvice() {
    void* probe =
        ::mmap(nullptr, kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) return false;
    const bool taken = ::madvise(probe, kHugePage, MADV_HUGEPAGE) == 0;
    ::munmap(probe, kHugePage);
    return taken;
}

// Where the main heap starts, from the process's own map; 0 when it is not there.
std::uintptr_t HeapStart() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() < 6 || line.compare(line.size() - 6, 6, "[heap]") != 0) continue;
        return static_cast<std::uintptr_t>(std::strtoull(line.c_str(), nullptr, 16));
    }
    return 0;
}

}  // namespace
#endif

HeapPagesResult PreferHugePagesForHeap(std::size_t reserve, std::size_t largest) {
    HeapPagesResult result;
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr int kDefaultTopPad = 128 * 1024;           // glibc's
    constexpr std::size_t kMost = std::size_t{1} << 30;  // mallopt takes an int
    if (reserve < 2 * kHugePage || reserve > kMost || largest > kMost) {
        result.whyNot = "the reserve is not between two huge pages and 1 GiB";
        return result;
    }
    if (!KernelTakesHugePageAdvice()) {
        result.whyNot = "the kernel offers no huge pages";
        return result;
    }
    // Large blocks come from the heap, which grows by the reserve once and is not trimmed.
    if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(largest)) == 0 ||
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * reserve)) == 0 ||
        mallopt(M_TOP_PAD, static_cast<int>(reserve)) == 0) {
        result.whyNot = "the allocator refused the settings";
        return result;
    }
    void* const before = ::sbrk(0);
    // A block larger than the heap's free top makes the heap grow by the block and the pad;
    // freed, it joins the top again.
    void* grow = std::malloc(mallinfo2().keepcost + kHugePage);
    std::free(grow);
    void* const after = ::sbrk(0);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const auto low = reinterpret_cast<std::uintptr_t>(before);
    const auto high = reinterpret_cast<std::uintptr_t>(after);
    if (grow == nullptr || before == reinterpret_cast<void*>(-1) ||
        after == reinterpret_cast<void*>(-1) || high < low + reserve) {
        result.whyNot = "the heap did not grow";
        return result;
    }
    // The whole heap, so that free space below the old end is advised too (its pages that are
    // in use already stay as they are). Both ends are page-aligned.
    std::uintptr_t from = HeapStart();
    if (from == 0 || from > low) from = low;
    if (::madvise(reinterpret_cast<void*>(from), high - from, MADV_HUGEPAGE) != 0) {
        result.whyNot = "the kernel offers no huge pages";
        return result;
    }
    result.advised = true;
    result.reserved = high - low;
#else
    (void)reserve;
    (void)largest;
    result.whyNot = "not available on this system";
#endif
    return result;
}

}  // namespace scenara
