#include "xfile/mszip.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "common/inflate.h"
#include "xfile/xfile.h"

namespace scenara {

Result<Bytes> InflateMsZip(ByteSpan data, const std::string& file) {
    ByteReader r(data);
    std::uint32_t total = r.U32();
    if (!r.ok()) return Error{file, "compressed body ends before its size field"};
    if (total < kXHeaderSize) return Error{file, "compressed body declares an impossible size"};
    const std::size_t want = total - kXHeaderSize;

    // Made for the first block that needs it (its state is 87 KB).
    std::optional<InflateStream> stream;
    Bytes out;
    // Every block holds at most 64 KiB for its 6 header bytes: a declared size beyond that is
    // not reserved for.
    out.reserve(std::min(want, (data.size() / kMsZipBlockHeaderBytes + 1) * 65535));
    std::size_t block_index = 0;
    std::string failure;
    while (!r.AtEnd()) {
        std::size_t block_start = r.pos();
        std::uint16_t usize = r.U16();
        std::uint16_t csize = r.U16();
        if (!r.ok() || csize < 2 || !r.Has(csize)) {
            failure = "compressed block " + std::to_string(block_index) + " at byte " +
                      std::to_string(kXHeaderSize + kMsZipTotalSizeBytes + block_start) +
                      " is truncated";
            break;
        }
        ByteSpan block = r.Take(csize);
        if (block[0] != 'C' || block[1] != 'K') {
            failure = "compressed block " + std::to_string(block_index) + " lacks its CK signature";
            break;
        }
        // Output is bounded by the uint16 size field, so a hostile size costs at most 64 KiB.
        if (out.size() + usize > want) {
            failure = "compressed blocks hold more data than the declared size";
            break;
        }
        // Each block is a stream of its own that may refer back into the previous output.
        const std::size_t dict = std::min(out.size(), kMsZipWindow);
        const std::size_t at = out.size();
        out.resize(at + usize);
        // A block without a dictionary (the first) inflates in one call when it is whole and
        // fills exactly its size; anything else is read piece by piece, which names the fault.
        if (dict == 0 && InflateWhole(InflateStream::Wrapper::kRaw, block.subspan(2),
                                      out.data() + at, usize) == usize) {
            ++block_index;
            continue;
        }
        if (!stream) stream.emplace(InflateStream::Wrapper::kRaw);
        bool ok = stream->Start(block.subspan(2), ByteSpan(out.data() + at - dict, dict));
        std::size_t made = 0;
        InflateStream::Step step = stream->Read(out.data() + at, usize, &made);
        // Full: the block must end here without a further byte.
        if (ok && step == InflateStream::Step::kMore && made == usize) {
            std::uint8_t extra = 0;
            std::size_t more = 0;
            step = stream->Read(&extra, 1, &more);
            ok = more == 0;
        }
        if (!ok || step != InflateStream::Step::kEnd || made != usize) {
            failure = "compressed block " + std::to_string(block_index) + " is corrupt";
            break;
        }
        ++block_index;
    }
    if (!failure.empty()) return Error{file, failure};
    if (out.size() != want)
        return Error{file, "compressed body holds " + std::to_string(out.size()) +
                               " bytes where its header declares " + std::to_string(want)};
    return out;
}

Bytes DeflateMsZip(ByteSpan body) {
    ByteWriter w;
    w.U32(static_cast<std::uint32_t>(body.size() + kXHeaderSize));
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> buf;
    for (std::size_t at = 0; at < body.size(); at += kMsZipWindow) {
        std::size_t n = std::min(kMsZipWindow, body.size() - at);
        deflateReset(&zs);
        if (at > 0) {
            std::size_t dict = std::min(at, kMsZipWindow);
            deflateSetDictionary(&zs, body.data() + at - dict, static_cast<uInt>(dict));
        }
        buf.resize(deflateBound(&zs, n) + 16);
        zs.next_in = const_cast<Bytef*>(body.data() + at);
        zs.avail_in = static_cast<uInt>(n);
        zs.next_out = buf.data();
        zs.avail_out = static_cast<uInt>(buf.size());
        deflate(&zs, Z_FINISH);
        std::size_t c = buf.size() - zs.avail_out;
        w.U16(static_cast<std::uint16_t>(n));
        w.U16(static_cast<std::uint16_t>(c + 2));
        w.U8('C');
        w.U8('K');
        w.Raw(buf.data(), c);
    }
    deflateEnd(&zs);
    return std::move(w).Release();
}

}  // namespace scenara
