#include "common/block_container.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "common/file_io.h"
#include "common/inflate.h"

namespace scenara {
namespace {

Error Corrupt(std::string_view file, std::string reason) {
    return Error{std::string(file), std::move(reason)};
}

// C of the packed header for a flattened form of `flat` bytes.
std::int64_t PackRoom(std::size_t flat) {
    return static_cast<std::int64_t>(
        static_cast<double>(flat) * static_cast<double>(kPackRoomFactor) + kPackRoomExtra);
}

// The most a zlib stream of `streamBytes` bytes can inflate to (deflate never exceeds a ratio
// of 1032:1), with the room factor on top: a C above it cannot belong to the stream.
std::int64_t MaxPlausibleRoom(std::int64_t streamBytes) {
    return PackRoom(static_cast<std::size_t>(streamBytes) * 1032 + kPackPadding) + 4096;
}

// The largest room C, per stream byte (plus a fixed allowance), that is inflated in one call
// into a buffer of that size; real containers stay far below (their blocks compress at most a
// few times, and the padding adds 1000 bytes).
constexpr std::uint64_t kWholeInflateRatio = 64;
constexpr std::uint64_t kWholeInflateExtra = std::uint64_t{1} << 20;
// The one call holds the whole flattened form beside the blocks split from it, twice the
// memory of the piece-by-piece reading; above this room the reading goes piece by piece.
constexpr std::int64_t kWholeInflateMaxRoom = std::int64_t{256} << 20;

// Inflates a zlib stream piece by piece into caller buffers, never producing more than a
// given total. A stream that simply stops (input exhausted) is short, not broken: packed files
// of early versions lack their last 8 bytes.
class Inflater {
public:
    Inflater(ByteSpan input, std::size_t limit)
        : m_stream(InflateStream::Wrapper::kZlib), m_limit(limit) {
        m_stream.Start(input);
    }

    bool Broken() const { return m_broken; }
    // The input ran out before the stream ended.
    bool RanOut() const { return m_ranOut; }
    const std::string& Message() const { return m_message; }
    // Output still allowed.
    std::size_t Room() const { return m_limit - m_produced; }

    // Exactly n bytes into dst; false when the stream ends, breaks or would pass the limit.
    bool Read(std::uint8_t* dst, std::size_t n) {
        if (n > Room()) return false;
        std::size_t made = 0;
        const InflateStream::Step step = m_stream.Read(dst, n, &made);
        m_produced += made;
        Note(step);
        return made == n;
    }

    // Inflates and discards the rest (up to the limit); false only when the stream is broken.
    bool Drain() {
        std::uint8_t scratch[4096];
        while (Room() > 0 && !m_broken) {
            const std::size_t n = std::min(Room(), sizeof scratch);
            std::size_t made = 0;
            const InflateStream::Step step = m_stream.Read(scratch, n, &made);
            m_produced += made;
            Note(step);
            if (step != InflateStream::Step::kMore) break;
        }
        return !m_broken;
    }

private:
    void Note(InflateStream::Step step) {
        if (step == InflateStream::Step::kShort) m_ranOut = true;
        if (step == InflateStream::Step::kBroken) {
            m_broken = true;
            m_message = m_stream.Message();
        }
    }

    InflateStream m_stream;
    std::size_t m_limit;
    std::size_t m_produced = 0;
    bool m_broken = false;
    bool m_ranOut = false;
    std::string m_message;
};

}  // namespace

BlockContainer::BlockContainer() : m_entries(1) {}

int BlockContainer::SetBlock(std::int32_t key, ByteSpan data) {
    if (key < 0) return -1;
    // Copied first: `data` may be another block of this container.
    Bytes copy(data.begin(), data.end());
    int firstFree = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key == key) {
            m_entries[i].data = std::move(copy);
            return static_cast<int>(i);
        }
        if (firstFree < 0 && m_entries[i].key == kFreeBlockKey) firstFree = static_cast<int>(i);
    }
    if (firstFree < 0) {
        firstFree = static_cast<int>(m_entries.size());
        m_entries.emplace_back();
    }
    Entry& e = m_entries[firstFree];
    e.key = key;
    e.data = std::move(copy);
    return firstFree;
}

int BlockContainer::SetBlock(std::int32_t key, const void* data, std::size_t size) {
    return SetBlock(key, ByteSpan(static_cast<const std::uint8_t*>(data), size));
}

