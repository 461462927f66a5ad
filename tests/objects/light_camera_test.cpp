// Lights and cameras: colour quantisation, keyed colours, the light record handed to the device,
// keyed field of view and aspect, projection, view and levelling.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/recording_device.h"
#include "objects/camera.h"
#include "objects/device_matrix.h"
#include "objects/icon_drawer.h"
#include "objects/light.h"
#include "scene/context.h"

namespace scenara {
namespace {

// The packed diffuse has alpha 0 like the device record, while the light's state material has
// diffuse alpha 1.
TEST(Light, DefaultsMatchTheDeviceRecordItStartsWith) {
    CLight light;
    const gfx::D3DLIGHT8& l = light.Light();
    EXPECT_EQ(l.Type, gfx::D3DLIGHT_DIRECTIONAL);
    EXPECT_NEAR(l.Diffuse.r, 0xDD / 255.0f, 1e-6);
    EXPECT_EQ(l.Diffuse.a, 0.0f);
    EXPECT_EQ(l.Range, 100000.0f);
    EXPECT_EQ(l.Falloff, 1.0f);
    EXPECT_EQ(l.Attenuation0, 0.0005f);
    EXPECT_EQ(l.Attenuation2, 0.0005f);
    EXPECT_EQ(l.Theta, 0.2f);
    EXPECT_EQ(l.Phi, 1.2f);
    EXPECT_FALSE(light.On());
    EXPECT_EQ(light.Diffuse(), 0x00DDDDDDu);
    EXPECT_EQ(light.LightState().material.Diffuse.a, 1.0f);
}

// A keyed half grey passes through 8 bits: 0.5 * 255 + 0.5 = 128, and 128 / 255 = 0.502.
TEST(Light, KeyedDiffuseIsQuantisedToEightBits) {
    Context ctx;
    CLight light;
    const float key[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    light.DiffuseTrack().AddKey(0, key);
    light.Evaluate(ctx, nullptr, 0.0f);
    // A key alpha of 1.0 packs as 0xFF, unlike the default's 0x00.
    EXPECT_EQ(light.Diffuse(), 0xFF808080u);
    EXPECT_NEAR(light.Light().Diffuse.r, 0.502f, 0.0005f);
    EXPECT_FLOAT_EQ(light.Light().Diffuse.r, 128.0f / 255.0f);
    EXPECT_EQ(light.Light().Diffuse.a, 1.0f);
}

// SetColor channel 1 sets the diffuse colour and channel 2 the specular; with no keys, Evaluate at
// t = 2 leaves both as set.
TEST(Light, WithoutKeysThePageColourStays) {
    Context ctx;
    CLight light;
    light.SetColor(ctx, 1, 0x00102030);
    light.SetColor(ctx, 2, 0x00405060);
    light.SetColor(ctx, 3, 0x00FFFFFF);  // not a light channel
    light.Evaluate(ctx, nullptr, 2.0f);
    EXPECT_EQ(light.Diffuse(), 0x00102030u);
    EXPECT_EQ(light.Specular(), 0x00405060u);
    EXPECT_FLOAT_EQ(light.Light().Specular.g, 0x50 / 255.0f);
}

// A colour edit adds a key only when the context is recording and colour animation is on; the
// first two edits add none.
TEST(Light, ColourKeysOnlyWhileRecordingAndAnimated) {
    Context ctx;
    CLight light;
    light.SetDiffuse(ctx, {1, 0, 0, 1});
    ctx.recording = true;
    light.SetDiffuse(ctx, {1, 0, 0, 1});
    light.DiffuseTrack().Evaluate(0);
    EXPECT_FALSE(light.DiffuseTrack().HasKeyInEffect());
    light.SetAnimateColours(true);
    light.SetDiffuse(ctx, {0, 1, 0, 1});
    light.DiffuseTrack().Evaluate(0);
    EXPECT_TRUE(light.DiffuseTrack().HasKeyInEffect());
}

// The device gets world x its current world matrix; the position is its translation and the
// direction the transform's own, normalised and not turned.
TEST(Light, EvaluateSetsWorldAndTakesPositionFromIt) {
    // The parent world moves z by 5, so the light set at (1, 2, 3) ends up at (1, 2, 8).
    Context ctx;
    gfx::RecordingDevice dev;
    D3DXMATRIX parent;
    D3DXMatrixTranslation(&parent, 0, 0, 5);
    const gfx::D3DMATRIX p = ToDeviceMatrix(parent);
    dev.SetTransform(gfx::D3DTS_WORLD, &p);
    CLight light;
    light.SetPosition(ctx, 1, 2, 3);
    light.SetOrientation(ctx, {2, 0, 0}, {0, 1, 0});
    dev.ClearLines();
    // Evaluate makes exactly one device call, the world transform.
    light.Evaluate(ctx, &dev, 0.0f);
    ASSERT_EQ(dev.Lines().size(), 1u);
    EXPECT_EQ(dev.Lines()[0].rfind("SetTransform WORLD", 0), 0u);
    EXPECT_FLOAT_EQ(light.Light().Position.x, 1.0f);
    EXPECT_FLOAT_EQ(light.Light().Position.y, 2.0f);
    EXPECT_FLOAT_EQ(light.Light().Position.z, 8.0f);
    // The direction (2, 0, 0) is normalised to (1, 0, 0).
    EXPECT_FLOAT_EQ(light.Light().Direction.x, 1.0f);
    EXPECT_FLOAT_EQ(light.Light().Direction.z, 0.0f);
}

// Counts Draw calls and keeps the last mesh asked for; loaded decides what Loaded() reports.
class CountingIcons : public IconDrawer {
public:
    bool Loaded() const override { return loaded; }
    void Draw(gfx::Device&, IconMesh mesh) override {
        ++draws;
        last = mesh;
    }
    bool loaded = true;
    int draws = 0;
    IconMesh last = IconMesh::kPoint;
};

TEST(Light, IconByTypeAndNoneForUnknownTypes) {
    struct Case {
        gfx::D3DLIGHTTYPE type;
        int draws;
        IconMesh mesh;
        const char* suffix;
    };
    // A directional light draws the kCameraFirst mesh, and type 4 draws nothing and has an empty
    // suffix.
    const Case cases[] = {
        {gfx::D3DLIGHT_POINT, 1, IconMesh::kPoint, " (Point) "},
        {gfx::D3DLIGHT_SPOT, 1, IconMesh::kSpot, " (Spot) "},
        {gfx::D3DLIGHT_DIRECTIONAL, 1, IconMesh::kCameraFirst, " (Directional) "},
        {4, 0, IconMesh::kPoint, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        gfx::RecordingDevice dev;
        CountingIcons icons;
        CLight light;
        light.SetType(c.type);
        light.DrawIcon(dev, &icons);
        EXPECT_EQ(icons.draws, c.draws);
        if (c.draws) {
            EXPECT_EQ(icons.last, c.mesh);
        }
        EXPECT_STREQ(CLight::TypeSuffix(c.type), c.suffix);
    }
    // A drawer that is not loaded gets no draw and the device gets no calls.
    CountingIcons unloaded;
    unloaded.loaded = false;
    gfx::RecordingDevice dev;
    CLight light;
    light.DrawIcon(dev, &unloaded);
    EXPECT_EQ(unloaded.draws, 0);
    EXPECT_TRUE(dev.Lines().empty());
}

TEST(Camera, DefaultProjection) {
    CCamera cam;
    const D3DXMATRIX& p = cam.Projection();
    // _22 is the cotangent of half the field of view, 2.4142 for pi/4, and _11 is that divided by
    // the aspect: 2.4142 / 1.33 = 1.8152.
    EXPECT_NEAR(p._11, 1.8152f, 1e-4);
    EXPECT_NEAR(p._22, 2.4142f, 1e-4);
    // From near 1 and far 1000: 1000 / 999 = 1.001001 and -1 * 1000 / 999 = -1.001001.
    EXPECT_NEAR(p._33, 1.001001f, 1e-6);
    EXPECT_NEAR(p._43, -1.001001f, 1e-6);
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_EQ(p._44, 0.0f);
    // The default direction (1, 0.5, 0) is kept as given, not normalised.
    EXPECT_EQ(cam.Position(), D3DXVECTOR3(10, 0, 0));
    EXPECT_EQ(cam.Direction(), D3DXVECTOR3(1, 0.5f, 0));
    EXPECT_EQ(cam.Target().excludeSelf, 1);
    EXPECT_EQ(cam.Target().size, 512);
}

TEST(Camera, FovKeyHoldsForEveryTimeAndRebuildsProjection) {
    Context ctx;
    CCamera cam;
    const float key[2] = {1.0f, 0.0f};
    cam.FovTrack().AddKey(0, key);
    for (float t : {0.0f, 0.5f, 3.0f, 100.0f}) {
        cam.Update(ctx, t);
        EXPECT_FLOAT_EQ(cam.Fov(), 1.0f) << t;
    }
    // A single key of fov 1 sets _22 to the cotangent of 0.5, and _11 is that divided by the
    // default aspect 1.33.
    const float y = std::cos(0.5f) / std::sin(0.5f);
    EXPECT_NEAR(cam.Projection()._22, y, 1e-5);
    EXPECT_NEAR(cam.Projection()._11, y / 1.33f, 1e-5);
}

// The tracks are read again only when the key time changes.
TEST(Camera, UpdateAtTheSameTimeEvaluatesTracksOnce) {
    Context ctx;
    CCamera cam;
    const float key[2] = {0.5f, 0.0f};
    cam.AspectTrack().AddKey(0, key);
    cam.Update(ctx, 1.0f);
    EXPECT_FLOAT_EQ(cam.Aspect(), 0.5f);
    cam.SetProjection(cam.Fov(), 2.0f, 1.0f, 1000.0f);  // the page edits it
    // At the same time the track is not read again, so the value set on the page stays at 2.0.
    cam.Update(ctx, 1.0f);
    EXPECT_FLOAT_EQ(cam.Aspect(), 2.0f);
    // A new time reads the track again, and the key's 0.5 replaces the edit.
    cam.Update(ctx, 1.5f);
    EXPECT_FLOAT_EQ(cam.Aspect(), 0.5f);
}

// The camera sits at (-10, 3, 0) looking along +x; world times view must give the identity.
TEST(Camera, ViewIsInverseWorldAndRotationHasNoTranslation) {
    Context ctx;
    CCamera cam;
    cam.SetPosition(ctx, -10, 3, 0);
    cam.SetOrientation(ctx, {1, 0, 0}, {0, 1, 0});
    const D3DXMATRIX world = cam.Update(ctx, 0.0f);
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &world, &cam.View());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5);
    // The default camera's view as a real run set it.
    EXPECT_NEAR(cam.View()._13, 1.0f, 1e-6);
    EXPECT_NEAR(cam.View()._31, -1.0f, 1e-6);
    EXPECT_NEAR(cam.View()._42, -3.0f, 1e-6);
    EXPECT_NEAR(cam.View()._43, 10.0f, 1e-5);
    // The rotation matrix has no translation part and shares the world's rotation part.
    EXPECT_EQ(cam.Rotation()._41, 0.0f);
    EXPECT_EQ(cam.Rotation()._43, 0.0f);
    EXPECT_EQ(cam.Rotation()._11, world._11);
}

TEST(Camera, LevelRemovesRoll) {
    Context ctx;
    CCamera cam;
    cam.SetPosition(ctx, 1, 2, 3);
    D3DXVECTOR3 dir{0, 0.6f, 0.8f};
    D3DXVECTOR3 rolled{1, 0.8f, -0.6f};  // up tilted sideways
    D3DXVec3Normalize(&rolled, &rolled);
    cam.SetOrientation(ctx, dir, rolled);
    cam.Update(ctx, 0.0f);
    // Leveling sets the up vector's x to 0, keeps it perpendicular to the view direction and
    // pointing upward, and does not move the position.
    cam.Level();
    const D3DXVECTOR3 up = cam.Up();
    EXPECT_NEAR(up.x, 0.0f, 1e-5);
    EXPECT_NEAR(D3DXVec3Dot(&up, &dir), 0.0f, 1e-5);
    EXPECT_GT(up.y, 0.0f);
    EXPECT_NEAR(cam.Position().y, 2.0f, 1e-5);
    // The view follows the levelled world matrix.
    D3DXMATRIX world = cam.Record().world, product;
    D3DXMatrixMultiply(&product, &world, &cam.View());
    EXPECT_NEAR(product._11, 1.0f, 1e-5);
    EXPECT_NEAR(product._42, 0.0f, 1e-5);
}

TEST(Camera, FovAndAspectKeysOnlyWhileRecordingAndAnimated) {
    Context ctx;
    ctx.recording = true;
    CCamera cam;
    // Recording alone adds no lens key; SetAnimateLens(true) is needed as well.
    cam.SetFov(ctx, 0.9f);
    cam.FovTrack().Evaluate(0);
    EXPECT_FALSE(cam.FovTrack().HasKeyInEffect());
    cam.SetAnimateLens(true);
    cam.SetFov(ctx, 0.9f);
    cam.SetAspect(ctx, 1.5f);
    EXPECT_FLOAT_EQ(cam.FovTrack().Evaluate(0)[0], 0.9f);
    EXPECT_FLOAT_EQ(cam.AspectTrack().Evaluate(0)[0], 1.5f);
    TrackListing listing;
    // The camera lists two tracks, fov and aspect, and the second is named "Asp".
    EXPECT_EQ(cam.ListTracks(listing), 2);
    EXPECT_EQ(listing.title, "Camera");
    EXPECT_EQ(listing.names[1], "Asp");
}

}  // namespace
}  // namespace scenara
