// Scene files laid out by hand from the layout tables (not by our writer): each loads with the
// values written, the blocks our writer makes of them are the same bytes, and the forms that
// earlier builds of this program wrote still load.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/block_container.h"
#include "common/file_io.h"
#include "common/json.h"
#include "materials/material.h"
#include "materials/material_colors.h"
#include "objects/obj.h"
#include "objects/texture_wrap.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/scene.h"
#include "scene/texture_list.h"
#include "tests/persist/flat_fixture.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;
using test::FlatBlock;
using test::FlatFixture;

// --- the layouts, written field by field

Bytes I32s(std::initializer_list<std::int32_t> values) {
    ByteWriter w;
    for (std::int32_t v : values) w.I32(v);
    return std::move(w).Release();
}

// Scene record (140 bytes) with the given key rate; everything else plain.
Bytes SceneRecordBytes(float keyRate) {
    ByteWriter w;
    w.U32(0xFF000000);  // scene colour
    w.U32(0x00202020);  // ambient
    w.U32(0xFF000000);  // fog colour
    w.I32(0);           // fog enabled
    for (float f : {0.0f, 150.0f, 0.0f, -1.0f, 5.0f, keyRate, 1.0f}) w.F32(f);
    w.I32(3);  // play mode
    w.I32(0);  // direction
    w.I32(0);  // active camera
    w.Zeros(80);
    w.I32(0);  // motion blur
    return std::move(w).Release();
}

// Key-list block: n, the keys, then the records.
Bytes KeyListBytes(const std::vector<std::int32_t>& keys, const std::vector<Bytes>& records) {
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(keys.size()));
    for (std::int32_t k : keys) w.I32(k);
    for (const Bytes& r : records) w.Raw(r);
    return std::move(w).Release();
}

// Texture-wrap record (84 bytes).
struct WrapFields {
    std::int16_t mode = 2, option = 7;
    float size[3] = {2.5f, 3.5f, 4.5f};
    float direction[3] = {0.1f, 0.2f, 0.3f};
    float rotation[3] = {0.4f, 0.5f, 0.6f};
    float velocityOffset[3] = {0.7f, -0.8f, 0.0f};
    float origin[2] = {0.25f, 0.75f};
    float tile[2] = {2.0f, 3.0f};
    float velocity[2] = {0.125f, 0.5f};
    std::int32_t rotationOn = 1, velocityOn = 1;
};

Bytes WrapRecordBytes(const WrapFields& f) {
    ByteWriter w;
    w.I16(f.mode);
    w.I16(f.option);
    for (float v : f.size) w.F32(v);
    for (float v : f.direction) w.F32(v);
    for (float v : f.rotation) w.F32(v);
    for (float v : f.velocityOffset) w.F32(v);
    for (float v : f.origin) w.F32(v);
    for (float v : f.tile) w.F32(v);
    for (float v : f.velocity) w.F32(v);
    w.I32(f.rotationOn);
    w.I32(f.velocityOn);
    return std::move(w).Release();
}

// Wrap block: a flattened container whose key 0 is the record.
Bytes WrapBlockBytes(const WrapFields& f) {
    return FlatFixture({{0, WrapRecordBytes(f)}});
}

// Track block: key 0 = last key number, key 10 = the key list (when there are keys).
Bytes TrackBytes(std::int32_t lastKey, const Bytes* keyList = nullptr) {
    std::vector<FlatBlock> blocks{{0, I32s({lastKey})}};
    if (keyList) blocks.push_back({10, *keyList});
    return FlatFixture(blocks);
}

