// The recording device: trace lines in the reference form, state kept for Get calls, invalid
// calls ignored, objects unbound when they go away.
#include "gfx/recording_device.h"

#include <gtest/gtest.h>

namespace scenara::gfx {
namespace {

// The test drives one frame through the device and compares the whole trace with fixed strings.
// Render states print their name with the numeric id in brackets. Clear flags 3 is the target bit
// OR the z-buffer bit.
TEST(RecordingDevice, WritesTraceLinesInReferenceForm) {
    RecordingDevice dev(320, 240);
    // The trace prints the matrix row by row, with " | " between rows. That is why _34 = 1 appears
    // as the last value of the third row and _43 as the third value of the fourth.
    D3DMATRIX proj = IdentityMatrix();
    proj._11 = 1.81066f;
    proj._22 = 2.41421f;
    proj._33 = 1.0101f;
    proj._34 = 1.0f;
    proj._43 = -1.0101f;
    proj._44 = 0.0f;
    // The light fields left unset (specular, ambient, the second and third attenuation) are
    // expected to print as zeros.
    D3DLIGHT8 light;
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = {1, 1, 1, 0};
    light.Position = {-6, 3, 0};
    light.Direction = {1, 0, 0};
    light.Range = 100;
    light.Falloff = 1;
    light.Attenuation0 = 1;
    light.Theta = 0.4f;
    light.Phi = 0.9f;
    D3DMATERIAL8 mat;
    mat.Diffuse = mat.Ambient = {0.9f, 0.9f, 0.9f, 1};
    mat.Specular = {0.5f, 0.5f, 0.5f, 1};
    mat.Emissive = {0, 0, 0, 1};
    mat.Power = 60;

    dev.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF283040, 1.0f, 0);
    dev.BeginScene();
    dev.SetRenderState(D3DRS_ZENABLE, 1);
    dev.SetRenderState(D3DRS_AMBIENT, 0x00444444);
    // FOGEND travels as float bits through FloatToDword, and the trace decodes it back to 150.
    // AMBIENT is printed in hex and ZENABLE in decimal, so the format depends on the state.
    dev.SetRenderState(D3DRS_FOGEND, FloatToDword(150.0f));
    dev.SetTransform(D3DTS_PROJECTION, &proj);
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // A null texture is traced as "NULL (id 0)", not skipped.
    dev.SetTexture(1, nullptr);
    dev.SetLight(0, &light);
    dev.LightEnable(0, true);
    dev.SetMaterial(&mat);
    dev.SetVertexShader(0x112);
    // With null buffers, SetStreamSource records only its stream and stride, and SetIndices
    // records no arguments at all.
    dev.SetStreamSource(0, nullptr, 32);
    dev.SetIndices(nullptr, 0);
    dev.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 289, 0, 512);
    dev.EndScene();
    dev.Present();

    const std::vector<std::string> expected = {
        "Clear flags 3 colour 0xFF283040 z 1 stencil 0",
        "BeginScene",
        "SetRenderState D3DRS_ZENABLE(7) 1",
        "SetRenderState D3DRS_AMBIENT(139) 0x00444444",
        "SetRenderState D3DRS_FOGEND(37) 150",
        "SetTransform PROJECTION [1.81066 0 0 0 | 0 2.41421 0 0 | 0 0 1.0101 1 | 0 0 -1.0101 0]",
        "SetTextureStageState 0 D3DTSS_COLOROP(1) 4",
        "SetTexture 1 NULL (id 0)",
        "SetLight 0 type 2 diffuse (1 1 1 0) specular (0 0 0 0) ambient (0 0 0 0) position (-6 3 "
        "0) direction (1 0 0) range 100 falloff 1 attenuation 1 0 0 theta 0.4 phi 0.9",
        "LightEnable 0 1",
        "SetMaterial diffuse (0.9 0.9 0.9 1) ambient (0.9 0.9 0.9 1) specular (0.5 0.5 0.5 1) "
        "emissive (0 0 0 1) power 60",
        "SetVertexShader 0x112",
        "SetStreamSource 0 stride 32",
        "SetIndices",
        "DrawIndexedPrimitive TRIANGLELIST 0 289 0 512",
        "EndScene",
        "Present",
    };
    // Lines() is compared as a whole vector, so any extra, missing or reordered line fails the
    // test.
    EXPECT_EQ(dev.Lines(), expected);
}