const Bytes* BlockContainer::GetBlock(std::int32_t key) const {
    if (key < 0) return nullptr;
    for (const Entry& e : m_entries)
        if (e.key == key) return &e.data;
    return nullptr;
}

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

Bytes BlockContainer::Serialize() const {
    return SerializeWithPadding(0);
}

Bytes BlockContainer::SerializeWithPadding(std::size_t padding) const {
    std::size_t total = kFlatHeaderSize;
    int n = 0;
    for (const Entry& e : m_entries) {
        if (e.key < 0) continue;
        ++n;
        total += kFlatEntrySize + e.data.size();
    }
    Bytes out(total + padding);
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
        if (e.key < 0 || e.data.empty()) continue;
        std::memcpy(p, e.data.data(), e.data.size());
        p += e.data.size();
    }
    return out;
}

Status BlockContainer::Parse(ByteSpan bytes, std::string_view file) {
    // `bytes` may lie inside this container, so the old entries go only once the new ones
    // are read (or on failure).
    auto fail = [&](std::string reason) -> Status {
        Clear();
        return Corrupt(file, std::move(reason));
    };
    ByteReader r(bytes);
    const std::int32_t n = r.I32();
    if (!r.ok()) return fail("container is too short to hold its entry count");
    if (n > kMaxFlatCount || n < kMinFlatCount)
        return fail("container entry count " + std::to_string(n) + " is corrupt");
    if (n <= 0) {
        Clear();
        return Status::Ok();
    }
    if (static_cast<std::size_t>(n) * kFlatEntrySize > r.remaining())
        return fail("container of " + std::to_string(n) +
                    " entries is cut short in its entry table");

    std::vector<Entry> entries(static_cast<std::size_t>(n));
    std::vector<std::uint32_t> sizes(entries.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].key = r.I32();
        const std::int32_t size = r.I32();
        if (size < 0)
            return fail("container block " + std::to_string(entries[i].key) +
                        " has a negative size");
        sizes[i] = static_cast<std::uint32_t>(size);
        total += sizes[i];
    }
    if (total > r.remaining())
        return fail("container blocks claim " + std::to_string(total) + " bytes but only " +
                    std::to_string(r.remaining()) + " remain");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ByteSpan s = r.Take(sizes[i]);
        entries[i].data.assign(s.begin(), s.end());
    }
    m_entries = std::move(entries);
    return Status::Ok();
}

