// Scene files: the reference scenes load with their objects, cameras, lights, textures and
// materials; saving what was loaded gives the same blocks; damaged files never crash and never
// replace a good scene.
#include "persist/scene_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/block_container.h"
#include "common/file_io.h"
#include "materials/material.h"
#include "objects/camera.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/scene.h"
#include "scene/texture_list.h"
#include "tests/reference/cases.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;
const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

// A scene with a texture registry and material set, as the application wires them.
struct World {
    World() {
        ctx.messages = &messages;
        textures.SetSearchPaths(&paths);
        ctx.textures = &textures;
        scene.NewScene();
        MakeSceneCurrent(ctx, &scene);
        env.materials = &materials;
        env.paths = &paths;
        env.problems = &problems;
    }
    Context ctx;
    RecordingMessageSink messages;
    SearchPaths paths;
    CTextureList textures;
    CMaterialManager materials{ctx};
    CScene scene{ctx};
    std::vector<Error> problems;
    SceneFileEnv env;
};

// Without a device nothing is drawn to mark the textures in use; mark every listed one.
void MarkAllTexturesUsed(CTextureList& textures) {
    for (int id = 0; id < kMaxFileTextures; ++id)
        if (textures.Entry(id)) textures.MarkUsed(id);
}

// The flattened form without the texture list: the registry lists textures by where they
// were found on this machine, not by the path stored in the file.
Bytes FlatWithoutTextures(ByteSpan packed) {
    BlockContainer c;
    EXPECT_TRUE(c.Unpack(packed).ok());
    c.RemoveBlock(kTextureListKey);
    return c.Serialize();
}

TEST(SceneFile, ReferenceScenesLoadAndSaveTheSameBlocks) {
    for (const std::string& name : reference::SceneNames()) {
        SCOPED_TRACE(name);
        World w;
        const std::string path = kCases + name + ".X2";
        Status s = LoadSceneFile(w.ctx, w.scene, path, w.env);
        ASSERT_TRUE(s.ok()) << s.Describe();
        EXPECT_EQ(w.scene.Name(), name);
        EXPECT_EQ(w.paths.lastSceneDir + "/", kCases);
        ASSERT_NE(w.scene.Object(0), nullptr);
        EXPECT_FALSE(w.scene.Object(0)->SourcePath().empty());
        EXPECT_NE(w.scene.Camera(0), nullptr);

        Result<Bytes> original = ReadWholeFile(path);
        ASSERT_TRUE(original.ok());
        MarkAllTexturesUsed(w.textures);
        const Bytes saved = BuildSceneFile(w.ctx, w.scene, w.env);
        if (const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR"))
            (void)WriteFileAtomic(std::string(out) + "/saved_" + name + ".X2", saved);
        EXPECT_EQ(FlatWithoutTextures(saved), FlatWithoutTextures(*original));

        // And once more through a file: load what was saved, save again: identical bytes.
        const test::TempDir temp("scenefile");
        const std::string dir = temp.Path();
        ASSERT_TRUE(WriteFileAtomic(dir + "/again.X2", saved).ok());
        World w2;
        w2.paths.projectDir = kCases;  // the .X files and textures stay beside the originals
        ASSERT_TRUE(LoadSceneFile(w2.ctx, w2.scene, dir + "/again.X2", w2.env).ok());
        MarkAllTexturesUsed(w2.textures);
        EXPECT_EQ(BuildSceneFile(w2.ctx, w2.scene, w2.env), saved);
    }
}

// Files of early versions stop 8 bytes short of the zlib stream's length; they load completely.
TEST(SceneFile, FileEightBytesShortLoadsCompletely) {
    Result<Bytes> good = ReadWholeFile(kCases + "light_spot.X2");
    ASSERT_TRUE(good.ok());
    Bytes shortened(good->begin(), good->end() - 8);
    const test::TempDir temp("scenefile");
    const std::string dir = temp.Path();
    ASSERT_TRUE(WriteFileAtomic(dir + "/old.X2", shortened).ok());
    World a, b;
    b.paths.projectDir = kCases;  // the .X files stay beside the originals
    ASSERT_TRUE(LoadSceneFile(a.ctx, a.scene, kCases + "light_spot.X2", a.env).ok());
    Status s = LoadSceneFile(b.ctx, b.scene, dir + "/old.X2", b.env);
    ASSERT_TRUE(s.ok()) << s.Describe();
    EXPECT_EQ(FlatWithoutTextures(BuildSceneFile(b.ctx, b.scene, b.env)),
              FlatWithoutTextures(BuildSceneFile(a.ctx, a.scene, a.env)));
}

TEST(SceneFile, LightSceneKeepsItsLightRecord) {
    World w;
    ASSERT_TRUE(LoadSceneFile(w.ctx, w.scene, kCases + "light_spot.X2", w.env).ok());
    CLight* light = w.scene.Light(0);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Light().Type, gfx::D3DLIGHT_SPOT);
    EXPECT_TRUE(light->On());
}

