// Huge pages for the main heap of a short-lived drawing process.
//
// A process that starts, loads and draws at once touches about a hundred megabytes of fresh
// memory in its first second (the shader compiler's working sets, textures, render targets);
// each 4 KiB page of it costs a page fault, and on virtual machines a fault is dear. The main
// heap can instead ask for transparent huge pages, faulted 2 MiB at a time, which is what
// glibc's `glibc.malloc.hugetlb=1` tunable does for a process started with it.
#pragma once

#include <cstddef>

namespace scenara {

// What PreferHugePagesForHeap did.
struct HeapPagesResult {
    bool advised = false;      // the heap's reserve is marked for huge pages
    std::size_t reserved = 0;  // bytes the heap grew by (address space; touched pages cost)
    const char* whyNot = "";   // when not advised: the reason, for the debug log
};

// Grows the main heap by `reserve` bytes at once, asks the kernel to back the whole heap with
// transparent huge pages (where the system allows it for regions that ask, as its "madvise"
// setting does), and keeps allocations of up to `largest` bytes on the heap rather than in
// mappings of their own, so that the large blocks a renderer makes are on it too. The heap is
// no longer trimmed. Call it once, early, on the main thread, in a process that does not run
// for long or that keeps what it allocated; a heap that outgrows the reserve goes on in ordinary
// pages. Only glibc on Linux does anything; elsewhere, or where the kernel has no huge pages, it
// changes nothing and says why not. A heap that cannot grow in one piece (another allocator in
// place of glibc's, an address range taken) keeps the allocator settings, which do no harm, in
// ordinary pages.
HeapPagesResult PreferHugePagesForHeap(std::size_t reserve, std::size_t largest);

}  // namespace scenara
