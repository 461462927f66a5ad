/*
 * Builds small BMP, TGA, PNG, JPEG and DDS files in memory from A8R8G8B8 words for the image
 * tests. BMP and TGA are written byte by byte through ByteWriter, PNG and JPEG through stb's
 * callback writers with Append, and DDS as a fixed header followed by raw level data. Ch picks one
 * channel byte out of a word, and each writer orders those bytes as its format stores them.
 */
#include "tests/images/fixtures.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>

namespace scenara::images::testing {
namespace {

// Shifts 24, 16, 8 and 0 give alpha, red, green and blue.
std::uint8_t Ch(std::uint32_t argb, int shift) {
    return std::uint8_t(argb >> shift);
}

// This is the stb write callback: each chunk stb produces is appended to the Bytes passed as
// context.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    auto* p = static_cast<std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// With 1 channel only red is kept. With 3 the bytes are R, G, B, and with 4 alpha is added last.
std::vector<std::uint8_t> Interleave(const Pixels& px, int channels) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t t : px) {
        if (channels == 1) {
            out.push_back(Ch(t, 16));
            continue;
        }
        out.push_back(Ch(t, 16));
        out.push_back(Ch(t, 8));
        out.push_back(Ch(t, 0));
        if (channels == 4) out.push_back(Ch(t, 24));
    }
    return out;
}

}  // namespace

// Red ramps from 0 to 255 across the width and green down the rows, and max(1, ...) avoids
// division by zero when w or h is 1. Alpha stays in 0x40..0xEF.
Pixels Pattern(int w, int h) {
    Pixels px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t a = 0x40 + (x * 7 + y * 13) % 0xB0;
            std::uint32_t r = (x * 255) / std::max(1, w - 1);
            std::uint32_t g = (y * 255) / std::max(1, h - 1);
            std::uint32_t b = (x * 31 + y * 57) & 0xFF;
            px.push_back((a << 24) | (r << 16) | (g << 8) | b);
        }
    }
    return px;
}

// File header, then the info header (`header` bytes: 40, or 108 for V4) with `masks` (bit fields
// after a 40-byte header, or inside a V4 one); the pixel rows follow. Negative `h`: top-down.
void BmpHeaders(ByteWriter& out, int w, int h, int bits, std::uint32_t header,
                const std::vector<std::uint32_t>& masks) {
    // Rows are padded to 4 bytes: w=3 at 24 bits gives (72+31)/32*4 = 12 bytes for 9 bytes of
    // texels.
    const std::uint32_t row = std::uint32_t((w * bits + 31) / 32 * 4);
    // Pixel data starts after the 14-byte file header and the info header. Masks add 4 bytes each
    // only after a 40-byte header: 3 masks give 66.
    const std::uint32_t offset = 14 + header + (header == 40 ? 4 * std::uint32_t(masks.size()) : 0);
    const std::uint32_t rows = std::uint32_t(std::abs(h));
    out.U8('B');
    out.U8('M');
    out.U32(offset + row * rows);
    out.U32(0);
    out.U32(offset);
    out.U32(header);
    out.I32(w);
    out.I32(h);
    out.U16(1);
    out.U16(std::uint16_t(bits));
    // Compression 3 (bit fields) is used whenever masks are given, otherwise 0. Then come the
    // image size, a resolution of 2835 per metre on both axes, and 8 zero bytes of palette counts.
    out.U32(masks.empty() ? 0 : 3);
    out.U32(row * rows);
    out.U32(2835);
    out.U32(2835);
    out.Zeros(8);
    for (std::uint32_t m : masks) out.U32(m);
    if (header == 108) {
        // A V4 header holds four mask slots (16 bytes), padded if fewer masks are given. After the
        // 4-byte colour space, header - 60 zero bytes fill the rest of the 108.
        out.Zeros(16 - 4 * masks.size());
        out.U32(0x73524742);     // 'sRGB'
        out.Zeros(header - 60);  // colour space end points and gamma
    }
}

Bytes MakeBmp(int w, int h, const Pixels& px, BmpKind kind) {
    const int bits = kind == BmpKind::k24 ? 24 : 32;
    ByteWriter out;
    if (kind == BmpKind::k32V4Alpha) {
        BmpHeaders(out, w, h, bits, 108, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
    } else {
        BmpHeaders(out, w, h, bits, 40, {});  // positive height: bottom-up rows
    }
    const std::size_t row = std::size_t((w * bits + 31) / 32 * 4);
    // Positive height means bottom-up, so the last row is written first, as B, G, R, then A at 32
    // bits.
    for (int y = h - 1; y >= 0; --y) {
        std::size_t start = out.size();
        for (int x = 0; x < w; ++x) {
            std::uint32_t t = px[std::size_t(y) * w + x];
            out.U8(Ch(t, 0));
            out.U8(Ch(t, 8));
            out.U8(Ch(t, 16));
            if (bits == 32) out.U8(Ch(t, 24));
        }
        out.Zeros(row - (out.size() - start));
    }
    return std::move(out).Release();
}

Bytes MakeBmp16(int w, int h, const std::vector<std::uint16_t>& words,
                const std::vector<std::uint32_t>& masks) {
    ByteWriter out;
    // The negative height marks top-down rows. Only four masks select the 108-byte header, while
    // three go after a 40-byte one.
    BmpHeaders(out, w, -h, 16, masks.size() == 4 ? 108 : 40, masks);  // top-down rows
    const std::size_t row = std::size_t((w * 16 + 31) / 32 * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) out.U16(words[std::size_t(y) * w + x]);
        // For w=3, the 6 texel bytes are padded to 8.
        out.Zeros(row - std::size_t(w) * 2);
    }
    return std::move(out).Release();
}

