#include "tests/images/fixtures.h"

#include <stb/stb_image_write.h>

namespace scenara::images::testing {
namespace {

std::uint8_t Ch(std::uint32_t argb, int shift) {
    return std::uint8_t(argb >> shift);
}

void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    auto* p = static_cast<std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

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

Bytes MakeBmp(int w, int h, const Pixels& px, BmpKind kind) {
    const int bits = kind == BmpKind::k24 ? 24 : 32;
    const std::uint32_t header = kind == BmpKind::k32V4Alpha ? 108 : 40;
    const std::uint32_t row = std::uint32_t((w * bits + 31) / 32 * 4);
    const std::uint32_t offset = 14 + header;
    ByteWriter out;
    out.U8('B');
    out.U8('M');
    out.U32(offset + row * h);
    out.U32(0);
    out.U32(offset);
    out.U32(header);
    out.I32(w);
    out.I32(h);  // positive: bottom-up rows
    out.U16(1);
    out.U16(std::uint16_t(bits));
    out.U32(kind == BmpKind::k32V4Alpha ? 3 : 0);
    out.U32(row * h);
    out.U32(2835);
    out.U32(2835);
    out.U32(0);
    out.U32(0);
    if (kind == BmpKind::k32V4Alpha) {
        out.U32(0x00FF0000);
        out.U32(0x0000FF00);
        out.U32(0x000000FF);
        out.U32(0xFF000000);
        out.U32(0x73524742);     // 'sRGB'
        out.Zeros(header - 60);  // colour space end points and gamma
    }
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

Bytes MakeTga(int w, int h, const Pixels& px, int bits, bool rle) {
    ByteWriter out;
    out.U8(0);             // no id
    out.U8(0);             // no colour map
    out.U8(rle ? 10 : 2);  // true colour
    out.Zeros(5);          // colour map spec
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
    stbi_write_jpg_to_func(Append, &out, w, h, 3, data.data(), 100);
    return out;
}

Bytes MakeDds(int w, int h, int mip_count, const DdsLayout& layout, const Bytes& data) {
    ByteWriter out;
    out.U32(0x20534444);  // "DDS "
    out.U32(124);
    out.U32(0x1007 | (mip_count > 0 ? 0x20000 : 0));
    out.U32(std::uint32_t(h));
    out.U32(std::uint32_t(w));
    out.U32(0);
    out.U32(0);
    out.U32(std::uint32_t(mip_count));
    out.Zeros(44);
    out.U32(32);
    std::uint32_t flags = layout.extra_flags;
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
    out.U32(0x1000);
    out.Zeros(16);
    out.Raw(data);
    return std::move(out).Release();
}

}  // namespace scenara::images::testing
