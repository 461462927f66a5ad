// BMP and TGA decoding through stb_image, JPEG and PNG through images/codecs.h (internal to
// images/).
#pragma once

#include <string>

#include "common/status.h"
#include "images/image.h"

namespace scenara::images {

// One level in A8R8G8B8 or X8R8G8B8, chosen as images/load.h describes.
Result<Image> DecodeRaster(ByteSpan bytes, const std::string& file);

}  // namespace scenara::images
