/*
 * Converts texture levels between their stored Direct3D layouts and 32-bit ARGB words, and builds
 * mip chains and colour keys on that conversion. The two size tables, BytesPerTexel and
 * BytesPerBlock, drive every size calculation: LevelPitch and LevelSize derive from them, and
 * LevelToArgb and LevelFromArgb check or allocate level data against LevelSize. Uncompressed
 * 16-bit texels go through Unpack16 and Pack16, and DXT levels go through libsquish one 4x4 block
 * at a time. GenerateMipChain decodes level 0 once and derives each smaller level from the
 * previous ARGB array, encoding each one with LevelFromArgb.
 */
#include "images/image.h"

#include <squish.h>

#include <algorithm>

namespace scenara::images {
namespace {

// Maps a DXT format to libsquish's block type: DXT2 uses the DXT3 layout, DXT4 uses the DXT5
// layout, and a non-DXT format gives 0.
int SquishFlags(std::uint32_t format) {
    switch (format) {
        case kFormatDxt1:
            return squish::kDxt1;
        case kFormatDxt2:
        case kFormatDxt3:
            return squish::kDxt3;
        case kFormatDxt4:
        case kFormatDxt5:
            return squish::kDxt5;
        default:
            return 0;
    }
}

// Widens a channel of `bits` bits to 8 by repeating its high bits in the low ones, so the maximum
// maps to 255. For 5 bits, 31 gives 248 | 7 = 255 and 16 gives 132; for 4 bits, 0xF times 0x11
// gives 0xFF. Other widths pass through unchanged.
std::uint32_t Expand(std::uint32_t v, int bits) {
    switch (bits) {
        case 1:
            return v ? 0xFF : 0;
        case 4:
            return v * 0x11;
        case 5:
            return (v << 3) | (v >> 2);
        case 6:
            return (v << 2) | (v >> 4);
        default:
            return v;
    }
}

// An 8-bit channel rounded to `bits` bits.
std::uint32_t Reduce(std::uint32_t c, int bits) {
    std::uint32_t max = (1u << bits) - 1;
    // Adding 127 rounds to nearest: 255 at 5 bits gives (7905 + 127) / 255 = 31, and 128 gives
    // 4095 / 255 = 16.
    return (c * max + 127) / 255;
}

std::uint32_t Channel(std::uint32_t argb, int shift) {
    return (argb >> shift) & 0xFF;
}

std::uint32_t Pack16(std::uint32_t format, std::uint32_t argb) {
    std::uint32_t a = Channel(argb, 24), r = Channel(argb, 16), g = Channel(argb, 8),
                  b = Channel(argb, 0);
    switch (format) {
        case kFormatR5G6B5:
            return (Reduce(r, 5) << 11) | (Reduce(g, 6) << 5) | Reduce(b, 5);
        case kFormatA1R5G5B5:
        case kFormatX1R5G5B5: {
            // X1R5G5B5 always stores the top bit set; A1R5G5B5 sets it only for alpha of 128 or
            // more.
            std::uint32_t abit = format == kFormatX1R5G5B5 ? 1 : (a >= 128 ? 1 : 0);
            return (abit << 15) | (Reduce(r, 5) << 10) | (Reduce(g, 5) << 5) | Reduce(b, 5);
        }
        case kFormatA4R4G4B4:
        case kFormatX4R4G4B4: {
            // X4R4G4B4 stores 0xF in the unused nibble, as the X formats keep their unused bits
            // full.
            std::uint32_t a4 = format == kFormatX4R4G4B4 ? 0xF : Reduce(a, 4);
            return (a4 << 12) | (Reduce(r, 4) << 8) | (Reduce(g, 4) << 4) | Reduce(b, 4);
        }
        default:
            return 0;
    }
}

std::uint32_t Unpack16(std::uint32_t format, std::uint32_t v) {
    // Alpha starts at 0xFF, so R5G6B5 and the X formats read as opaque, and an unknown format
    // returns opaque black.
    std::uint32_t a = 0xFF, r = 0, g = 0, b = 0;
    switch (format) {
        case kFormatR5G6B5:
            r = Expand(v >> 11, 5), g = Expand((v >> 5) & 0x3F, 6), b = Expand(v & 0x1F, 5);
            break;
        case kFormatA1R5G5B5:
        case kFormatX1R5G5B5:
            if (format == kFormatA1R5G5B5) a = Expand(v >> 15, 1);
            r = Expand((v >> 10) & 0x1F, 5), g = Expand((v >> 5) & 0x1F, 5);
            b = Expand(v & 0x1F, 5);
            break;
        case kFormatA4R4G4B4:
        case kFormatX4R4G4B4:
            if (format == kFormatA4R4G4B4) a = Expand(v >> 12, 4);
            r = Expand((v >> 8) & 0xF, 4), g = Expand((v >> 4) & 0xF, 4), b = Expand(v & 0xF, 4);
            break;
        default:
            break;
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Block by block rather than through libsquish's whole-image calls, which spread tiny images
// over OpenMP threads and stall on a busy machine.
void DecompressBlocks(std::uint8_t* rgba, int width, int height, const std::uint8_t* blocks,
                      std::uint32_t format) {
    const int flags = SquishFlags(format);
    const int block_bytes = BytesPerBlock(format);
    // Blocks are consumed row after row, left to right. A partial block at the right or bottom
    // edge is decoded whole, but only its texels inside the level are copied; for example, a
    // 6-wide level copies columns 4 and 5 of its second block.
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            std::uint8_t texels[16 * 4];
            squish::Decompress(texels, blocks, flags);
            blocks += block_bytes;
            for (int y = by; y < std::min(height, by + 4); ++y) {
                for (int x = bx; x < std::min(width, bx + 4); ++x) {
                    std::copy_n(&texels[((y - by) * 4 + (x - bx)) * 4], 4,
                                &rgba[(std::size_t(y) * width + x) * 4]);
                }
            }
        }
    }
}

void CompressBlocks(const std::uint8_t* rgba, int width, int height, std::uint8_t* blocks,
                    std::uint32_t format) {
    // Range fit: much faster than the cluster fit and good enough for generated levels.
    const int flags = SquishFlags(format) | squish::kColourRangeFit;
    const int block_bytes = BytesPerBlock(format);
    for (int by = 0; by < height; by += 4) {
        for (int bx = 0; bx < width; bx += 4) {
            std::uint8_t texels[16 * 4] = {};
            // Bit k marks texel k of the 4x4 block as present, so libsquish ignores the zero
            // padding of edge blocks; a 2x2 level sets bits 0, 1, 4 and 5, giving mask 0x33.
            int mask = 0;
            for (int y = by; y < std::min(height, by + 4); ++y) {
                for (int x = bx; x < std::min(width, bx + 4); ++x) {
                    const int k = (y - by) * 4 + (x - bx);
                    std::copy_n(&rgba[(std::size_t(y) * width + x) * 4], 4, &texels[k * 4]);
                    mask |= 1 << k;
                }
            }
            squish::CompressMasked(texels, mask, blocks, flags);
            blocks += block_bytes;
        }
    }
}

}  // namespace

std::string UnsupportedSize(long long width, long long height) {
    return "unsupported image size " + std::to_string(width) + "x" + std::to_string(height) +
           " (at most " + std::to_string(kMaxDimension) + " per side)";
}

bool IsKnownFormat(std::uint32_t format) {
    // A format is known exactly when one of the two size tables lists it.
    return BytesPerTexel(format) != 0 || BytesPerBlock(format) != 0;
}

bool IsCompressed(std::uint32_t format) {
    return BytesPerBlock(format) != 0;
}

bool HasAlpha(std::uint32_t format) {
    // Every DXT format counts as having alpha, DXT1 included.
    return format == kFormatA8R8G8B8 || format == kFormatA1R5G5B5 || format == kFormatA4R4G4B4 ||
           IsCompressed(format);
}

int BytesPerTexel(std::uint32_t format) {
    switch (format) {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
            return 4;
        case kFormatR5G6B5:
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
        case kFormatA4R4G4B4:
        case kFormatX4R4G4B4:
            return 2;
        default:
            return 0;
    }
}

int BytesPerBlock(std::uint32_t format) {
    switch (format) {
        case kFormatDxt1:
            return 8;
        case kFormatDxt2:
        case kFormatDxt3:
        case kFormatDxt4:
        case kFormatDxt5:
            return 16;
        default:
            return 0;
    }
}

const char* FormatName(std::uint32_t format) {
    switch (format) {
        case kFormatA8R8G8B8:
            return "A8R8G8B8";
        case kFormatX8R8G8B8:
            return "X8R8G8B8";
        case kFormatR5G6B5:
            return "R5G6B5";
        case kFormatX1R5G5B5:
            return "X1R5G5B5";
        case kFormatA1R5G5B5:
            return "A1R5G5B5";
        case kFormatA4R4G4B4:
            return "A4R4G4B4";
        case kFormatX4R4G4B4:
            return "X4R4G4B4";
        case kFormatDxt1:
            return "DXT1";
        case kFormatDxt2:
            return "DXT2";
        case kFormatDxt3:
            return "DXT3";
        case kFormatDxt4:
            return "DXT4";
        case kFormatDxt5:
            return "DXT5";
        default:
            return "unknown";
    }
}

std::size_t LevelPitch(std::uint32_t format, int width, int height) {
    // A DXT pitch is one row of blocks, rounded up and at least one block: DXT1 at width 10 is 3
    // blocks of 8 = 24 bytes, and width 2 still takes 8. A negative width gives 0 for uncompressed
    // formats.
    if (int block = BytesPerBlock(format)) return std::size_t(std::max(1, (width + 3) / 4)) * block;
    return std::size_t(std::max(0, width)) * BytesPerTexel(format);
}

std::size_t LevelSize(std::uint32_t format, int width, int height) {
    // Block rows round up the same way: DXT5 at 10x6 is 48 bytes per row times 2 rows = 96.
    if (IsCompressed(format))
        return LevelPitch(format, width, height) * std::max(1, (height + 3) / 4);
    return LevelPitch(format, width, height) * std::size_t(std::max(0, height));
}

int FullMipCount(int width, int height) {
    int n = 1;
    // Each side halves, rounding down, and stops at 1; 5x3 goes to 2x1 and then to 1x1, giving 3
    // levels.
    while (width > 1 || height > 1) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        ++n;
    }
    return n;
}

