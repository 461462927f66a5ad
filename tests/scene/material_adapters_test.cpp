// The scene drawing through its real material set and alpha stash: a translucent material's
// frame waits for the stash and is drawn after the opaque ones, farthest first, with the pass
// states applied to the scene's current device.
#include "scene/material_adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/recording_device.h"
#include "scene/context.h"
#include "scene/render_pass.h"
#include "tests/scene/render_doubles.h"

namespace scenara {
namespace {

int Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
}

TEST(SceneMaterials, TranslucentFramesDrawAfterOpaqueOnesFarthestFirst) {
    Context ctx;
    RecordingMessageSink messages;
    ctx.messages = &messages;
    gfx::RecordingDevice dev{320, 240};
    SceneAlphaStash stash;
    CScene scene{ctx};
    UseSceneMaterials(ctx, scene, &stash);
    scene.NewScene();
    MakeSceneCurrent(ctx, &scene);
    scene.SetDevice(&dev);

    auto& materials = static_cast<SceneMaterialSet&>(*scene.Materials()).Manager();
    int opaque = 0, glass = 0;
    materials.NewMaterial(&opaque)->AddPass(kTextureShaderKind);
    auto* pass =
        static_cast<CTextureShader*>(materials.NewMaterial(&glass)->AddPass(kTextureShaderKind));
    pass->alphaBlend = 1;
    pass->destBlend = 6;  // D3DBLEND_INVSRCALPHA

    // Two glass panes (near and far from the default camera at x = -10) and a wall.
    struct Placed {
        int slot;
        const char* name;
        int material;
        float x;
    };
    for (const Placed& p : {Placed{0, "near-glass", glass, -5}, Placed{1, "wall", opaque, 20},
                            Placed{2, "far-glass", glass, 10}}) {
        scene.AddObject(std::string(p.name) + ".x", p.slot);
        CObj& obj = *scene.Object(p.slot);
        obj.SetMesh(std::make_unique<test::MarkerMesh>(p.name));
        obj.Transform().SetPosition(ctx, p.x, 0, 0);
        obj.SetMaterialSlot(p.material);
        obj.SetMaterialEnabled(1);
    }
    scene.RestoreSceneDevice();
    dev.ClearLines();
    RenderSceneFrame(ctx, dev);
    const std::vector<std::string> lines = dev.Lines();

    const int wall = Find(lines, "DrawSubsets materials 1 textures 0 wall");
    const int far = Find(lines, "far-glass single");
    const int near = Find(lines, "near-glass single");
    ASSERT_GE(wall, 0);
    ASSERT_GT(far, wall) << "translucent frames come after the opaque ones";
    ASSERT_GT(near, far) << "farthest first";
    // Only the stash draws the glass: never in the object passes.
    EXPECT_EQ(Find(lines, "far-glass", 0), Find(lines, "far-glass single"));
    // The glass pass turned blending on with its own factors before the draw.
    const int blend = Find(lines, "D3DRS_DESTBLEND(20) 6");
    EXPECT_GE(blend, 0);
    EXPECT_LT(blend, far);
    EXPECT_TRUE(messages.messages.empty());
}

}  // namespace
}  // namespace scenara
