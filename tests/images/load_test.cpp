#include "images/load.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "common/file_io.h"
#include "tests/images/fixtures.h"

namespace scenara::images {
namespace {

using namespace testing;

constexpr int kW = 7, kH = 5;  // odd sizes catch row padding and orientation mistakes

std::uint32_t Opaque(std::uint32_t argb) {
    return argb | 0xFF000000u;
}

struct FormatCase {
    const char* name;
    std::function<Bytes(const Pixels&)> make;
    std::uint32_t format;
    bool exact;             // lossless: every texel compares equal (JPEG is compared loosely)
    std::size_t slack = 0;  // end bytes that carry no texels (the last BMP row's padding)
};

std::vector<FormatCase> FormatCases() {
    return {
        {"BMP 24", [](const Pixels& p) { return MakeBmp(kW, kH, p, BmpKind::k24); },
         kFormatX8R8G8B8, true, (4 - kW * 3 % 4) % 4},
        {"BMP 32 BI_RGB", [](const Pixels& p) { return MakeBmp(kW, kH, p, BmpKind::k32NoAlpha); },
         kFormatX8R8G8B8, true},
        {"BMP 32 V4 alpha", [](const Pixels& p) { return MakeBmp(kW, kH, p, BmpKind::k32V4Alpha); },
         kFormatA8R8G8B8, true},
        {"TGA 24", [](const Pixels& p) { return MakeTga(kW, kH, p, 24); }, kFormatX8R8G8B8, true},
        {"TGA 32", [](const Pixels& p) { return MakeTga(kW, kH, p, 32); }, kFormatA8R8G8B8, true},
        {"TGA 32 RLE", [](const Pixels& p) { return MakeTga(kW, kH, p, 32, true); },
         kFormatA8R8G8B8, true},
        {"PNG RGB", [](const Pixels& p) { return MakePng(kW, kH, p, 3); }, kFormatX8R8G8B8, true},
        {"PNG RGBA", [](const Pixels& p) { return MakePng(kW, kH, p, 4); }, kFormatA8R8G8B8, true},
        {"JPEG", [](const Pixels& p) { return MakeJpeg(kW, kH, p); }, kFormatX8R8G8B8, false},
    };
}

TEST(LoadImage, FormatPerFileTypeWithTexelsInPlace) {
    const Pixels px = Pattern(kW, kH);
    for (const FormatCase& c : FormatCases()) {
        Result<Image> img = DecodeImage(c.make(px), "f", MipChain::kAsStored);
        ASSERT_TRUE(img.ok()) << c.name << ": " << img.error().Describe();
        EXPECT_EQ(img->format, c.format) << c.name;
        EXPECT_EQ(img->width, kW);
        EXPECT_EQ(img->height, kH);
        ASSERT_EQ(img->levels.size(), 1u) << c.name;
        EXPECT_EQ(img->levels[0].pitch, std::size_t(kW) * 4);
        std::vector<std::uint32_t> got = LevelToArgb(*img, 0);
        ASSERT_EQ(got.size(), px.size());
        const bool alpha = c.format == kFormatA8R8G8B8;
        for (std::size_t i = 0; i < px.size(); ++i) {
            const std::uint32_t want = alpha ? px[i] : Opaque(px[i]);
            if (c.exact) {
                ASSERT_EQ(got[i], want) << c.name << " texel " << i;
                continue;
            }
            for (int s = 0; s < 32; s += 8) {
                ASSERT_NEAR(int((got[i] >> s) & 0xFF), int((want >> s) & 0xFF), 40)
                    << c.name << " texel " << i;
            }
        }
    }
}

std::vector<std::uint16_t> Words16(std::uint32_t format, const Pixels& px) {
    const Level l = LevelFromArgb(format, kW, kH, px);
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < l.data.size(); i += 2) words.push_back(DecodeU16(&l.data[i]));
    return words;
}

TEST(LoadImage, SixteenBitFilesKeepTheirTexels) {
    // Texels stored with alpha bits that vary; a format without alpha reads the unused bits as
    // set.
    const Pixels px = Pattern(kW, kH);
    const std::vector<std::uint16_t> w1555 = Words16(kFormatA1R5G5B5, px);
    const std::vector<std::uint16_t> w4444 = Words16(kFormatA4R4G4B4, px);
    const std::vector<std::uint16_t> w565 = Words16(kFormatR5G6B5, px);
    struct Case {
        const char* name;
        Bytes file;
        const std::vector<std::uint16_t>& stored;
        std::uint32_t format;
        std::uint16_t unused_bits;
    };
    const Case cases[] = {
        {"BMP x555", MakeBmp16(kW, kH, w1555, {}), w1555, kFormatX1R5G5B5, 0x8000},
        {"BMP 565 bit fields", MakeBmp16(kW, kH, w565, {0xF800, 0x7E0, 0x1F}), w565, kFormatR5G6B5,
         0},
        {"BMP 1555 V4", MakeBmp16(kW, kH, w1555, {0x7C00, 0x3E0, 0x1F, 0x8000}), w1555,
         kFormatA1R5G5B5, 0},
        {"BMP 4444 V4", MakeBmp16(kW, kH, w4444, {0xF00, 0xF0, 0xF, 0xF000}), w4444,
         kFormatA4R4G4B4, 0},
        {"BMP x444 V4", MakeBmp16(kW, kH, w4444, {0xF00, 0xF0, 0xF, 0}), w4444, kFormatX4R4G4B4,
         0xF000},
        {"TGA 16 alpha bit", MakeTga16(kW, kH, w1555, 16, 1, false), w1555, kFormatA1R5G5B5, 0},
        {"TGA 16 alpha bit RLE", MakeTga16(kW, kH, w1555, 16, 1, true), w1555, kFormatA1R5G5B5, 0},
        {"TGA 16 no attribute bits", MakeTga16(kW, kH, w1555, 16, 0, false), w1555, kFormatX1R5G5B5,
         0x8000},
        {"TGA 15", MakeTga16(kW, kH, w1555, 15, 0, true), w1555, kFormatX1R5G5B5, 0x8000},
    };
    for (const Case& c : cases) {
        Result<Image> img = DecodeImage(c.file, "s", MipChain::kAsStored);
        ASSERT_TRUE(img.ok()) << c.name << ": " << img.error().Describe();
        EXPECT_EQ(img->format, c.format) << c.name;
        EXPECT_EQ(img->levels[0].pitch, std::size_t(kW) * 2) << c.name;
        ASSERT_EQ(img->levels[0].data.size(), c.stored.size() * 2) << c.name;
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            ASSERT_EQ(DecodeU16(&img->levels[0].data[i * 2]), c.stored[i] | c.unused_bits)
                << c.name << " texel " << i;
        }
        // Cut anywhere before the last texel, the file fails (BMP rows may lose their padding).
        const std::size_t slack = c.file[0] == 'B' ? (4 - kW * 2 % 4) % 4 : 0;
        for (std::size_t n = 0; n + slack < c.file.size(); ++n) {
            ASSERT_FALSE(DecodeImage(ByteSpan(c.file.data(), n), "s").ok()) << c.name << " " << n;
        }
    }
}

