// Helpers of the pixel tests: one headless device per test, vertices, pixel reads and golden
// image comparison. Goldens live in tests/gfx/golden/; SCENARA_UPDATE_GOLDEN=1 rewrites them.
// A failing comparison writes the actual image beside the expected name in
// SCENARA_TEST_OUTPUT_DIR.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"

namespace scenara::gfx::test {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

// Pre-transformed vertex with a colour and one coordinate set (FVF XYZRHW | DIFFUSE | TEX1).
struct TlVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
inline constexpr DWORD kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Position, normal and one coordinate set (FVF 0x112, the layout meshes load with).
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
inline constexpr DWORD kMeshFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

class PixelTest : public ::testing::Test {
protected:
    static constexpr UINT kSize = 64;
    void SetUp() override;
    void TearDown() override;

    // A screen-space rectangle [x0, x1) x [y0, y1) as a two-triangle strip.
    void DrawRect(float x0, float y0, float x1, float y1, D3DCOLOR colour, float z = 0.5f);
    // A quad in the z = 0 plane from (-s, -s) to (s, s) facing -z, drawn as a triangle list.
    void DrawMeshQuad(float s, float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f);
    // A square texture of `edge` texels filled by `texel(x, y)` (A8R8G8B8).
    std::unique_ptr<Texture> MakeTexture(UINT edge, D3DCOLOR (*texel)(UINT x, UINT y));
    // Looks along +z from (0, 0, -dist) with a 90 degree perspective (near 1, far 100).
    void SetCamera(float dist);
    // Draws into tile `index` of a grid of `cols` columns of square tiles of `edge` pixels.
    void SetTile(int index, int cols, UINT edge);
    // A 16 x 16 cell grid over [-s, s]^2 in the z = 0 plane, normal -z, coordinates 0..1 (the
    // centre vertex sits exactly on the centre pixel of a viewport with an even size).
    void DrawGrid(float s);

    std::vector<std::uint8_t> Read();
    Rgba Pixel(const std::vector<std::uint8_t>& img, UINT x, UINT y) const;
    // Compares the current render target with tests/gfx/golden/<name>.png.
    void ExpectGolden(const std::string& name, int tolerance = 3);

    std::unique_ptr<Device> dev_;
};

// Channel close to an expected 0..1 value (as 0..255 with a tolerance in levels).
::testing::AssertionResult Near(const char* ea, const char* eb, const char* ec, int actual,
                                float expected, int tolerance);
#define EXPECT_CHANNEL(actual, expected, tol) \
    EXPECT_PRED_FORMAT3(::scenara::gfx::test::Near, actual, expected, tol)

}  // namespace scenara::gfx::test
