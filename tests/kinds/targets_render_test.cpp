// Scenes drawn headless with render targets, mirrors and scene objects, compared with golden
// images and probed at points whose colour follows from the geometry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "app/render.h"
#include "gfx/device.h"
#include "objects/kinds/plane_mirror.h"
#include "objects/kinds/render_targets.h"
#include "objects/kinds/scene_obj.h"
#include "persist/scene_file.h"
#include "scene/texture_list.h"
#include "tests/kinds/targets_world.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

using test::TargetsWorld;

constexpr D3DCOLOR kBackground = 0x203040;
constexpr D3DCOLOR kRed = 0xFF0000;
constexpr D3DCOLOR kGreen = 0x00FF00;
constexpr D3DCOLOR kBlue = 0x0000FF;
constexpr D3DCOLOR kYellow = 0xFFFF00;
constexpr D3DCOLOR kWhite = 0xFFFFFF;

#define REQUIRE_DEVICE(w) \
    if (!(w).HasDevice()) GTEST_SKIP() << "no headless GL device"

// --- camera targets

// A red box on the left and, on the right, a screen showing camera 1's image; camera 1 stands
// where the main camera stands, so its image is the main view.
class CameraTarget : public ::testing::Test {
protected:
    void Build(int excludeSelf, int doubleBuffered) {
        scene_ = &w_.AddScene(0, "Main", 0xFF000000u | kBackground);
        w_.AddBox(*scene_, 0, kRedBox, 3, kRed);
        w_.AddScreen(*scene_, 1, kScreen, kScreenW, kScreenH, kFirstCameraTargetId + 1);
        ASSERT_EQ(scene_->AddCamera(1), 1);
        CCamera* cam = scene_->Camera(1);
        cam->SetPosition(w_.ctx, 0, 0, -10);
        cam->SetOrientation(w_.ctx, {0, 0, 1}, {0, 1, 0});
        cam->SetTargetEnabled(1);
        cam->SetTargetSize(128);
        cam->SetTargetExcludeSelf(excludeSelf);
        cam->SetTargetDoubleBuffered(doubleBuffered);
    }
    // The point of the screen that shows what the camera sees at world point p.
    D3DXVECTOR3 OnScreen(const D3DXVECTOR3& p) const {
        const CCamera* cam = scene_->Active();
        D3DXMATRIX vp = cam->View() * cam->Projection();
        D3DXVECTOR3 ndc;
        D3DXVec3TransformCoord(&ndc, &p, &vp);
        const float u = (ndc.x + 1) / 2, v = (1 - ndc.y) / 2;
        return {kScreen.x - kScreenW + u * 2 * kScreenW, kScreen.y + kScreenH - v * 2 * kScreenH,
                kScreen.z};
    }
    std::vector<std::uint8_t> Frames(int n) {
        std::vector<std::uint8_t> img;
        for (int i = 0; i < n; ++i) img = w_.Frame();
        return img;
    }

    static inline const D3DXVECTOR3 kRedBox{-3, 0, 0};
    static inline const D3DXVECTOR3 kRedFace{-3, 0, -1.5f};
    static inline const D3DXVECTOR3 kScreen{2.5f, 0, 0};
    static constexpr float kScreenW = 2.5f, kScreenH = 2.0f;
    TargetsWorld w_;
    CScene* scene_ = nullptr;
};

TEST_F(CameraTarget, ExcludeSelfLeavesTheScreenOutOfItsOwnImage) {
    REQUIRE_DEVICE(w_);
    Build(1, 0);
    const auto img = Frames(3);
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, kRedFace), kRed);
    // The screen shows the red box where the camera sees it...
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, OnScreen(kRedFace)), kRed);
    // ...and, where the camera sees the screen, the background: it was left out.
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, OnScreen(kScreen)), kBackground);
    w_.ExpectGolden(img, "targets_camera_exclude_self");
}

TEST_F(CameraTarget, WithoutExcludeSelfTheScreenDrawsWithoutItsTextureInItsOwnImage) {
    REQUIRE_DEVICE(w_);
    Build(0, 0);
    const auto img = Frames(3);
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, OnScreen(kRedFace)), kRed);
    // The texture being drawn cannot be read: the screen shows its plain (white) material.
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, OnScreen(kScreen)), kWhite);
    w_.ExpectGolden(img, "targets_camera_include_self");
}

