// MSZIP bodies of "tzip"/"bzip" .X files.
//
// After the 16-byte file header comes a uint32 holding the size of the whole uncompressed file
// (header included), then blocks until the data ends, each:
//   uint16 uncompressed size, uint16 compressed size (counting the next two bytes),
//   "CK", raw deflate data.
// Each block is inflated on its own with the previous block's output as the preset dictionary.
#pragma once

#include <string>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

// Size fields before the first block.
constexpr std::size_t kMsZipTotalSizeBytes = 4;
// Per-block header: two uint16 sizes and the "CK" signature.
constexpr std::size_t kMsZipBlockHeaderBytes = 6;
// The deflate window (and so the dictionary) of a block.
constexpr std::size_t kMsZipWindow = 32768;

// Inflates the compressed body `data` (everything after the 16-byte file header) into the
// uncompressed body (without the header). `file` names the file in errors.
Result<Bytes> InflateMsZip(ByteSpan data, const std::string& file);

// Compresses `body` (the bytes after a 16-byte header) into MSZIP blocks of at most 32 KiB,
// with the size prefix; for tests and tools that write compressed files.
Bytes DeflateMsZip(ByteSpan body);

}  // namespace scenara