std::vector<std::uint32_t> LevelToArgb(const Image& image, std::size_t level) {
    if (level >= image.levels.size()) return {};
    const Level& l = image.levels[level];
    const std::size_t count = std::size_t(l.width) * l.height;
    std::vector<std::uint32_t> out(count);
    // Data too short for the stated size gives an empty result instead of a read past the buffer.
    if (l.data.size() < LevelSize(image.format, l.width, l.height)) return {};
    if (IsCompressed(image.format)) {
        std::vector<std::uint8_t> rgba(count * 4);
        DecompressBlocks(rgba.data(), l.width, l.height, l.data.data(), image.format);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = &rgba[i * 4];
            // libsquish produces R, G, B, A bytes, which are repacked into A<<24 | R<<16 | G<<8 |
            // B.
            out[i] = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) |
                     (std::uint32_t(p[1]) << 8) | p[2];
        }
        return out;
    }
    const int bpp = BytesPerTexel(image.format);
    for (int y = 0; y < l.height; ++y) {
        // Rows are addressed by the level's stored pitch, not by width times texel size.
        const std::uint8_t* row = l.data.data() + y * l.pitch;
        for (int x = 0; x < l.width; ++x) {
            std::uint32_t& t = out[std::size_t(y) * l.width + x];
            if (bpp == 4) {
                t = DecodeU32(row + x * 4);
                // Forces alpha to 0xFF whatever the unused byte holds.
                if (image.format == kFormatX8R8G8B8) t |= 0xFF000000u;
            } else {
                t = Unpack16(image.format, DecodeU16(row + x * 2));
            }
        }
    }
    return out;
}