TEST_F(CameraTarget, DoubleBufferedCameraSeesItsPreviousImage) {
    REQUIRE_DEVICE(w_);
    Build(0, 1);
    const D3DXVECTOR3 level1 = OnScreen(kRedFace);
    const D3DXVECTOR3 level2 = OnScreen(level1);
    // Frame 1 asks for the target; frame 2 draws it (the screen shows the older, empty buffer).
    auto img = Frames(2);
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, level1), kBackground);
    // Frame 3 shows frame 2's image: the red box, and a screen that was still empty.
    img = Frames(1);
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, level1), kRed);
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, level2), kBackground);
    // Frame 4 shows frame 3's image, whose screen showed frame 2's image: the box twice.
    img = Frames(1);
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, level1), kRed);
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, level2), kRed);
    w_.ExpectGolden(img, "targets_camera_double_buffered");
}

TEST_F(CameraTarget, DeviceResetReleasesTheTargetsAndTheNextRequestMakesThemAgain) {
    REQUIRE_DEVICE(w_);
    Build(1, 1);
    Frames(3);
    const CameraTargetRecord& t = scene_->Camera(1)->Target();
    ASSERT_TRUE(t.textures[0] && t.textures[1]);
    ReleaseSceneDevices(w_.ctx);
    EXPECT_FALSE(t.textures[0] || t.textures[1]);
    const auto img = Frames(3);
    EXPECT_TRUE(t.textures[0] && t.textures[1]);
    EXPECT_COLOUR(w_.AtPoint(*scene_, img, OnScreen(kRedFace)), kRed);
}

TEST_F(CameraTarget, SceneFileRenderedHeadlessDrawsTheTargetItsMaterialAsksFor) {
    REQUIRE_DEVICE(w_);
    Build(1, 1);
    const scenara::test::TempDir dir("camera-target");
    const std::string file = dir.File("camera.X2");
    SceneFileEnv env;
    env.materials = &static_cast<SceneMaterialSet*>(scene_->Materials())->Manager();
    ASSERT_TRUE(SaveSceneFile(w_.ctx, *scene_, file, env).ok());

    // The meshes made here have no .X file, so the loaded objects keep only their frames and
    // materials; the screen's material still asks for the camera's target.
    auto opened = HeadlessScene::Open(file, w_.width, w_.height);
    ASSERT_TRUE(opened.ok()) << opened.error().Describe();
    HeadlessScene& hs = **opened;
    const CameraTargetRecord& t = hs.Scene().Camera(1)->Target();
    EXPECT_EQ(t.enabled, 1);
    EXPECT_EQ(t.doubleBuffered, 1);
    EXPECT_FALSE(t.textures[0]);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(hs.Draw(0.0f).ok());
    EXPECT_TRUE(t.textures[0] && t.textures[1]);
}

TEST_F(CameraTarget, DrawingTheTargetLeavesTheFramesOwnDrawItsTimeAndCamera) {
    REQUIRE_DEVICE(w_);
    Build(1, 0);
    Frames(1);  // asks for the target
    scene_->SetLastDrawnPosition(-1.0f);
    UpdateRenderTargets(w_.ctx, *w_.device);
    EXPECT_TRUE(scene_->Camera(1)->Target().textures[0]);
    // The frame's draw still evaluates its colour tracks and camera cuts at this time.
    EXPECT_FLOAT_EQ(scene_->LastDrawnPosition(), -1.0f);
    EXPECT_EQ(scene_->ActiveCamera(), 0);
    EXPECT_EQ(scene_->Camera(1)->Target().counter, 0);
}

// --- scene targets

class SceneTarget : public ::testing::Test {
protected:
    void Build(int interval) {
        main_ = &w_.AddScene(0, "Main", 0xFF000000u | kBackground);
        w_.AddScreen(*main_, 0, {0, 0, 0}, 3, 2, kFirstSceneTargetId);  // scene 1
        source_ = &w_.AddScene(1, "Source", 0xFF0000FFu);
        w_.AddBox(*source_, 0, {0, 0, 0}, 4, kGreen);
        source_->SetRenderTargetEnabled(1);
        source_->SetRenderTargetSize(64);
        source_->SetRenderTargetInterval(interval);
        unused_ = &w_.AddScene(2, "Unused");
        unused_->SetRenderTargetEnabled(1);
    }
    TargetsWorld w_;
    CScene* main_ = nullptr;
    CScene* source_ = nullptr;
    CScene* unused_ = nullptr;
};