TEST(LoadImage, GreyAndTransparencyKeyedPng) {
    Pixels px = Pattern(kW, kH);
    Result<Image> grey = DecodeImage(MakePng(kW, kH, px, 1), "g.png");
    ASSERT_TRUE(grey.ok());
    EXPECT_EQ(grey->format, kFormatX8R8G8B8);
    const std::uint32_t r = (px[3] >> 16) & 0xFF;
    EXPECT_EQ(LevelToArgb(*grey, 0)[3], 0xFF000000u | r << 16 | r << 8 | r);

    // An RGB file whose tRNS chunk makes the colour of texel 0 transparent.
    Bytes png = MakePng(kW, kH, px, 3);
    ByteWriter chunk;
    const std::uint8_t trns[] = {0,   0,
                                 0,   6,
                                 't', 'R',
                                 'N', 'S',
                                 0,   std::uint8_t(px[0] >> 16),
                                 0,   std::uint8_t(px[0] >> 8),
                                 0,   std::uint8_t(px[0])};
    chunk.Raw(trns, sizeof trns);
    const uLong crc = crc32(0, trns + 4, sizeof trns - 4);
    for (int s = 24; s >= 0; s -= 8) chunk.U8(std::uint8_t(crc >> s));
    const std::size_t after_ihdr = 8 + 25;
    png.insert(png.begin() + after_ihdr, chunk.bytes().begin(), chunk.bytes().end());
    Result<Image> keyed = DecodeImage(png, "k.png");
    ASSERT_TRUE(keyed.ok()) << keyed.error().Describe();
    EXPECT_EQ(keyed->format, kFormatA8R8G8B8);
    EXPECT_EQ(LevelToArgb(*keyed, 0)[0], px[0] & 0x00FFFFFF);
    EXPECT_EQ(LevelToArgb(*keyed, 0)[1], Opaque(px[1]));
}