Level LevelFromArgb(std::uint32_t format, int width, int height,
                    const std::vector<std::uint32_t>& argb) {
    Level l;
    l.width = width;
    l.height = height;
    l.pitch = LevelPitch(format, width, height);
    // Data is zero-filled to the full LevelSize first, so an argb vector that is too short yields
    // a correctly sized level of zeros.
    l.data.assign(LevelSize(format, width, height), 0);
    const std::size_t count = std::size_t(width) * height;
    if (argb.size() < count) return l;
    if (IsCompressed(format)) {
        std::vector<std::uint8_t> rgba(count * 4);
        for (std::size_t i = 0; i < count; ++i) {
            // Reorders each ARGB word into the R, G, B, A byte order that libsquish takes.
            rgba[i * 4 + 0] = std::uint8_t(argb[i] >> 16);
            rgba[i * 4 + 1] = std::uint8_t(argb[i] >> 8);
            rgba[i * 4 + 2] = std::uint8_t(argb[i]);
            rgba[i * 4 + 3] = std::uint8_t(argb[i] >> 24);
        }
        CompressBlocks(rgba.data(), width, height, l.data.data(), format);
        return l;
    }
    const int bpp = BytesPerTexel(format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = l.data.data() + y * l.pitch;
        for (int x = 0; x < width; ++x) {
            std::uint32_t t = argb[std::size_t(y) * width + x];
            if (bpp == 4) {
                EncodeU32(row + x * 4, format == kFormatX8R8G8B8 ? (t | 0xFF000000u) : t);
            } else {
                EncodeU16(row + x * 2, std::uint16_t(Pack16(format, t)));
            }
        }
    }
    return l;
}

