// A scene file cut short anywhere is refused (the scene keeps what it had) or loads what can be
// read, with every problem naming the file; it never crashes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/block_container.h"
#include "common/file_io.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/material_adapters.h"
#include "scene/scene.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

// A packed file whose zlib stream holds exactly `flat` (a flattened form cut anywhere), as a
// writer that stopped early would leave it.
Bytes PackRaw(const Bytes& flat) {
    uLongf size = compressBound(static_cast<uLong>(flat.size()));
    Bytes stream(size);
    EXPECT_EQ(compress2(stream.data(), &size, flat.data(), static_cast<uLong>(flat.size()),
                        Z_DEFAULT_COMPRESSION),
              Z_OK);
    stream.resize(size);
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(stream.size()));
    w.I32(static_cast<std::int32_t>(flat.size() * 1.1 + 16));
    w.Raw(stream);
    return std::move(w).Release();
}

struct Cut {
    std::string name;
    Bytes file;
};

// Cuts of the flattened form at every block boundary and a few offsets inside blocks, and cuts
// of single blocks (the container around them intact).
std::vector<Cut> CutsOf(const BlockContainer& top) {
    const Bytes flat = top.Serialize();
    std::vector<Cut> cuts;
    std::size_t offset = kFlatHeaderSize + kFlatEntrySize * top.CountInUse();
    std::vector<std::size_t> at = {0, 2, kFlatHeaderSize, kFlatHeaderSize + 5, offset};
    for (const auto& e : top.Entries()) {
        if (e.key == kFreeBlockKey) continue;
        if (e.data.size() > 2) {
            at.push_back(offset + 1);
            at.push_back(offset + e.data.size() / 2);
        }
        offset += e.data.size();
        at.push_back(offset);
    }
    for (std::size_t n : at) {
        if (n > flat.size()) continue;
        cuts.push_back(
            {"flat cut at " + std::to_string(n), PackRaw(Bytes(flat.begin(), flat.begin() + n))});
    }
    for (const auto& e : top.Entries()) {
        if (e.key == kFreeBlockKey) continue;
        for (std::size_t keep : {std::size_t{0}, e.data.size() / 2, e.data.size() - 1}) {
            if (keep >= e.data.size()) continue;
            BlockContainer c = top;
            c.SetBlock(e.key, Bytes(e.data.begin(), e.data.begin() + keep));
            cuts.push_back(
                {"block " + std::to_string(e.key) + " cut to " + std::to_string(keep), c.Pack()});
        }
    }
    // The packed bytes themselves cut short.
    const Bytes packed = top.Pack();
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, kPackedHeaderSize, packed.size() / 3,
                          packed.size() / 2, packed.size() - 20})
        cuts.push_back(
            {"packed cut at " + std::to_string(n), Bytes(packed.begin(), packed.begin() + n)});
    return cuts;
}

TEST(SceneFileTruncation, EveryCutIsRefusedOrLoadsPartlyWithoutCrashing) {
    Result<Bytes> original = ReadWholeFile(kCases + "fog_linear_floor.X2");
    ASSERT_TRUE(original.ok());
    BlockContainer top;
    ASSERT_TRUE(top.Unpack(*original).ok());
    ASSERT_GT(top.CountInUse(), 8);
    // The objects keep their frames but name no mesh file: loading needs no device, and every
    // problem a load reports comes from the cut.
    for (int i = 0; i < kMaxObjects; ++i) {
        const Bytes* block = top.GetBlock(kObjectKeyBase + i);
        if (!block) continue;
        BlockContainer object;
        ASSERT_TRUE(object.Parse(*block).ok());
        object.SetBlock(kObjectPathKey, Bytes(kObjectPathSize, 0));
        top.SetBlock(kObjectKeyBase + i, object.Serialize());
    }

    const scenara::test::TempDir temp("truncate");
    const std::string dir = temp.Path();
    const std::string path = dir + "/cut.X2";

    Context ctx;
    RecordingMessageSink messages;
    ctx.messages = &messages;
    SceneAlphaStash stash;
    SearchPaths paths;
    paths.projectDir = kCases;
    CScene scene(ctx);
    UseSceneMaterials(ctx, scene, &stash);
    SceneFileEnv env;
    env.materials = &static_cast<SceneMaterialSet*>(scene.Materials())->Manager();
    env.paths = &paths;

    int refused = 0, partial = 0;
    for (const Cut& cut : CutsOf(top)) {
        SCOPED_TRACE(cut.name);
        // Before each cut the scene holds something else.
        scene.NewScene();
        scene.SetName("before");
        scene.SetColor(kChannelScene, 0xFF123456);
        scene.AddLight(1);
        const Bytes before = BuildSceneFile(ctx, scene, env);
        const std::string nameBefore = scene.Name();

        ASSERT_TRUE(WriteFileAtomic(path, cut.file).ok());
        std::vector<Error> problems;
        SceneFileEnv cutEnv = env;
        cutEnv.problems = &problems;
        const Status s = LoadSceneFile(ctx, scene, path, cutEnv);
        for (const Error& p : problems) EXPECT_EQ(p.file, path) << p.reason;
        if (s.ok()) continue;
        EXPECT_EQ(s.error().file, path);
        if (problems.empty()) {
            ++refused;
            EXPECT_EQ(scene.Name(), nameBefore);
            EXPECT_EQ(BuildSceneFile(ctx, scene, env), before);
        } else {
            ++partial;
            EXPECT_EQ(scene.Name(), "cut");
        }
    }
    // Both outcomes occur: the table reaches the refusal and the partial paths.
    EXPECT_GT(refused, 0);
    EXPECT_GT(partial, 0);
}

}  // namespace
}  // namespace scenara