// Material-colours blob: the 64-byte record, then the four track blocks; the diffuse track
// holds keys 0 and 12.
Bytes ColoursBytes() {
    ByteWriter rec;
    rec.I32(1);                                               // use
    for (float v : {0.5f, 0.25f, 0.125f, 0.75f}) rec.F32(v);  // diffuse
    for (float v : {0.0f, 0.1f, 0.2f, 1.0f}) rec.F32(v);      // emissive
    for (float v : {0.3f, 0.3f, 0.3f, 1.0f}) rec.F32(v);      // specular
    rec.F32(20.0f);                                           // power
    rec.I32(0);
    rec.I32(1);
    auto colourKey = [](float r, float g, float b, float a) {
        ByteWriter w;
        w.I32(0);
        w.I32(0);
        for (float v : {r, g, b, a}) w.F32(v);
        return std::move(w).Release();
    };
    const Bytes diffuseKeys = KeyListBytes({0, 12}, {colourKey(1, 0, 0, 1), colourKey(0, 0, 1, 1)});
    return FlatFixture({{0, rec.bytes()},
                        {10, TrackBytes(12, &diffuseKeys)},
                        {11, TrackBytes(0)},
                        {12, TrackBytes(0)},
                        {13, TrackBytes(0)}});
}

// Frame record (528 bytes): name, binding enabled, material slot, render order, kind.
Bytes FrameRecordBytes(const std::string& name) {
    ByteWriter w;
    w.FixedString(name, 512);
    w.I32(0);
    w.I32(0);
    w.I32(0);
    w.I32(0);
    return std::move(w).Release();
}

// Older frame record (556 bytes): name at 12, binding flag, slot, order, kind at 540.
Bytes OlderFrameRecordBytes(const std::string& name) {
    ByteWriter w;
    w.Zeros(12);
    w.FixedString(name, 512);
    w.Zeros(540 - 12 - 512);
    w.I32(0);
    w.I32(0);
    w.I32(0);
    w.I32(0);
    return std::move(w).Release();
}

// Object block without a .X file: the root frame's block and the (empty) path.
Bytes ObjectBytes(const Bytes& frameBlock, const std::string& path = "") {
    ByteWriter p;
    p.FixedString(path, 255);
    return FlatFixture({{0, frameBlock}, {1000, p.bytes()}});
}

// The packed form of a flattened container, compressed here with zlib: L, C, the stream of the
// flattened form followed by 1000 zero bytes.
Bytes Packed(const Bytes& flat) {
    Bytes plain = flat;
    plain.resize(flat.size() + 1000, 0);
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9),
              Z_OK);
    stream.resize(size);
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(stream.size()));
    w.I32(static_cast<std::int32_t>(static_cast<double>(flat.size()) * 1.1f + 16));
    w.Raw(stream);
    return std::move(w).Release();
}

const std::int32_t kWrapRow = 2, kWrapStage = 1;
const std::int32_t kWrapKey = 100 + 10 * kWrapRow + kWrapStage;

// The camera-cut block of the fixture: keys 0, 12 and 24 to cameras 1, 2 and -1.
Bytes CameraCutBytes() {
    return KeyListBytes({0, 12, 24}, {{1}, {2}, {0xFF}});
}

// A scene file with one object whose root frame has a colour override and a wrap, and camera
// cuts, at a key rate of 12.
Bytes ConformingSceneFile() {
    const Bytes frame = FlatFixture({{11, ColoursBytes()},
                                     {kWrapKey, WrapBlockBytes(WrapFields{})},
                                     {1, FrameRecordBytes("root")}});
    return Packed(FlatFixture(
        {{0, SceneRecordBytes(12.0f)}, {15, CameraCutBytes()}, {1000, ObjectBytes(frame)}}));
}

// --- the fixture

class ConformingScene : public ::testing::Test {
protected:
    ConformingScene() {
        ctx.messages = &messages;
        textures.SetSearchPaths(&paths);
        ctx.textures = &textures;
        scene.NewScene();
        MakeSceneCurrent(ctx, &scene);
        env.materials = &materials;
        env.paths = &paths;
        env.problems = &problems;
    }

    Status Load(const Bytes& file, const std::string& name = "scene.X2") {
        path = dir + "/" + name;
        EXPECT_TRUE(WriteFileAtomic(path, file).ok());
        return LoadSceneFile(ctx, scene, path, env);
    }
    // The blocks of the root frame of object 0 as our writer stores the loaded scene.
    BlockContainer SavedFrame() {
        BlockContainer top, object, frame;
        EXPECT_TRUE(top.Unpack(BuildSceneFile(ctx, scene, env)).ok());
        EXPECT_TRUE(object.Parse(*top.GetBlock(1000)).ok());
        EXPECT_TRUE(frame.Parse(*object.GetBlock(0)).ok());
        return frame;
    }
    Bytes SavedTopBlock(std::int32_t key) {
        BlockContainer top;
        EXPECT_TRUE(top.Unpack(BuildSceneFile(ctx, scene, env)).ok());
        const Bytes* b = top.GetBlock(key);
        return b ? *b : Bytes{};
    }

