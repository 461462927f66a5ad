// The scene container: defaults of a new scene, slot limits and their messages, adding,
// deleting and picking members, colours and fog setters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx/recording_device.h"
#include "objects/device_matrix.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/support/expect_near.h"

namespace scenara {
namespace {

// The message sink is wired before NewScene so that any message from the reset is recorded. No
// device is set; the tests that need one set a recording device themselves.
class SceneFixture : public ::testing::Test {
protected:
    SceneFixture() {
        ctx.messages = &messages;
        scene.NewScene();
        MakeSceneCurrent(ctx, &scene);
    }
    Context ctx;
    RecordingMessageSink messages;
    CScene scene{ctx};
};

using test::ExpectNear;

TEST_F(SceneFixture, NewSceneDefaults) {
    EXPECT_EQ(scene.Name(), "Untitled Scene");
    EXPECT_EQ(ColorValueToD3D(scene.SceneColour()), 0x22000000u);
    EXPECT_EQ(ColorValueToD3D(scene.AmbientColour()), 0x00888888u);
    EXPECT_EQ(ColorValueToD3D(scene.FogColour()), 0xFF000000u);
    EXPECT_FALSE(scene.FogEnabled());
    EXPECT_EQ(scene.FogStart(), 0.0f);
    EXPECT_EQ(scene.FogEnd(), 150.0f);
    EXPECT_EQ(scene.SceneSpeed(), 1.0f);
    EXPECT_EQ(scene.KeyRate(), 6.0f);
    EXPECT_EQ(scene.Current(), 0.0f);
    EXPECT_EQ(scene.Length(), 5.0f);
    EXPECT_EQ(scene.Mode(), kPlayPingPong);
    EXPECT_EQ(scene.Speed(), 3.0f);
    EXPECT_EQ(scene.RenderTarget().enabled, 0);
    EXPECT_EQ(scene.RenderTarget().size, 512);
    EXPECT_EQ(scene.RenderTarget().interval, 1);
    EXPECT_FALSE(scene.MotionBlur());

    // Slot 0 of the camera table always holds the default camera, which starts out active.
    EXPECT_EQ(scene.ActiveCamera(), 0);
    CCamera* cam = scene.Camera(0);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Name(), "Default Cam");
    EXPECT_FALSE(cam->Animate());
    ExpectNear(cam->Position(), -10, 3, 0);
    ExpectNear(cam->Direction(), 1, 0, 0);
    ExpectNear(cam->Up(), 0, 1, 0);
    // Every camera slot except slot 0 starts empty, as does every light slot that is drawn.
    for (int i = 1; i < kMaxCameras; ++i) EXPECT_EQ(scene.Camera(i), nullptr);
    for (int i = 0; i < kLightSlotsDrawn; ++i) EXPECT_EQ(scene.Light(i), nullptr);
    EXPECT_EQ(scene.Object(0), nullptr);

    TrackListing listing;
    // ListTracks returns the number of scene tracks and fills the listing with their names.
    EXPECT_EQ(scene.ListTracks(listing), 5);
    EXPECT_EQ(listing.title, "Scene");
    EXPECT_EQ(listing.names[3], "Fog Begin");
}

// A new scene empties what the previous one held.
TEST_F(SceneFixture, NewSceneEmptiesTheTables) {
    scene.AddObject("a.x");
    scene.AddLight(gfx::D3DLIGHT_POINT);
    scene.AddCamera();
    scene.SetColor(kChannelScene, 0xFF112233);
    scene.NewScene();
    EXPECT_EQ(scene.Object(0), nullptr);
    EXPECT_EQ(scene.Light(0), nullptr);
    // Only the added camera in slot 1 goes; slot 0 gets the default camera again.
    EXPECT_EQ(scene.Camera(1), nullptr);
    EXPECT_EQ(ColorValueToD3D(scene.SceneColour()), 0x22000000u);
}

// The last slot of each table can still be filled; the next add shows the message and changes
// nothing.
TEST_F(SceneFixture, LimitsAndTheirMessages) {
    struct Case {
        const char* what;
        int (*add)(CScene&);
        // For cameras this is one less than the maximum because slot 0 is already taken by the
        // default camera.
        int capacity;  // free slots after NewScene
        const char* message;
    };
    const Case cases[] = {
        {"objects", [](CScene& s) { return s.AddObject("box.x"); }, kMaxObjects,
         "Maximum number of Objects is 500!\r\n"},
        {"cameras", [](CScene& s) { return s.AddCamera(); }, kMaxCameras - 1,
         "Maximum number of Cameras is 20!\r\n"},
        {"lights", [](CScene& s) { return s.AddLight(gfx::D3DLIGHT_POINT); }, kLightSlotsAddable,
         "Maximum number of lights is 8!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.NewScene();
        messages.messages.clear();
        int last = -1;
        // Filling exactly the free slots must succeed silently. The next add must then return -1
        // and show exactly one message.
        for (int i = 0; i < c.capacity; ++i) last = c.add(scene);
        EXPECT_GE(last, 0);
        EXPECT_TRUE(messages.messages.empty());
        EXPECT_EQ(c.add(scene), -1);
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0], c.message);
    }
    // Light slot 8 is drawn and stored but never taken by an add.
    EXPECT_EQ(scene.Light(8), nullptr);
}

