// The scene with the mesh module's services: an .X file added as an object, placed by its box,
// and picked with the real ray test.
#include "scene/mesh_services.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/recording_device.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

const std::string kBox = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/box.x";

TEST(SceneWithMeshes, AddedObjectIsPlacedByItsBoxAndPicked) {
    Context ctx;
    RecordingMessageSink messages;
    ctx.messages = &messages;
    gfx::RecordingDevice dev(320, 240);
    MeshIconDrawer icons(nullptr, nullptr);
    SceneServices services;
    AddMeshServices(ctx, services, &icons);
    CScene scene(ctx, services);
    scene.NewScene();
    MakeSceneCurrent(ctx, &scene);
    scene.SetDevice(&dev);

    const int slot = scene.AddObject(kBox);
    ASSERT_EQ(slot, 0);
    CObj& obj = *scene.Object(0);
    ASSERT_NE(obj.Mesh(), nullptr);
    // A 4-unit box: 4 + 12 units in front of the default camera at (-10, 3, 0).
    EXPECT_NEAR(obj.Transform().Position().x, 6.0f, 1e-4);
    EXPECT_NEAR(obj.Transform().Position().y, 3.0f, 1e-4);
    EXPECT_FALSE(icons.Loaded());

    scene.PrepareScene();
    scene.DrawScene(0, 0);
    const PickHit hit = scene.PickAt(160, 120);
    EXPECT_EQ(hit.kind, kSelectMesh);
    EXPECT_EQ(hit.index, 0);
    EXPECT_NEAR(hit.distance, 14.0f, 1e-3);  // the near face at x = 4
    EXPECT_EQ(scene.PickAt(5, 5).kind, kSelectNone);
    EXPECT_TRUE(messages.messages.empty());

    // Points behind the box are hidden, points before it or off screen are visible.
    struct Case {
        D3DXVECTOR3 point;
        int visible;
    };
    const Case cases[] = {
        {{20, 3, 0}, 0},
        {{0, 3, 0}, 1},
        {{20, 30, 0}, 1},
    };
    for (const Case& c : cases) {
        float factor = -1.0f;
        EXPECT_EQ(scene.IsPointVisible(c.point, &factor), c.visible)
            << c.point.x << " " << c.point.y;
    }
    float factor = 0.0f;
    scene.IsPointVisible({20, 3, 0}, &factor);
    EXPECT_NEAR(factor, 1.0f, 0.02f);  // on the view axis
}

}  // namespace
}  // namespace scenara
