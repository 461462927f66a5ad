// PNG decoding through libpng's simplified API, reading from memory.
#include <png.h>

#include <memory>

#include "images/codecs.h"
#include "images/image.h"

namespace scenara::images {
namespace {

// The colour type byte of the IHDR chunk: signature (8), length (4), "IHDR" (4), width (4),
// height (4), bit depth (1).
constexpr std::size_t kColourTypeAt = 25;
constexpr std::uint8_t kColourGreyAlpha = 4;
constexpr std::uint8_t kColourRgba = 6;

struct ImageFree {
    png_image* image;
    ~ImageFree() { png_image_free(image); }
};

}  // namespace

Result<Rgba8> DecodePng(ByteSpan bytes, const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ImageFree freeLater{&image};
    auto failed = [&](const char* what) {
        return Error{file, std::string(what) + " (" + image.message + ")"};
    };
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return failed("corrupt PNG header");
    if (!IsSupportedSize(image.width, image.height))
        return Error{file, UnsupportedSize(image.width, image.height)};
    const bool maybeAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const std::uint8_t colourType = bytes.size() > kColourTypeAt ? bytes[kColourTypeAt] : 0;
    const bool alphaChannel = colourType == kColourGreyAlpha || colourType == kColourRgba;
    const bool palette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_RGBA;
    Rgba8 out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        return failed("cannot decode PNG image");
    // An alpha channel, or a palette with transparency, makes the texture transparent as such;
    // a tRNS colour key in a grey or RGB file only when some pixel matches it.
    out.alpha = maybeAlpha && (alphaChannel || palette);
    if (maybeAlpha && !out.alpha) {
        for (std::size_t i = 3; !out.alpha && i < out.pixels.size(); i += 4)
            out.alpha = out.pixels[i] != 0xFF;
    }
    return out;
}

}  // namespace scenara::images