TEST_F(SceneTarget, ScreenShowsTheOtherSceneFromTheFrameAfterItWasAskedFor) {
    REQUIRE_DEVICE(w_);
    Build(1);
    auto img = w_.Frame();
    // Asked for, not drawn yet: the stage has no texture and the plain material shows.
    EXPECT_COLOUR(w_.AtPoint(*main_, img, {0, 0, 0}), kWhite);
    img = w_.Frame();
    EXPECT_COLOUR(w_.AtPoint(*main_, img, {0, 0, 0}), kGreen);
    // The corner of the screen shows the other scene's clear colour.
    EXPECT_COLOUR(w_.AtPoint(*main_, img, {-2.8f, 1.8f, 0}), 0x0000FF);
    EXPECT_EQ(w_.ctx.currentScene, main_);
    w_.ExpectGolden(img, "targets_scene_target");
}

TEST_F(SceneTarget, IntervalThreeRedrawsEveryThirdFrameAndUnusedTargetsAreNeverDrawn) {
    REQUIRE_DEVICE(w_);
    Build(3);
    std::vector<int> counters;
    for (int i = 0; i < 6; ++i) {
        w_.Frame();
        counters.push_back(source_->RenderTarget().counter);
    }
    EXPECT_EQ(counters, (std::vector<int>{1, 2, 0, 1, 2, 0}));
    EXPECT_FALSE(unused_->RenderTarget().texture);
    EXPECT_EQ(unused_->RenderTarget().counter, 6);
}

// --- cube textures

// The colour at the centre of one face of cube texture `id`.
test::Rgb CubeFaceCentre(TargetsWorld& w, int id, gfx::DWORD face) {
    CTextureList::CubeEntry& cube = w.textures.Cube(id - kFirstCubeTextureId);
    gfx::Surface* surface = nullptr;
    gfx::Surface* saved = nullptr;
    gfx::Surface* savedDepth = nullptr;
    w.device->GetRenderTarget(&saved);
    w.device->GetDepthStencilSurface(&savedDepth);
    if (!cube.texture || gfx::Failed(cube.texture->GetCubeMapSurface(face, 0, &surface))) return {};
    w.device->SetRenderTarget(surface, nullptr);
    std::vector<std::uint8_t> img;
    gfx::UINT width = 0, height = 0;
    w.device->ReadRenderTarget(&img, &width, &height);
    w.device->SetRenderTarget(saved, savedDepth);
    const std::size_t i = (std::size_t(height / 2) * width + width / 2) * 4;
    return {img[i], img[i + 1], img[i + 2]};
}

TEST(CubeTexture, EachFaceSeesItsOwnAxis) {
    TargetsWorld w;
    REQUIRE_DEVICE(w);
    CScene& s = w.AddScene(0, "Main", 0xFF000000u | kBackground);
    w.AddBox(s, 0, {6, 0, 0}, 2, kRed);
    w.AddBox(s, 1, {0, 0, 6}, 2, kGreen);
    w.AddBox(s, 2, {0, -6, 0}, 2, kBlue);
    const int id = kFirstCubeTextureId + 3;
    w.textures.Cube(3).edge = 32;
    w.textures.Cube(3).value1 = 2;  // every second frame
    RenderCubeTexture(w.ctx, id, {0, 0, 0}, *w.device);
    const struct {
        gfx::DWORD face;
        D3DCOLOR colour;
    } cases[] = {{gfx::D3DCUBEMAP_FACE_POSITIVE_X, kRed},
                 {gfx::D3DCUBEMAP_FACE_NEGATIVE_X, kBackground},
                 {gfx::D3DCUBEMAP_FACE_POSITIVE_Z, kGreen},
                 {gfx::D3DCUBEMAP_FACE_NEGATIVE_Y, kBlue},
                 {gfx::D3DCUBEMAP_FACE_POSITIVE_Y, kBackground}};
    for (const auto& c : cases) EXPECT_COLOUR(CubeFaceCentre(w, id, c.face), c.colour);

    // The frame's step redraws it on its interval.
    w.Frame();
    EXPECT_EQ(w.textures.Cube(3).value2, 1);
    w.Frame();
    EXPECT_EQ(w.textures.Cube(3).value2, 0);
    EXPECT_EQ(w.textures.Lookup(id), w.textures.Cube(3).texture.get());
}

// --- plane mirror

