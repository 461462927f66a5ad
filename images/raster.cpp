#include "images/raster.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "images/codecs.h"
#include "images/stb_glue.h"

namespace scenara::images {
namespace {

enum class Kind { kBmp, kJpeg, kPng, kTga };

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// BMP header fields that decide the texel format.
constexpr std::size_t kBmpInfoHeaderAt = 14;
constexpr std::size_t kBmpBitCountAt = 28;
constexpr std::size_t kBmpCompressionAt = 30;
constexpr std::size_t kBmpMasksAt = 54;  // inside a V2+ header, or right after a 40-byte one
constexpr std::uint32_t kBmpHeaderWithAlphaMask = 56;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitFields = 3;
constexpr std::uint32_t kBmpAlphaBitFields = 6;

// TGA header fields.
constexpr std::size_t kTgaHeaderSize = 18;
constexpr std::uint8_t kTgaTrueColour = 2;
constexpr std::uint8_t kTgaTrueColourRle = 10;
constexpr std::uint8_t kTgaAttributeBits = 0x0F;  // image descriptor: alpha bits per texel
constexpr std::uint8_t kTgaRightToLeft = 0x10;
constexpr std::uint8_t kTgaTopDown = 0x20;

struct TgaHeader {
    std::uint8_t type = 0;
    int width = 0;
    int height = 0;
    std::uint8_t bits = 0;
    std::uint8_t descriptor = 0;
};

// Reads the 18-byte header and moves past the image id and the colour map to the pixels; the
// reason when the file ends before them.
std::optional<std::string> ReadTgaHeader(ByteReader& r, TgaHeader* h) {
    const std::uint8_t id_length = r.U8();
    const std::uint8_t map_type = r.U8();
    h->type = r.U8();
    r.Skip(2);
    const std::uint16_t map_length = r.U16();
    const std::uint8_t map_bits = r.U8();
    r.Skip(4);
    h->width = r.U16();
    h->height = r.U16();
    h->bits = r.U8();
    h->descriptor = r.U8();
    if (!r.ok()) return "truncated TGA header";
    r.Skip(id_length);
    if (map_type != 0) r.Skip(std::size_t(map_length) * ((map_bits + 7) / 8));
    if (!r.ok()) return "truncated TGA file (colour map missing)";
    return std::nullopt;
}

struct MaskFormat {
    std::uint32_t r, g, b, a, format;
};
// 16-bit bit-field layouts kept as 16-bit textures.
constexpr MaskFormat kBmp16Layouts[] = {
    {0xF800, 0x7E0, 0x1F, 0, kFormatR5G6B5},   {0x7C00, 0x3E0, 0x1F, 0x8000, kFormatA1R5G5B5},
    {0x7C00, 0x3E0, 0x1F, 0, kFormatX1R5G5B5}, {0xF00, 0xF0, 0xF, 0xF000, kFormatA4R4G4B4},
    {0xF00, 0xF0, 0xF, 0, kFormatX4R4G4B4},
};

// The texel format of a BMP: 16-bit files keep their 16-bit layout when it is one of the
// device's; 32-bit bit-field files with an alpha mask, and other 16-bit layouts with one, carry
// alpha; everything else is X8R8G8B8.
std::uint32_t BmpFormat(ByteSpan b) {
    ByteReader r(b);
    r.Seek(kBmpInfoHeaderAt);
    const std::uint32_t header_size = r.U32();
    r.Seek(kBmpBitCountAt);
    const std::uint16_t bits = r.U16();
    r.Seek(kBmpCompressionAt);
    const std::uint32_t compression = r.U32();
    if (!r.ok() || (bits != 16 && bits != 32)) return kFormatX8R8G8B8;
    const bool bit_fields = compression == kBmpBitFields || compression == kBmpAlphaBitFields;
    if (!bit_fields) return bits == 16 ? kFormatX1R5G5B5 : kFormatX8R8G8B8;
    r.Seek(kBmpMasksAt);
    const std::uint32_t red = r.U32(), green = r.U32(), blue = r.U32();
    std::uint32_t alpha = 0;
    if (header_size >= kBmpHeaderWithAlphaMask || compression == kBmpAlphaBitFields)
        alpha = r.U32();
    if (!r.ok()) return kFormatX8R8G8B8;
    if (bits == 16) {
        for (const MaskFormat& m : kBmp16Layouts) {
            if (m.r == red && m.g == green && m.b == blue && m.a == alpha) return m.format;
        }
    }
    return alpha ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
}

// True-colour TGA files of 15 or 16 bits: their texels are already X1R5G5B5 / A1R5G5B5 words
// (stb_image would drop the alpha bit), so they are read here.
bool IsTga16(ByteSpan b) {
    return b.size() >= kTgaHeaderSize && (b[2] == kTgaTrueColour || b[2] == kTgaTrueColourRle) &&
           (b[16] == 15 || b[16] == 16);
}

Result<Image> DecodeTga16(ByteSpan b, const std::string& file) {
    ByteReader r(b);
    TgaHeader header;
    if (auto reason = ReadTgaHeader(r, &header)) return Error{file, *reason};
    const int w = header.width, h = header.height;
    const std::uint8_t type = header.type, bits = header.bits, descriptor = header.descriptor;
    if (!IsSupportedSize(w, h)) return Error{file, UnsupportedSize(w, h)};
    const std::size_t count = std::size_t(w) * h;
    if (type == kTgaTrueColour && r.remaining() / 2 < count) {
        return Error{file, "truncated TGA file (pixels missing)"};
    }
    // A run packet (one byte, one pixel) stands for at most 128 pixels: a file too short for
    // its declared size is refused before the pixels are allocated, not after.
    if (type == kTgaTrueColourRle && r.remaining() / 3 < (count + 127) / 128) {
        return Error{file, "truncated TGA file (pixels missing)"};
    }
    std::vector<std::uint16_t> stored(count);
    for (std::size_t done = 0; done < count && r.ok();) {
        std::size_t n = 1;
        bool run = false;
        if (type == kTgaTrueColourRle) {
            const std::uint8_t packet = r.U8();
            n = std::min<std::size_t>((packet & 0x7F) + 1, count - done);
            run = (packet & 0x80) != 0;
        }
        const std::uint16_t first = r.U16();
        for (std::size_t k = 0; k < n; ++k) stored[done + k] = (run || k == 0) ? first : r.U16();
        done += n;
    }
    if (!r.ok()) return Error{file, "truncated TGA file (pixels missing)"};

    const bool alpha = bits == 16 && (descriptor & kTgaAttributeBits) != 0;
    Image image;
    image.width = w;
    image.height = h;
    image.format = alpha ? kFormatA1R5G5B5 : kFormatX1R5G5B5;
    Level l;
    l.width = w;
    l.height = h;
    l.pitch = LevelPitch(image.format, w, h);
    l.data.resize(count * 2);
    for (int y = 0; y < h; ++y) {
        const int sy = (descriptor & kTgaTopDown) ? y : h - 1 - y;
        for (int x = 0; x < w; ++x) {
            const int sx = (descriptor & kTgaRightToLeft) ? w - 1 - x : x;
            std::uint16_t t = stored[std::size_t(sy) * w + sx];
            if (!alpha) t |= 0x8000;
            EncodeU16(&l.data[(std::size_t(y) * w + x) * 2], t);
        }
    }
    image.levels.push_back(std::move(l));
    return image;
}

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

// The decoders read zeros past the end of a BMP or TGA stream (stb_image) or warn and go on
// (libjpeg) and return a picture with a blank tail; a file that ends early must instead fail
// as truncated. These walks only look
// at sizes and markers, each read bounds-checked; they give the reason, or nothing when complete.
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
    if (compression == kBmpRle8 || compression == kBmpRle4) {
        return std::nullopt;  // run-length data: stb_image refuses it on its own
    }
    // Any other code stb_image would read as uncompressed rows, filling those the file lacks
    // with black: an image made of nothing.
    if (compression != 0 && compression != kBmpBitFields && compression != kBmpAlphaBitFields) {
        return "unsupported BMP compression " + std::to_string(compression);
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
    TgaHeader header;
    if (auto reason = ReadTgaHeader(r, &header)) return reason;
    const std::uint8_t type = header.type, bits = header.bits;
    const std::uint64_t w = std::uint64_t(header.width), h = std::uint64_t(header.height);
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

// A Huffman table segment: tables of 1 class/id byte, 16 code counts and the symbols. Counts
// that add up to more than 256 describe no valid table.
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
    void operator()(std::uint8_t* p) const { stb::Free(p); }
};

Image ImageFromRgba(const std::uint8_t* p, int w, int h, std::uint32_t format) {
    const std::size_t count = std::size_t(w) * h;
    std::vector<std::uint32_t> argb(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* s = p + i * 4;
        argb[i] = (std::uint32_t(s[3]) << 24) | (std::uint32_t(s[0]) << 16) |
                  (std::uint32_t(s[1]) << 8) | s[2];
    }
    Image image;
    image.width = w;
    image.height = h;
    image.format = format;
    image.levels.push_back(LevelFromArgb(format, w, h, argb));
    return image;
}

// JPEG and PNG go to their own libraries; a JPEG is always opaque.
Result<Image> DecodeJpegOrPng(Kind kind, ByteSpan bytes, const std::string& file) {
    const std::optional<std::string> damaged =
        kind == Kind::kJpeg ? JpegDamaged(bytes) : PngTruncated(bytes);
    if (damaged) return Error{file, *damaged};
    Result<Rgba8> decoded = kind == Kind::kJpeg ? DecodeJpeg(bytes, file) : DecodePng(bytes, file);
    if (!decoded) return decoded.error();
    const std::uint32_t format = decoded->alpha ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
    return ImageFromRgba(decoded->pixels.data(), decoded->width, decoded->height, format);
}

}  // namespace

Result<Image> DecodeRaster(ByteSpan bytes, const std::string& file) {
    const Kind kind = Sniff(bytes);
    if (bytes.size() > std::size_t(INT_MAX)) return Error{file, "image file too large"};
    if (kind == Kind::kJpeg || kind == Kind::kPng) return DecodeJpegOrPng(kind, bytes, file);
    if (kind == Kind::kTga && IsTga16(bytes)) return DecodeTga16(bytes, file);
    const int len = int(bytes.size());
    int w = 0, h = 0, comp = 0;
    if (!stb::Info(bytes.data(), len, &w, &h, &comp)) {
        if (kind == Kind::kTga) return Error{file, "not a BMP, JPEG, PNG, TGA or DDS image"};
        const char* why = stb::FailureReason();
        return Error{file, std::string("corrupt ") + KindName(kind) + " header" +
                               (why ? std::string(" (") + why + ")" : "")};
    }
    // stb_image reports a top-down BMP's height as stored, negative.
    const long long height = kind == Kind::kBmp && h < 0 ? -static_cast<long long>(h) : h;
    if (!IsSupportedSize(w, height)) return Error{file, UnsupportedSize(w, height)};
    h = int(height);
    std::optional<std::string> truncated;
    if (kind == Kind::kBmp) truncated = BmpTruncated(bytes);
    if (kind == Kind::kTga) truncated = TgaTruncated(bytes);
    if (truncated) return Error{file, *truncated};
    int dw = 0, dh = 0, dcomp = 0;
    std::unique_ptr<std::uint8_t, StbFree> rgba(stb::LoadRgba(bytes.data(), len, &dw, &dh, &dcomp));
    if (!rgba) {
        const char* why = stb::FailureReason();
        return Error{file, std::string("cannot decode ") + KindName(kind) + " image" +
                               (why ? std::string(" (") + why + ")" : "")};
    }
    if (dw != w || dh != h) return Error{file, "corrupt image (size changed while decoding)"};
    std::uint32_t format = kFormatX8R8G8B8;
    if (kind == Kind::kBmp) format = BmpFormat(bytes);
    if (kind == Kind::kTga && (dcomp == 2 || dcomp == 4)) format = kFormatA8R8G8B8;
    return ImageFromRgba(rgba.get(), w, h, format);
}

}  // namespace scenara::images
