// The scene render pass: the device calls of a frame against traces of a real run, the order of
// the object passes and the deferred frames, camera cuts, animated colours and fog, motion blur.
#include "scene/render_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/recording_device.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/scene/render_doubles.h"

namespace scenara {
namespace {

using gfx::RecordingDevice;
using test::ListStash;
using test::MarkerMesh;
using test::ResetOnlyMaterials;

std::vector<std::string> ReadTrace(const std::string& name) {
    std::ifstream in(std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/" + name +
                     ".calls.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The lines from `first` (a marker) up to `last` (included), or to the end.
std::vector<std::string> Slice(const std::vector<std::string>& lines, const std::string& first,
                               const std::string& last) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : lines) {
        if (line == first) in = true;
        if (!in) continue;
        out.push_back(line);
        if (line == last) break;
    }
    return out;
}

// Device calls only: markers go, and so do the calls a mesh makes itself (its DrawSubsets
// section), which belong to the mesh module.
std::vector<std::string> Calls(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    bool inMesh = false;
    for (const std::string& line : lines) {
        if (line.rfind("#", 0) == 0) {
            inMesh = line.rfind("# DrawSubsets", 0) == 0;
            continue;
        }
        if (!inMesh) out.push_back(line);
    }
    return out;
}

std::vector<std::string> Markers(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind("# ", 0) == 0 && line.rfind("# RenderFrames", 0) != 0) out.push_back(line);
    return out;
}

class RenderPassFixture : public ::testing::Test {
public:
    RenderPassFixture() {
        ctx.messages = &messages;
        scene.Services().stash = &stash;
        auto materials = std::make_unique<ResetOnlyMaterials>(scene);
        resetter = materials.get();
        scene.SetMaterials(std::move(materials));
        scene.NewScene();
        MakeSceneCurrent(ctx, &scene);
        scene.SetDevice(&dev);
    }

    // Scene values of the reference cases.
    void ReferenceScene() {
        scene.SetColor(kChannelScene, 0xFF283040);
        scene.SetColor(kChannelAmbient, 0x00202020);
    }
    CLight& DirectionalLight() {
        scene.AddLight(gfx::D3DLIGHT_DIRECTIONAL, 0);
        CLight& light = *scene.Light(0);
        light.SetPosition(ctx, 0, 0, 0);
        light.SetOrientation(ctx, {2, -0.8f, 1}, {0, 1, 0});
        light.SetColor(ctx, 1, 0x00F0E0C0);
        return light;
    }
    CObj& MeshObject(int slot, const std::string& name, int order) {
        scene.AddObject(name + ".x", slot);
        CObj& obj = *scene.Object(slot);
        obj.SetMesh(std::make_unique<MarkerMesh>(name));
        obj.SetRenderOrder(order);
        return obj;
    }
    // One frame through the application's hook; returns its lines from "# RenderScene" to
    // "EndScene".
    std::vector<std::string> Frame() {
        scene.RestoreSceneDevice();
        dev.ClearLines();
        RenderSceneFrame(ctx, dev);
        return dev.Lines();
    }

