// Every texel format the loader produces, uploaded level by level to the OpenGL device as the
// texture registry does and drawn texel for texel: what the device samples must be what
// LevelToArgb reads, so the loader's memory layouts and the device's agree.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/egl_host.h"
#include "images/image.h"

namespace scenara::images {
namespace {

using namespace scenara::gfx;

constexpr int kW = 16, kH = 8;

struct TlVertex {
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

std::unique_ptr<Texture> Upload(Device& device, const Image& image) {
    std::unique_ptr<Texture> texture;
    EXPECT_EQ(device.CreateTexture(UINT(image.width), UINT(image.height), UINT(image.levels.size()),
                                   0, image.format, D3DPOOL_MANAGED, &texture),
              D3D_OK);
    if (!texture) return nullptr;
    for (std::size_t i = 0; i < image.levels.size(); ++i) {
        const Level& l = image.levels[i];
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(UINT(i), &locked, 0), D3D_OK);
        for (std::size_t row = 0; row * l.pitch < l.data.size(); ++row) {
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + row * locked.Pitch,
                        l.data.data() + row * l.pitch, l.pitch);
        }
        texture->UnlockRect(UINT(i));
    }
    return texture;
}

// Draws the texture over the whole kW x kH target, one texel per pixel, with colour argument
// `arg` (the texture, or its alpha replicated), and reads the pixels back as 0x00RRGGBB.
std::vector<std::uint32_t> DrawTexels(Device& device, Texture* texture, DWORD arg) {
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device.SetRenderState(D3DRS_LIGHTING, 0);
    device.SetRenderState(D3DRS_ZENABLE, 0);
    device.SetTexture(0, texture);
    device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device.SetTextureStageState(0, D3DTSS_COLORARG1, arg);
    device.SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device.SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device.SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    // Pixel centres sit on integer coordinates: the quad's edges lie half a pixel outside.
    const float x0 = -0.5f, y0 = -0.5f, x1 = kW - 0.5f, y1 = kH - 0.5f;
    const TlVertex quad[4] = {{x0, y0, 0.5f, 1, 0, 0},
                              {x1, y0, 0.5f, 1, 1, 0},
                              {x0, y1, 0.5f, 1, 0, 1},
                              {x1, y1, 0.5f, 1, 1, 1}};
    device.SetVertexShader(kTlFvf);
    device.BeginScene();
    EXPECT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TlVertex)), D3D_OK);
    device.EndScene();
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    EXPECT_EQ(device.ReadRenderTarget(&rgba, &w, &h), D3D_OK);
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out.push_back(std::uint32_t(rgba[i]) << 16 | std::uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
    }
    return out;
}

TEST(DeviceUpload, EveryFormatSamplesAsItReads) {
    Error error;
    std::unique_ptr<Device> device = CreateHeadlessDevice(kW, kH, &error);
    ASSERT_TRUE(device) << error.Describe();

    // Distinct colours and alphas in each 4x4 block, so a wrong block or row order shows.
    std::vector<std::uint32_t> argb(kW * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int block = (y / 4) * (kW / 4) + x / 4;
            const std::uint32_t a = (block * 37 + 40) & 0xFF;
            const std::uint32_t r = (block * 53) & 0xFF, g = (255 - block * 29) & 0xFF;
            const std::uint32_t b = (x & 1) ? 0xF0 : 0x10;  // varies inside blocks too
            argb[y * kW + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    for (std::uint32_t format :
         {kFormatA8R8G8B8, kFormatX8R8G8B8, kFormatR5G6B5, kFormatX1R5G5B5, kFormatA1R5G5B5,
          kFormatA4R4G4B4, kFormatX4R4G4B4, kFormatDxt1, kFormatDxt3, kFormatDxt5}) {
        Image image;
        image.width = kW;
        image.height = kH;
        image.format = format;
        image.levels.push_back(LevelFromArgb(format, kW, kH, argb));
        GenerateMipChain(image);
        std::unique_ptr<Texture> texture = Upload(*device, image);
        ASSERT_TRUE(texture) << FormatName(format);
        const std::vector<std::uint32_t> want = LevelToArgb(image, 0);
        const std::vector<std::uint32_t> colour = DrawTexels(*device, texture.get(), D3DTA_TEXTURE);
        const std::vector<std::uint32_t> alpha =
            DrawTexels(*device, texture.get(), D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
        ASSERT_EQ(colour.size(), want.size());
        int wrong = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const int a = int(want[i] >> 24);
            // One level of rounding is allowed for expansions of 4-, 5- and 6-bit channels.
            bool ok = true;
            for (int shift = 0; shift < 24; shift += 8) {
                const int got_c = int((colour[i] >> shift) & 0xFF);
                const int want_c = int((want[i] >> shift) & 0xFF);
                const int got_a = int((alpha[i] >> shift) & 0xFF);
                ok = ok && std::abs(got_c - want_c) <= 1 && std::abs(got_a - a) <= 1;
            }
            if (!ok && wrong++ == 0) {
                ADD_FAILURE() << FormatName(format) << " texel " << i << ": sampled colour 0x"
                              << std::hex << colour[i] << " alpha 0x" << alpha[i] << ", expected 0x"
                              << want[i];
            }
        }
        EXPECT_EQ(wrong, 0) << FormatName(format);
        device->SetTexture(0, nullptr);
    }
}

}  // namespace
}  // namespace scenara::images
