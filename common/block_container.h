// The keyed block container from which every stored format is built: byte blocks, each under
// an int32 key, with a flattened form (nested blocks, unpacked files) and a zlib-packed form
// (whole files).
//
// Flattened form (all integers little-endian int32):
//
//   | offset | width          | field                                           |
//   |--------|----------------|-------------------------------------------------|
//   | 0      | 4              | n, the number of entries in use                 |
//   | 4      | n x 8          | per entry in use, in entry order: key, size      |
//   | 4 + 8n | sum of sizes   | the blocks' bytes, same order, back to back      |
//
// Packed form:
//
//   | offset | width | field                                                        |
//   |--------|-------|--------------------------------------------------------------|
//   | 0      | 4     | L, length of the zlib stream                                 |
//   | 4      | 4     | C, room a reader allocates: F * 1.1f + 16 truncated (F = flat size) |
//   | 8      | L     | zlib stream of the flattened form followed by 1000 zero bytes |
//
// Packed files written by early versions hold only L - 8 stream bytes (the tail of the
// padding and the checksum are missing); they unpack completely.
//
// Reading trusts nothing: every count and size is checked against the bytes present, and a
// container that fails to read is left empty with an error naming the file and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

inline constexpr std::int32_t kFreeBlockKey = -1;
// Entry counts above this (or below kMinFlatCount) mark a corrupt flattened form.
inline constexpr std::int32_t kMaxFlatCount = 64000;
inline constexpr std::int32_t kMinFlatCount = -2;
inline constexpr std::size_t kFlatHeaderSize = 4;
inline constexpr std::size_t kFlatEntrySize = 8;
inline constexpr std::size_t kPackedHeaderSize = 8;
// Zero bytes compressed after the flattened form.
inline constexpr std::size_t kPackPadding = 1000;
// The C field's growth factor is the single-precision 1.1 (1.10000002384); the product is
// taken in double precision and then truncated (files in the field hold that value).
inline constexpr float kPackRoomFactor = 1.1f;
inline constexpr std::int32_t kPackRoomExtra = 16;
// Largest C a reader accepts: far above any real project, far below an allocation that could
// take the machine down.
inline constexpr std::int64_t kMaxUnpackedSize = std::int64_t{1} << 30;

class BlockContainer {
public:
    struct Entry {
        std::int32_t key = kFreeBlockKey;
        Bytes data;
    };

    BlockContainer();

    // Stores a copy of `data` under `key` (key >= 0): replaces the block of an existing key
    // (taking the new size), else fills the first free entry, else appends an entry. Returns
    // the entry index, or -1 for a negative key (which would read back as a free entry).
    int SetBlock(std::int32_t key, ByteSpan data);
    int SetBlock(std::int32_t key, const void* data, std::size_t size);

    // The block under `key`, or null. Valid until the block is replaced or the container is
    // cleared, parsed into or destroyed.
    const Bytes* GetBlock(std::int32_t key) const;
    bool HasBlock(std::int32_t key) const { return GetBlock(key) != nullptr; }

    // Frees the entry of `key` (its place is reused by the next new key). False when absent.
    bool RemoveBlock(std::int32_t key);

    // Index of the first entry in use whose block equals `data`, or -1.
    int FindBlockByContent(ByteSpan data) const;

    // The smallest key >= 0 that holds no block.
    std::int32_t FirstFreeKey() const;

    // The flattened form.
    Bytes Serialize() const;
    // Replaces the contents with a flattened form. On failure (count or sizes that do not fit
    // the bytes) the container is left empty and the error names `file`. A count above
    // kMaxFlatCount or below kMinFlatCount is also refused; 0, -1 and -2 read as empty.
    // Bytes after the last block (the packing padding) are ignored.
    Status Parse(ByteSpan bytes, std::string_view file = {});

    // The packed form (L + 8 bytes).
    Bytes Pack() const;
    // Replaces the contents with a packed form; a stream shorter than L is inflated as far as
    // it goes. On failure the container is left empty and the error names `file`.
    Status Unpack(ByteSpan bytes, std::string_view file = {});

    // Whole-file helpers: packed (scene files, material libraries) or flattened (projects).
    // A failed read leaves the container empty; writes replace the file atomically.
    Status ReadPackedFile(const std::string& path);
    Status WritePackedFile(const std::string& path) const;
    Status ReadFlatFile(const std::string& path);
    Status WriteFlatFile(const std::string& path) const;

    // Frees every block: one free entry remains.
    void Clear();

    // Entries in use and free, in entry order (the order of the flattened form).
    const std::vector<Entry>& Entries() const { return m_entries; }
    int LastIndex() const { return static_cast<int>(m_entries.size()) - 1; }
    int CountInUse() const;

private:
    // Unpack; `inputRanOut` (when given) tells whether the stream reached the end of `bytes`
    // before its own end, so that a longer input could give another result.
    Status UnpackFrom(ByteSpan bytes, std::string_view file, bool* inputRanOut);

    // The flattened form followed by `padding` zero bytes.
    Bytes SerializeWithPadding(std::size_t padding) const;

    std::vector<Entry> m_entries;
};

}  // namespace scenara
