/*
 * Reads a DDS file held in memory into an Image. The header is read field by field with
 * ByteReader, then checked for its size fields, its dimensions and volume textures. The pixel
 * format then selects one of two paths: a stored format (a DXT code, a format number or a layout
 * in kDirectLayouts) whose bytes are copied as they are, or conversion to a 32-bit format through
 * ConvertMasked and MaskedChannel. The size of the whole level chain is checked against the bytes
 * left before any level is copied, and each level halves width and height, never going below 1.
 */
#include "images/dds.h"

#include <algorithm>
#include <bit>

namespace scenara::images {
namespace {

// Bit values of the header flags, the pixel-format flags and the caps2 word, as laid out in dds.h.
constexpr std::uint32_t kFlagMipMapCount = 0x20000;
constexpr std::uint32_t kPixelAlphaPixels = 0x1;
constexpr std::uint32_t kPixelAlpha = 0x2;
constexpr std::uint32_t kPixelFourCc = 0x4;
constexpr std::uint32_t kPixelRgb = 0x40;
constexpr std::uint32_t kPixelLuminance = 0x20000;
constexpr std::uint32_t kCaps2Volume = 0x200000;

// The pixel-format block from the header: bits is the texel width in bits, and r, g, b, a are the
// masks as stored.
struct PixelFormat {
    std::uint32_t flags = 0;
    std::uint32_t four_cc = 0;
    std::uint32_t bits = 0;
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
};

struct MaskLayout {
    std::uint32_t format;
    std::uint32_t bits, r, g, b, a;
};

// Bit-mask layouts stored as they are. Entries without an alpha mask match files whose alpha
// mask is absent or not flagged valid.
constexpr MaskLayout kDirectLayouts[] = {
    {kFormatA8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {kFormatX8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {kFormatR5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {kFormatA1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {kFormatX1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {kFormatA4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {kFormatX4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0},
};

// An 8-bit value for the bits of `texel` under `mask` (0 when the mask is empty).
std::uint32_t MaskedChannel(std::uint32_t texel, std::uint32_t mask) {
    // The value under the mask is rescaled to 0..255 with rounding. For the 6-bit mask 0x7E0, max
    // is 63, so v=63 gives 255 and v=32 gives (8160+31)/63 = 130. An 8-bit mask returns v
    // unchanged.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    // The shift is done in 64 bits so that a full 32-bit mask gives a max of 0xFFFFFFFF without
    // overflowing.
    const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    const std::uint64_t v = (texel & mask) >> shift;
    return std::uint32_t((v * 255 + max / 2) / max);
}

// Converts one level of an arbitrary bit-mask layout to 32-bit words.
Level ConvertMasked(ByteSpan src, const PixelFormat& pf, std::uint32_t format, int width,
                    int height) {
    const int bytes = int(pf.bits / 8);
    const bool luminance = (pf.flags & kPixelLuminance) != 0;
    // ReadDds picks A8R8G8B8 only when the alpha mask is valid, so every other layout gets an
    // opaque 0xFF alpha.
    const bool has_alpha = format == kFormatA8R8G8B8;
    Level l;
    l.width = width;
    l.height = height;
    l.pitch = LevelPitch(format, width, height);
    l.data.resize(LevelSize(format, width, height));
    const std::size_t count = std::size_t(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t texel = 0;
        for (int k = 0; k < bytes; ++k) texel |= std::uint32_t(src[i * bytes + k]) << (8 * k);
        const std::uint32_t r = MaskedChannel(texel, pf.r);
        // A luminance layout keeps its value in the red mask; that value is copied to green and
        // blue to give grey.
        const std::uint32_t g = luminance ? r : MaskedChannel(texel, pf.g);
        const std::uint32_t b = luminance ? r : MaskedChannel(texel, pf.b);
        const std::uint32_t a = has_alpha ? MaskedChannel(texel, pf.a) : 0xFF;
        EncodeU32(&l.data[i * 4], (a << 24) | (r << 16) | (g << 8) | b);
    }
    return l;
}

// Rejects masks with bits above the texel width, which ConvertMasked would never read. For
// example, a 16-bit texel with a red mask of 0xFF0000 fails. The 64-bit shift keeps bits=32 valid.
bool MasksFit(const PixelFormat& pf) {
    const std::uint64_t all = (std::uint64_t(1) << pf.bits) - 1;
    return ((pf.r | pf.g | pf.b | pf.a) & ~all) == 0;
}

}  // namespace

// The size check comes first so DecodeU32 never reads past a buffer shorter than 4 bytes.
bool LooksLikeDds(ByteSpan bytes) {
    return bytes.size() >= 4 && DecodeU32(bytes.data()) == kDdsMagic;
}

Result<Image> ReadDds(ByteSpan bytes, const std::string& file) {
    ByteReader r(bytes);
    // Fields are read in the order of the dds.h layout, and r.ok() is tested once after the whole
    // header has been read.
    if (r.U32() != kDdsMagic) return Error{file, "not a DDS file (bad magic)"};
    const std::uint32_t header_size = r.U32();
    const std::uint32_t flags = r.U32();
    const std::uint32_t height = r.U32();
    const std::uint32_t width = r.U32();
    r.Skip(4);  // pitch or linear size
    const std::uint32_t depth = r.U32();
    const std::uint32_t mip_count = r.U32();
    r.Skip(44);
    const std::uint32_t pf_size = r.U32();
    PixelFormat pf;
    pf.flags = r.U32();
    pf.four_cc = r.U32();
    pf.bits = r.U32();
    pf.r = r.U32();
    pf.g = r.U32();
    pf.b = r.U32();
    pf.a = r.U32();
    r.Skip(4);  // caps
    const std::uint32_t caps2 = r.U32();
    r.Skip(12);
    if (!r.ok()) return Error{file, "truncated DDS header"};
    if (header_size != kDdsHeaderSize || pf_size != kDdsPixelFormatSize) {
        return Error{file, "corrupt DDS header (wrong header size)"};
    }
    if (!IsSupportedSize(width, height)) return Error{file, UnsupportedSize(width, height)};
    // A volume flag with a depth of 0 or 1 is accepted and read as a 2D texture.
    if ((caps2 & kCaps2Volume) && depth > 1) {
        return Error{file, "DDS volume textures are not supported"};
    }
    // A cube map (caps2 0x200) stores its first face, with its levels, first: it reads like a
    // 2D texture.

    // Which format the file's texels are in, and whether they are stored as they are.
    std::uint32_t format = 0;
    bool convert = false;
    // A four-cc holds either a DXT code or a format number; both are kept without conversion.
    if (pf.flags & kPixelFourCc) {
        switch (pf.four_cc) {
            case kFormatDxt1:
            case kFormatDxt2:
            case kFormatDxt3:
            case kFormatDxt4:
            case kFormatDxt5:
                format = pf.four_cc;
                break;
            case kFormatA8R8G8B8:
            case kFormatX8R8G8B8:
            case kFormatR5G6B5:
            case kFormatX1R5G5B5:
            case kFormatA1R5G5B5:
            case kFormatA4R4G4B4:
            case kFormatX4R4G4B4:
                format = pf.four_cc;
                break;
            // Builds a readable name for the error, low byte first, showing each non-printable
            // byte as '?'.
            default: {
                std::string cc;
                for (int k = 0; k < 4; ++k) {
                    char c = char(pf.four_cc >> (8 * k));
                    cc += (c >= 32 && c < 127) ? c : '?';
                }
                return Error{file, "unsupported DDS texel format '" + cc + "'"};
            }
        }
    } else if (pf.flags & (kPixelRgb | kPixelLuminance | kPixelAlpha)) {
        if (pf.bits != 8 && pf.bits != 16 && pf.bits != 24 && pf.bits != 32) {
            return Error{file,
                         "unsupported DDS texel size of " + std::to_string(pf.bits) + " bits"};
        }
        if (!MasksFit(pf)) return Error{file, "corrupt DDS header (masks wider than a texel)"};
        // The alpha mask counts only when it is flagged and nonzero; clearing it otherwise lets
        // the X entries in the table match.
        const bool alpha_valid = (pf.flags & (kPixelAlphaPixels | kPixelAlpha)) && pf.a != 0;
        if (!alpha_valid) pf.a = 0;
        const bool rgb = (pf.flags & kPixelRgb) != 0;
        // Only RGB layouts can match the table. Luminance or alpha-only layouts, and for example
        // any 24-bit layout, are always converted.
        for (const MaskLayout& m : kDirectLayouts) {
            if (rgb && m.bits == pf.bits && m.r == pf.r && m.g == pf.g && m.b == pf.b &&
                m.a == pf.a) {
                format = m.format;
                break;
            }
        }
        if (format == 0) {
            format = alpha_valid ? kFormatA8R8G8B8 : kFormatX8R8G8B8;
            convert = true;
        }
    } else {
        return Error{file, "corrupt DDS header (no texel format)"};
    }

    const int w = int(width), h = int(height);
    int levels = 1;
    // One level unless the count flag is set and the count is above 1; the file's count is capped
    // at the full chain for the size.
    if ((flags & kFlagMipMapCount) && mip_count > 1) {
        levels = int(std::min<std::uint32_t>(mip_count, std::uint32_t(FullMipCount(w, h))));
    }

    // The stored size of each level; the whole chain must be present before anything is copied.
    auto stored_size = [&](int lw, int lh) {
        // A converted level is stored at pf.bits/8 bytes per texel, so a 4x4 level at 24 bits
        // needs 48 bytes.
        return convert ? std::size_t(lw) * lh * (pf.bits / 8) : LevelSize(format, lw, lh);
    };
    std::size_t needed = 0;
    for (int i = 0, lw = w, lh = h; i < levels; ++i) {
        needed += stored_size(lw, lh);
        lw = std::max(1, lw / 2);
        lh = std::max(1, lh / 2);
    }
    // Texels start right after the 128-byte header, whatever the header's own fields say.
    r.Seek(kDdsDataOffset);
    if (!r.ok() || r.remaining() < needed) {
        return Error{
            file, "truncated DDS file: " + std::to_string(needed) + " bytes of texels expected, " +
                      std::to_string(bytes.size() - std::min(bytes.size(), kDdsDataOffset)) +
                      " present"};
    }

    Image image;
    image.width = w;
    image.height = h;
    image.format = format;
    for (int i = 0, lw = w, lh = h; i < levels; ++i) {
        // The check above guarantees that each Take has the bytes it asks for.
        ByteSpan src = r.Take(stored_size(lw, lh));
        if (convert) {
            image.levels.push_back(ConvertMasked(src, pf, format, lw, lh));
        } else {
            Level l;
            l.width = lw;
            l.height = lh;
            l.pitch = LevelPitch(format, lw, lh);
            l.data.assign(src.begin(), src.end());
            // X8R8G8B8 data is copied as stored, then every fourth byte, starting at index 3, is
            // set to 0xFF.
            if (format == kFormatX8R8G8B8) {
                for (std::size_t k = 3; k < l.data.size(); k += 4) l.data[k] = 0xFF;
            }
            image.levels.push_back(std::move(l));
        }
        // Halving rounds down with a floor of 1, so 5x2 becomes 2x1 and then 1x1.
        lw = std::max(1, lw / 2);
        lh = std::max(1, lh / 2);
    }
    return image;
}

}  // namespace scenara::images
