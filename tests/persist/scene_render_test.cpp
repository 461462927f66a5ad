// Every reference scene file, rendered the way `scenara render` does, matches the image a real
// Direct3D 8 run made of it: per channel, mean absolute difference at most 2 levels and at
// most 2 % of the pixels off by more than 8 levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/render.h"
#include "common/block_container.h"
#include "common/file_io.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "images/load.h"
#include "persist/scene_file.h"
#include "scene/scene.h"
#include "tests/reference/cases.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;
const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

bool HaveHeadlessGl() {
    Error err;
    return gfx::CreateHeadlessDevice(16, 16, &err) != nullptr;
}

void ExpectCloseToReference(const RenderedFrame& frame, const std::string& name) {
    Result<images::Image> ref =
        images::LoadImageFile(kCases + name + ".png", images::MipChain::kAsStored);
    ASSERT_TRUE(ref.ok()) << ref.error().Describe();
    ASSERT_EQ(ref->width, frame.width);
    ASSERT_EQ(ref->height, frame.height);
    const std::vector<std::uint32_t> argb = images::LevelToArgb(*ref, 0);
    const int n = frame.width * frame.height;
    for (int ch = 0; ch < 3; ++ch) {
        double sum = 0;
        int off = 0;
        const int shift = 16 - 8 * ch;  // red, green, blue
        for (int i = 0; i < n; ++i) {
            const int want = static_cast<int>((argb[i] >> shift) & 0xFF);
            const int diff = std::abs(frame.rgba[i * 4 + ch] - want);
            sum += diff;
            if (diff > 8) ++off;
        }
        EXPECT_LE(sum / n, 2.0) << name << " channel " << ch;
        EXPECT_LE(off, n / 50) << name << " channel " << ch;
    }
}

TEST(SceneRender, ReferenceScenesMatchTheirImages) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    const std::vector<std::string> names = reference::SceneNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        RenderRequest req;
        req.input = kCases + name + ".X2";
        std::vector<Error> warnings;
        Result<std::vector<RenderedFrame>> frames = RenderSceneFile(req, &warnings);
        ASSERT_TRUE(frames.ok()) << frames.error().Describe();
        EXPECT_TRUE(warnings.empty()) << warnings.front().Describe();
        ASSERT_EQ(frames->size(), 1u);
        if (const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR")) {
            const RenderedFrame& f = frames->front();
            (void)gfx::WritePng(std::string(out) + "/render_" + name + ".png", f.width, f.height,
                                f.rgba.data());
        }
        ExpectCloseToReference(frames->front(), name);
    }
}

TEST(SceneRender, RefusesWhatIsNoSceneFile) {
    RenderRequest req;
    req.input = kCases + "box.x";
    EXPECT_FALSE(RenderSceneFile(req).ok());
    req.input = kCases + "no_such_scene.X2";
    if (HaveHeadlessGl()) {
        EXPECT_FALSE(RenderSceneFile(req).ok());
    }
}

// Saving draws the scene once and lists only the textures that drawing used: a registered
// texture nothing draws is left out. What is saved loads and draws the same image.
TEST(SceneRender, SavingListsOnlyTexturesInUse) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    Result<std::unique_ptr<HeadlessScene>> hs =
        HeadlessScene::Open(kCases + "fog_linear_floor.X2", 64, 48);
    ASSERT_TRUE(hs.ok()) << hs.error().Describe();
    const scenara::test::TempDir dir("scenesave");
    const std::string path = dir.File("saved.X2");
    // The meshes stay beside the original scene: store where they are.
    for (int i : {0, 1}) {
        CObj* obj = (*hs)->Scene().Object(i);
        ASSERT_NE(obj, nullptr);
        obj->SetSourcePath(kCases + obj->SourcePath());
    }
    ASSERT_TRUE((*hs)->Save(path).ok());
    EXPECT_EQ((*hs)->Scene().Name(), "saved");

    Result<std::string> json = InspectSceneFile(path);
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json->find("\"name\":\"checker.bmp\""), std::string::npos) << *json;
    EXPECT_EQ(json->find("\"name\":\"gradient.bmp\""), std::string::npos) << *json;

    Result<RenderedFrame> before = (*hs)->Draw(0);
    hs->reset();
    Result<std::unique_ptr<HeadlessScene>> again = HeadlessScene::Open(path, 64, 48);
    ASSERT_TRUE(again.ok()) << again.error().Describe();
    Result<RenderedFrame> after = (*again)->Draw(0);
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_EQ(before->rgba, after->rgba);
}

// The JSON lists the blocks in file order and the records' fields as stored.
TEST(SceneInspect, ListsBlocksAndRecords) {
    Result<std::string> json = InspectSceneFile(kCases + "fog_linear_floor.X2");
    ASSERT_TRUE(json.ok()) << json.error().Describe();
    for (const char* want :
         {"\"type\":\"x2\"", "\"blocks\":[0,1,10,11,12,13,14,102,15,101,1000,1001,1900,2000]",
          "\"fog_colour\":\"0xFF8898B0\"", "\"fog_enabled\":1", "\"fog_start\":12",
          "\"name\":\"checker.bmp\"", "\"path\":\"quad.x\"", "\"material_slot\":2",
          "\"camera_lock\":100", "\"kind_data_bytes\":0"})
        EXPECT_NE(json->find(want), std::string::npos) << want << "\n" << *json;
    // Only the texture stages the file stores are listed (its passes store stage 0 alone).
    EXPECT_NE(json->find("\"stages\":[{\"stage\":0,"), std::string::npos) << *json;
    EXPECT_EQ(json->find("\"stage\":1,"), std::string::npos) << *json;

    // Camera cuts as [key, camera] pairs.
    BlockContainer top;
    Result<Bytes> file = ReadWholeFile(kCases + "fog_linear_floor.X2");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(top.Unpack(*file).ok());
    const Bytes cuts = {2, 0, 0, 0, 6, 0, 0, 0, 30, 0, 0, 0,  // two keys: 6 and 30
                        0, 0, 0, 0, 0, 0, 0, 0, 1,  0, 0, 0, 0, 0, 0, 0, 0, 3};
    top.SetBlock(kCameraCutKey, cuts);
    const scenara::test::TempDir dir("sceneinspect");
    const std::string path = dir.File("cuts.X2");
    ASSERT_TRUE(WriteFileAtomic(path, top.Pack()).ok());
    json = InspectSceneFile(path);
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json->find("\"camera_cuts\":[[6,1],[30,3]]"), std::string::npos) << *json;

    ASSERT_TRUE(WriteFileAtomic(path, Bytes(32, 7)).ok());
    EXPECT_FALSE(InspectSceneFile(path).ok());
}

}  // namespace
}  // namespace scenara