// Damaged files are refused before the scene is touched, or load as far as they go.
TEST(SceneFile, DamagedFilesAreRefusedOrLoadPartially) {
    const test::TempDir temp("scenefile");
    const std::string dir = temp.Path();
    Result<Bytes> good = ReadWholeFile(kCases + "fog_linear_floor.X2");
    ASSERT_TRUE(good.ok());

    BlockContainer noRecord;
    noRecord.SetBlock(5, Bytes{1, 2, 3});
    BlockContainer shortRecord;
    shortRecord.SetBlock(kSceneRecordKey, Bytes(20, 0));

    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> refused = {
        {"empty", {}},
        {"garbage", Bytes(64, 0xAB)},
        {"cut", Bytes(good->begin(), good->begin() + 40)},
        {"no record", noRecord.Pack()},
        {"short record", shortRecord.Pack()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        World w;
        w.scene.SetName("Kept");
        w.scene.AddLight(gfx::D3DLIGHT_POINT, 3);
        const std::string path = dir + "/bad.X2";
        ASSERT_TRUE(WriteFileAtomic(path, c.bytes).ok());
        Status s = LoadSceneFile(w.ctx, w.scene, path, w.env);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().file, path);
        EXPECT_EQ(w.scene.Name(), "Kept");
        EXPECT_NE(w.scene.Light(3), nullptr);
    }

    World missing;
    Status s = LoadSceneFile(missing.ctx, missing.scene, dir + "/none.X2", missing.env);
    EXPECT_TRUE(IsMissingSceneFile(s));

    // A valid scene whose object and light blocks are damaged: the rest loads, each damaged
    // part is reported.
    BlockContainer top;
    ASSERT_TRUE(top.Unpack(*good).ok());
    top.SetBlock(kObjectKeyBase + 1, Bytes{0xFF, 0xFF, 0xFF, 0x7F, 1});
    BlockContainer light;
    light.SetBlock(kLightRecordKey, Bytes(10, 0));
    top.SetBlock(kLightKeyBase, light.Serialize());
    ASSERT_TRUE(WriteFileAtomic(dir + "/partial.X2", top.Pack()).ok());
    World w;
    s = LoadSceneFile(w.ctx, w.scene, dir + "/partial.X2", w.env);
    EXPECT_FALSE(s.ok());
    EXPECT_GE(w.problems.size(), 2u);
    EXPECT_NE(w.scene.Object(0), nullptr);
    EXPECT_NE(w.scene.Light(0), nullptr);
}

// The file's fields land where the layout says; an object whose .X file is missing keeps its
// frames and loses its path; kind data without a kind object is kept as stored.
TEST(SceneFile, HandMadeFileRestoresRecordsAndKeepsKindData) {
    World w;
    w.scene.SetColor(kChannelFog, 0xFF102030);
    w.scene.SetFogEnabled(true);
    w.scene.SetMotionBlur(true);
    w.scene.SetRenderTargetSize(256);
    w.scene.SetActiveCamera(0);
    auto obj = std::make_unique<CObj>();
    obj->SetSourcePath("C:\\nowhere\\missing.x");
    obj->SetName("root");
    obj->SetRenderOrder(kRenderLast);
    obj->SetStoredKind(kKindLensFlare, Bytes{9, 8, 7});
    obj->Transform().SetPosition(w.ctx, 1, 2, 3);
    obj->Transform().SetFixToCamera(kFixToCamera);
    obj->SetMaterialSlot(4);
    obj->SetMaterialEnabled(1);
    w.scene.SetObject(7, std::move(obj));
    w.scene.AddLight(gfx::D3DLIGHT_POINT, 8);
    const Bytes first = BuildSceneFile(w.ctx, w.scene, w.env);

    const test::TempDir temp("scenefile");
    const std::string dir = temp.Path();
    ASSERT_TRUE(WriteFileAtomic(dir + "/hand.X2", first).ok());
    World r;
    Status s = LoadSceneFile(r.ctx, r.scene, dir + "/hand.X2", r.env);
    EXPECT_FALSE(s.ok());  // the .X file is missing: reported, the rest loads
    CObj* got = r.scene.Object(7);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->SourcePath(), "");
    EXPECT_EQ(got->Name(), "root");
    EXPECT_EQ(got->GetRenderOrder(), kRenderLast);
    EXPECT_EQ(got->StoredKindCode(), kKindLensFlare);
    EXPECT_EQ(got->StoredKindData(), (Bytes{9, 8, 7}));
    EXPECT_EQ(got->Transform().Position().z, 3.0f);
    EXPECT_EQ(got->Transform().FixToCamera(), kFixToCamera);
    ASSERT_NE(got->Binding(), nullptr);
    EXPECT_EQ(got->Binding()->materialSlot, 4);
    EXPECT_NE(r.scene.Light(8), nullptr);
    EXPECT_TRUE(r.scene.FogEnabled());
    EXPECT_TRUE(r.scene.MotionBlur());
    EXPECT_EQ(r.scene.RenderTarget().size, 256);

    // The scene record at its offsets.
    BlockContainer top;
    ASSERT_TRUE(top.Unpack(first).ok());
    const Bytes* rec = top.GetBlock(kSceneRecordKey);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->size(), kSceneRecordSize);
    EXPECT_EQ(DecodeU32(rec->data() + 8), 0xFF102030u);
    EXPECT_EQ(DecodeU32(rec->data() + 12), 1u);
    EXPECT_EQ(DecodeU32(rec->data() + 136), 1u);

    // Without its fog-colour track, a file loaded while recording leaves that track without
    // keys: setting the stored colour writes none.
    top.RemoveBlock(kFogColourTrackKey);
    ASSERT_TRUE(WriteFileAtomic(dir + "/notrack.X2", top.Pack()).ok());
    World recording;
    recording.ctx.recording = true;
    (void)LoadSceneFile(recording.ctx, recording.scene, dir + "/notrack.X2", recording.env);
    EXPECT_TRUE(recording.ctx.recording);
    EXPECT_EQ(recording.scene.FogColourTrack().Keys(), nullptr);
}

}  // namespace
}  // namespace scenara