    Context ctx;
    RecordingMessageSink messages;
    SearchPaths paths;
    CTextureList textures;
    CMaterialManager materials{ctx};
    CScene scene{ctx};
    std::vector<Error> problems;
    SceneFileEnv env;
    test::TempDir temp_{"conforming"};
    std::string dir = temp_.Path();
    std::string path;
};

// The active camera from key frame k on, as the track holds it.
int CutAt(CScene& scene, int key) {
    const KeyList* list = scene.CameraCutTrack().Keys();
    const Bytes* rec = list ? list->Find(key) : nullptr;
    return rec ? static_cast<std::int8_t>((*rec)[kCameraCutRecordSize - 1]) : -100;
}

TEST_F(ConformingScene, CameraCutsAreOneByteRecords) {
    ASSERT_TRUE(Load(ConformingSceneFile()).ok()) << problems.size();
    EXPECT_EQ(CutAt(scene, 0), 1);
    EXPECT_EQ(CutAt(scene, 12), 2);
    EXPECT_EQ(CutAt(scene, 24), -1);
    EXPECT_EQ(SavedTopBlock(15), CameraCutBytes());
}

TEST_F(ConformingScene, CameraCutsOfEarlierBuildsStillLoad) {
    // Earlier builds stored each cut as the track's 9-byte key record (8-byte header + camera).
    auto record = [](std::uint8_t camera) {
        Bytes r(9, 0);
        r[8] = camera;
        return r;
    };
    const Bytes older = KeyListBytes({0, 12, 24}, {record(1), record(2), record(0xFF)});
    const Bytes file = Packed(FlatFixture({{0, SceneRecordBytes(6.0f)}, {15, older}}));
    ASSERT_TRUE(Load(file).ok());
    EXPECT_EQ(CutAt(scene, 0), 1);
    EXPECT_EQ(CutAt(scene, 12), 2);
    EXPECT_EQ(CutAt(scene, 24), -1);
    EXPECT_EQ(SavedTopBlock(15), CameraCutBytes());  // saved in the one-byte form
}

