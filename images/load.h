// Loading texture images from files, with the texel format the Direct3D 8 utility library
// would give the texture, so colour keying and blending act as they did there.
//
// Format chosen per file (the file's content decides, never its extension):
//   BMP   32-bit with an alpha mask (bit-field or V4/V5 header)        A8R8G8B8
//         16-bit bit fields 565, 1555, x555, 4444, x444                 R5G6B5, A1R5G5B5,
//                                                                       X1R5G5B5, A4R4G4B4,
//                                                                       X4R4G4B4
//         16-bit without bit fields                                     X1R5G5B5
//         16-bit with other masks: with an alpha mask                   A8R8G8B8
//         any other depth (1, 4, 8, 24, 32 without alpha mask)          X8R8G8B8
//   JPEG  always                                                        X8R8G8B8
//   PNG   with an alpha channel, or transparency in a tRNS chunk        A8R8G8B8
//         grey, RGB or palette without transparency                     X8R8G8B8
//   TGA   32-bit (or grey + alpha)                                      A8R8G8B8
//         16-bit true colour with an alpha bit (attribute bits > 0)     A1R5G5B5
//         15-bit, or 16-bit without attribute bits                      X1R5G5B5
//         8-bit grey, colour-mapped and 24-bit                          X8R8G8B8
//   DDS   as stored: DXT1-5 blocks kept compressed, 16- and 32-bit ARGB layouts kept; other
//         layouts converted to A8R8G8B8 / X8R8G8B8 (see images/dds.h)
// Grey images are expanded to equal red, green and blue; 16-bit PNG channels are reduced to 8
// bits. Sizes stay as in the file (no rounding up to powers of two: the device samples any
// size). Images without mip levels get a full chain made with a 2x2 box filter down to 1x1;
// a DDS file's own levels are kept.
//
// Anything that cannot be decoded (unknown type, truncated or corrupt data, a side longer than
// kMaxDimension) gives an Error naming the file and the reason; nothing is read out of bounds.
#pragma once

#include <string>

#include "common/status.h"
#include "images/image.h"

namespace scenara::images {

enum class MipChain {
    kFull,      // add the missing levels down to 1x1 (what textures get)
    kAsStored,  // only the levels the file holds (previews)
};

// Decodes an image file held in memory. `file` names it in errors.
Result<Image> DecodeImage(ByteSpan bytes, const std::string& file, MipChain mips = MipChain::kFull);

// Reads and decodes the file at `path`.
Result<Image> LoadImageFile(const std::string& path, MipChain mips = MipChain::kFull);

}  // namespace scenara::images
