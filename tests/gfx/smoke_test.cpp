/*
 * Draws an unlit red rectangle, then a lit quad under a green directional light. It saves the
 * frame as a PNG for inspection and checks one pixel of each.
 */
#include "gfx/png_write.h"
#include "tests/gfx/pixel_test.h"

namespace scenara::gfx::test {
namespace {

TEST_F(PixelTest, Smoke) {
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DrawRect(8, 8, 24, 24, 0xFFFF0000);
    SetCamera(5);
    dev_->SetRenderState(D3DRS_LIGHTING, 1);
    D3DMATERIAL8 m;
    m.Diffuse = {1, 1, 1, 1};
    dev_->SetMaterial(&m);
    D3DLIGHT8 l;
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {0, 1, 0, 1};
    l.Direction = {0, 0, 1};
    dev_->SetLight(0, &l);
    dev_->LightEnable(0, true);
    DrawMeshQuad(1.0f);
    auto img = Read();
    WritePng("/tmp/smoke.png", kSize, kSize, img.data());
    // Pixel (10,10) lies inside the rectangle drawn from 8 to 24, and (32,32) is where the lit
    // quad is expected to land.
    Rgba p = Pixel(img, 10, 10);
    EXPECT_EQ(p.r, 255);
    Rgba c = Pixel(img, 32, 32);
    EXPECT_EQ(c.g, 255);
}

}  // namespace
}  // namespace scenara::gfx::test
