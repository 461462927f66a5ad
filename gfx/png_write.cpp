#include "gfx/png_write.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace scenara::gfx {

Status WritePng(const std::string& path, int width, int height, const std::uint8_t* rgba) {
    if (width <= 0 || height <= 0 || !rgba) return Error{path, "empty image"};
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4))
        return Error{path, "cannot write the PNG file"};
    return Status::Ok();
}

}  // namespace scenara::gfx
