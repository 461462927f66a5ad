// DirectDraw Surface (.dds) files: DXT1 to DXT5 blocks kept as they are, uncompressed texels
// described by bit masks, with the mip levels the file carries.
//
// Layout (little-endian):
//   offset  width  field
//   0       4      magic "DDS "
//   4       4      header size, 124
//   8       4      flags (0x20000: the mip-map count is valid)
//   12      4      height
//   16      4      width
//   20      4      pitch or linear size (ignored: levels are tightly packed)
//   24      4      depth
//   28      4      mip-map count
//   32      44     reserved
//   76      4      pixel-format size, 32
//   80      4      pixel-format flags (0x1 alpha mask valid, 0x2 alpha only, 0x4 four-cc,
//                  0x40 RGB masks, 0x20000 luminance in the red mask)
//   84      4      four-cc ("DXT1".."DXT5", or a format number)
//   88      4      bits per texel (8, 16, 24 or 32)
//   92      16     red, green, blue, alpha masks
//   108     16     caps, caps2 (0x200 cube map, 0x200000 volume), caps3, caps4
//   124     4      reserved
//   128     ...    level 0, then each smaller level (a cube map: the first face's levels first)
#pragma once

#include <string>

#include "common/status.h"
#include "images/image.h"

namespace scenara::images {

constexpr std::uint32_t kDdsMagic = MakeFourCc('D', 'D', 'S', ' ');
constexpr std::size_t kDdsHeaderSize = 124;
constexpr std::size_t kDdsPixelFormatSize = 32;
constexpr std::size_t kDdsDataOffset = 4 + kDdsHeaderSize;

// True when the bytes start with the DDS magic.
bool LooksLikeDds(ByteSpan bytes);

// Reads a DDS file held in memory. Known layouts keep their format (DXT1-5, A8R8G8B8,
// X8R8G8B8, R5G6B5, A1R5G5B5, X1R5G5B5, A4R4G4B4, X4R4G4B4); any other bit-mask layout
// (24-bit, ABGR order, luminance, alpha only) is converted to A8R8G8B8, or X8R8G8B8 when it has
// no alpha mask. A cube map gives its first face; volume textures are refused. `file` names the
// file in errors. The levels are those in the file (no chain is generated here).
Result<Image> ReadDds(ByteSpan bytes, const std::string& file);

}  // namespace scenara::images
