// Small image files made in memory for the image tests. Pixels are A8R8G8B8 words, row 0 at
// the top.
#pragma once

#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace scenara::images::testing {

using Pixels = std::vector<std::uint32_t>;

// A w x h pattern whose texels all differ, alpha varying too.
Pixels Pattern(int w, int h);

enum class BmpKind {
    k24,         // BITMAPINFOHEADER, 24-bit
    k32NoAlpha,  // BITMAPINFOHEADER, 32-bit BI_RGB
    k32V4Alpha,  // V4 header, bit fields with an alpha mask
};
Bytes MakeBmp(int w, int h, const Pixels& px, BmpKind kind);

// A 16-bit BMP holding `words` as stored. masks empty: BI_RGB (x555); 3 masks: bit fields
// after a 40-byte header; 4 masks (alpha last): a V4 header.
Bytes MakeBmp16(int w, int h, const std::vector<std::uint16_t>& words,
                const std::vector<std::uint32_t>& masks);

// A 15- or 16-bit true-colour TGA holding `words`, bottom row first, `attribute_bits` alpha bits.
Bytes MakeTga16(int w, int h, const std::vector<std::uint16_t>& words, int bits, int attribute_bits,
                bool rle);

// Uncompressed true-colour TGA, 24 or 32 bits, stored top-down; `rle` run-length codes it.
Bytes MakeTga(int w, int h, const Pixels& px, int bits, bool rle = false);

// PNG with 1 (grey from red), 3 or 4 channels.
Bytes MakePng(int w, int h, const Pixels& px, int channels);
Bytes MakeJpeg(int w, int h, const Pixels& px);

// A DDS header followed by `data`. four_cc 0 means bit masks (flags 0x40 RGB, plus 0x1 when
// the alpha mask is not 0). mip_count 0 leaves the mip-map count unflagged.
struct DdsLayout {
    std::uint32_t four_cc = 0;
    std::uint32_t bits = 0;
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
    std::uint32_t extra_flags = 0;  // added to the pixel-format flags (e.g. luminance)
};
Bytes MakeDds(int w, int h, int mip_count, const DdsLayout& layout, const Bytes& data);

}  // namespace scenara::images::testing