TEST(LoadImage, MipChainAddedUnlessAsked) {
    Bytes bmp = MakeBmp(kW, kH, Pattern(kW, kH), BmpKind::k24);
    Result<Image> full = DecodeImage(bmp, "m.bmp");
    ASSERT_TRUE(full.ok());
    ASSERT_EQ(full->levels.size(), 3u);  // 7x5, 3x2, 1x1
    EXPECT_EQ(full->levels[1].width, 3);
    EXPECT_EQ(full->levels[1].height, 2);
    EXPECT_EQ(full->levels[2].data.size(), 4u);
    EXPECT_EQ(DecodeImage(bmp, "m.bmp", MipChain::kAsStored)->levels.size(), 1u);
}

TEST(LoadImage, ReferenceBitmapsCarryAlpha) {
    const std::string dir = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";
    for (const char* name : {"checker.bmp", "gradient.bmp"}) {
        Result<Image> img = LoadImageFile(dir + name);
        ASSERT_TRUE(img.ok()) << img.error().Describe();
        EXPECT_EQ(img->format, kFormatA8R8G8B8) << name;
        EXPECT_EQ(img->width, 64);
        EXPECT_EQ(img->height, 64);
        EXPECT_EQ(img->levels.size(), 7u);
    }
    // The checker's first stored row is the bottom of the picture.
    Result<Image> checker = LoadImageFile(dir + "checker.bmp");
    const std::vector<std::uint32_t> px = LevelToArgb(*checker, 0);
    EXPECT_EQ(px[63 * 64], 0x60325AC8u);  // bottom-left: the first texel in the file
    EXPECT_EQ(px[63 * 64 + 8], 0xFFE6D250u);
}

TEST(LoadImage, MissingFileAndUnknownType) {
    Result<Image> missing = LoadImageFile("/nonexistent/none.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().file, "/nonexistent/none.png");

    const char text[] = "just some text, not an image at all";
    Result<Image> junk = DecodeImage(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(text), sizeof text), "notes.tga");
    ASSERT_FALSE(junk.ok());
    EXPECT_EQ(junk.error().file, "notes.tga");
    EXPECT_FALSE(DecodeImage({}, "empty.bmp").ok());
}

