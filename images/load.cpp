/*
 * Chooses the decoder by content: bytes that LooksLikeDds accepts go to ReadDds and the rest to
 * DecodeRaster, while LoadImageFile only adds reading the whole file.
 */
#include "images/load.h"

#include "common/file_io.h"
#include "images/dds.h"
#include "images/raster.h"

namespace scenara::images {

Result<Image> DecodeImage(ByteSpan bytes, const std::string& file, MipChain mips) {
    if (bytes.empty()) return Error{file, "empty image file"};
    Result<Image> image = LooksLikeDds(bytes) ? ReadDds(bytes, file) : DecodeRaster(bytes, file);
    // Mips are added only after a successful decode.
    if (image && mips == MipChain::kFull) GenerateMipChain(*image);
    return image;
}

Result<Image> LoadImageFile(const std::string& path, MipChain mips) {
    Result<Bytes> bytes = ReadWholeFile(path);
    if (!bytes) return bytes.error();
    return DecodeImage(*bytes, path, mips);
}

}  // namespace scenara::images
