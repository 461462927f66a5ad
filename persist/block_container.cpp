/*
 * Keeps keyed byte blocks in a vector of entries, where a negative key marks an entry as not in
 * use, and converts them to and from a flat form and a zlib-packed form. In the flat form, written
 * by Serialize and read by Parse, a count is followed by a table of key and size for each block in
 * use, then all block data in the same order. Pack appends zero padding to the flat form,
 * compresses it and puts the stream length and a room value in front. Unpack checks that header,
 * inflates into a buffer of room bytes and hands what came out to Parse. The file functions wrap
 * these with whole-file reads and atomic writes, and every reader clears first, so a failure
 * leaves only the default entry.
 */
#include "persist/block_container.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/file_io.h"

namespace scenara {
namespace {

// Pairs the file name with the reason so each message names the damaged file.
Error Corrupt(std::string_view file, std::string reason) {
    return Error{std::string(file), std::move(reason)};
}

// C of the packed header for a flattened form of `flat` bytes.
std::int64_t PackRoom(std::size_t flat) {
    // Computed in double and then truncated to int64, so large sizes do not overflow before the
    // factor is applied.
    return static_cast<std::int64_t>(
        static_cast<double>(flat) * static_cast<double>(kPackRoomFactor) + kPackRoomExtra);
}

// The most a zlib stream of `streamBytes` bytes can inflate to (deflate never exceeds a ratio
// of 1032:1), with the room factor on top: a C above it cannot belong to the stream.
std::int64_t MaxPlausibleRoom(std::int64_t streamBytes) {
    // For a 100-byte stream, the flat form can be at most 103200 bytes plus kPackPadding; the room
    // allowed is PackRoom of that, plus 4096 of slack.
    return PackRoom(static_cast<std::size_t>(streamBytes) * 1032 + kPackPadding) + 4096;
}

}  // namespace

// One default entry, the same state that Clear restores.
BlockContainer::BlockContainer() : m_entries(1) {}

// An existing key is overwritten in place; otherwise the first free entry is reused, and the
// vector grows only when none is free. Negative keys are refused with -1, because elsewhere a key
// below 0 marks an entry as not in use.
int BlockContainer::SetBlock(std::int32_t key, ByteSpan data) {
    if (key < 0) return -1;
    int firstFree = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key == key) {
            m_entries[i].data.assign(data.begin(), data.end());
            return static_cast<int>(i);
        }
        // The scan goes on past the first free entry, because the key may still occur later.
        if (firstFree < 0 && m_entries[i].key == kFreeBlockKey) firstFree = static_cast<int>(i);
    }
    if (firstFree < 0) {
        firstFree = static_cast<int>(m_entries.size());
        m_entries.emplace_back();
    }
    Entry& e = m_entries[firstFree];
    e.key = key;
    e.data.assign(data.begin(), data.end());
    return firstFree;
}

// Raw-pointer overload; the bytes are copied into the entry.
int BlockContainer::SetBlock(std::int32_t key, const void* data, std::size_t size) {
    return SetBlock(key, ByteSpan(static_cast<const std::uint8_t*>(data), size));
}

const Bytes* BlockContainer::GetBlock(std::int32_t key) const {
    if (key < 0) return nullptr;
    for (const Entry& e : m_entries)
        if (e.key == key) return &e.data;
    return nullptr;
}

// The slot stays as a free entry, so the indices of other blocks do not shift; swapping with an
// empty vector also releases the memory.
bool BlockContainer::RemoveBlock(std::int32_t key) {
    if (key < 0) return false;
    for (Entry& e : m_entries) {
        if (e.key == key) {
            e.key = kFreeBlockKey;
            Bytes().swap(e.data);
            return true;
        }
    }
    return false;
}

// The first in-use entry with equal size and bytes wins, and an empty span matches the first empty
// block in use.
int BlockContainer::FindBlockByContent(ByteSpan data) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (e.key >= 0 && e.data.size() == data.size() &&
            std::equal(e.data.begin(), e.data.end(), data.begin()))
            return static_cast<int>(i);
    }
    return -1;
}

