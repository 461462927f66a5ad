/*
 * Checks ReadDds against DDS files built in memory by MakeDds. The data is DXT blocks from the
 * library's own encoder or bit-mask texels, and each decoded level is read back through
 * LevelToArgb. Separate tests cover mip counts, cube maps, each rejected header field and
 * robustness against truncation and flipped header bits.
 */
#include "images/dds.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/images/fixtures.h"

namespace scenara::images {
namespace {

using testing::DdsLayout;
using testing::MakeDds;

// Each word is written with ByteWriter::U32. The 16-bit cases below write their bytes low byte
// first, so the reader takes bytes 00 F8 as the word 0xF800.
Bytes Words32(const std::vector<std::uint32_t>& w) {
    ByteWriter out;
    for (std::uint32_t v : w) out.U32(v);
    return std::move(out).Release();
}

// Solid-colour DXT blocks made by our own encoder, so the reader's copy can be compared.
Bytes DxtLevels(std::uint32_t format, int w, int h, int levels, std::uint32_t argb) {
    // Level sizes halve and stop at 1, so 8x4 with four levels gives 8x4, 4x2, 2x1 and 1x1. The
    // blocks of all levels are joined in that order.
    Bytes all;
    for (int i = 0; i < levels; ++i) {
        Level l = LevelFromArgb(format, w, h, std::vector<std::uint32_t>(std::size_t(w) * h, argb));
        all.insert(all.end(), l.data.begin(), l.data.end());
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return all;
}

TEST(Dds, DxtBlocksAreKeptWithTheirLevels) {
    for (std::uint32_t f : {kFormatDxt1, kFormatDxt3, kFormatDxt5}) {
        const Bytes blocks = DxtLevels(f, 8, 4, 4, 0xFF00FF00);
        // The file's level data must come back byte for byte, split into the four levels.
        Result<Image> img = ReadDds(MakeDds(8, 4, 4, {.four_cc = f}, blocks), "t.dds");
        ASSERT_TRUE(img.ok()) << img.error().Describe();
        EXPECT_EQ(img->format, f);
        ASSERT_EQ(img->levels.size(), 4u);
        Bytes joined;
        for (const Level& l : img->levels)
            joined.insert(joined.end(), l.data.begin(), l.data.end());
        EXPECT_EQ(joined, blocks) << FormatName(f);
        EXPECT_EQ(img->levels[3].width, 1);
        // Level 2 is 2x1, so index 1 is its second texel, decoded from a block that covers it.
        EXPECT_EQ(LevelToArgb(*img, 2)[1], 0xFF00FF00u);
    }
}

TEST(Dds, MipCountOnlyWhenFlaggedAndNeverBeyondAFullChain) {
    const Bytes level0 = DxtLevels(kFormatDxt1, 4, 4, 3, 0xFFFF0000);
    // Count present but not flagged: one level.
    Bytes unflagged = MakeDds(4, 4, 0, {.four_cc = kFormatDxt1}, level0);
    EXPECT_EQ(ReadDds(unflagged, "a.dds")->levels.size(), 1u);
    // A count of 9 on a 4x4 image means the full chain of 3.
    Result<Image> img = ReadDds(MakeDds(4, 4, 9, {.four_cc = kFormatDxt1}, level0), "b.dds");
    ASSERT_TRUE(img.ok()) << img.error().Describe();
    EXPECT_EQ(img->levels.size(), 3u);
}

TEST(Dds, BitMaskLayouts) {
    // One 2x1 level per layout: the texel words as stored, the format reported, and the first
    // texel read back as A8R8G8B8.
    struct Case {
        const char* name;
        DdsLayout layout;
        Bytes data;
        std::uint32_t format;
        std::uint32_t first;
    };
    // DdsLayout fields here are four_cc, bits, then the r, g, b, a masks and extra flags. "ABGR"
    // swaps the red and blue masks, so the stored 0x80332211 reads back as 0x80112233. For
    // A4R4G4B4, bytes 23 81 form 0x8123, and each nibble n expands to nn, giving 0x88112233. For
    // A1R5G5B5, word 0x001F is full blue with alpha bit 0, giving 0x000000FF. The X layouts force
    // alpha to 0xFF.
    const Case cases[] = {
        {"ARGB",
         {0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         Words32({0x80112233, 0}),
         kFormatA8R8G8B8,
         0x80112233},
        {"XRGB",
         {0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
         Words32({0x00112233, 0}),
         kFormatX8R8G8B8,
         0xFF112233},
        {"ABGR",
         {0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
         Words32({0x80332211, 0}),
         kFormatA8R8G8B8,
         0x80112233},
        {"RGB 24",
         {0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
         {0x33, 0x22, 0x11, 0, 0, 0},
         kFormatX8R8G8B8,
         0xFF112233},
        {"R5G6B5", {0, 16, 0xF800, 0x7E0, 0x1F, 0}, {0x00, 0xF8, 0, 0}, kFormatR5G6B5, 0xFFFF0000},
        {"A1R5G5B5",
         {0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
         {0x1F, 0x00, 0, 0},
         kFormatA1R5G5B5,
         0x000000FF},
        {"X1R5G5B5",
         {0, 16, 0x7C00, 0x3E0, 0x1F, 0},
         {0x1F, 0x00, 0, 0},
         kFormatX1R5G5B5,
         0xFF0000FF},
        {"A4R4G4B4",
         {0, 16, 0xF00, 0xF0, 0xF, 0xF000},
         {0x23, 0x81, 0, 0},
         kFormatA4R4G4B4,
         0x88112233},
        {"L8", {0, 8, 0xFF, 0, 0, 0, 0x20000}, {0x40, 0}, kFormatX8R8G8B8, 0xFF404040},
        {"A8L8",
         {0, 16, 0xFF, 0, 0, 0xFF00, 0x20000},
         {0x40, 0x80, 0, 0},
         kFormatA8R8G8B8,
         0x80404040},
        {"A8R8G8B8 by number",
         {kFormatA8R8G8B8},
         Words32({0x80112233, 0}),
         kFormatA8R8G8B8,
         0x80112233},
    };
    for (const Case& c : cases) {
        Result<Image> img = ReadDds(MakeDds(2, 1, 0, c.layout, c.data), "m.dds");
        ASSERT_TRUE(img.ok()) << c.name << ": " << img.error().Describe();
        EXPECT_EQ(img->format, c.format) << c.name;
        ASSERT_EQ(img->levels.size(), 1u);
        EXPECT_EQ(LevelToArgb(*img, 0)[0], c.first) << c.name;
    }
}

TEST(Dds, CubeMapGivesItsFirstFace) {
    Bytes face0 = Words32({0xFF0000FF});
    Bytes faces = face0;
    for (int i = 1; i < 6; ++i) faces.push_back(0xEE), faces.resize(faces.size() + 3, 0xEE);
    // Each of the five extra faces is 4 bytes of 0xEE. Only the first face may reach level 0.
    Bytes file = MakeDds(1, 1, 0, {0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, faces);
    // Byte 112 is caps2: 4 bytes of magic plus 108 bytes of header fields before it.
    EncodeU32(&file[112], 0xFE00);  // caps2: cube map with all six faces
    Result<Image> img = ReadDds(file, "cube.dds");
    ASSERT_TRUE(img.ok()) << img.error().Describe();
    EXPECT_EQ(LevelToArgb(*img, 0)[0], 0xFF0000FFu);
}

TEST(Dds, BadFilesGiveErrorsNamingTheFile) {
    const DdsLayout argb{0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // Each case patches one 32-bit field of this valid 4x4 DXT5 file. The offsets are 0 magic, 4
    // header size, 12 height, 16 width, 80 pixel-format flags and 84 four-cc.
    const Bytes good =
        MakeDds(4, 4, 3, {.four_cc = kFormatDxt5}, DxtLevels(kFormatDxt5, 4, 4, 3, 0));
    struct Case {
        const char* name;
        Bytes file;
        const char* reason_part;
    };
    auto patched = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        EncodeU32(&b[at], v);
        return b;
    };
    const Case cases[] = {
        {"wrong magic", patched(0, 0x20534445), "not a DDS"},
        {"header size", patched(4, 100), "header"},
        {"zero width", patched(16, 0), "size"},
        {"huge height", patched(12, 0x7FFFFFFF), "size"},
        {"huge both", patched(16, 60000), "size"},
        {"unknown four-cc", patched(84, 0x30315844), "'DX10'"},
        {"no format flags", patched(80, 0), "format"},
        {"last level cut", Bytes(good.begin(), good.end() - 1), "truncated"},
        {"header only", Bytes(good.begin(), good.begin() + 128), "truncated"},
        {"half header", Bytes(good.begin(), good.begin() + 60), "truncated"},
        {"odd bit count", MakeDds(1, 1, 0, {0, 12, 0xF00, 0xF0, 0xF, 0}, {0, 0}), "bits"},
        {"mask beyond texel", MakeDds(1, 1, 0, {0, 16, 0xFF0000, 0xFF00, 0xFF, 0}, {0, 0}),
         "masks"},
        {"volume",
         [&] {
             Bytes b = MakeDds(1, 1, 0, argb, Words32({0, 0}));
             // Offset 24 is the depth field, and a caps2 bit together with a depth of 2 marks a
             // volume texture.
             EncodeU32(&b[24], 2);
             EncodeU32(&b[112], 0x200000);
             return b;
         }(),
         "volume"},
    };
    for (const Case& c : cases) {
        Result<Image> img = ReadDds(c.file, "bad.dds");
        ASSERT_FALSE(img.ok()) << c.name;
        // Every error must carry the name passed in, not one taken from the data.
        EXPECT_EQ(img.error().file, "bad.dds");
        EXPECT_NE(img.error().reason.find(c.reason_part), std::string::npos)
            << c.name << ": " << img.error().reason;
    }
}

TEST(Dds, EveryTruncationAndFlippedByteIsSafe) {
    const Bytes good =
        MakeDds(8, 8, 4, {.four_cc = kFormatDxt3}, DxtLevels(kFormatDxt3, 8, 8, 4, 0x80FFFFFF));
    ASSERT_TRUE(ReadDds(good, "g.dds").ok());
    // Each prefix, from empty up to one byte short, must fail to read.
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(ReadDds(ByteSpan(good.data(), n), "g.dds").ok()) << n;
    }
    // Flipped bits may still describe a valid image; they must never read out of bounds (run
    // under AddressSanitizer to see that) and a result must be self-consistent.
    for (std::size_t at = 0; at < 128; ++at) {
        for (std::uint8_t bit : {0x01, 0x10, 0x80}) {
            Bytes b = good;
            b[at] ^= bit;
            Result<Image> img = ReadDds(b, "f.dds");
            if (!img.ok()) continue;
            for (const Level& l : img->levels) {
                EXPECT_EQ(l.data.size(), LevelSize(img->format, l.width, l.height));
            }
        }
    }
}

}  // namespace
}  // namespace scenara::images