    Context ctx;
    RecordingMessageSink messages;
    RecordingDevice dev{320, 240};
    ListStash stash;
    CScene scene{ctx};
    ResetOnlyMaterials* resetter = nullptr;
};

// A whole frame of a lit mesh without materials makes the calls a real run made, in order.
TEST_F(RenderPassFixture, FrameMatchesReferenceTrace) {
    ReferenceScene();
    DirectionalLight();
    CObj& obj = MeshObject(0, "", kRenderMiddle);
    obj.Transform().SetPosition(ctx, 0, 3, 0);
    obj.Transform().SetOrientation(ctx, {1, 0, 0}, {0, 1, 0});

    const std::vector<std::string> got = Frame();
    const std::vector<std::string> want =
        Slice(ReadTrace("mesh_no_material"), "# RenderScene", "EndScene");
    ASSERT_FALSE(want.empty()) << "reference trace not found under " << SCENARA_SHARED_DIR;
    EXPECT_EQ(Calls(got), Calls(want));
    EXPECT_EQ(Markers(got), Markers(want));
}

// The frame up to the object passes (prepare, overlays, lights) for fog and a point light.
TEST_F(RenderPassFixture, PrepareOverlaysAndLightsMatchReferenceTraces) {
    struct Case {
        const char* name;
        void (*setup)(RenderPassFixture&);
    };
    const Case cases[] = {
        {"fog_linear_floor",
         [](RenderPassFixture& f) {
             f.DirectionalLight();
             f.scene.SetFogEnabled(true);
             f.scene.SetColor(kChannelFog, 0xFF8898B0);
             f.scene.SetFogStart(12);
             f.scene.SetFogEnd(36);
         }},
        {"light_point_atten",
         [](RenderPassFixture& f) {
             f.scene.AddLight(gfx::D3DLIGHT_POINT, 0);
             CLight& light = *f.scene.Light(0);
             light.SetPosition(f.ctx, -3, 5, -2);
             light.SetOrientation(f.ctx, {0, 0, 1}, {0, 1, 0});
             light.SetColor(f.ctx, 1, 0x00FFD0A0);
             light.SetRange(100);
             light.SetAttenuation(0.1f, 0.15f, 0.02f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.NewScene();
        ReferenceScene();
        c.setup(*this);
        const std::vector<std::string> got = Slice(Frame(), "# RenderScene", "# object pass First");
        const std::vector<std::string> want =
            Slice(ReadTrace(c.name), "# RenderScene", "# object pass First");
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(Calls(got), Calls(want));
        EXPECT_EQ(Markers(got), Markers(want));
    }
}

std::vector<std::string> Draws(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind("# DrawSubsets", 0) == 0) out.push_back(line.substr(14));
    return out;
}

// Passes run First, Middle, Last whatever the slots; deferred frames come after all three, drawn
// alone.
TEST_F(RenderPassFixture, RenderOrdersThenDeferredFrames) {
    MeshObject(0, "last", kRenderLast);
    MeshObject(1, "middle", kRenderMiddle);
    MeshObject(2, "first", kRenderFirst);
    CObj& glass = MeshObject(3, "glass", kRenderFirst);
    glass.SetMaterialSlot(7);
    resetter->translucentSlot = 7;
    MeshObject(4, "middle2", kRenderMiddle);

    const std::vector<std::string> want = {
        "materials 1 textures 1 first",        "materials 1 textures 1 middle",
        "materials 1 textures 1 middle2",      "materials 1 textures 1 last",
        "materials 0 textures 1 glass single",
    };
    EXPECT_EQ(Draws(Frame()), want);
}

// While the player runs, the active camera follows the camera-cut track; keys naming an empty
// slot fall back to the default camera; a stopped player or a seek leaves it alone.
TEST_F(RenderPassFixture, CameraCuts) {
    scene.AddCamera(1);
    scene.AddCamera(2);
    auto cut = [this](int key, std::uint8_t camera) {
        scene.CameraCutTrack().AddKeyRecord(key, ByteSpan(&camera, 1));
    };
    cut(0, 1);
    cut(6, 2);
    cut(12, 9);
    cut(18, 25);
    scene.Play(kPlayLoop);
    struct Step {
        float position;
        int active;
    };
    const Step steps[] = {{0.0f, 1}, {0.5f, 1}, {1.0f, 2}, {1.9f, 2}, {2.0f, 0}, {3.0f, 0}};
    for (const Step& s : steps) {
        scene.SetCurrent(s.position);
        scene.DrawScene(0, 0);
        EXPECT_EQ(scene.ActiveCamera(), s.active) << s.position;
    }
    scene.SetCurrent(1.0f);
    scene.Stop();
    scene.DrawScene(0, 0);
    EXPECT_EQ(scene.ActiveCamera(), 0);
    scene.Play(kPlayLoop);
    scene.SeekTo(4.0f);
    scene.DrawScene(0, 0);
    EXPECT_EQ(scene.ActiveCamera(), 0);
    // Nested draws never cut.
    scene.SeekTo(-1.0f);
    scene.Play(kPlayLoop);
    scene.SetCurrent(0.2f);
    scene.DrawScene(1, 0);
    EXPECT_EQ(scene.ActiveCamera(), 0);
}

bool RenderStateIn(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// Fog keys are clamped so that 0 <= start <= end; the device gets the clamped values.
TEST_F(RenderPassFixture, FogTrackClamping) {
    struct Case {
        float start, end;
        const char* startLine;
        const char* endLine;
    };
    const Case cases[] = {
        {50, 30, "SetRenderState D3DRS_FOGSTART(36) 30", "SetRenderState D3DRS_FOGEND(37) 30"},
        {-5, 30, "SetRenderState D3DRS_FOGSTART(36) 0", "SetRenderState D3DRS_FOGEND(37) 30"},
        {-5, -8, "SetRenderState D3DRS_FOGSTART(36) 0", "SetRenderState D3DRS_FOGEND(37) 0"},
        {10, 60, "SetRenderState D3DRS_FOGSTART(36) 10", "SetRenderState D3DRS_FOGEND(37) 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startLine);
        scene.NewScene();
        scene.SetFogEnabled(true);
        const float s[2] = {c.start, 0}, e[2] = {c.end, 0};
        scene.FogStartTrack().AddKey(0, s);
        scene.FogEndTrack().AddKey(0, e);
        dev.ClearLines();
        scene.PrepareScene();
        EXPECT_TRUE(RenderStateIn(dev.Lines(), c.startLine));
        EXPECT_TRUE(RenderStateIn(dev.Lines(), c.endLine));
    }
    // With fog off the fog tracks are not played.
    scene.NewScene();
    const float s[2] = {20, 0};
    scene.FogStartTrack().AddKey(0, s);
    scene.PrepareScene();
    EXPECT_EQ(scene.FogStart(), 0.0f);
}

// Colour keys replace the colours when the position changes; while the player stands still an
// edited key is not read again.
TEST_F(RenderPassFixture, AnimatedColoursFollowThePositionOnly) {
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, over[4] = {2, -1, 0.5f, 1};
    scene.SceneColourTrack().AddKey(0, red);
    scene.AmbientTrack().AddKey(0, over);
    scene.PrepareScene();
    scene.DrawScene(0, 0);
    EXPECT_EQ(ColorValueToD3D(scene.SceneColour()), 0xFFFF0000u);
    // Out-of-range key values reach the device clamped.
    EXPECT_EQ(ColorValueToD3D(scene.AmbientColour()), 0xFFFF0080u);
    EXPECT_TRUE(RenderStateIn(dev.Lines(), "SetRenderState D3DRS_AMBIENT(139) 0xFFFF0080"));

    scene.SceneColourTrack().AddKey(0, green);
    scene.PrepareScene();
    scene.DrawScene(0, 0);
    EXPECT_EQ(ColorValueToD3D(scene.SceneColour()), 0xFFFF0000u);
    scene.SetCurrent(0.5f);
    scene.PrepareScene();
    EXPECT_EQ(ColorValueToD3D(scene.SceneColour()), 0xFF00FF00u);
}

TEST_F(RenderPassFixture, MotionBlurLayerOrClearWhenOpaque) {
    scene.SetMotionBlur(true);
    std::vector<std::string> lines = Frame();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Clear flags 2 colour 0x22000000 z 1 stencil 0");
    const std::vector<std::string> blur = {
        "SetRenderState D3DRS_ZWRITEENABLE(14) 0", "SetRenderState D3DRS_SRCBLEND(19) 5",
        "SetRenderState D3DRS_DESTBLEND(20) 6",    "SetRenderState D3DRS_ALPHABLENDENABLE(27) 1",
        "SetRenderState D3DRS_ZFUNC(23) 8",
    };
    auto states = std::find(lines.begin(), lines.end(), blur[0]);
    ASSERT_LE(states + blur.size(), lines.end());
    EXPECT_TRUE(std::equal(blur.begin(), blur.end(), states));
    // The quad stands 2 units in front of the default camera, facing it.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "SetTransform WORLD [0 0 -1 0 | 0 1 0 0 | 1 0 0 0 | -8 3 0 1]"),
              lines.end());
    auto draw = std::find(lines.begin(), lines.end(), "DrawPrimitive TRIANGLESTRIP 0 2");
    ASSERT_NE(draw, lines.end());
    EXPECT_LT(draw - lines.begin(),
              std::find(lines.begin(), lines.end(), "BeginScene") - lines.begin());
    EXPECT_EQ(*(draw + 1), "SetRenderState D3DRS_ALPHABLENDENABLE(27) 0");

    scene.SetColor(kChannelScene, 0xF1102030);
    lines = Frame();
    EXPECT_EQ(lines[1], "Clear flags 2 colour 0xF1102030 z 1 stencil 0");
    EXPECT_EQ(lines[2], "Clear flags 3 colour 0xF1102030 z 1 stencil 0");
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "DrawPrimitive TRIANGLESTRIP 0 2"),
              lines.end());
}

TEST_F(RenderPassFixture, NoCurrentSceneDrawsNothing) {
    MakeSceneCurrent(ctx, nullptr);
    int targets = 0, project = 0;
    dev.ClearLines();
    EXPECT_EQ(RenderSceneFrame(ctx, dev, {[&] { ++targets; }, [&] { ++project; }}), gfx::D3D_OK);
    EXPECT_EQ(targets, 1);
    EXPECT_EQ(project, 0);
    EXPECT_EQ(dev.Lines(), std::vector<std::string>{"# RenderScene"});
}

}  // namespace
}  // namespace scenara
