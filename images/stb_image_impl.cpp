// The one compiled copy of stb_image, limited to BMP and TGA (JPEG and PNG go to libjpeg and
// libpng, which are kept and fuzzed by their distributions), and kept private to this file
// (static functions) so that it never clashes with another copy linked into the same program.
// Built without our warning flags (third-party code).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 8192  // equal to kMaxDimension in images/image.h
#include <stb/stb_image.h>

#include "images/stb_glue.h"

namespace scenara::images::stb {

bool Info(const std::uint8_t* data, int length, int* width, int* height, int* channels) {
    return stbi_info_from_memory(data, length, width, height, channels) != 0;
}

std::uint8_t* LoadRgba(const std::uint8_t* data, int length, int* width, int* height,
                       int* channels) {
    return stbi_load_from_memory(data, length, width, height, channels, 4);
}

void Free(std::uint8_t* pixels) {
    stbi_image_free(pixels);
}

const char* FailureReason() {
    return stbi_failure_reason();
}

}  // namespace scenara::images::stb