TEST(LoadImage, AbsurdSizesRefusedBeforeDecoding) {
    // Headers claiming 20000 pixels a side, with almost no data behind them.
    Bytes bmp = MakeBmp(2, 2, Pattern(2, 2), BmpKind::k24);
    EncodeU32(&bmp[18], 20000);
    EncodeU32(&bmp[22], 20000);
    Bytes tga = MakeTga(2, 2, Pattern(2, 2), 32);
    EncodeU16(&tga[12], 20000);
    EncodeU16(&tga[14], 20000);
    Bytes png = MakePng(2, 2, Pattern(2, 2), 4);
    png[16] = 0x00, png[17] = 0x00, png[18] = 0x4E, png[19] = 0x20;  // IHDR width, big-endian
    // A run-length 16-bit TGA of a size that is allowed, with far too few packets for it.
    Bytes rle16 = MakeTga16(2, 2, {1, 2, 3, 4}, 16, 1, true);
    EncodeU16(&rle16[12], 8192);
    EncodeU16(&rle16[14], 8192);
    // A BMP with a compression code that is no BMP compression, and no pixels: once decoded as
    // 2048 x 1800 uncompressed rows of black.
    Bytes unknown = MakeBmp(2, 2, Pattern(2, 2), BmpKind::k24);
    EncodeU32(&unknown[18], 2048);
    EncodeU32(&unknown[22], 1800);
    EncodeU32(&unknown[30], 0xA2000001u);
    unknown.resize(54);
    for (const Bytes& b : {bmp, tga, png, rle16, unknown}) {
        Result<Image> img = DecodeImage(b, "huge");
        ASSERT_FALSE(img.ok());
        EXPECT_EQ(img.error().file, "huge");
        EXPECT_FALSE(img.error().reason.empty());
    }
}

TEST(LoadImage, TruncatedFilesFail) {
    const Pixels px = Pattern(kW, kH);
    for (const FormatCase& c : FormatCases()) {
        const Bytes good = c.make(px);
        for (std::size_t n = 0; n + c.slack < good.size(); ++n) {
            Result<Image> img = DecodeImage(ByteSpan(good.data(), n), "cut");
            ASSERT_FALSE(img.ok()) << c.name << " cut to " << n << " of " << good.size();
            EXPECT_EQ(img.error().file, "cut");
        }
    }
}

TEST(LoadImage, FlippedBytesNeverCrash) {
    // Each byte of each fixture changed in turn: an error naming the file or a whole image are
    // both acceptable outcomes; a crash or a read out of bounds (run under AddressSanitizer to
    // see those) is not.
    const Pixels px = Pattern(kW, kH);
    std::srand(7);
    for (const FormatCase& c : FormatCases()) {
        const Bytes good = c.make(px);
        for (std::size_t at = 0; at < good.size(); ++at) {
            Bytes b = good;
            b[at] ^= std::uint8_t(1 + std::rand() % 255);
            Result<Image> img = DecodeImage(b, "flip", MipChain::kAsStored);
            if (!img.ok()) {
                EXPECT_EQ(img.error().file, "flip");
                continue;
            }
            ASSERT_EQ(img->levels.size(), 1u);
            EXPECT_EQ(img->levels[0].data.size(), LevelSize(img->format, img->width, img->height));
        }
    }
}

// JPEG files that made the previous decoder write past its Huffman table (code counts over 256)
// or read an undefined one (a scan before any table): each is refused with a reason. Run under
// the sanitizers by scripts/fuzz.sh as well.
TEST(LoadImage, KeptFuzzReproducersAreRefused) {
    const std::filesystem::path dir = std::string(SCENARA_SOURCE_DIR) + "/fuzz/regressions/image";
    int seen = 0;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        Result<Bytes> bytes = ReadWholeFile(e.path().string());
        ASSERT_TRUE(bytes.ok());
        Result<Image> image = DecodeImage(*bytes, "bad.jpg");
        ASSERT_FALSE(image.ok());
        EXPECT_EQ(image.error().file, "bad.jpg");
        EXPECT_FALSE(image.error().reason.empty());
        ++seen;
    }
    EXPECT_GE(seen, 11);
}

}  // namespace
}  // namespace scenara::images
