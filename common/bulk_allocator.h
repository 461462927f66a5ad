// An allocator for large arrays that are filled right after they are made: file contents read
// for parsing and the number lists parsed out of them.
//
// - Elements are default-initialised, so `resize` before a fill does not zero memory that is
//   about to be overwritten.
// - Blocks of 2 MiB and more are mapped on their own, aligned to 2 MiB and advised as huge-page
//   memory. Where the kernel offers transparent huge pages, the first touch of such a block
//   costs one fault per 2 MiB instead of one per 4 KiB page, which is most of the time spent
//   reading a large model on a machine where page faults are dear.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace scenara {

namespace bulk {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

inline std::size_t MappedSize(std::size_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// A zeroed mapping of `bytes` (a multiple of kHugePage) aligned to kHugePage, or null.
inline void* MapAligned(std::size_t bytes) {
    const std::size_t span = bytes + kHugePage;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    // Give back the slack on both sides of the aligned block.
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
    void* block = reinterpret_cast<void*>(aligned);
    (void)::madvise(block, bytes, MADV_HUGEPAGE);  // only advice: fine where it is refused
    return block;
}

}  // namespace bulk

template <class T>
struct BulkAllocator {
    using value_type = T;

    BulkAllocator() = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < bulk::kHugePage) return static_cast<T*>(::operator new(bytes));
        void* p = bulk::MapAligned(bulk::MappedSize(bytes));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < bulk::kHugePage)
            ::operator delete(p);
        else
            ::munmap(p, bulk::MappedSize(bytes));
    }

    // Default-initialisation: no zeroing of trivial elements.
    template <class U>
    void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const BulkAllocator<U>&) const noexcept {
        return true;
    }
};

// A file's contents as read for parsing.
using BulkBytes = std::vector<std::uint8_t, BulkAllocator<std::uint8_t>>;

}  // namespace scenara
