// The mesh and texture layer on the OpenGL device: a textured box from a .X file drawn
// headless covers the middle of the image with texels of its texture and leaves the corners.
#include <gtest/gtest.h>

#include <set>

#include "d3dx/texture.h"
#include "d3dx/x_mesh.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "math/d3dx_math.h"

namespace scenara::d3dx {
namespace {

using namespace gfx;

// Copies element [i][j] to the same place, so the D3DX matrix layout reaches SetTransform
// unchanged.
D3DMATRIX ToDevice(const D3DXMATRIX& m) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[i][j];
    return r;
}

TEST(MeshPixels, TexturedBoxFromFileDrawsOnTheGlDevice) {
    constexpr UINT kSize = 64;
    constexpr D3DCOLOR kClear = 0xFF102030;
    Error err;
    // Renders offscreen at 64 by 64; err says why, if no device could be made.
    auto dev = CreateHeadlessDevice(kSize, kSize, &err, true);
    ASSERT_TRUE(dev) << err.Describe();
    const std::string cases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

    std::unique_ptr<Mesh> sys, mesh;
    std::vector<D3DXMATERIAL> materials;
    ASSERT_EQ(D3DXLoadMeshFromX(cases + "box.x", D3DXMESH_SYSTEMMEM, dev.get(), nullptr, &materials,
                                &sys),
              D3D_OK);
    // The loaded copy is in system memory, which cannot draw, so it is cloned with options 0 into
    // a drawable copy with the same vertex format.
    ASSERT_EQ(sys->CloneMeshFVF(0, sys->GetFVF(), dev.get(), &mesh), D3D_OK);
    std::unique_ptr<Texture> texture;
    // The texture name comes from the file's first material and is resolved against the cases
    // directory.
    ASSERT_EQ(CreateTextureFromFile(dev.get(), cases + materials[0].TextureFilename, &texture),
              D3D_OK);

    D3DXMATRIX view, proj;
    const D3DXVECTOR3 eye(0, 0, -7), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.8f, 1.0f, 0.5f, 50.0f);
    const D3DMATRIX v = ToDevice(view), p = ToDevice(proj), w = IdentityMatrix();
    dev->SetTransform(D3DTS_VIEW, &v);
    dev->SetTransform(D3DTS_PROJECTION, &p);
    dev->SetTransform(D3DTS_WORLD, &w);
    // Lighting is off, so the pixels show texture colours instead of lit shading.
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    dev->SetTexture(0, texture.get());
    ASSERT_EQ(mesh->DrawSubset(0), D3D_OK);
    dev->EndScene();

    std::vector<std::uint8_t> rgba;
    UINT width = 0, height = 0;
    ASSERT_EQ(dev->ReadRenderTarget(&rgba, &width, &height), D3D_OK);
    // The PNG is only for inspection; the checks below read the same bytes.
    WritePng(std::string(SCENARA_TEST_OUTPUT_DIR) + "/d3dx_textured_box.png", int(width),
             int(height), rgba.data());
    auto pixel = [&](UINT x, UINT y) {
        // Rows are tightly packed RGBA at four bytes a pixel, so pixel (x, y) starts at (y * width
        // + x) * 4; alpha is dropped so the value compares with the clear colour's RGB.
        const std::uint8_t* q = rgba.data() + (std::size_t(y) * width + x) * 4;
        return std::uint32_t(q[0]) << 16 | std::uint32_t(q[1]) << 8 | q[2];
    };
    // D3DCOLOR is ARGB, so masking off the top byte leaves the same 0xRRGGBB packing that the
    // lambda builds.
    const std::uint32_t clear = kClear & 0xFFFFFF;
    for (UINT c : {0u, kSize - 1})
        for (UINT r : {0u, kSize - 1}) EXPECT_EQ(pixel(c, r), clear) << c << "," << r;
    // The front face covers the middle with at least two texel colours of the checker.
    std::set<std::uint32_t> seen;
    // The middle block covers pixels 24 to 39 on each axis of the 64-pixel image.
    for (UINT y = 24; y < 40; ++y)
        for (UINT x = 24; x < 40; ++x) {
            EXPECT_NE(pixel(x, y), clear) << x << "," << y;
            seen.insert(pixel(x, y));
        }
    EXPECT_GE(seen.size(), 2u);
}

}  // namespace
}  // namespace scenara::d3dx