Bytes MakeTga16(int w, int h, const std::vector<std::uint16_t>& words, int bits, int attribute_bits,
                bool rle) {
    ByteWriter out;
    out.U8(0);
    out.U8(0);
    out.U8(rle ? 10 : 2);
    // These 9 zeros cover the colour-map fields and both origins. The descriptor byte below has no
    // top-down bit, hence the loop from the last row.
    out.Zeros(9);
    out.U16(std::uint16_t(w));
    out.U16(std::uint16_t(h));
    out.U8(std::uint8_t(bits));
    out.U8(std::uint8_t(attribute_bits));  // bottom-up
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w;) {
            const std::uint16_t t = words[std::size_t(y) * w + x];
            int run = 1;
            // Runs only form when rle is set, and they are capped at 128 texels, the most one
            // packet header can count (0x80 | (run - 1)). Without rle each word goes out alone
            // with no header.
            while (rle && x + run < w && run < 128 && words[std::size_t(y) * w + x + run] == t)
                ++run;
            if (rle) out.U8(std::uint8_t(0x80 | (run - 1)));
            out.U16(t);
            x += run;
        }
    }
    return std::move(out).Release();
}

Bytes MakeTga(int w, int h, const Pixels& px, int bits, bool rle) {
    ByteWriter out;
    out.U8(0);             // no id
    out.U8(0);             // no colour map
    out.U8(rle ? 10 : 2);  // true colour
    out.Zeros(5);          // colour map fields
    out.U16(0);            // x origin
    out.U16(0);            // y origin
    out.U16(std::uint16_t(w));
    out.U16(std::uint16_t(h));
    out.U8(std::uint8_t(bits));
    out.U8(std::uint8_t((bits == 32 ? 8 : 0) | 0x20));  // alpha bits, top-down
    auto texel = [&](std::uint32_t t) {
        out.U8(Ch(t, 0));
        out.U8(Ch(t, 8));
        out.U8(Ch(t, 16));
        if (bits == 32) out.U8(Ch(t, 24));
    };
    for (std::size_t i = 0; i < px.size(); ++i) {
        // A header of 0 is a raw packet of one texel, so the RLE file holds the same texels, each
        // with its own packet byte.
        if (rle) out.U8(0);  // one raw texel per packet
        texel(px[i]);
    }
    return std::move(out).Release();
}

Bytes MakePng(int w, int h, const Pixels& px, int channels) {
    Bytes out;
    auto data = Interleave(px, channels);
    stbi_write_png_to_func(Append, &out, w, h, channels, data.data(), w * channels);
    return out;
}

Bytes MakeJpeg(int w, int h, const Pixels& px) {
    Bytes out;
    auto data = Interleave(px, 3);
    // Quality 100 is used; the JPEG keeps only R, G, B.
    stbi_write_jpg_to_func(Append, &out, w, h, 3, data.data(), 100);
    return out;
}

Bytes MakeDds(int w, int h, int mip_count, const DdsLayout& layout, const Bytes& data) {
    ByteWriter out;
    out.U32(0x20534444);  // "DDS "
    out.U32(124);
    // 0x20000 is added to the fixed header flags only when mip_count > 0, so a count of 0 stays
    // unflagged.
    out.U32(0x1007 | (mip_count > 0 ? 0x20000 : 0));
    out.U32(std::uint32_t(h));
    out.U32(std::uint32_t(w));
    out.U32(0);
    out.U32(0);
    out.U32(std::uint32_t(mip_count));
    // These 44 bytes are the reserved area, up to the 32-byte pixel-format block at offset 76.
    out.Zeros(44);
    out.U32(32);
    std::uint32_t flags = layout.extra_flags;
    // A four-cc sets 0x4. Otherwise RGB 0x40 is set, unless the extra flags already carry 0x20000,
    // as the luminance layouts in the tests do.
    if (layout.four_cc)
        flags |= 0x4;
    else if (!(flags & 0x20000))
        flags |= 0x40;
    if (!layout.four_cc && layout.a) flags |= 0x1;
    out.U32(flags);
    out.U32(layout.four_cc);
    out.U32(layout.bits);
    out.U32(layout.r);
    out.U32(layout.g);
    out.U32(layout.b);
    out.U32(layout.a);
    // After the caps word, 16 zero bytes fill caps2 and the rest of the header, so the data starts
    // at byte 128.
    out.U32(0x1000);
    out.Zeros(16);
    out.Raw(data);
    return std::move(out).Release();
}

}  // namespace scenara::images::testing
