// The demo project the build writes beside the program: the project and both scenes load
// without a problem, show what the demo is meant to show, draw a picture and play music.
#include "demo/demo_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "app/render.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "materials/material.h"
#include "music/music_decoder.h"
#include "objects/obj.h"
#include "objects/obj_kind.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara::demo {
namespace {

std::string DemoFile(const std::string& name) {
    return JoinPath(SCENARA_DEMO_DIR, name);
}

TEST(DemoProjectTest, ProjectNamesBothScenesInSequenceAndItsMusic) {
    // Wired as a player wires a project: scenes with the mesh services and their material
    // sets, files found by the project's search.
    Context ctx;
    RecordingMessageSink messages;
    ctx.messages = &messages;
    CTextureList textures;
    ctx.textures = &textures;
    SceneAlphaStash stash;
    std::vector<Error> problems;
    ProjectServices services;
    CProject* owner = nullptr;
    services.makeScene = [&] {
        auto scene = std::make_shared<CScene>(ctx);
        WireScene(ctx, *scene, &stash, nullptr);
        return scene;
    };
    services.loadScene = [&](CScene& scene, const std::string& path) {
        SceneFileEnv env;
        env.problems = &problems;
        env.paths = &owner->Search();
        env.materials = &static_cast<SceneMaterialSet*>(scene.Materials())->Manager();
        return LoadSceneFile(ctx, scene, path, env);
    };
    CProject project(ctx, services);
    owner = &project;
    textures.SetSearchPaths(&project.Search());
    ctx.project = &project;
    ASSERT_TRUE(project.OpenProject(DemoFile(kDemoProjectFile)).ok());
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
    EXPECT_TRUE(problems.empty()) << problems.front().Describe();

    EXPECT_EQ(project.SaverName(), kDemoSaverName);
    EXPECT_EQ(project.MusicPath(), kDemoMusicFile);
    EXPECT_TRUE(FileExists(DemoFile(project.MusicPath())));
    EXPECT_EQ(project.Mode(), kPlayLoop);
    EXPECT_FLOAT_EQ(project.Length(), 2 * kDemoSceneSeconds);
    ASSERT_NE(ctx.scenes[0], nullptr);
    ASSERT_NE(ctx.scenes[1], nullptr);
    EXPECT_EQ(ctx.scenes[0]->Name(), StemOf(kDemoSceneFiles[0]));
    EXPECT_EQ(ctx.scenes[1]->Name(), StemOf(kDemoSceneFiles[1]));

    // The sequence shows the first scene, then the second for the rest of the loop, each
    // starting from its own beginning.
    struct Case {
        float seconds;
        int scene;
        float sceneTime;
    };
    const Case cases[] = {{1.0f, 0, 1.0f},
                          {kDemoSceneSeconds - 0.5f, 0, kDemoSceneSeconds - 0.5f},
                          {kDemoSceneSeconds, 1, 0.0f},
                          {kDemoSceneSeconds + 3.0f, 1, 3.0f},
                          {2 * kDemoSceneSeconds - 0.1f, 1, kDemoSceneSeconds - 0.1f}};
    for (const Case& c : cases) {
        project.SeekProject(c.seconds);
        EXPECT_EQ(ctx.currentScene, ctx.scenes[c.scene].get()) << c.seconds;
        EXPECT_NEAR(ctx.scenes[c.scene]->Current(), c.sceneTime, 0.11f) << c.seconds;
    }
    ctx.project = nullptr;
    MakeSceneCurrent(ctx, nullptr);
    for (auto& scene : ctx.scenes) scene.reset();
}

// Every stored name is a bare file name found in the demo folder.
TEST(DemoProjectTest, StoredNamesAreBareFileNames) {
    Result<std::string> json = InspectProjectFile(DemoFile(kDemoProjectFile));
    ASSERT_TRUE(json.ok());
    for (const char* scene : kDemoSceneFiles)
        EXPECT_NE(json->find(std::string("\"") + scene + "\""), std::string::npos) << *json;
    EXPECT_EQ(json->find('/'), std::string::npos) << *json;
}

// The shown scenes hold one object of every kind between them, and the scene the garden's
// scene object names is part of the project.
TEST(DemoProjectTest, ShowsEveryObjectKind) {
    std::set<int> kinds;
    for (const char* file : kDemoSceneFiles) {
        auto opened = HeadlessScene::Open(DemoFile(file), 32, 24);
        ASSERT_TRUE(opened.ok()) << opened.error().Describe();
        for (int i = 0; i < kMaxObjects; ++i)
            if (CObj* obj = (*opened)->Scene().Object(i); obj && obj->Kind())
                kinds.insert(obj->Kind()->GetKind());
    }
    EXPECT_EQ(kinds, (std::set<int>{kKindText3D, kKindPlaneMirror, kKindParticleSystem,
                                    kKindLensFlare, kKindSkinnedMesh, kKindSceneObject}));
    Result<std::string> json = InspectProjectFile(DemoFile(kDemoProjectFile));
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json->find(std::string("\"") + kDemoInsetSceneFile + "\""), std::string::npos);
}

class DemoSceneTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoSceneTest, LoadsCompleteAndDraws) {
    std::vector<Error> warnings;
    auto opened = HeadlessScene::Open(DemoFile(GetParam()), 160, 120, &warnings);
    ASSERT_TRUE(opened.ok()) << opened.error().Describe();
    HeadlessScene& hs = **opened;
    RecordingMessageSink messages;
    hs.Ctx().messages = &messages;
    EXPECT_TRUE(warnings.empty()) << warnings.front().Describe();

    CScene& scene = hs.Scene();
    EXPECT_TRUE(scene.FogEnabled());
    EXPECT_EQ(scene.Mode(), kPlayLoop);
    EXPECT_FLOAT_EQ(scene.Length(), kDemoSceneSeconds);

    // Every object found its model; keyed motion somewhere among objects and the camera.
    int objects = 0, keyedObjects = 0, kinds = 0;
    for (int i = 0; i < kMaxObjects; ++i) {
        CObj* obj = scene.Object(i);
        if (!obj) continue;
        ++objects;
        // Objects made by a kind (sparks, the mirror pool, the star's flare) have no model file;
        // they make their own geometry when first drawn.
        if (obj->Kind()) {
            ++kinds;
            continue;
        }
        int meshes = 0;
        obj->ForEachMesh([&meshes](CFrame&, FrameMesh&) { ++meshes; });
        EXPECT_GT(meshes, 0) << obj->SourcePath();
        if (obj->Transform().DirectionTrack().Keys() || obj->Transform().PositionTrack().Keys())
            ++keyedObjects;
    }
    EXPECT_GE(objects, 4);
    EXPECT_GE(kinds, 1);
    EXPECT_GE(keyedObjects, 2);
    ASSERT_NE(scene.Active(), nullptr);
    EXPECT_NE(scene.Active()->PositionTrack().Keys(), nullptr);

    std::set<int> lightTypes;
    for (int i = 0; i < kLightSlotsDrawn; ++i)
        if (CLight* l = scene.Light(i)) lightTypes.insert(l->Light().Type);
    EXPECT_EQ(lightTypes.size(), 3u) << "directional, point and spot";

    // A material of two passes, and every texture it names loaded.
    auto& materials = static_cast<SceneMaterialSet*>(scene.Materials())->Manager();
    int twoPass = 0;
    for (int slot = 1; slot < kMaterialSlots; ++slot)
        if (CMaterial* m = materials.Material(slot); m && m->PassCount() >= 2) ++twoPass;
    EXPECT_GE(twoPass, 1);
    for (int id = 1; id < hs.Textures().Count(); ++id)
        if (const auto* e = hs.Textures().Entry(id)) {
            EXPECT_NE(e->texture, nullptr) << e->name;
        }

    // The frame is a picture, not one flat colour.
    Result<RenderedFrame> frame = hs.Draw(2.0f);
    ASSERT_TRUE(frame.ok());
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < frame->rgba.size(); i += 4 * 7)
        colours.insert(frame->rgba[i] << 16 | frame->rgba[i + 1] << 8 | frame->rgba[i + 2]);
    EXPECT_GT(colours.size(), 200u);
    EXPECT_TRUE(messages.messages.empty()) << messages.messages.front();
}

INSTANTIATE_TEST_SUITE_P(Scenes, DemoSceneTest, ::testing::ValuesIn(kDemoSceneFiles));

TEST(DemoProjectTest, MusicPlaysForItsLengthAndLoops) {
    auto once = OpenModuleDecoder(DemoFile(kDemoMusicFile), 0);
    ASSERT_TRUE(once.ok()) << once.error().Describe();
    std::vector<float> buffer(2 * 4096);
    std::size_t frames = 0;
    float peak = 0;
    while (std::size_t n = (*once)->Render(buffer.data(), 4096)) {
        frames += n;
        for (std::size_t i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(buffer[i]));
        ASSERT_LT(frames, 60u * kMusicSampleRate) << "does not end when played once";
    }
    EXPECT_TRUE((*once)->Ended());
    EXPECT_NEAR(static_cast<double>(frames) / kMusicSampleRate, 15.36, 0.5);
    EXPECT_GT(peak, 0.1f);

    // Played as the saver plays it, it goes on past its end.
    auto looping = OpenModuleDecoder(DemoFile(kDemoMusicFile));
    ASSERT_TRUE(looping.ok());
    std::size_t total = 0;
    while (total < 20u * kMusicSampleRate) {
        const std::size_t n = (*looping)->Render(buffer.data(), 4096);
        ASSERT_EQ(n, 4096u);
        total += n;
    }
    EXPECT_FALSE((*looping)->Ended());
}

TEST(DemoProjectTest, StaysSmall) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SCENARA_DEMO_DIR))
        if (entry.is_regular_file()) bytes += entry.file_size();
    EXPECT_LT(bytes, 512u * 1024);
}

}  // namespace
}  // namespace scenara::demo
