// JPEG through libjpeg(-turbo) and PNG through libpng (internal to images/). Both libraries
// are kept by their distributions and fuzzed continuously; the calls here only ever read from
// memory, turn every library error into an Error (never exit or abort) and refuse a picture
// larger than kMaxDimension before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara::images {

// Decoded pixels, RGBA8, top row first.
struct Rgba8 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    // The file has transparency: an alpha channel, or a tRNS chunk that some pixel uses.
    bool alpha = false;
};

// A baseline or progressive JPEG in grey, YCbCr, RGB, CMYK or YCCK; always opaque. A stream
// that ends before its last scan is refused as truncated.
Result<Rgba8> DecodeJpeg(ByteSpan bytes, const std::string& file);

// Any PNG colour type and bit depth; 16-bit channels are reduced to 8 bits.
Result<Rgba8> DecodePng(ByteSpan bytes, const std::string& file);

}  // namespace scenara::images
