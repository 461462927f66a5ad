/*
 * Gives each pixel test a fresh 64 x 64 headless software device cleared to opaque black, on which
 * the helpers draw pre-transformed rectangles, mesh quads or an indexed grid, optionally after
 * setting a camera and a tile viewport. Read and Pixel fetch the render target as four bytes per
 * pixel, and ExpectGolden compares it with a stored PNG, rewrites that PNG when
 * SCENARA_UPDATE_GOLDEN is "1", or saves the actual image on a mismatch. Near backs EXPECT_CHANNEL
 * by scaling a 0..1 expectation to 0..255.
 */
#include "tests/gfx/pixel_test.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "gfx/egl_host.h"
#include "gfx/png_write.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace scenara::gfx::test {

void PixelTest::SetUp() {
    Error err;
    dev_ = CreateHeadlessDevice(kSize, kSize, &err, /*software=*/true);
    ASSERT_TRUE(dev_) << err.Describe();
    // Depth clears to 1.0, the far plane, so any later draw with z below 1 passes a less-than
    // depth test.
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f,
                0);
}

void PixelTest::TearDown() {
    dev_.reset();
}

void PixelTest::DrawRect(float x0, float y0, float x1, float y1, D3DCOLOR c, float z) {
    // Corners run top-left, top-right, bottom-left, bottom-right, so the strip's triangles (0,1,2)
    // and (1,2,3) cover the rectangle, with u and v running 0 to 1 across it.
    const TlVertex v[4] = {{x0, y0, z, 1, c, 0, 0},
                           {x1, y0, z, 1, c, 1, 0},
                           {x0, y1, z, 1, c, 0, 1},
                           {x1, y1, z, 1, c, 1, 1}};
    dev_->SetVertexShader(kTlFvf);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlVertex)), D3D_OK);
}

void PixelTest::DrawMeshQuad(float s, float u0, float v0, float u1, float v1) {
    // The two triangles share the diagonal from (s, s) to (-s, -s), and v0 sits on the top edge (y
    // = s).
    const MeshVertex v[6] = {{-s, s, 0, 0, 0, -1, u0, v0},  {s, s, 0, 0, 0, -1, u1, v0},
                             {-s, -s, 0, 0, 0, -1, u0, v1}, {s, s, 0, 0, 0, -1, u1, v0},
                             {s, -s, 0, 0, 0, -1, u1, v1},  {-s, -s, 0, 0, 0, -1, u0, v1}};
    dev_->SetVertexShader(kMeshFvf);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(MeshVertex)), D3D_OK);
}

std::unique_ptr<Texture> PixelTest::MakeTexture(UINT edge, D3DCOLOR (*texel)(UINT, UINT)) {
    std::unique_ptr<Texture> t;
    // One mip level in the managed pool, filled below through a lock on level 0.
    EXPECT_EQ(dev_->CreateTexture(edge, edge, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, 0), D3D_OK);
    for (UINT y = 0; y < edge; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        for (UINT x = 0; x < edge; ++x) row[x] = texel(x, y);
    }
    t->UnlockRect(0);
    return t;
}

void PixelTest::SetCamera(float dist) {
    D3DMATRIX view = IdentityMatrix();
    // A translation of +dist along z puts the quad at z = dist in view space, as if the eye sat at
    // (0, 0, -dist).
    view._43 = dist;
    D3DMATRIX proj{};
    // Perspective, 90 degrees, aspect 1, near 1, far 100 (left-handed, z in [0, 1]).
    const float zn = 1.0f, zf = 100.0f;
    proj._11 = 1.0f;
    proj._22 = 1.0f;
    // With w = z from _34, z = 1 maps to (100/99 - 100/99) / 1 = 0 and z = 100 maps to (10000 -
    // 100) / 99 / 100 = 1.
    proj._33 = zf / (zf - zn);
    proj._34 = 1.0f;
    proj._43 = -zn * zf / (zf - zn);
    dev_->SetTransform(D3DTS_VIEW, &view);
    dev_->SetTransform(D3DTS_PROJECTION, &proj);
}

