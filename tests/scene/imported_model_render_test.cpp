// A model read through the importer draws like the same model read from a .X file: the glTF
// cube of tests/data/models and its .X twin, each alone in a scene, give the same frame.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/png_write.h"
#include "tests/scene/scene_golden.h"
#include "tests/support/temp_dir.h"

namespace scenara::test {
namespace {

constexpr int kWidth = 160, kHeight = 120;

std::string Model(const std::string& name) {
    return std::string(SCENARA_SHARED_DIR) + "/models/" + name;
}

// Draws `file` as the only object of a new scene, seen from above and in front, and returns
// the frame (RGBA rows).
std::vector<std::uint8_t> DrawModel(const std::string& file) {
    Error error;
    std::unique_ptr<GoldenScene> g = GoldenScene::Make(kWidth, kHeight, &error);
    if (!g) {
        ADD_FAILURE() << "no headless device: " << error.Describe();
        return {};
    }
    g->PlaceCamera(0, 0.9f, -3.5f);
    const int slot = g->Scene().AddObject(file, 0);
    EXPECT_EQ(slot, 0) << file;
    CObj* obj = g->Scene().Object(0);
    if (!obj) return {};
    obj->Transform().SetPosition(g->Ctx(), 0, 0, 0);
    g->Draw(0.0f);
    return g->Image();
}

TEST(ImportedModelRender, GltfCubeDrawsLikeTheSameCubeFromX) {
    const std::vector<std::uint8_t> x = DrawModel(Model("cube.x"));
    const std::vector<std::uint8_t> gltf = DrawModel(Model("cube.gltf"));
    ASSERT_EQ(x.size(), std::size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(gltf.size(), x.size());

    // The scene tests' tolerance: a pixel is off when a channel differs by more than 4 levels,
    // and at most 0.5 % of them may be.
    int off = 0, red = 0, blue = 0;
    for (std::size_t i = 0; i < x.size(); i += 4) {
        int worst = 0;
        for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(int(x[i + k]) - int(gltf[i + k])));
        if (worst > 4) ++off;
        // The checker's two colours, lit: the texture is on the cube in both.
        if (x[i] > 2 * x[i + 2] && x[i] > 60) ++red;
        if (x[i + 2] > 2 * x[i] && x[i + 2] > 60) ++blue;
    }
    EXPECT_LE(off, kWidth * kHeight / 200) << off << " pixels differ";
    if (::testing::Test::HasFailure()) {
        const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR");
        const std::string dir = out ? out : SCENARA_TEST_OUTPUT_DIR;
        (void)gfx::WritePng(dir + "/imported_cube_x.png", kWidth, kHeight, x.data());
        (void)gfx::WritePng(dir + "/imported_cube_gltf.png", kWidth, kHeight, gltf.data());
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
}

// A texture held inside a .glb is drawn: the registry loads it under the model's file part
// and its index.
TEST(ImportedModelRender, EmbeddedTextureReachesTheRegistry) {
    const std::string glb =
        "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb";
    ASSERT_TRUE(std::filesystem::exists(glb))
        << glb << " is missing: run scripts/install-deps.sh (assimp-testmodels)";
    // The texture file is written under the cache folder: the test's own.
    const scenara::test::TempDir cacheDir("embedded");
    const std::string cache = cacheDir.Path();
    const char* before = std::getenv("XDG_CACHE_HOME");
    const std::string saved = before ? before : "";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    Error error;
    std::unique_ptr<GoldenScene> g = GoldenScene::Make(kWidth, kHeight, &error);
    ASSERT_NE(g, nullptr) << error.Describe();
    const int slot = g->Scene().AddObject(glb, 0);
    if (before)
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(slot, 0);
    bool found = false;
    for (int id = 1; id < g->Textures().Count(); ++id) {
        const CTextureList::FileEntry* e = g->Textures().Entry(id);
        if (e && e->name == "BoxTextured.glb0.png") found = e->texture != nullptr;
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace scenara::test
