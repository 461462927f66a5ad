#include "images/raster.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

namespace scenara::images {
namespace {

enum class Kind { kBmp, kJpeg, kPng, kTga };

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// BMP header fields used to tell whether the file carries alpha.
constexpr std::size_t kBmpInfoHeaderAt = 14;
constexpr std::size_t kBmpBitCountAt = 28;
constexpr std::size_t kBmpCompressionAt = 30;
constexpr std::size_t kBmpAlphaMaskAt =
    66;  // V3+ header field, or the 4th mask after a 40-byte one
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpAlphaBitFields = 6;

Kind Sniff(ByteSpan b) {
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return Kind::kBmp;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::kJpeg;
    if (b.size() >= 8 && std::equal(b.begin(), b.begin() + 8, kPngSignature)) return Kind::kPng;
    return Kind::kTga;  // TGA has no signature; stb_image checks its header
}

const char* KindName(Kind k) {
    switch (k) {
        case Kind::kBmp:
            return "BMP";
        case Kind::kJpeg:
            return "JPEG";
        case Kind::kPng:
            return "PNG";
        case Kind::kTga:
            return "TGA";
    }
    return "";
}

// A 32-bit bit-field BMP whose alpha mask is set.
bool BmpHasAlpha(ByteSpan b) {
    ByteReader r(b);
    r.Seek(kBmpInfoHeaderAt);
    const std::uint32_t header_size = r.U32();
    r.Seek(kBmpBitCountAt);
    const std::uint16_t bits = r.U16();
    r.Seek(kBmpCompressionAt);
    const std::uint32_t compression = r.U32();
    if (!r.ok() || bits != 32) return false;
    if (compression != kBmpBitFields && compression != kBmpAlphaBitFields) return false;
    if (header_size < 56 && compression != kBmpAlphaBitFields) return false;
    r.Seek(kBmpAlphaMaskAt);
    const std::uint32_t alpha_mask = r.U32();
    return r.ok() && alpha_mask != 0;
}

// stb_image reads zeros past the end of a BMP, TGA, PNG or JPEG stream and returns a picture with a
// blank tail; a file that ends early must instead fail as truncated. These walks only look at
// sizes and markers, each read bounds-checked; they give the reason, or nothing when complete.
std::optional<std::string> BmpTruncated(ByteSpan b) {
    ByteReader r(b);
    r.Seek(10);
    const std::uint32_t pixels_at = r.U32();
    r.Seek(18);
    const std::int32_t width = r.I32();
    const std::int32_t height = r.I32();
    r.Skip(2);
    const std::uint16_t bits = r.U16();
    const std::uint32_t compression = r.U32();
    if (!r.ok()) return "truncated BMP header";
    if (compression != 0 && compression != kBmpBitFields && compression != kBmpAlphaBitFields) {
        return std::nullopt;  // run-length data: stb_image refuses it on its own
    }
    const std::uint64_t w = std::uint64_t(std::abs(std::int64_t(width)));
    const std::uint64_t h = std::uint64_t(std::abs(std::int64_t(height)));
    if (w == 0 || h == 0) return std::nullopt;
    const std::uint64_t row = (w * bits + 31) / 32 * 4;
    const std::uint64_t last_row = (w * bits + 7) / 8;  // the last row may lack its padding
    if (std::uint64_t(pixels_at) + row * (h - 1) + last_row > b.size()) {
        return "truncated BMP file (pixel rows missing)";
    }
    return std::nullopt;
}

std::optional<std::string> TgaTruncated(ByteSpan b) {
    ByteReader r(b);
    const std::uint8_t id_length = r.U8();
    const std::uint8_t map_type = r.U8();
    const std::uint8_t type = r.U8();
    r.Skip(2);
    const std::uint16_t map_length = r.U16();
    const std::uint8_t map_bits = r.U8();
    r.Skip(4);
    const std::uint64_t w = r.U16();
    const std::uint64_t h = r.U16();
    const std::uint8_t bits = r.U8();
    r.Skip(1);
    if (!r.ok()) return "truncated TGA header";
    r.Skip(id_length);
    if (map_type == 1) r.Skip(std::size_t(map_length) * ((map_bits + 7) / 8));
    if (!r.ok()) return "truncated TGA file (colour map missing)";
    const std::uint64_t texel = (bits + 7) / 8;
    const std::uint64_t count = w * h;
    if (type >= 1 && type <= 3) {
        if (r.remaining() < count * texel) return "truncated TGA file (pixels missing)";
        return std::nullopt;
    }
    if (type >= 9 && type <= 11) {
        for (std::uint64_t done = 0; done < count;) {
            const std::uint8_t packet = r.U8();
            const std::uint64_t n = (packet & 0x7F) + 1;
            r.Skip(std::size_t((packet & 0x80) ? texel : n * texel));
            if (!r.ok()) return "truncated TGA file (pixels missing)";
            done += n;
        }
    }
    return std::nullopt;
}

// Walks the chunks up to and including IEND (stb_image stops reading at its type).
std::optional<std::string> PngTruncated(ByteSpan b) {
    constexpr std::uint32_t kIend = 0x49454E44;  // "IEND", big-endian
    std::size_t i = sizeof kPngSignature;
    while (i + 8 <= b.size()) {
        const std::uint64_t length = (std::uint64_t(b[i]) << 24) | (std::uint64_t(b[i + 1]) << 16) |
                                     (std::uint64_t(b[i + 2]) << 8) | b[i + 3];
        const std::uint32_t type = (std::uint32_t(b[i + 4]) << 24) |
                                   (std::uint32_t(b[i + 5]) << 16) |
                                   (std::uint32_t(b[i + 6]) << 8) | b[i + 7];
        const std::uint64_t end = i + 8 + length + 4;  // header, data, CRC
        if (end > b.size()) break;
        if (type == kIend) return std::nullopt;
        i = std::size_t(end);
    }
    return "truncated PNG file (no complete IEND chunk)";
}

// A Huffman table segment: tables of 1 class/id byte, 16 code counts and the symbols. The
// stb_image build we use writes past its tables when the counts add up to more than 256, so
// such a segment is refused here.
bool JpegHuffmanTablesValid(ByteSpan segment) {
    constexpr int kMaxSymbols = 256;
    ByteReader r(segment);
    while (!r.AtEnd()) {
        const std::uint8_t class_id = r.U8();
        if ((class_id >> 4) > 1 || (class_id & 0x0F) > 3) return false;
        int total = 0;
        for (int k = 0; k < 16; ++k) total += r.U8();
        if (total > kMaxSymbols) return false;
        r.Skip(std::size_t(total));
        if (!r.ok()) return false;
    }
    return true;
}

// Walks the marker segments; the entropy-coded data after each start-of-scan runs to the next
// marker that is not a stuffed zero or a restart. A complete stream reaches end-of-image.
std::optional<std::string> JpegDamaged(ByteSpan b) {
    constexpr std::uint8_t kEoi = 0xD9, kSos = 0xDA, kDht = 0xC4;
    std::size_t i = 2;  // after start-of-image
    while (true) {
        while (i < b.size() && b[i] == 0xFF) ++i;  // fill bytes before a marker code
        if (i >= b.size()) break;
        const std::uint8_t marker = b[i++];
        if (marker == kEoi) return std::nullopt;
        if (marker >= 0xD0 && marker <= 0xD7) continue;  // restart markers have no length
        if (i + 2 > b.size()) break;
        const std::size_t length = (std::size_t(b[i]) << 8) | b[i + 1];
        if (length < 2 || i + length > b.size()) break;
        if (marker == kDht && !JpegHuffmanTablesValid(b.subspan(i + 2, length - 2))) {
            return "corrupt JPEG file (bad Huffman table)";
        }
        i += length;
        if (marker != kSos) continue;
        while (i + 1 < b.size() &&
               !(b[i] == 0xFF && b[i + 1] != 0 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7))) {
            ++i;
        }
        if (i + 1 >= b.size()) break;
    }
    return "truncated JPEG file (no end-of-image marker)";
}

struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

Result<Image> DecodeRaster(ByteSpan bytes, const std::string& file) {
    const Kind kind = Sniff(bytes);
    if (bytes.size() > std::size_t(INT_MAX)) return Error{file, "image file too large"};
    const int len = int(bytes.size());
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp)) {
        if (kind == Kind::kTga) return Error{file, "not a BMP, JPEG, PNG, TGA or DDS image"};
        const char* why = stbi_failure_reason();
        return Error{file, std::string("corrupt ") + KindName(kind) + " header" +
                               (why ? std::string(" (") + why + ")" : "")};
    }
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) {
        return Error{file, "unsupported image size " + std::to_string(w) + "x" + std::to_string(h) +
                               " (at most " + std::to_string(kMaxDimension) + " per side)"};
    }
    std::optional<std::string> truncated;  // or otherwise unsafe to hand to stb_image
    if (kind == Kind::kBmp) truncated = BmpTruncated(bytes);
    if (kind == Kind::kTga) truncated = TgaTruncated(bytes);
    if (kind == Kind::kJpeg) truncated = JpegDamaged(bytes);
    if (kind == Kind::kPng) truncated = PngTruncated(bytes);
    if (truncated) return Error{file, *truncated};
    int dw = 0, dh = 0, dcomp = 0;
    std::unique_ptr<stbi_uc, StbFree> rgba(
        stbi_load_from_memory(bytes.data(), len, &dw, &dh, &dcomp, 4));
    if (!rgba) {
        const char* why = stbi_failure_reason();
        return Error{file, std::string("cannot decode ") + KindName(kind) + " image" +
                               (why ? std::string(" (") + why + ")" : "")};
    }
    if (dw != w || dh != h) return Error{file, "corrupt image (size changed while decoding)"};

    const std::size_t count = std::size_t(w) * h;
    const stbi_uc* p = rgba.get();
    bool alpha = false;
    switch (kind) {
        case Kind::kBmp:
            alpha = BmpHasAlpha(bytes);
            break;
        case Kind::kJpeg:
            alpha = false;
            break;
        case Kind::kTga:
            alpha = dcomp == 2 || dcomp == 4;
            break;
        case Kind::kPng:
            alpha = dcomp == 2 || dcomp == 4;
            // A tRNS colour key in a grey or RGB file shows only in the decoded alpha.
            for (std::size_t i = 0; !alpha && i < count; ++i) alpha = p[i * 4 + 3] != 0xFF;
            break;
    }

    Image image;
    image.width = w;
    image.height = h;
    image.format = alpha ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
    Level l;
    l.width = w;
    l.height = h;
    l.pitch = LevelPitch(image.format, w, h);
    l.data.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const stbi_uc* s = p + i * 4;
        std::uint8_t* d = &l.data[i * 4];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = alpha ? s[3] : 0xFF;
    }
    image.levels.push_back(std::move(l));
    return image;
}

}  // namespace scenara::images