std::int32_t BlockContainer::FirstFreeKey() const {
    // With last index + 1 entries, one of the keys 0 .. last index + 1 is always free.
    const std::int32_t limit = LastIndex() + 1;
    // With limit 4 and keys 0, 1 and 3 in use, this returns 2.
    for (std::int32_t k = 0; k <= limit; ++k)
        if (!HasBlock(k)) return k;
    return 0;
}

int BlockContainer::CountInUse() const {
    int n = 0;
    for (const Entry& e : m_entries)
        if (e.key >= 0) ++n;
    return n;
}

// Two passes over the entries: the first sizes the buffer, the second writes the table and then
// the data. For example, blocks 5 (3 bytes) and 9 (0 bytes) give kFlatHeaderSize + 2 *
// kFlatEntrySize + 3 bytes.
Bytes BlockContainer::Serialize() const {
    std::size_t total = kFlatHeaderSize;
    int n = 0;
    for (const Entry& e : m_entries) {
        if (e.key < 0) continue;
        ++n;
        total += kFlatEntrySize + e.data.size();
    }
    Bytes out(total);
    std::uint8_t* p = out.data();
    EncodeU32(p, static_cast<std::uint32_t>(n));
    p += kFlatHeaderSize;
    for (const Entry& e : m_entries) {
        if (e.key < 0) continue;
        EncodeU32(p, static_cast<std::uint32_t>(e.key));
        EncodeU32(p + 4, static_cast<std::uint32_t>(e.data.size()));
        p += kFlatEntrySize;
    }
    for (const Entry& e : m_entries) {
        // Empty blocks keep their table row with size 0 but add no data.
        if (e.key < 0 || e.data.empty()) continue;
        std::memcpy(p, e.data.data(), e.data.size());
        p += e.data.size();
    }
    return out;
}

// The count, the whole table and the size check all come before any data is copied, so damaged
// input builds no partial entries.
Status BlockContainer::Parse(ByteSpan bytes, std::string_view file) {
    Clear();
    ByteReader r(bytes);
    const std::int32_t n = r.I32();
    if (!r.ok()) return Corrupt(file, "container is too short to hold its entry count");
    if (n > kMaxFlatCount || n < kMinFlatCount)
        return Corrupt(file, "container entry count " + std::to_string(n) + " is corrupt");
    // A count of zero or below that passes the range check is a valid empty container.
    if (n <= 0) return Status::Ok();
    // Checked before allocating, so a huge corrupt count cannot reserve large vectors.
    if (static_cast<std::size_t>(n) * kFlatEntrySize > r.remaining())
        return Corrupt(
            file, "container of " + std::to_string(n) + " entries is cut short in its entry table");

    std::vector<Entry> entries(static_cast<std::size_t>(n));
    std::vector<std::uint32_t> sizes(entries.size());
    // 64-bit, so even the largest allowed count of sizes, each up to 2^31-1, cannot overflow the
    // sum.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].key = r.I32();
        const std::int32_t size = r.I32();
        if (size < 0)
            return Corrupt(
                file, "container block " + std::to_string(entries[i].key) + " has a negative size");
        sizes[i] = static_cast<std::uint32_t>(size);
        total += sizes[i];
    }
    if (total > r.remaining())
        return Corrupt(file, "container blocks claim " + std::to_string(total) +
                                 " bytes but only " + std::to_string(r.remaining()) + " remain");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ByteSpan s = r.Take(sizes[i]);
        entries[i].data.assign(s.begin(), s.end());
    }
    // The entries replace the container only after everything has been read.
    m_entries = std::move(entries);
    return Status::Ok();
}