Bytes BlockContainer::Pack() const {
    const Bytes flat = SerializeWithPadding(kPackPadding);
    const std::size_t flatSize = flat.size() - kPackPadding;

    // C is what readers allocate for the output. The compressor gets zlib's full bound as its
    // output room, so it can never run short; the stream bytes do not depend on that room.
    const std::int64_t room = PackRoom(flatSize);
    uLongf streamLen = compressBound(static_cast<uLong>(flat.size()));
    Bytes out(kPackedHeaderSize + streamLen);
    const int rc = compress2(out.data() + kPackedHeaderSize, &streamLen, flat.data(),
                             static_cast<uLong>(flat.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) return {};  // only on memory exhaustion
    out.resize(kPackedHeaderSize + streamLen);
    EncodeU32(out.data(), static_cast<std::uint32_t>(streamLen));
    EncodeU32(out.data() + 4, static_cast<std::uint32_t>(room));
    return out;
}

Status BlockContainer::Unpack(ByteSpan bytes, std::string_view file) {
    return UnpackFrom(bytes, file, nullptr);
}

Status BlockContainer::UnpackFrom(ByteSpan bytes, std::string_view file, bool* inputRanOut) {
    auto fail = [&](std::string reason) -> Status {
        Clear();
        return Corrupt(file, std::move(reason));
    };
    ByteReader r(bytes);
    const std::int32_t streamLen = r.I32();
    const std::int32_t room = r.I32();
    if (!r.ok()) return fail("packed container is shorter than its 8-byte header");
    if (streamLen < 0) return fail("packed container has a negative stream length");
    if (room < 0 || room > kMaxUnpackedSize || room > MaxPlausibleRoom(streamLen))
        return fail("packed container claims an unpacked size of " + std::to_string(room) +
                    " bytes, which its stream cannot hold");

    const std::size_t present =
        std::min<std::size_t>(static_cast<std::size_t>(streamLen), r.remaining());
    const ByteSpan stream = bytes.subspan(kPackedHeaderSize, present);
    // A whole stream inflates fastest in one call into a buffer of the room C, which is then
    // split into the blocks. Only when the room is in keeping with the stream's length: a few
    // bytes claiming a large room are read piece by piece below, where a block grows only as
    // its bytes arrive. Anything the one call does not take (a short stream such as early
    // versions wrote, a damaged one, one that runs past C, a flattened form that does not
    // parse) is read again below, which accepts or refuses it and says why.
    if (present == static_cast<std::size_t>(streamLen) && room <= kWholeInflateMaxRoom &&
        static_cast<std::uint64_t>(room) <= kWholeInflateRatio * present + kWholeInflateExtra) {
        std::unique_ptr<std::uint8_t[]> flat(new (std::nothrow) std::uint8_t[room]);
        if (flat) {
            const std::optional<std::size_t> made = InflateWhole(
                InflateStream::Wrapper::kZlib, stream, flat.get(), static_cast<std::size_t>(room));
            // Parsed into a container of its own: a failed parse empties the container it
            // runs on, and `bytes` may lie inside this one, to be read again below.
            BlockContainer parsed;
            if (made && parsed.Parse(ByteSpan(flat.get(), *made), file).ok()) {
                m_entries = std::move(parsed.m_entries);
                if (inputRanOut) *inputRanOut = false;
                return Status::Ok();
            }
        }
    }

    // The stream inflates straight into the entries: first the count, then the entry table,
    // then each block into its own buffer. Nothing beyond the room C is produced.
    Inflater in(stream, static_cast<std::size_t>(room));
    auto failed = [&](const char* what) {
        if (inputRanOut) *inputRanOut = in.RanOut();
        return in.Broken() ? fail("packed container stream is corrupt (" + in.Message() + ")")
                           : fail(std::string("packed container ends ") + what);
    };

    std::uint8_t countBytes[4];
    if (!in.Read(countBytes, sizeof countBytes)) return failed("before its entry count");
    const auto n = static_cast<std::int32_t>(DecodeU32(countBytes));
    if (n > kMaxFlatCount || n < kMinFlatCount)
        return fail("container entry count " + std::to_string(n) + " is corrupt");

    std::vector<Entry> entries(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) {
        Bytes table(entries.size() * kFlatEntrySize);
        if (!in.Read(table.data(), table.size())) return failed("inside its entry table");
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i].key = static_cast<std::int32_t>(DecodeU32(&table[i * kFlatEntrySize]));
            const auto size = static_cast<std::int32_t>(DecodeU32(&table[i * kFlatEntrySize + 4]));
            if (size < 0)
                return fail("container block " + std::to_string(entries[i].key) +
                            " has a negative size");
            total += static_cast<std::uint32_t>(size);
        }
        if (total > in.Room())
            return fail("container blocks claim " + std::to_string(total) +
                        " bytes but the packed container holds at most " +
                        std::to_string(in.Room()));
        // A block grows as its bytes arrive: the sizes are only claims until the stream gives
        // them, and a few bytes of header may claim up to the whole room.
        constexpr std::size_t kChunk = std::size_t{1} << 20;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t size = DecodeU32(&table[i * kFlatEntrySize + 4]);
            Bytes& data = entries[i].data;
            for (std::size_t got = 0; got < size;) {
                const std::size_t step = std::min(size - got, kChunk);
                data.resize(got + step);
                if (!in.Read(data.data() + got, step)) return failed("inside its blocks");
                got += step;
            }
        }
    }
    // The padding and checksum follow; inflating them notices a damaged stream.
    if (!in.Drain()) return failed("in a damaged tail");
    if (inputRanOut) *inputRanOut = in.RanOut();
    m_entries = std::move(entries);
    if (m_entries.empty()) m_entries.emplace_back();
    return Status::Ok();
}

Status BlockContainer::ReadPackedFile(const std::string& path) {
    Clear();
    // The head first: a file that is no packed container (a name that found some other file,
    // however large) is refused from its first bytes, which give the same answer the whole
    // file would, unless the stream runs on past them.
    constexpr std::size_t kHead = 64 * 1024;
    Result<Bytes> head = ReadFileHead(path, kHead);
    if (!head.ok()) return head.error();
    if (head->size() < kHead) return Unpack(*head, path);  // that was the whole file
    bool ranOut = false;
    if (Status s = UnpackFrom(*head, path, &ranOut); !ranOut) return s;
    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) return data.error();
    return Unpack(*data, path);
}

Status BlockContainer::WritePackedFile(const std::string& path) const {
    Bytes packed = Pack();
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

void BlockContainer::Clear() {
    m_entries.clear();
    m_entries.emplace_back();
}

}  // namespace scenara