TEST_F(SceneFixture, CreatingAKindWithEveryObjectSlotTakenCreatesNothing) {
    int made = 0;
    // The stub counts its calls and yields a kind only for kKindText3D, so any other kind fails to
    // create.
    scene.Services().makeKind = [&made](int kind) -> std::unique_ptr<CObjKind> {
        ++made;
        return kind == kKindText3D ? std::make_unique<CObjKind>() : nullptr;
    };
    EXPECT_EQ(scene.CreateObjectOfKind(kKindText3D), 0);
    ASSERT_NE(scene.Object(0), nullptr);
    EXPECT_EQ(scene.CreateObjectOfKind(999), -1);
    for (int i = 1; i < kMaxObjects; ++i) scene.AddObject("box.x");
    made = 0;
    // With every slot taken, the call returns -1 without asking makeKind for a kind at all, so a
    // free slot is looked for before the kind is made.
    EXPECT_EQ(scene.CreateObjectOfKind(kKindText3D), -1);
    EXPECT_EQ(made, 0);
}

// New members appear 12 units in front of the active camera (the default camera stands at
// (-10, 3, 0) looking along +x); objects further by their mean box size.
TEST_F(SceneFixture, NewMembersAppearInFrontOfTheActiveCamera) {
    // The light goes 12 units along +x from the camera at (-10, 3, 0), which places it at (2, 3,
    // 0).
    const int l = scene.AddLight(gfx::D3DLIGHT_SPOT);
    ASSERT_EQ(l, 0);
    EXPECT_EQ(scene.Light(0)->Name(), "Light 0");
    EXPECT_TRUE(scene.Light(0)->On());
    EXPECT_EQ(scene.Light(0)->Light().Type, gfx::D3DLIGHT_SPOT);
    ExpectNear(scene.Light(0)->Position(), 2, 3, 0);

    // The first added camera takes slot 1 but is named "Camera 0". It faces +z, not the direction
    // of the active camera.
    const int c = scene.AddCamera();
    ASSERT_EQ(c, 1);
    EXPECT_EQ(scene.Camera(1)->Name(), "Camera 0");
    ExpectNear(scene.Camera(1)->Position(), 2, 3, 0);
    ExpectNear(scene.Camera(1)->Direction(), 0, 0, 1);

    // With a box size of (3, 6, 9) the mean is 6, so the object stands 12 + 6 = 18 units ahead:
    // -10 + 18 = 8 on x.
    scene.Services().loadObject = [](CObj& obj, const std::string&, gfx::Device*, Error*) {
        obj.Box().size = {3, 6, 9};
        return true;
    };
    const int o = scene.AddObject("box.x");
    ASSERT_EQ(o, 0);
    EXPECT_EQ(scene.Object(0)->SourcePath(), "box.x");
    ExpectNear(scene.Object(0)->Transform().Position(), 8, 3, 0);
    ExpectNear(scene.Object(0)->Transform().Direction(), 0, 0, 1);
}

TEST_F(SceneFixture, DeleteBySlot) {
    gfx::RecordingDevice dev;
    scene.SetDevice(&dev);
    scene.AddCamera();
    scene.AddLight(gfx::D3DLIGHT_POINT);
    scene.AddLight(gfx::D3DLIGHT_POINT);
    scene.AddObject("box.x");

    // The active camera stays.
    EXPECT_FALSE(scene.DeleteCamera(0));
    EXPECT_NE(scene.Camera(0), nullptr);
    EXPECT_TRUE(scene.DeleteCamera(1));
    EXPECT_EQ(scene.Camera(1), nullptr);

    dev.ClearLines();
    // Deleting light 1 sends exactly one device call, which disables that light index. Light 0 is
    // left alone.
    EXPECT_TRUE(scene.DeleteLight(1));
    EXPECT_EQ(scene.Light(1), nullptr);
    EXPECT_NE(scene.Light(0), nullptr);
    ASSERT_EQ(dev.Lines().size(), 1u);
    EXPECT_EQ(dev.Lines()[0], "LightEnable 1 0");

    EXPECT_TRUE(scene.DeleteObject(0));
    EXPECT_EQ(scene.Object(0), nullptr);
    // Deleting an empty slot reports false.
    EXPECT_FALSE(scene.DeleteObject(0));
}

