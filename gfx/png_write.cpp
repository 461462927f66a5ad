#include "gfx/png_write.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "common/bytes.h"
#include "common/file_io.h"

namespace scenara::gfx {

Status WritePng(const std::string& path, int width, int height, const std::uint8_t* rgba) {
    if (width <= 0 || height <= 0 || !rgba) return Error{path, "empty image"};
    // Encoded in memory first, then written atomically with every write and the close checked:
    // a full disk leaves no cut or empty PNG behind.
    Bytes png;
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<Bytes*>(context);
        const auto* p = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), p, p + size);
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 4, rgba, width * 4))
        return Error{path, "cannot encode the PNG image"};
    return WriteFileAtomic(path, png);
}

}  // namespace scenara::gfx