void PixelTest::SetTile(int index, int cols, UINT edge) {
    // Tiles fill row by row, so index 5 with 4 columns and edge 16 gives the origin (16, 16).
    D3DVIEWPORT8 vp{static_cast<DWORD>(index % cols) * edge,
                    static_cast<DWORD>(index / cols) * edge,
                    edge,
                    edge,
                    0.0f,
                    1.0f};
    ASSERT_EQ(dev_->SetViewport(&vp), D3D_OK);
}

void PixelTest::DrawGrid(float s) {
    constexpr int kCells = 16;
    std::vector<MeshVertex> v;
    std::vector<std::uint16_t> idx;
    for (int y = 0; y <= kCells; ++y)
        for (int x = 0; x <= kCells; ++x) {
            const float fx = static_cast<float>(x) / kCells, fy = static_cast<float>(y) / kCells;
            // Row 0 is the top edge (y = s), and v grows downward with the row, as in
            // DrawMeshQuad.
            v.push_back({-s + 2 * s * fx, s - 2 * s * fy, 0, 0, 0, -1, fx, fy});
        }
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            // 17 x 17 = 289 vertices, so every index fits in 16 bits.
            const std::uint16_t a = static_cast<std::uint16_t>(y * (kCells + 1) + x);
            const std::uint16_t b = a + 1, c = a + kCells + 1, d = c + 1;
            idx.insert(idx.end(), {a, b, c, b, d, c});
        }
    dev_->SetVertexShader(kMeshFvf);
    ASSERT_EQ(dev_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(v.size()),
                                           static_cast<UINT>(idx.size() / 3), idx.data(),
                                           D3DFMT_INDEX16, v.data(), sizeof(MeshVertex)),
              D3D_OK);
}

std::vector<std::uint8_t> PixelTest::Read() {
    std::vector<std::uint8_t> img;
    UINT w = 0, h = 0;
    // Width and height are dropped, so Pixel assumes rows of kSize pixels.
    EXPECT_EQ(dev_->ReadRenderTarget(&img, &w, &h), D3D_OK);
    return img;
}

Rgba PixelTest::Pixel(const std::vector<std::uint8_t>& img, UINT x, UINT y) const {
    // For x = 1, y = 2 this gives (2 * 64 + 1) * 4 = 516.
    const std::size_t i = (static_cast<std::size_t>(y) * kSize + x) * 4;
    return Rgba{img[i], img[i + 1], img[i + 2], img[i + 3]};
}

void PixelTest::ExpectGolden(const std::string& name, int tolerance) {
    std::vector<std::uint8_t> img;
    UINT w = 0, h = 0;
    ASSERT_EQ(dev_->ReadRenderTarget(&img, &w, &h), D3D_OK);
    const std::string golden =
        std::string(SCENARA_SOURCE_DIR) + "/tests/gfx/golden/" + name + ".png";
    const char* update = std::getenv("SCENARA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WritePng(golden, w, h, img.data()).ok());
        return;
    }
    int gw = 0, gh = 0, gc = 0;
    // Asking for four channels lines the golden up byte for byte with the render target.
    stbi_uc* data = stbi_load(golden.c_str(), &gw, &gh, &gc, 4);
    // A missing file or a size mismatch counts as different, and worst stays 0 in the message.
    bool same = data && gw == static_cast<int>(w) && gh == static_cast<int>(h);
    int worst = 0;
    if (same) {
        for (std::size_t i = 0; i < img.size(); ++i)
            worst = std::max(worst, std::abs(int(img[i]) - int(data[i])));
        same = worst <= tolerance;
    }
    if (data) stbi_image_free(data);
    if (!same) {
        const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR");
        // The environment variable overrides the directory fixed at build time.
        const std::string dir = out ? out : SCENARA_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        const std::string actual = dir + "/" + name + ".actual.png";
        WritePng(actual, w, h, img.data());
        ADD_FAILURE() << "image differs from " << golden << " (largest channel difference " << worst
                      << "); actual image: " << actual;
    }
}

::testing::AssertionResult Near(const char* ea, const char* eb, const char*, int actual,
                                float expected, int tolerance) {
    // An expected 0.5 gives lround(127.5) = 128.
    const int want = static_cast<int>(std::lround(expected * 255.0f));
    if (std::abs(actual - want) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ea << " is " << actual << ", expected " << eb << " = "
                                         << want << " (+-" << tolerance << ")";
}

}  // namespace scenara::gfx::test