// A freshly made device must answer Get calls with Direct3D's documented defaults, before any Set.
TEST(RecordingDevice, KeepsStateWithDirect3DDefaults) {
    RecordingDevice dev;
    DWORD v = 0;
    const struct {
        DWORD state, value;
    } defaults[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},       {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},   {D3DRS_LIGHTING, 1},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF}, {D3DRS_FOGEND, FloatToDword(1.0f)},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    };
    for (const auto& d : defaults) {
        ASSERT_EQ(dev.GetRenderState(d.state, &v), D3D_OK);
        EXPECT_EQ(v, d.value) << RenderStateName(d.state);
    }
    // Texture stages differ by index: stage 0 modulates, later stages are disabled, and
    // TEXCOORDINDEX defaults to the stage's own number.
    dev.GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, D3DTOP_MODULATE);
    dev.GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, D3DTOP_DISABLE);
    dev.GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 3u);

    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, D3DCULL_NONE);

    // LightEnable on an index never set makes the default directional light.
    dev.LightEnable(2, true);
    D3DLIGHT8 l;
    ASSERT_EQ(dev.GetLight(2, &l), D3D_OK);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Diffuse.r, 1.0f);
    EXPECT_EQ(l.Direction.z, 1.0f);
}

// Each call runs while the array is built, in order. Every one must return D3DERR_INVALIDCALL, and
// the later Gets check that the rejected values left no trace in the state.
TEST(RecordingDevice, IgnoresInvalidCalls) {
    RecordingDevice dev;
    DWORD v = 0;
    const struct {
        const char* what;
        HRESULT hr;
    } cases[] = {
        {"unknown render state", dev.SetRenderState(12, 1)},
        {"render state past the table", dev.SetRenderState(5000, 1)},
        {"bad cull value", dev.SetRenderState(D3DRS_CULLMODE, 9)},
        {"stage out of range", dev.SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD)},
        {"unknown stage state", dev.SetTextureStageState(0, 12, 0)},
        {"bad texture op", dev.SetTextureStageState(0, D3DTSS_COLOROP, 99)},
        {"light index out of range", dev.LightEnable(8, true)},
        {"SetLight out of range", dev.SetLight(9, nullptr)},
        {"texture stage out of range", dev.SetTexture(8, nullptr)},
        {"unknown transform", dev.SetTransform(99, nullptr)},
        {"bad primitive type", dev.DrawPrimitive(0, 0, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.hr, D3DERR_INVALIDCALL) << c.what;
    dev.GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, D3DCULL_CCW);
    dev.GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, D3DTOP_MODULATE);
}

TEST(RecordingDevice, ObjectsLockAndUnbindWhenDestroyed) {
    RecordingDevice dev;
    std::unique_ptr<Texture> tex;
    ASSERT_EQ(dev.CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    // Passing 0 levels asks for the full chain: 8x4, 4x2, 2x1, 1x1.
    EXPECT_EQ(tex->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(2, &d);
    EXPECT_EQ(d.Width, 2u);
    EXPECT_EQ(d.Height, 1u);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, 0), D3D_OK);
    // The pitch is 8 texels times 4 bytes for A8R8G8B8.
    EXPECT_EQ(lr.Pitch, 32);
    EXPECT_EQ(tex->LockRect(0, &lr, 0), D3DERR_INVALIDCALL);  // already locked
    tex->UnlockRect(0);

    // The trace id given here is what the SetTexture line reports.
    tex->SetTraceId(7);
    dev.SetTexture(0, tex.get());
    EXPECT_EQ(dev.Lines().back(), "SetTexture 0 texture (id 7)");
    tex.reset();
    // The pointer starts as a non-null value, so the check below shows that GetTexture overwrote
    // it after the bound texture was destroyed.
    BaseTexture* bound = reinterpret_cast<BaseTexture*>(1);
    dev.GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);

    std::unique_ptr<Texture> rt;
    dev.CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt);
    Surface* level = nullptr;
    rt->GetSurfaceLevel(0, &level);
    // Setting a 16x16 render target also sets the viewport to its size.
    dev.SetRenderTarget(level, nullptr);
    D3DVIEWPORT8 vp;
    dev.GetViewport(&vp);
    EXPECT_EQ(vp.Width, 16u);
    EXPECT_EQ(rt->LockRect(0, &lr, 0), D3DERR_INVALIDCALL);  // render targets are not lockable
    // Destroying the texture that owns the current target makes the device fall back to its back
    // buffer.
    rt.reset();
    Surface* current = nullptr;
    Surface* back = nullptr;
    dev.GetRenderTarget(&current);
    dev.GetBackBuffer(&back);
    EXPECT_EQ(current, back);
}

}  // namespace
}  // namespace scenara::gfx