TEST_F(ConformingScene, TextureWrapBlockHoldsTheRecordDirectly) {
    ASSERT_TRUE(Load(ConformingSceneFile()).ok());
    CObj* obj = scene.Object(0);
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(obj->Binding(), nullptr);
    const WrapFields f;
    const TextureWrap& wrap = obj->Wrap(kWrapRow, kWrapStage);
    EXPECT_EQ(wrap.Mode(), f.mode);
    EXPECT_EQ(wrap.Size(), D3DXVECTOR3(2.5f, 3.5f, 4.5f));
    EXPECT_EQ(wrap.Direction(), D3DXVECTOR3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(wrap.Tile(), D3DXVECTOR2(2.0f, 3.0f));
    EXPECT_EQ(wrap.Velocity(), D3DXVECTOR2(0.125f, 0.5f));
    const BlockContainer savedFrame = SavedFrame();
    const Bytes* saved = savedFrame.GetBlock(kWrapKey);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(*saved, WrapBlockBytes(f));
}

TEST_F(ConformingScene, WrapsOfEarlierFormsStillLoad) {
    WrapFields f;
    f.mode = 1;
    struct Case {
        const char* name;
        std::int32_t key;  // frame block key of the wrap
        bool older;        // under an older frame record (keys 20 + j)
        Bytes block;
        int row, stage;
    } cases[] = {
        // Earlier builds of this program put the wrap block into one more container.
        {"nested twice", kWrapKey, false, FlatFixture({{0, WrapBlockBytes(f)}}), kWrapRow,
         kWrapStage},
        {"older key 20 + j", 20 + 5, true, WrapBlockBytes(f), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = c.older ? OlderFrameRecordBytes("root") : FrameRecordBytes("root");
        const Bytes frame = FlatFixture({{c.key, c.block}, {c.older ? 0 : 1, record}});
        ASSERT_TRUE(
            Load(Packed(FlatFixture({{0, SceneRecordBytes(6.0f)}, {1000, ObjectBytes(frame)}})))
                .ok());
        const TextureWrap& wrap = scene.Object(0)->Wrap(c.row, c.stage);
        EXPECT_EQ(wrap.Mode(), 1);
        EXPECT_EQ(wrap.Tile(), D3DXVECTOR2(2.0f, 3.0f));
        const BlockContainer savedFrame = SavedFrame();
        const Bytes* saved = savedFrame.GetBlock(100 + 10 * c.row + c.stage);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(*saved, WrapBlockBytes(f));
    }
}

TEST_F(ConformingScene, ColourOverrideLoadsAndKeysAtTheSceneKeyRate) {
    ASSERT_TRUE(Load(ConformingSceneFile()).ok());
    const MaterialBinding* binding = scene.Object(0)->Binding();
    ASSERT_TRUE(binding && binding->colours);
    const CMaterialColors& colours = *binding->colours;
    EXPECT_EQ(colours.Use(), 1);
    EXPECT_FLOAT_EQ(colours.Diffuse().g, 0.25f);
    EXPECT_FLOAT_EQ(colours.Power(), 20.0f);
    EXPECT_FLOAT_EQ(colours.KeyRate(), 12.0f);
    scene.SetKeyRate(24.0f);
    EXPECT_FLOAT_EQ(colours.KeyRate(), 24.0f);
    const BlockContainer savedFrame = SavedFrame();
    const Bytes* saved = savedFrame.GetBlock(11);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(*saved, ColoursBytes());
}

TEST_F(ConformingScene, ObjectsBesideASceneOpenedByARelativePathAreFound) {
    const std::string cube = std::string(SCENARA_SHARED_DIR) + "/corpus/x/test_cube_text.x";
    ASSERT_TRUE(fs::exists(cube));
    fs::copy_file(cube, dir + "/cube.x");
    const Bytes frame = FlatFixture({{1, FrameRecordBytes("root")}});
    const Bytes file = Packed(FlatFixture(
        {{0, SceneRecordBytes(6.0f)}, {1000, ObjectBytes(frame, "C:\\models\\cube.x")}}));
    ASSERT_TRUE(WriteFileAtomic(dir + "/scene.X2", file).ok());
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const Status loaded = LoadSceneFile(ctx, scene, "scene.X2", env);
    fs::current_path(before);
    EXPECT_TRUE(loaded.ok()) << loaded.Describe();
    ASSERT_NE(scene.Object(0), nullptr);
    EXPECT_EQ(scene.Object(0)->SourcePath(), "C:\\models\\cube.x");
    EXPECT_EQ(scene.Path(), dir + "/scene.X2");
}

TEST_F(ConformingScene, InspectShowsTheStoredValues) {
    ASSERT_TRUE(Load(ConformingSceneFile()).ok());
    Result<std::string> json = InspectSceneFile(path);
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json->find("\"camera_cuts\":[[0,1],[12,2],[24,-1]]"), std::string::npos) << *json;
    EXPECT_NE(json->find("\"wraps\":[{\"row\":2,\"stage\":1,\"mode\":2,\"option\":7,"
                         "\"size\":[2.5,3.5,4.5]"),
              std::string::npos)
        << *json;
    EXPECT_NE(json->find("\"tile\":[2,3],\"velocity\":[0.125,0.5],\"rotation_on\":1,"
                         "\"velocity_on\":1}"),
              std::string::npos)
        << *json;
    EXPECT_NE(json->find("\"colour_override\":{\"use\":1,\"diffuse\":[0.5,0.25,0.125,0.75]"),
              std::string::npos)
        << *json;
    EXPECT_NE(json->find("\"power\":20,\"tracks\":{\"diffuse\":[0,12],\"emissive\":[],"
                         "\"specular\":[],\"power\":[]}}"),
              std::string::npos)
        << *json;
}

}  // namespace
}  // namespace scenara
