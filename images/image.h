// Texture images in memory: a texel format with Direct3D 8 format numbers, and the mip levels
// in that format's memory layout.
//
// Layouts (all little-endian words, rows top to bottom, tightly packed, pitch in bytes):
//   A8R8G8B8 / X8R8G8B8  32-bit word A<<24 | R<<16 | G<<8 | B (bytes B, G, R, A in memory);
//                        an X8R8G8B8 image always stores 0xFF in the unused byte
//   R5G6B5               16-bit word R<<11 | G<<5 | B
//   A1R5G5B5 / X1R5G5B5  16-bit word A<<15 | R<<10 | G<<5 | B
//   A4R4G4B4 / X4R4G4B4  16-bit word A<<12 | R<<8 | G<<4 | B
//   DXT1..DXT5           4x4 blocks of 8 (DXT1) or 16 bytes, row after row of blocks; a level
//                        smaller than 4 texels still takes one whole block
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace scenara::images {

constexpr std::uint32_t MakeFourCc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
           (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

// Texel formats, numbered as Direct3D 8 numbers them (stored files and the device use these).
constexpr std::uint32_t kFormatA8R8G8B8 = 21;
constexpr std::uint32_t kFormatX8R8G8B8 = 22;
constexpr std::uint32_t kFormatR5G6B5 = 23;
constexpr std::uint32_t kFormatX1R5G5B5 = 24;
constexpr std::uint32_t kFormatA1R5G5B5 = 25;
constexpr std::uint32_t kFormatA4R4G4B4 = 26;
constexpr std::uint32_t kFormatX4R4G4B4 = 30;
constexpr std::uint32_t kFormatDxt1 = MakeFourCc('D', 'X', 'T', '1');
constexpr std::uint32_t kFormatDxt2 = MakeFourCc('D', 'X', 'T', '2');
constexpr std::uint32_t kFormatDxt3 = MakeFourCc('D', 'X', 'T', '3');
constexpr std::uint32_t kFormatDxt4 = MakeFourCc('D', 'X', 'T', '4');
constexpr std::uint32_t kFormatDxt5 = MakeFourCc('D', 'X', 'T', '5');

// Largest width or height accepted from any file; larger claims are refused before anything is
// decoded or allocated.
constexpr int kMaxDimension = 8192;

// Both sides from 1 to kMaxDimension.
inline bool IsSupportedSize(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= kMaxDimension && height <= kMaxDimension;
}
// "unsupported image size WxH (at most 8192 per side)".
std::string UnsupportedSize(long long width, long long height);

bool IsKnownFormat(std::uint32_t format);
bool IsCompressed(std::uint32_t format);
// True for formats whose texels carry alpha (A8R8G8B8, A1R5G5B5, A4R4G4B4, DXT1 to DXT5).
bool HasAlpha(std::uint32_t format);
// Bytes per texel of an uncompressed format; 0 for compressed or unknown formats.
int BytesPerTexel(std::uint32_t format);
// Bytes per 4x4 block of a compressed format (8 or 16); 0 otherwise.
int BytesPerBlock(std::uint32_t format);
// "A8R8G8B8", "DXT1", ...; "unknown" otherwise.
const char* FormatName(std::uint32_t format);

// Row pitch and total size of a width x height level in `format`; 0 for unknown formats.
std::size_t LevelPitch(std::uint32_t format, int width, int height);
std::size_t LevelSize(std::uint32_t format, int width, int height);

struct Level {
    int width = 0;
    int height = 0;
    std::size_t pitch = 0;  // bytes per row (per row of blocks for DXT formats)
    Bytes data;             // LevelSize(format, width, height) bytes
};

struct Image {
    int width = 0;  // of level 0
    int height = 0;
    std::uint32_t format = 0;
    std::vector<Level> levels;  // level 0 first, each half the size of the one before
};

// Number of levels of a full chain down to 1x1 (halving with rounding down, at least 1).
int FullMipCount(int width, int height);

// The level as A8R8G8B8 words (row × width + column); compressed formats are decoded. X formats
// read as alpha 0xFF. Empty when the level does not exist.
std::vector<std::uint32_t> LevelToArgb(const Image& image, std::size_t level);

// A level of `format` made from A8R8G8B8 words (width × height of them). Compressed formats are
// compressed block by block.
Level LevelFromArgb(std::uint32_t format, int width, int height,
                    const std::vector<std::uint32_t>& argb);

// Adds the missing levels of a full chain, each from the previous one with a 2x2 box filter
// (a rounded average per channel; an odd last row or column of the larger level is dropped).
// An image that already has more than one level keeps its levels as they are.
void GenerateMipChain(Image& image);

// The texel value that colour keying compares against for an ARGB colour: A8R8G8B8 uses the
// colour unchanged; A4R4G4B4 becomes alpha 0xF with the high 4 bits of red, green and blue;
// A1R5G5B5 alpha bit 1 with the high 5 bits. Other formats have no colour key (nothing).
std::optional<std::uint32_t> ColourKeyTexel(std::uint32_t format, std::uint32_t argb);

// Every texel of level 0 equal to the converted key becomes 0 (transparent black). Returns the
// number of texels changed; 0 when the format has no colour key.
int KeyOutColour(Image& image, std::uint32_t argb);

}  // namespace scenara::images