TEST_F(SceneFixture, CloneTakesTheFirstFreeSlot) {
    scene.AddObject("a.x");
    scene.AddObject("b.x");
    // The copier copies only the source path, which is enough to tell which object was cloned.
    auto copier = [](CObj& src) {
        auto obj = std::make_unique<CObj>();
        obj->SetSourcePath(src.SourcePath());
        return obj;
    };
    // Slots 0 and 1 are taken, so the clone of slot 1 lands in slot 2. Cloning the empty slot 7
    // fails with -1.
    EXPECT_EQ(scene.CloneObject(1, copier), 2);
    ASSERT_NE(scene.Object(2), nullptr);
    EXPECT_EQ(scene.Object(2)->SourcePath(), "b.x");
    EXPECT_EQ(scene.CloneObject(7, copier), -1);
}

TEST_F(SceneFixture, SetColorByChannelAndKeysWhileRecording) {
    // SetColor returns 1 even for channel 7, which changes none of the three colours checked
    // below.
    EXPECT_EQ(scene.SetColor(kChannelScene, 0x80102030), 1);
    EXPECT_EQ(scene.SetColor(kChannelAmbient, 0x00405060), 1);
    EXPECT_EQ(scene.SetColor(kChannelFog, 0xFF708090), 1);
    EXPECT_EQ(scene.SetColor(7, 0xFFFFFFFF), 1);
    EXPECT_EQ(ColorValueToD3D(scene.SceneColour()), 0x80102030u);
    EXPECT_EQ(ColorValueToD3D(scene.AmbientColour()), 0x00405060u);
    EXPECT_EQ(ColorValueToD3D(scene.FogColour()), 0xFF708090u);
    // Outside recording, SetColor only changes the current colour and leaves no key on the track.
    scene.SceneColourTrack().Evaluate(0);
    EXPECT_FALSE(scene.SceneColourTrack().HasKeyInEffect());

    ctx.recording = true;
    // 1.5 s × 6 keys per second gives key 9.
    scene.SetCurrent(1.5f);  // key 9 at 6 keys per second
    scene.SetColor(kChannelAmbient, 0x00FF0000);
    scene.SetFogStart(4.0f);
    scene.SetFogEnd(40.0f);
    // The red byte 0xFF of 0x00FF0000 is stored as 1.0 in the first component of the key.
    EXPECT_FLOAT_EQ(scene.AmbientTrack().Evaluate(9)[0], 1.0f);
    EXPECT_TRUE(scene.AmbientTrack().HasKeyInEffect());
    EXPECT_FLOAT_EQ(scene.FogStartTrack().Evaluate(9)[0], 4.0f);
    EXPECT_FLOAT_EQ(scene.FogEndTrack().Evaluate(9)[0], 40.0f);
    // The fog colour was not set while recording, so its track got no key.
    scene.FogColourTrack().Evaluate(9);
    EXPECT_FALSE(scene.FogColourTrack().HasKeyInEffect());
}

