// Work on untrusted input that may crash, hang or exhaust memory inside a library we do not
// control, run in a child process so that none of that can touch the caller's process.
//
//   ChildLimits limits;
//   limits.seconds = 60;
//   Result<Bytes> answer = RunInChild([&] { return Encode(ParseWithThirdPartyLibrary(path)); },
//                                     limits, path, "the importer");
//
// The child is a fork of the caller: `work` sees the caller's memory as it was, runs on the
// forking thread only (the caller's other threads do not exist there), and hands back its result
// as bytes, which the caller decodes with a bounds-checked reader (a child that went wrong may
// answer anything). The child dies with the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

struct ChildLimits {
    // Wall-clock time the child may take; then it is killed.
    double seconds = 120;
    // Address space the child may take beyond what it inherits; 0: no limit. Not applied in
    // builds with AddressSanitizer, whose shadow memory is address space too.
    std::uint64_t memoryBytes = 0;
    // The largest answer accepted.
    std::uint64_t maxAnswerBytes = 4ull << 30;
};

// Runs `work` in a child process and returns what it returned. A child that crashes, is killed,
// runs out of memory (std::bad_alloc), throws, or outlives `limits.seconds` gives an Error that
// names `file` and says what happened to `who` (e.g. "the importer stopped on this file
// (Segmentation fault)").
Result<Bytes> RunInChild(const std::function<Bytes()>& work, const ChildLimits& limits,
                         const std::string& file, const std::string& who);

}  // namespace scenara