TEST(PlaneMirror, ReflectsWhatIsInFrontInsideItsEdgesOnly) {
    TargetsWorld w;
    REQUIRE_DEVICE(w);
    CScene& s = w.AddScene(0, "Main", 0xFF000000u | kBackground);
    w.AddBox(s, 0, {2.5f, 1, 1}, 1, kGreen);
    // In front, but its reflection falls outside the mirror.
    w.AddBox(s, 1, {-5, 0, 3}, 1, kRed);
    // Behind the mirror: hidden by it, and its reflection (in front) is not drawn.
    w.AddBox(s, 2, {-1.5f, -1, 7}, 1, kBlue);
    CObj& owner = w.AddKind(s, kKindPlaneMirror, {0, 0, 5});
    auto* mirror = static_cast<CPlaneMirror*>(owner.Kind());
    mirror->SetHalfSize(3, 2);
    const auto img = w.Frame();

    EXPECT_COLOUR(w.AtPoint(s, img, {2.5f, 1, 0.5f}), kGreen);
    // The green box's back face seen in the mirror: reflected about z = 5.
    EXPECT_COLOUR(w.AtPoint(s, img, {2.5f, 1, 8.5f}), kGreen);
    EXPECT_COLOUR(w.AtPoint(s, img, {-5, 0, 2.5f}), kRed);
    EXPECT_COLOUR(w.AtPoint(s, img, {-5, 0, 6.5f}), kBackground);
    EXPECT_COLOUR(w.AtPoint(s, img, {-1.5f, -1, 6.5f}), kBackground);
    EXPECT_COLOUR(w.AtPoint(s, img, {-2.5f, 1.5f, 5}), kBackground);
    EXPECT_EQ(mirror->Busy(), 0);
    EXPECT_FALSE(s.IsReflecting());
    w.ExpectGolden(img, "targets_mirror");

    // The objects are drawn where they are after the reflection: a second frame matches.
    const auto again = w.Frame();
    EXPECT_COLOUR(w.AtPoint(s, again, {2.5f, 1, 0.5f}), kGreen);
}

TEST(PlaneMirror, TwoMirrorsFacingEachOtherDrawOneReflectionEach) {
    TargetsWorld w;
    REQUIRE_DEVICE(w);
    CScene& s = w.AddScene(0, "Main", 0xFF000000u | kBackground);
    w.AddBox(s, 0, {3, 1, 2}, 1, kGreen);
    // One in front of the camera, one behind it: each is inside the other's reflection.
    auto* front = static_cast<CPlaneMirror*>(w.AddKind(s, kKindPlaneMirror, {0, 0, 5}).Kind());
    auto* back = static_cast<CPlaneMirror*>(w.AddKind(s, kKindPlaneMirror, {0, 0, -12}).Kind());
    front->SetHalfSize(3, 2);
    back->SetHalfSize(3, 2);
    const auto img = w.Frame();  // ends: a mirror inside a reflection draws nothing
    EXPECT_COLOUR(w.AtPoint(s, img, {3, 1, 7.5f}), kGreen);
    EXPECT_COLOUR(w.AtPoint(s, img, {3, 1, 1.5f}), kGreen);
}

// --- scene objects

class SceneObject : public ::testing::Test {
protected:
    void Build() {
        outer_ = &w_.AddScene(0, "Main", 0xFF000000u | kBackground);
        w_.AddBox(*outer_, 0, {-3, 0, 0}, 2, kRed);
        inner_ = &w_.AddScene(1, "Inner", 0xFF000000u);
        // The inner scene's own camera looks elsewhere: drawn inside, it uses the outer view.
        inner_->Camera(0)->SetPosition(w_.ctx, 0, 20, -30);
        w_.AddBox(*inner_, 0, {0, 0, 0}, 2, kYellow);
        CObj& owner = w_.AddKind(*outer_, kKindSceneObject, {2, 0, 0});
        obj_ = static_cast<CSceneObj*>(owner.Kind());
        owner_ = &owner;
        obj_->SetSceneName("inner");
    }
    TargetsWorld w_;
    CScene* outer_ = nullptr;
    CScene* inner_ = nullptr;
    CSceneObj* obj_ = nullptr;
    CObj* owner_ = nullptr;
};

