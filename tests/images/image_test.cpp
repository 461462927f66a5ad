/*
 * Tests the format helpers of the image library. They cover names, pitches and sizes, full mip
 * counts, LevelFromArgb and LevelToArgb round trips for 16-bit, X8 and DXT formats, box-filtered
 * mip chains and colour keying. OneLevel builds each test image with only level 0, encoded from
 * A8R8G8B8 words.
 */
#include "images/image.h"

#include <gtest/gtest.h>

namespace scenara::images {
namespace {

Image OneLevel(std::uint32_t format, int w, int h, const std::vector<std::uint32_t>& argb) {
    Image img;
    img.width = w;
    img.height = h;
    img.format = format;
    img.levels.push_back(LevelFromArgb(format, w, h, argb));
    return img;
}

TEST(ImageFormat, SizesAndNames) {
    struct Case {
        std::uint32_t format;
        const char* name;
        int w, h;
        std::size_t pitch, size;
        bool alpha;
    };
    // The pitch of a block format is one row of blocks. DXT1 5x5 takes 2x2 blocks of 8 bytes:
    // pitch 16, size 32. DXT3 2x9 takes 1x3 blocks of 16: pitch 16, size 48.
    const Case cases[] = {
        {kFormatA8R8G8B8, "A8R8G8B8", 3, 2, 12, 24, true},
        {kFormatX8R8G8B8, "X8R8G8B8", 3, 2, 12, 24, false},
        {kFormatR5G6B5, "R5G6B5", 3, 2, 6, 12, false},
        {kFormatA1R5G5B5, "A1R5G5B5", 1, 1, 2, 2, true},
        {kFormatA4R4G4B4, "A4R4G4B4", 5, 1, 10, 10, true},
        // A block format rounds up to whole 4x4 blocks, one block at the least.
        {kFormatDxt1, "DXT1", 5, 5, 16, 32, true},
        {kFormatDxt1, "DXT1", 1, 1, 8, 8, true},
        {kFormatDxt5, "DXT5", 8, 2, 32, 32, true},
        {kFormatDxt3, "DXT3", 2, 9, 16, 48, true},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FormatName(c.format), c.name);
        EXPECT_EQ(LevelPitch(c.format, c.w, c.h), c.pitch) << c.name;
        EXPECT_EQ(LevelSize(c.format, c.w, c.h), c.size) << c.name;
        EXPECT_EQ(HasAlpha(c.format), c.alpha) << c.name;
    }
    EXPECT_EQ(kFormatDxt1, 0x31545844u);  // the four-cc as stored by Direct3D
    EXPECT_FALSE(IsKnownFormat(0));
    // An unknown format gets size 0 rather than an error.
    EXPECT_EQ(LevelSize(12345, 4, 4), 0u);
}

TEST(ImageFormat, FullMipCount) {
    EXPECT_EQ(FullMipCount(1, 1), 1);
    // The count runs until both sides reach 1: 64 gives 64..1, 7 levels, and 256x4 needs 9 because
    // the width still halves after the height stops at 1.
    EXPECT_EQ(FullMipCount(64, 64), 7);
    EXPECT_EQ(FullMipCount(256, 4), 9);
    EXPECT_EQ(FullMipCount(5, 3), 3);  // 5x3, 2x1, 1x1
}

TEST(ImageLevel, SixteenBitLayoutsRoundTrip) {
    // Colours that each 16-bit layout holds exactly, with their stored words.
    struct Case {
        std::uint32_t format;
        std::uint32_t argb;
        std::uint16_t word;
    };
    // Each colour maps exactly onto the stored word. For A4R4G4B4, 0xFF112233 becomes nibbles F,
    // 1, 2, 3 = 0xF123. X1R5G5B5 stores its unused top bit as 1 (0x801F).
    const Case cases[] = {
        {kFormatR5G6B5, 0xFFFF0000, 0xF800},   {kFormatR5G6B5, 0xFF00FF00, 0x07E0},
        {kFormatR5G6B5, 0xFF0000FF, 0x001F},   {kFormatA1R5G5B5, 0xFFFF0000, 0xFC00},
        {kFormatA1R5G5B5, 0x0000FF00, 0x03E0}, {kFormatX1R5G5B5, 0xFF0000FF, 0x801F},
        {kFormatA4R4G4B4, 0x88FF0000, 0x8F00}, {kFormatA4R4G4B4, 0xFF112233, 0xF123},
        {kFormatX4R4G4B4, 0xFF0000FF, 0xF00F},
    };
    for (const Case& c : cases) {
        Image img = OneLevel(c.format, 1, 1, {c.argb});
        ASSERT_EQ(img.levels[0].data.size(), 2u);
        EXPECT_EQ(DecodeU16(img.levels[0].data.data()), c.word) << FormatName(c.format);
        EXPECT_EQ(LevelToArgb(img, 0)[0], c.argb) << FormatName(c.format);
    }
}

TEST(ImageLevel, X8R8G8B8ReadsOpaque) {
    Image img = OneLevel(kFormatX8R8G8B8, 2, 1, {0x12345678, 0x00ABCDEF});
    EXPECT_EQ(img.levels[0].data[3], 0xFF);  // the unused byte is stored as 0xFF
    // The input alphas 0x12 and 0x00 are dropped, since X8 reads back as 0xFF. A level that does
    // not exist gives an empty vector.
    EXPECT_EQ(LevelToArgb(img, 0), (std::vector<std::uint32_t>{0xFF345678, 0xFFABCDEF}));
    EXPECT_TRUE(LevelToArgb(img, 1).empty());
}

TEST(ImageLevel, DxtLevelsCompressAndDecode) {
    // Solid colours that DXT end points hold exactly (565 values).
    const std::vector<std::uint32_t> red(6 * 5, 0xFFFF0000);
    for (std::uint32_t f : {kFormatDxt1, kFormatDxt3, kFormatDxt5}) {
        Image img = OneLevel(f, 6, 5, red);
        EXPECT_EQ(img.levels[0].data.size(), LevelSize(f, 6, 5));
        EXPECT_EQ(LevelToArgb(img, 0), red) << FormatName(f);
    }
    // DXT1 keeps one-bit transparency, DXT5 a smooth alpha.
    const std::vector<std::uint32_t> clear(16, 0x00000000);
    // Texel 5 is inside the single block, and its alpha must be exactly 0.
    EXPECT_EQ(LevelToArgb(OneLevel(kFormatDxt1, 4, 4, clear), 0)[5] >> 24, 0u);
    const std::vector<std::uint32_t> half(16, 0x80FF0000);
    std::uint32_t a = LevelToArgb(OneLevel(kFormatDxt5, 4, 4, half), 0)[0] >> 24;
    EXPECT_NEAR(int(a), 0x80, 1);
}

TEST(MipChain, BoxFilterDownToOne) {
    // 4x2: each 2x2 quad averages (rounded) into the next level.
    const std::vector<std::uint32_t> px = {
        0xFF000000, 0xFF040404, 0x00000000, 0x10203040,
        0xFF080808, 0xFF0C0C0D, 0x00000000, 0x10203040,
    };
    Image img = OneLevel(kFormatA8R8G8B8, 4, 2, px);
    GenerateMipChain(img);
    ASSERT_EQ(img.levels.size(), 3u);
    EXPECT_EQ(img.levels[1].width, 2);
    EXPECT_EQ(img.levels[1].height, 1);
    // The first quad averages to r (0+4+8+12)/4 = 6 and b (0+4+8+13)/4 = 6.25, rounded to 6. The
    // second gives alpha (0+0x10+0+0x10)/4 = 8 and r 0x40/4 = 0x10.
    EXPECT_EQ(LevelToArgb(img, 1), (std::vector<std::uint32_t>{0xFF060606, 0x08101820}));
    EXPECT_EQ(img.levels[2].width, 1);
    EXPECT_EQ(img.levels[2].height, 1);
    // For 2x1 to 1x1, alpha is (0xFF+0x08)/2 = 131.5, rounded to 0x84, and blue is (6+0x20)/2 =
    // 0x13.
    EXPECT_EQ(LevelToArgb(img, 2)[0], 0x840B0F13u);
}

TEST(MipChain, OddSizesAndKeptLevels) {
    Image img = OneLevel(kFormatR5G6B5, 5, 3, std::vector<std::uint32_t>(15, 0xFF00FF00));
    GenerateMipChain(img);
    ASSERT_EQ(img.levels.size(), 3u);
    EXPECT_EQ(img.levels[1].width, 2);
    EXPECT_EQ(img.levels[1].height, 1);
    // Level 1 is 2x1 at 2 bytes per texel.
    EXPECT_EQ(img.levels[1].data.size(), 4u);
    EXPECT_EQ(LevelToArgb(img, 2)[0], 0xFF00FF00u);

    // DXT stays DXT in every generated level.
    Image dxt = OneLevel(kFormatDxt1, 8, 8, std::vector<std::uint32_t>(64, 0xFF0000FF));
    GenerateMipChain(dxt);
    ASSERT_EQ(dxt.levels.size(), 4u);
    // The 1x1 level still takes one whole 8-byte DXT1 block.
    EXPECT_EQ(dxt.levels[3].data.size(), 8u);
    EXPECT_EQ(LevelToArgb(dxt, 3)[0], 0xFF0000FFu);

    // An image with levels of its own keeps them.
    dxt.levels.resize(2);
    // With more than one level already present, the chain is left as it is.
    GenerateMipChain(dxt);
    EXPECT_EQ(dxt.levels.size(), 2u);
}

TEST(ColourKey, ConvertsPerFormat) {
    EXPECT_EQ(ColourKeyTexel(kFormatA8R8G8B8, 0x12FF8040), 0x12FF8040u);
    // The key's alpha is ignored and set to full. For A4R4G4B4, 0x00FF8040 gives nibbles F, F, 8,
    // 4. For A1R5G5B5 it gives the alpha bit plus 255>>3 = 31, 0x80>>3 = 16 and 0x40>>3 = 8.
    EXPECT_EQ(ColourKeyTexel(kFormatA4R4G4B4, 0x00FF8040), 0xFF84u);
    EXPECT_EQ(ColourKeyTexel(kFormatA1R5G5B5, 0x00FF8040), 0x8000u | (31u << 10) | (16u << 5) | 8u);
    for (std::uint32_t f :
         {kFormatX8R8G8B8, kFormatR5G6B5, kFormatX1R5G5B5, kFormatDxt1, kFormatDxt5}) {
        // Formats without alpha, and the DXT formats, give no key (0).
        EXPECT_FALSE(ColourKeyTexel(f, 0xFFFF00FF)) << FormatName(f);
    }
}

TEST(ColourKey, ClearsMatchingTexelsOfLevelZero) {
    const std::vector<std::uint32_t> px = {0xFFFF00FF, 0xFF00FF00, 0xFFFF00FF, 0x00FF00FF};
    Image img = OneLevel(kFormatA8R8G8B8, 2, 2, px);
    GenerateMipChain(img);
    const Bytes level1 = img.levels[1].data;
    // Only texels 0 and 2 match all 32 bits and become 0. Texel 3 differs only in alpha and is
    // kept, and level 1 is not touched.
    EXPECT_EQ(KeyOutColour(img, 0xFFFF00FF), 2);
    EXPECT_EQ(LevelToArgb(img, 0), (std::vector<std::uint32_t>{0, 0xFF00FF00, 0, 0x00FF00FF}));
    EXPECT_EQ(img.levels[1].data, level1);

    Image x8 = OneLevel(kFormatX8R8G8B8, 2, 2, px);
    EXPECT_EQ(KeyOutColour(x8, 0xFFFF00FF), 0);  // no key for formats without alpha

    Image a1 = OneLevel(kFormatA1R5G5B5, 2, 2, px);  // 0x00FF00FF stores alpha bit 0
    // The converted key has alpha bit 1, so it matches the two opaque magenta texels but not texel
    // 3, whose stored alpha bit is 0.
    EXPECT_EQ(KeyOutColour(a1, 0x00FF00FF), 2);      // the key itself always has alpha bit 1
    EXPECT_EQ(LevelToArgb(a1, 0)[3], 0x00FF00FFu);
}

}  // namespace
}  // namespace scenara::images