void GenerateMipChain(Image& image) {
    // Only a single-level image of a known format is extended; an image that already holds mips,
    // or whose format neither size table lists, is left unchanged.
    if (image.levels.size() != 1 || !IsKnownFormat(image.format)) return;
    const int count = FullMipCount(image.width, image.height);
    // Level 0 is decoded once. Each later level is averaged from the previous level's ARGB array
    // held in src, not from its re-encoded bytes, so 16-bit or DXT quantisation does not
    // accumulate down the chain.
    std::vector<std::uint32_t> src = LevelToArgb(image, 0);
    int sw = image.levels[0].width, sh = image.levels[0].height;
    for (int level = 1; level < count; ++level) {
        const int dw = std::max(1, sw / 2), dh = std::max(1, sh / 2);
        std::vector<std::uint32_t> dst(std::size_t(dw) * dh);
        for (int y = 0; y < dh; ++y) {
            // Clamping to the last row or column makes a side of 1 texel reuse that texel twice.
            // With an odd side such as 5, the 2 destination columns read columns 0 to 3, and
            // column 4 is dropped.
            const int y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
            for (int x = 0; x < dw; ++x) {
                const int x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
                const std::uint32_t t[4] = {
                    src[std::size_t(y0) * sw + x0], src[std::size_t(y0) * sw + x1],
                    src[std::size_t(y1) * sw + x0], src[std::size_t(y1) * sw + x1]};
                std::uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    // Starting the sum at 2 rounds the average of four to nearest: channels 1, 2,
                    // 2, 2 give (7 + 2) / 4 = 2. All four channels, alpha included, are averaged
                    // the same way.
                    std::uint32_t sum = 2;
                    for (std::uint32_t v : t) sum += Channel(v, shift);
                    out |= (sum / 4) << shift;
                }
                dst[std::size_t(y) * dw + x] = out;
            }
        }
        image.levels.push_back(LevelFromArgb(image.format, dw, dh, dst));
        src = std::move(dst);
        sw = dw;
        sh = dh;
    }
}

// The key is built by truncating with shifts and sets the alpha field to full, so it matches only
// texels stored as opaque.
std::optional<std::uint32_t> ColourKeyTexel(std::uint32_t format, std::uint32_t argb) {
    const std::uint32_t r = Channel(argb, 16), g = Channel(argb, 8), b = Channel(argb, 0);
    switch (format) {
        case kFormatA8R8G8B8:
            return argb;
        case kFormatA4R4G4B4:
            return 0xF000u | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        case kFormatA1R5G5B5:
            return 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        default:
            return std::nullopt;
    }
}

int KeyOutColour(Image& image, std::uint32_t argb) {
    const std::optional<std::uint32_t> key = ColourKeyTexel(image.format, argb);
    // Nothing changes when the format has no key, the image has no levels, or level 0 is shorter
    // than LevelSize.
    if (!key || image.levels.empty()) return 0;
    Level& l = image.levels[0];
    if (l.data.size() < LevelSize(image.format, l.width, l.height)) return 0;
    const int bpp = BytesPerTexel(image.format);
    int changed = 0;
    for (int y = 0; y < l.height; ++y) {
        std::uint8_t* row = l.data.data() + y * l.pitch;
        for (int x = 0; x < l.width; ++x) {
            std::uint8_t* p = row + x * bpp;
            // The stored word is compared as it is, so for A8R8G8B8 the key's alpha byte must
            // match too.
            const std::uint32_t t = bpp == 4 ? DecodeU32(p) : DecodeU16(p);
            if (t != *key) continue;
            // Only level 0 is scanned; other levels keep the colour.
            std::fill(p, p + bpp, std::uint8_t(0));
            ++changed;
        }
    }
    return changed;
}

}  // namespace scenara::images