TEST_F(SceneObject, LinksByNameOnTheFirstDrawAndDrawsTheSceneAtItsPlaceFromTheNext) {
    REQUIRE_DEVICE(w_);
    Build();
    EXPECT_EQ(owner_->Name(), "Scene: not specified");
    auto img = w_.Frame();
    EXPECT_EQ(obj_->Linked(), inner_);
    EXPECT_EQ(owner_->Name(), "Scene: Inner");
    EXPECT_COLOUR(w_.AtPoint(*outer_, img, {2, 0, -1}), kBackground);
    img = w_.Frame();
    EXPECT_COLOUR(w_.AtPoint(*outer_, img, {2, 0, -1}), kYellow);
    EXPECT_COLOUR(w_.AtPoint(*outer_, img, {-3, 0, -1}), kRed);
    EXPECT_EQ(w_.ctx.currentScene, outer_);
    EXPECT_TRUE(w_.ctx.outerScenes.empty());
    w_.ExpectGolden(img, "targets_scene_object");
}

TEST_F(SceneObject, OnlineKeysSwitchTheDrawingOffAndOn) {
    REQUIRE_DEVICE(w_);
    Build();
    w_.Frame();  // links
    w_.ctx.recording = true;
    outer_->SetCurrent(1.0f);  // key 6
    obj_->SetOnline(1);
    outer_->SetCurrent(2.0f);  // key 12
    obj_->SetOnline(0);
    outer_->SetCurrent(3.0f);  // key 18
    obj_->SetOnline(1);
    w_.ctx.recording = false;

    const struct {
        float time;
        D3DCOLOR expected;
    } cases[] = {{1.5f, kYellow}, {2.5f, kBackground}, {3.5f, kYellow}};
    for (const auto& c : cases) {
        outer_->SetCurrent(c.time);
        const auto img = w_.Frame();
        EXPECT_COLOUR(w_.AtPoint(*outer_, img, {2, 0, -1}), c.expected) << "time " << c.time;
    }
}

TEST(SceneObjectPlaceholder, ShowsAsAWireframeBoxOnlyWhileObjectsAreShown) {
    TargetsWorld w;
    REQUIRE_DEVICE(w);
    CScene& s = w.AddScene(0, "Main", 0xFF000000u | kBackground);
    w.AddKind(s, kKindSceneObject, {0, 0, 0});
    auto countDrawn = [&](std::uint32_t flags) {
        w.ctx.viewFlags = flags;
        const auto img = w.Frame();
        int drawn = 0;
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x) {
                const test::Rgb c = w.At(img, x, y);
                if (std::abs(c.r - 0x20) + std::abs(c.g - 0x30) + std::abs(c.b - 0x40) > 24)
                    ++drawn;
            }
        return drawn;
    };
    EXPECT_EQ(countDrawn(0), 0);
    const int lines = countDrawn(kViewObjects);
    EXPECT_GT(lines, 0);
    // Lines, not faces: a small part of the box's area.
    EXPECT_LT(lines, w.width * w.height / 4);
}

TEST(SceneObjectNesting, ScenesContainingEachOtherDrawEachOtherOnce) {
    TargetsWorld w;
    REQUIRE_DEVICE(w);
    CScene& a = w.AddScene(0, "A", 0xFF000000u | kBackground);
    CScene& b = w.AddScene(1, "B");
    w.AddBox(a, 0, {0, 0, 0}, 1, kRed);
    w.AddBox(b, 0, {0, 0, 0}, 1, kGreen);
    static_cast<CSceneObj*>(w.AddKind(a, kKindSceneObject, {3, 0, 0}).Kind())->SetSceneName("B");
    static_cast<CSceneObj*>(w.AddKind(b, kKindSceneObject, {0, 3, 0}).Kind())->SetSceneName("A");
    // A scene object naming its own scene.
    auto* self = static_cast<CSceneObj*>(w.AddKind(a, kKindSceneObject, {-3, 0, 0}).Kind());
    self->SetSceneName("a");

    std::vector<std::uint8_t> img;
    for (int i = 0; i < 3; ++i) img = w.Frame();
    EXPECT_COLOUR(w.AtPoint(a, img, {0, 0, -0.5f}), kRed);
    EXPECT_COLOUR(w.AtPoint(a, img, {3, 0, -0.5f}), kGreen);
    // B would show A again here: the repeat draws nothing.
    EXPECT_COLOUR(w.AtPoint(a, img, {3, 3, -0.5f}), kBackground);
    EXPECT_EQ(self->Linked(), nullptr);
    EXPECT_COLOUR(w.AtPoint(a, img, {-3, 0, -0.5f}), kBackground);
    EXPECT_EQ(w.ctx.currentScene, &a);
    EXPECT_TRUE(w.ctx.outerScenes.empty());
    w.ExpectGolden(img, "targets_scene_object_nesting");
}

}  // namespace
}  // namespace scenara