Bytes BlockContainer::Pack() const {
    Bytes flat = Serialize();
    const std::size_t flatSize = flat.size();
    // The room written to the header is taken from the size before padding.
    flat.resize(flatSize + kPackPadding, 0);

    // Room for the stream: the C of the header is what readers allocate for the output; the
    // compressor itself gets the full bound so that small, poorly compressible containers
    // (whose stream can exceed C) still pack. The stream bytes do not depend on the room.
    const std::int64_t room = PackRoom(flatSize);
    uLongf streamLen = compressBound(static_cast<uLong>(flat.size()));
    Bytes out(kPackedHeaderSize + streamLen);
    const int rc = compress2(out.data() + kPackedHeaderSize, &streamLen, flat.data(),
                             static_cast<uLong>(flat.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return {};  // only on memory exhaustion
    out.resize(kPackedHeaderSize + streamLen);
    // The header is the stream length followed by the room, each written with EncodeU32.
    EncodeU32(out.data(), static_cast<std::uint32_t>(streamLen));
    EncodeU32(out.data() + 4, static_cast<std::uint32_t>(room));
    return out;
}

Status BlockContainer::Unpack(ByteSpan bytes, std::string_view file) {
    Clear();
    ByteReader r(bytes);
    const std::int32_t streamLen = r.I32();
    const std::int32_t room = r.I32();
    if (!r.ok()) return Corrupt(file, "packed container is shorter than its 8-byte header");
    if (streamLen < 0) return Corrupt(file, "packed container has a negative stream length");
    // The room becomes the output buffer size, so it is bounded before allocating: by
    // kMaxUnpackedSize and by what the stream could expand to.
    if (room < 0 || room > kMaxUnpackedSize || room > MaxPlausibleRoom(streamLen))
        return Corrupt(file, "packed container claims an unpacked size of " + std::to_string(room) +
                                 " bytes, which its stream cannot hold");

    // A truncated file feeds only the bytes present, so inflate stops short and Parse decides
    // whether the output is enough.
    const std::size_t present =
        std::min<std::size_t>(static_cast<std::size_t>(streamLen), r.remaining());
    const std::size_t outSize = static_cast<std::size_t>(room);
    // At least one byte is allocated, so a zero room still gives a valid buffer; the buffer is
    // left uninitialised because only the bytes inflate produces are read.
    auto out = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(outSize, 1));

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return Corrupt(file, "out of memory while unpacking");
    // zlib takes a non-const input pointer; the bytes are only read.
    zs.next_in = const_cast<Bytef*>(bytes.data() + kPackedHeaderSize);
    zs.avail_in = static_cast<uInt>(present);
    zs.next_out = out.get();
    zs.avail_out = static_cast<uInt>(outSize);
    const int rc = inflate(&zs, Z_FINISH);
    const std::size_t produced = zs.total_out;
    // The message is copied before inflateEnd ends the stream.
    const std::string zlibMessage = zs.msg ? zs.msg : "inflate error";
    inflateEnd(&zs);
    // A stream that ends early (older files, or C smaller than the padded form) stops with
    // Z_BUF_ERROR or Z_OK; the flattened form is still complete. Anything else is damage.
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR)
        return Corrupt(file, "packed container stream is corrupt (" + zlibMessage + ")");
    // Only the produced bytes are parsed; the flat form's own count and sizes decide whether they
    // are complete.
    return Parse(ByteSpan(out.get(), produced), file);
}

Status BlockContainer::ReadPackedFile(const std::string& path) {
    // Cleared before the read, so a missing file leaves the container in its default state.
    Clear();
    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) return data.error();
    return Unpack(*data, path);
}

Status BlockContainer::WritePackedFile(const std::string& path) const {
    Bytes packed = Pack();
    // Pack returns nothing only when compress2 failed.
    if (packed.empty()) return Error{path, "out of memory while packing"};
    return WriteFileAtomic(path, packed);
}

Status BlockContainer::ReadFlatFile(const std::string& path) {
    Clear();
    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) return data.error();
    return Parse(*data, path);
}

Status BlockContainer::WriteFlatFile(const std::string& path) const {
    return WriteFileAtomic(path, Serialize());
}

// Restores one default entry, as the constructor does, rather than an empty vector.
void BlockContainer::Clear() {
    m_entries.clear();
    m_entries.emplace_back();
}

}  // namespace scenara
