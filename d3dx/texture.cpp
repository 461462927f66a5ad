/*
 * Decodes an image file with its mip chain and copies it level by level into a managed device
 * texture. Upload creates the texture and fills each level in the image's level order. If that
 * fails for a compressed image, CreateTextureFromFile converts every level to A8R8G8B8 and calls
 * Upload again. `*out` is cleared first and only gets a texture on success.
 */
#include "d3dx/texture.h"

#include <algorithm>
#include <cstring>

#include "images/load.h"

namespace scenara::d3dx {

using namespace gfx;

namespace {

// Makes a texture with one level per image level, then locks, fills and unlocks each in turn. On
// any failure the partly filled texture is dropped and `*out` keeps its old value.
HRESULT Upload(Device* device, const images::Image& image, std::unique_ptr<Texture>* out) {
    std::unique_ptr<Texture> tex;
    const UINT levels = static_cast<UINT>(image.levels.size());
    HRESULT hr =
        device->CreateTexture(static_cast<UINT>(image.width), static_cast<UINT>(image.height),
                              levels, 0, image.format, D3DPOOL_MANAGED, &tex);
    if (Failed(hr)) return hr;
    for (UINT l = 0; l < levels; ++l) {
        const images::Level& level = image.levels[l];
        D3DLOCKED_RECT locked{};
        hr = tex->LockRect(l, &locked, 0);
        if (Failed(hr)) return hr;
        // Rows of texels, or rows of 4x4 blocks for compressed formats.
        const int rows = images::IsCompressed(image.format) ? (level.height + 3) / 4 : level.height;
        // Each row copies the smaller of the two pitches, so neither a padded locked row nor a
        // longer source row is read or written past its end. For example, a source pitch of 256
        // and a locked pitch of 512 copy 256 bytes per row.
        const std::size_t bytes = std::min<std::size_t>(level.pitch, std::size_t(locked.Pitch));
        auto* dst = static_cast<std::uint8_t*>(locked.pBits);
        for (int r = 0; r < rows; ++r)
            std::memcpy(dst + std::size_t(r) * locked.Pitch, level.data.data() + r * level.pitch,
                        bytes);
        hr = tex->UnlockRect(l);
        if (Failed(hr)) return hr;
    }
    *out = std::move(tex);
    return D3D_OK;
}

}  // namespace

HRESULT CreateTextureFromFile(Device* device, const std::string& path,
                              std::unique_ptr<Texture>* out, Error* why) {
    if (!device || !out) return D3DERR_INVALIDCALL;
    out->reset();
    auto image = images::LoadImageFile(path, images::MipChain::kFull);
    if (!image.ok()) {
        if (why) *why = image.error();
        return E_FAIL;
    }
    HRESULT hr = Upload(device, *image, out);
    // Only compressed formats get the retry; for any other format the device's error goes back
    // unchanged.
    if (Failed(hr) && images::IsCompressed(image->format)) {
        images::Image argb;
        argb.width = image->width;
        argb.height = image->height;
        argb.format = images::kFormatA8R8G8B8;
        for (std::size_t l = 0; l < image->levels.size(); ++l)
            argb.levels.push_back(images::LevelFromArgb(argb.format, image->levels[l].width,
                                                        image->levels[l].height,
                                                        images::LevelToArgb(*image, l)));
        hr = Upload(device, argb, out);
    }
    if (Failed(hr) && why) *why = Error{path, "the device cannot make a texture of this image"};
    return hr;
}

}  // namespace scenara::d3dx
