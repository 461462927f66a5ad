// Texture wraps drawn headless: a checkered quad facing the camera under each wrap mode. The
// images go to the test output folder (wrap_<mode>.png) so they can be looked at; the checks
// count checker cells along the middle row, which is what each mode's coordinates decide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "math/d3dx_math.h"
#include "objects/device_matrix.h"
#include "objects/texture_wrap.h"

namespace scenara {
namespace {

using namespace gfx;

constexpr UINT kEdge = 96;
constexpr float kHalf = 1.0f;  // the quad spans [-1, 1]^2 in z = 0

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

class WrapPixels : public ::testing::Test {
protected:
    void SetUp() override {
        Error error;
        dev_ = CreateHeadlessDevice(kEdge, kEdge, &error, /*software=*/true);
        if (!dev_) GTEST_SKIP() << "no headless GL: " << error.reason;
        // An 8 x 8 checker, black and white.
        dev_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture_->LockRect(0, &locked, 0), D3D_OK);
        for (UINT y = 0; y < 8; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                         y * locked.Pitch);
            for (UINT x = 0; x < 8; ++x) row[x] = ((x + y) % 2) ? 0xFFFFFFFF : 0xFF000000;
        }
        texture_->UnlockRect(0);
    }

    // Draws the quad (mesh coordinates 0..1) with `wrap` on stage 0; returns the image.
    std::vector<std::uint8_t> Draw(const TextureWrap& wrap, const std::string& name) {
        dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
        D3DXMATRIX world, view, proj;
        D3DXMatrixIdentity(&world);
        const D3DXVECTOR3 eye(0, 0, -2), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, 1.5707964f, 1.0f, 0.5f, 10.0f);
        const D3DMATRIX w = ToDeviceMatrix(world), v = ToDeviceMatrix(view),
                        p = ToDeviceMatrix(proj);
        dev_->SetTransform(D3DTS_WORLD, &w);
        dev_->SetTransform(D3DTS_VIEW, &v);
        dev_->SetTransform(D3DTS_PROJECTION, &p);
        dev_->SetRenderState(D3DRS_LIGHTING, 0);
        dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev_->SetTexture(0, texture_.get());
        dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        dev_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
        wrap.Apply(*dev_, 0);
        const Vertex quad[6] = {
            {-kHalf, -kHalf, 0, 0, 0, -1, 0, 1}, {-kHalf, kHalf, 0, 0, 0, -1, 0, 0},
            {kHalf, kHalf, 0, 0, 0, -1, 1, 0},   {-kHalf, -kHalf, 0, 0, 0, -1, 0, 1},
            {kHalf, kHalf, 0, 0, 0, -1, 1, 0},   {kHalf, -kHalf, 0, 0, 0, -1, 1, 1},
        };
        dev_->BeginScene();
        dev_->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex));
        dev_->EndScene();
        std::vector<std::uint8_t> rgba;
        UINT width = 0, height = 0;
        dev_->ReadRenderTarget(&rgba, &width, &height);
        const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR");
        const std::string dir = out ? out : SCENARA_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        WritePng(dir + "/wrap_" + name + ".png", static_cast<int>(width), static_cast<int>(height),
                 rgba.data());
        return rgba;
    }

    // Changes between black and white along the middle row, inside the quad.
    static int Transitions(const std::vector<std::uint8_t>& rgba) {
        const UINT y = kEdge / 2;
        int count = 0;
        int last = -1;
        for (UINT x = kEdge / 4 + 2; x < 3 * kEdge / 4 - 2; ++x) {
            const int v = rgba[(y * kEdge + x) * 4] > 128 ? 1 : 0;
            if (last >= 0 && v != last) ++count;
            last = v;
        }
        return count;
    }

    std::unique_ptr<Device> dev_;
    std::unique_ptr<Texture> texture_;
};

TEST_F(WrapPixels, EachModeGeneratesItsCoordinates) {
    D3DXVECTOR3 size(2 * kHalf, 2 * kHalf, 0);

    TextureWrap original(&size);
    original.SetMode(kWrapOriginal);
    const int meshCells = Transitions(Draw(original, "original"));
    EXPECT_NEAR(meshCells, 7, 1);  // 8 cells across the mesh's 0..1

    // Projected over the object's size: one tile spans the quad, two tiles double the cells.
    TextureWrap projected(&size);
    projected.SetDirection(0, 0, 0);
    EXPECT_NEAR(Transitions(Draw(projected, "projected")), 7, 1);
    projected.SetTile(2, 2);
    EXPECT_NEAR(Transitions(Draw(projected, "projected_tile2")), 15, 1);

    // Camera space: the quad at distance 2 with the same base shows the same cells.
    TextureWrap camera(&size);
    camera.SetMode(kWrapCamera);
    camera.SetDirection(0, 0, 0);
    EXPECT_NEAR(Transitions(Draw(camera, "camera")), 7, 1);

    // Environment: a flat quad has one normal, so one colour across.
    TextureWrap environment(&size);
    environment.SetMode(kWrapEnvironment);
    environment.SetDirection(0, 0, 0);
    EXPECT_EQ(Transitions(Draw(environment, "environment")), 0);
}

}  // namespace
}  // namespace scenara
