// Textures from image files: BMP, JPEG, PNG, TGA and DDS decoded by the image module, with a
// full mip chain (or the DDS file's own levels), in the format the image module chose for the
// file, uploaded level by level into a managed device texture.
#pragma once

#include <memory>
#include <string>

#include "common/status.h"
#include "gfx/device.h"

namespace scenara::d3dx {

// Makes `*out` from the image file at `path`. E_FAIL when the file cannot be read or decoded
// (`why`, may be null, then names the file and the reason); the device's error when it cannot
// make the texture. A compressed (DXT) image the device refuses is uploaded as A8R8G8B8.
gfx::HRESULT CreateTextureFromFile(gfx::Device* device, const std::string& path,
                                   std::unique_ptr<gfx::Texture>* out, Error* why = nullptr);

}  // namespace scenara::d3dx
