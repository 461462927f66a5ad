// Texture wraps: their matrices, the coordinates they generate and the device calls of each mode.
#include "objects/texture_wrap.h"

#include <gtest/gtest.h>

#include "gfx/recording_device.h"
#include "math/d3dx_math.h"
#include "objects/device_matrix.h"
#include "objects/frame.h"
#include "tests/support/expect_near.h"

namespace scenara {
namespace {

using gfx::DWORD;

D3DXMATRIX Matrix(const D3DXMATRIX& m) {
    return m;
}

using test::ExpectNear;

// Transforms p as a point, including translation and the divide by w.
D3DXVECTOR3 Times(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

TEST(TextureWrap, NewWrapRollsOneRadianAndSetTileAvoidsZero) {
    TextureWrap wrap;
    EXPECT_EQ(wrap.Mode(), kWrapProjected);
    D3DXMATRIX roll;
    D3DXMatrixRotationYawPitchRoll(&roll, 0, 0, 1);
    ExpectNear(wrap.DirectionMatrix(), roll);
    // A tile of 0 is replaced by 0.01 so the later size / tile and 1 / tile divisions stay finite.
    wrap.SetTile(0, 3);
    EXPECT_FLOAT_EQ(wrap.Tile().x, 0.01f);
    EXPECT_FLOAT_EQ(wrap.Tile().y, 3.0f);
}

TEST(TextureWrap, BaseScalesToTheObjectExceptForEnvironment) {
    D3DXVECTOR3 size(4, 2, 1);
    TextureWrap wrap(&size);
    wrap.SetTile(2, 0.5f);
    wrap.SetOrigin(0.25f, 0.5f);
    D3DXMATRIX s, t, expected;
    // origin × size = (0.25·4, 0.5·2) = (1, 1).
    D3DXMatrixTranslation(&t, 1.0f, 1.0f, 0);  // origin x size
    D3DXMatrixScaling(&s, 2, 4, 1);            // size / tile
    // Row-vector order: scale first, then translate.
    ExpectNear(wrap.Base(), *D3DXMatrixMultiply(&expected, &s, &t));
    wrap.SetMode(kWrapEnvironment);
    // Environment mode ignores the object size, so the scale becomes 1 / tile = (1/2, 1/0.5).
    D3DXMatrixScaling(&s, 0.5f, 2, 1);  // 1 / tile
    ExpectNear(wrap.Base(), *D3DXMatrixMultiply(&expected, &s, &t));
}

// Projected: an object-space point maps to the texture coordinates whose base-and-direction
// image it is, wherever the object and camera stand.
TEST(TextureWrap, ProjectedCoordinatesFollowTheObject) {
    D3DXVECTOR3 size(4, 2, 1);
    TextureWrap wrap(&size);
    wrap.SetDirection(0, 0, 0);
    wrap.SetTile(2, 1);
    wrap.SetOrigin(0.5f, 0.5f);
    gfx::RecordingDevice device;
    D3DXMATRIX world, view;
    D3DXMatrixTranslation(&world, 3, -1, 7);
    D3DXMatrixRotationYawPitchRoll(&view, 0.3f, 0.2f, 0.1f);
    const gfx::D3DMATRIX w = ToDeviceMatrix(world), v = ToDeviceMatrix(view);
    device.SetTransform(gfx::D3DTS_WORLD, &w);
    device.SetTransform(gfx::D3DTS_VIEW, &v);
    // Stage 1 is applied, so the matrix lands in TEXTURE1 and the states land on stage 1.
    wrap.Apply(device, 1);

    gfx::D3DMATRIX tex{};
    device.GetTransform(gfx::D3DTS_TEXTURE1, &tex);
    const D3DXMATRIX texture = FromDeviceMatrix(tex);
    // This maps object space to camera space, which is the coordinate source that projected mode
    // selects.
    const D3DXMATRIX toCamera = Matrix(world) * view;
    // Texture (0, 0) sits at origin x size, (1, 1) one tile further.
    const struct {
        D3DXVECTOR3 object;
        float u, v;
    } cases[] = {{{2, 1, 0}, 0, 0}, {{4, 3, 0}, 1, 1}, {{3, 1, 5}, 0.5f, 0}};
    for (const auto& c : cases) {
        const D3DXVECTOR3 uv = Times(Times(c.object, toCamera), texture);
        EXPECT_NEAR(uv.x, c.u, 1e-4f);
        EXPECT_NEAR(uv.y, c.v, 1e-4f);
    }
    DWORD flags = 0, index = 0;
    device.GetTextureStageState(1, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    device.GetTextureStageState(1, gfx::D3DTSS_TEXCOORDINDEX, &index);
    EXPECT_EQ(flags, gfx::D3DTTFF_COUNT2);
    EXPECT_EQ(index, gfx::D3DTSS_TCI_CAMERASPACEPOSITION);
}

TEST(TextureWrap, EachModeSelectsItsCoordinateSource) {
    struct Case {
        std::int16_t mode;
        DWORD index;
        DWORD flags;
    };
    const Case cases[] = {
        {kWrapOriginal, 0, gfx::D3DTTFF_DISABLE},
        {kWrapEnvironment, gfx::D3DTSS_TCI_CAMERASPACENORMAL, gfx::D3DTTFF_COUNT2},
        {kWrapCamera, gfx::D3DTSS_TCI_CAMERASPACEPOSITION, gfx::D3DTTFF_COUNT2},
        {kWrapProjected, gfx::D3DTSS_TCI_CAMERASPACEPOSITION, gfx::D3DTTFF_COUNT2},
        {kWrapCubeMapping, gfx::D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, gfx::D3DTTFF_COUNT3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        gfx::RecordingDevice device;
        TextureWrap wrap;
        wrap.SetMode(c.mode);
        wrap.Apply(device, 0);
        // Starting from 99 makes a state that Apply never wrote show up as a mismatch.
        DWORD flags = 99, index = 99;
        device.GetTextureStageState(0, gfx::D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
        device.GetTextureStageState(0, gfx::D3DTSS_TEXCOORDINDEX, &index);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(index, c.index);
        gfx::D3DMATRIX tex{};
        device.GetTransform(gfx::D3DTS_TEXTURE0, &tex);
        D3DXMATRIX expected;
        // Original mode keeps the mesh's own coordinates with an identity texture matrix. The
        // other modes load the inverse of the wrap's transform taken with identity matrices.
        if (c.mode == kWrapOriginal) {
            D3DXMatrixIdentity(&expected);
        } else {
            D3DXMATRIX id;
            D3DXMatrixIdentity(&id);
            const D3DXMATRIX t = wrap.Transform(id, id);
            D3DXMatrixInverse(&expected, nullptr, &t);
        }
        ExpectNear(FromDeviceMatrix(tex), expected);
    }
}

TEST(TextureWrap, OnlyStagesZeroAndOneOfARowReachTheDevice) {
    CFrame frame;
    // Every stage of row 2 gets a wrap, yet only stages 0 and 1 may produce device calls.
    for (int stage = 0; stage < kBindingWrapStages; ++stage) frame.Wrap(2, stage);
    const MaterialBinding& binding = *frame.Binding();
    gfx::RecordingDevice device;
    ApplyWraps(device, binding, 2);
    ASSERT_FALSE(device.Lines().empty());
    for (const std::string& line : device.Lines()) {
        EXPECT_EQ(line.find("TEXTURE2"), std::string::npos) << line;
        EXPECT_EQ(line.find("SetTextureStageState 2"), std::string::npos) << line;
        EXPECT_EQ(line.find("SetTextureStageState 3"), std::string::npos) << line;
    }
    device.ClearLines();
    // Row 3 has no wraps, so it must produce no calls at all.
    ApplyWraps(device, binding, 3);  // a row without wraps
    EXPECT_TRUE(device.Lines().empty());
}

TEST(TextureWrap, NewWrapFollowsTheFrameBoxAndLoadedOneKeepsItsSize) {
    CFrame frame;
    frame.Box().size = D3DXVECTOR3(2, 3, 4);
    TextureWrap& wrap = frame.Wrap(0, 0);
    frame.Box().size = D3DXVECTOR3(5, 6, 7);
    // A wrap created through the frame reads the frame's box size live, so the later resize shows
    // up.
    EXPECT_EQ(wrap.Size(), D3DXVECTOR3(5, 6, 7));
    wrap.SetDirection(0.5f, 0.25f, 0);
    wrap.SetRotation(0, 1, 0);
    wrap.SetWrapVelocity(1, 2);
    wrap.SetMode(kWrapCamera);
    const Bytes saved = wrap.Save();

    TextureWrap loaded;
    ASSERT_TRUE(loaded.Load(saved).ok());
    EXPECT_EQ(loaded.Save(), saved);
    frame.Box().size = D3DXVECTOR3(1, 1, 1);
    // A loaded wrap keeps the size it was saved with and no longer follows the frame.
    EXPECT_EQ(loaded.Size(), D3DXVECTOR3(5, 6, 7));
    ExpectNear(loaded.Base(), wrap.Base());

    TextureWrap untouched;
    const Bytes before = untouched.Save();
    // Data cut short by 10 bytes must fail and leave the wrap exactly as it was.
    EXPECT_FALSE(untouched.Load(Bytes(saved.begin(), saved.end() - 10), "scene.X2").ok());
    EXPECT_EQ(untouched.Save(), before);
}

}  // namespace
}  // namespace scenara