// Picking against two boxes on the view axis: the nearer wins; hits at 1000 or beyond are
// ignored; lights are picked by their markers.
TEST_F(SceneFixture, PickAtSelectsTheNearestHitWithinRange) {
    gfx::RecordingDevice dev(320, 240);
    scene.SetDevice(&dev);
    // The stub solves |o + t d|² = 1, that is a t² + 2 b t + c = 0, and returns the nearer root
    // (-b - √(b² - a c)) / a. A negative discriminant means a miss.
    scene.Services().intersectMesh = [](FrameMesh&, const D3DXVECTOR3& o, const D3DXVECTOR3& d,
                                        float* dist) {
        // A unit sphere at the frame origin.
        const float b = D3DXVec3Dot(&o, &d), a = D3DXVec3Dot(&d, &d);
        const float c = D3DXVec3Dot(&o, &o) - 1.0f;
        const float disc = b * b - a * c;
        if (disc < 0) return false;
        *dist = (-b - std::sqrt(disc)) / a;
        return true;
    };
    struct NullMesh : FrameMesh {
        void SetDrawState(const D3DXMATRIX&, int) override {}
        void DrawSubsets(FrameRenderer&, float, int, int) override {}
        void RestoreDeviceObjects() override {}
        void InvalidateDeviceObjects() override {}
        void ReleaseResources() override {}
    };
    // Each object gets a unit box and a world matrix that only translates it to (x, 3, 0), on the
    // camera's view axis.
    auto place = [&](float x) {
        const int slot = scene.AddObject("ball.x");
        CObj* obj = scene.Object(slot);
        obj->SetMesh(std::make_unique<NullMesh>());
        obj->Box().minimum = {-1, -1, -1};
        obj->Box().maximum = {1, 1, 1};
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 3, 0);
        obj->Transform().SetCombined(m);
        return slot;
    };
    const int far = place(30);
    const int nearer = place(10);
    scene.PrepareScene();  // view and projection of the default camera

    PickHit hit = scene.PickAt(160, 120);
    EXPECT_EQ(hit.kind, kSelectMesh);
    EXPECT_EQ(hit.index, nearer);
    EXPECT_EQ(hit.frame, 0);
    // The camera is at x = -10 and the nearer sphere's surface at x = 9, so the hit is 19 units
    // away.
    EXPECT_NEAR(hit.distance, 19.0f, 1e-3);

    scene.DeleteObject(nearer);
    // Moved to x = 1200, the remaining sphere would be hit at about 1209 units, beyond the 1000
    // limit, so nothing is picked.
    scene.Object(far)->Transform().SetCombined([] {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, 1200, 3, 0);
        return m;
    }());
    hit = scene.PickAt(160, 120);
    EXPECT_EQ(hit.kind, kSelectNone);
    EXPECT_EQ(hit.index, -1);

    // The marker stub accepts only point-light markers. It hits where the ray crosses x = 0 in the
    // marker's frame, and only ahead of the ray origin.
    scene.Services().intersectMarker = [](int marker, const D3DXVECTOR3& o, const D3DXVECTOR3& d,
                                          float* dist) {
        if (marker != gfx::D3DLIGHT_POINT) return false;
        *dist = -o.x / d.x;
        return *dist > 0;
    };
    const int light = scene.AddLight(gfx::D3DLIGHT_POINT);
    scene.Light(light)->ComputeWorld(ctx, 0.0f);
    hit = scene.PickAt(160, 120);
    EXPECT_EQ(hit.kind, kSelectLight);
    EXPECT_EQ(hit.index, light);
    // A light hit reports -1 as its frame, while a mesh hit reports frame 0.
    EXPECT_EQ(hit.frame, -1);
}

TEST_F(SceneFixture, SceneTableAndCurrentSceneLiveInTheContext) {
    // MakeSceneCurrent sets both the current scene and the player to the same scene. Passing null
    // clears the player.
    EXPECT_EQ(ctx.currentScene, &scene);
    EXPECT_EQ(ctx.scenePlayer, &scene);
    ctx.scenes[0] = std::make_shared<CScene>(ctx);
    MakeSceneCurrent(ctx, ctx.scenes[0].get());
    EXPECT_EQ(ctx.scenePlayer, ctx.scenes[0].get());
    MakeSceneCurrent(ctx, nullptr);
    EXPECT_EQ(ctx.scenePlayer, nullptr);
}

// Device objects are restored on the next draw after every scene released them.
TEST_F(SceneFixture, ReleaseSceneDevicesReleasesEveryScene) {
    gfx::RecordingDevice dev;
    ctx.scenes[1] = std::make_shared<CScene>(ctx);
    CScene& other = *ctx.scenes[1];
    other.NewScene();
    for (CScene* s : {&scene, &other}) {
        s->SetDevice(&dev);
        s->RestoreSceneDevice();
        EXPECT_TRUE(s->DeviceReady());
    }
    MakeSceneCurrent(ctx, &scene);
    // The release reaches both the current scene and the scene in the context's table.
    ReleaseSceneDevices(ctx);
    EXPECT_FALSE(scene.DeviceReady());
    EXPECT_FALSE(other.DeviceReady());
    EXPECT_EQ(ctx.currentScene, &scene);
    // A draw by itself restores the released device objects; no separate restore call is needed.
    scene.DrawScene(0, 0);
    EXPECT_TRUE(scene.DeviceReady());
    // Resetting the table entry of another scene leaves the current scene unchanged.
    ctx.scenes[1].reset();
    EXPECT_EQ(ctx.currentScene, &scene);
}

}  // namespace
}  // namespace scenara
