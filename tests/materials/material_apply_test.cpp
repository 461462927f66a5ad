// The device calls a pass makes, checked line by line against traces of a real Direct3D 8 run
// (read in place from the shared reference cases) and against the rules the drawer relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/block_container.h"
#include "material_fixture.h"

namespace scenara {
namespace {

using testing::kReferenceCases;
using testing::MaterialWorld;
namespace fs = std::filesystem;

// Sections of a trace: the "# ..." header and the lines under it, in file order.
std::vector<std::pair<std::string, std::vector<std::string>>> ReadSections(const fs::path& path) {
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // written on Windows
        // The prefix test `rfind("# ", 0) == 0` keeps the header text after the two marker
        // characters; any lines before the first header are dropped because there is no section
        // yet to hold them.
        if (line.rfind("# ", 0) == 0)
            sections.push_back({line.substr(2), {}});
        else if (!sections.empty())
            sections.back().second.push_back(line);
    }
    // A missing trace file opens as a failed stream, so the loop never runs and the caller gets an
    // empty list, which matches no Apply section.
    return sections;
}

// Lists the `.X2` files in the reference directory, or nothing if the directory does not exist;
// sorting fixes the order that `directory_iterator` leaves unspecified.
std::vector<fs::path> ReferenceScenes() {
    std::vector<fs::path> scenes;
    if (!fs::exists(kReferenceCases)) return scenes;
    for (const auto& e : fs::directory_iterator(kReferenceCases))
        if (e.path().extension() == ".X2") scenes.push_back(e.path());
    std::sort(scenes.begin(), scenes.end());
    return scenes;
}

// Loads the scene file's texture list (block 101) and materials (block 102).
void LoadSceneMaterials(MaterialWorld& w, const fs::path& scene) {
    BlockContainer file;
    // A failed ASSERT here returns only from this helper; the calling test goes on with whatever
    // the world already holds.
    ASSERT_TRUE(file.ReadPackedFile(scene.string()).ok()) << scene;
    // Block 101 is optional and is loaded first when present; block 102 must exist.
    if (const Bytes* list = file.GetBlock(101)) w.textures.LoadList(*list);
    const Bytes* materials = file.GetBlock(102);
    ASSERT_NE(materials, nullptr) << scene;
    w.materials.LoadAll(*materials, false, scene.string());
    // The streamed `front()` is evaluated only when the check fails, that is, when at least one
    // message exists.
    EXPECT_TRUE(w.messages.messages.empty()) << w.messages.messages.front();
}

// The check runs both ways through sets: each produced pass must match some Apply section of the
// trace, and each Apply section must be produced by some pass, ignoring order and duplicates.
TEST(MaterialApplyReference, EveryPassMakesTheCallsOfTheRealRun) {
    const auto scenes = ReferenceScenes();
    ASSERT_FALSE(scenes.empty()) << "no reference cases at " << kReferenceCases;
    int compared = 0;
    for (const fs::path& scene : scenes) {
        SCOPED_TRACE(scene.filename().string());
        MaterialWorld w;
        LoadSceneMaterials(w, scene);
        fs::path trace = scene;
        // The trace sits beside the scene under the same stem, e.g. `hall.X2` gives
        // `hall.calls.txt`.
        trace.replace_extension(".calls.txt");
        std::set<std::vector<std::string>> applied;  // the trace's Apply sections
        bool nullPass = false;
        for (const auto& [head, lines] : ReadSections(trace)) {
            if (head == "Apply (Texture Shader)") applied.insert(lines);
            if (head == "Apply (Null pass: nothing)") nullPass = true;
        }
        std::set<std::vector<std::string>> produced;
        // Slots are searched from 1 up to `kMaterialSlots - 1`; empty slots are skipped.
        for (int slot = 1; slot < kMaterialSlots; ++slot) {
            CMaterial* m = w.materials.Material(slot);
            if (!m) continue;
            for (int row = 0; row < m->PassCount(); ++row) {
                // Clearing before each apply leaves `Lines()` holding only this pass's calls.
                w.device.ClearLines();
                w.materials.ApplyPass(slot, row, 0.0f);
                // A null pass must record no device call, and the trace must have shown a null
                // pass somewhere.
                if (m->Pass(row)->Kind() == kNullShaderKind) {
                    EXPECT_TRUE(w.device.Lines().empty());
                    EXPECT_TRUE(nullPass);
                    continue;
                }
                produced.insert(w.device.Lines());
                EXPECT_TRUE(applied.count(w.device.Lines()))
                    << "slot " << slot << " pass " << row << ":\n"
                    << w.device.Text();
                ++compared;
            }
        }
        // Every pass the real run applied is one of ours.
        for (const auto& lines : applied) EXPECT_TRUE(produced.count(lines));
    }
    // This guards against passing with nothing compared, e.g. when every pass found was a null
    // pass.
    EXPECT_GT(compared, 0);
}

TEST(MaterialApplyReference, ResetRenderStatesMatchesTheRealRun) {
    const auto scenes = ReferenceScenes();
    ASSERT_FALSE(scenes.empty()) << "no reference cases at " << kReferenceCases;
    for (const fs::path& scene : scenes) {
        SCOPED_TRACE(scene.filename().string());
        fs::path trace = scene;
        trace.replace_extension(".calls.txt");
        for (const auto& [head, lines] : ReadSections(trace)) {
            if (head != "ResetRenderStates" || lines.empty()) continue;
            // Each ResetRenderStates section gets a fresh world, so no state from a previous
            // section leaks in.
            MaterialWorld w;
            // The scene's fog switch is the one value the reset takes from outside.
            w.materials.Env().fogEnabled =
                std::find(lines.begin(), lines.end(), "SetRenderState D3DRS_FOGENABLE(28) 1") !=
                lines.end();
            w.materials.ResetRenderStates();
            const auto& ours = w.device.Lines();
            // The recorded calls must be a prefix of the section: same count or fewer, compared
            // one by one from the start.
            ASSERT_LE(ours.size(), lines.size());
            // The section may go on with calls of the next step that were not marked.
            for (std::size_t i = 0; i < ours.size(); ++i)
                ASSERT_EQ(ours[i], lines[i]) << "call " << i;
        }
    }
}

// A fresh pass: every stage off, lit, z on, solid, counter-clockwise culling, no blending.
TEST(TextureShaderApply, NewPassDisablesStagesAndKeepsMeshDefaults) {
    MaterialWorld w;
    CMaterial* m = w.materials.NewMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Name(), "Material #1");
    m->AddPass(kTextureShaderKind);
    // Applies slot 1, row 0, at time 0; a bare texture pass reports neither blending, colour
    // override, nor a missing target.
    const PassApplyResult r = w.materials.ApplyPass(1, 0, 0.0f);
    EXPECT_FALSE(r.blended);
    EXPECT_FALSE(r.colorsApplied);
    EXPECT_FALSE(r.notReady);
    // `EXPECT_EQ` on vectors compares element by element, so order counts: four stages, each as
    // texture, colour op, alpha op, then the render states in this order.
    const std::vector<std::string> expected = {
        "SetTexture 0 NULL (id 0)",
        "SetTextureStageState 0 D3DTSS_COLOROP(1) 1",
        "SetTextureStageState 0 D3DTSS_ALPHAOP(4) 1",
        "SetTexture 1 NULL (id 0)",
        "SetTextureStageState 1 D3DTSS_COLOROP(1) 1",
        "SetTextureStageState 1 D3DTSS_ALPHAOP(4) 1",
        "SetTexture 2 NULL (id 0)",
        "SetTextureStageState 2 D3DTSS_COLOROP(1) 1",
        "SetTextureStageState 2 D3DTSS_ALPHAOP(4) 1",
        "SetTexture 3 NULL (id 0)",
        "SetTextureStageState 3 D3DTSS_COLOROP(1) 1",
        "SetTextureStageState 3 D3DTSS_ALPHAOP(4) 1",
        "SetRenderState D3DRS_TEXTUREFACTOR(60) 0x00000000",
        "SetRenderState D3DRS_CULLMODE(22) 3",
        "SetRenderState D3DRS_ALPHABLENDENABLE(27) 0",
        "SetRenderState D3DRS_ZWRITEENABLE(14) 1",
        "SetRenderState D3DRS_ZFUNC(23) 4",
        "SetRenderState D3DRS_FILLMODE(8) 3",
        "SetRenderState D3DRS_SPECULARENABLE(29) 1",
    };
    EXPECT_EQ(w.device.Lines(), expected);
}

struct Fixture : ::testing::Test {
    MaterialWorld w;
    CTextureShader* pass = nullptr;
    // Each test starts with slot 1 holding one texture pass; `pass` points into that material,
    // which keeps ownership.
    void SetUp() override {
        w.materials.NewMaterial();
        pass = static_cast<CTextureShader*>(w.materials.Material(1)->AddPass(kTextureShaderKind));
    }
    // Looks at every call recorded since the last `ClearLines`, in any position.
    bool Has(const std::string& line) const {
        const auto& l = w.device.Lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
};

using TextureShaderState = Fixture;

TEST_F(TextureShaderState, TranslucentColoursBlendWithThePassFactors) {
    pass->Colors().SetUse(1);
    // Diffuse alpha 0x80 makes the colours translucent, which turns blending on with the pass's
    // own source and destination factors copied through unchanged.
    pass->Colors().SetColor(w.ctx, kColourDiffuse, 0x80FFFFFF);
    pass->srcBlend = 5;
    pass->destBlend = 6;
    const PassApplyResult r = w.materials.ApplyPass(1, 0, 0.0f);
    EXPECT_TRUE(r.blended);
    EXPECT_TRUE(r.colorsApplied);
    EXPECT_TRUE(Has("SetRenderState D3DRS_ALPHABLENDENABLE(27) 1"));
    EXPECT_TRUE(Has("SetRenderState D3DRS_SRCBLEND(19) 5"));
    EXPECT_TRUE(Has("SetRenderState D3DRS_DESTBLEND(20) 6"));
}

TEST_F(TextureShaderState, CameraTargetThatDoesNotExistStopsTheApply) {
    pass->stages[1].enabled = 1;
    pass->stages[1].textureId = kFirstCameraTargetId + 3;
    // The callback is asked about the number counted from `kFirstCameraTargetId`, so id
    // `kFirstCameraTargetId + 3` asks about 3 and is refused.
    w.materials.Env().cameraTargetReady = [](int n) { return n != 3; };
    PassApplyResult r = w.materials.ApplyPass(1, 0, 0.0f);
    EXPECT_TRUE(r.notReady);
    // Stage 0 was set, nothing after stage 1's check.
    EXPECT_EQ(w.device.Lines().size(), 3u);
    // With every target ready the same pass applies through to the end.
    w.materials.Env().cameraTargetReady = [](int) { return true; };
    r = w.materials.ApplyPass(1, 0, 0.0f);
    EXPECT_FALSE(r.notReady);
}

TEST_F(TextureShaderState, MeshOwnTextureSetsNoTextureAndLetsTheMeshDrawIt) {
    pass->stages[0].enabled = 1;
    pass->stages[0].textureId = kMeshOwnTextureId;
    // `MaterialPass` already reports the mesh's own texture before any apply.
    EXPECT_TRUE(w.materials.MaterialPass(1, 0).meshTextures);
    w.materials.ApplyPass(1, 0, 0.0f);
    EXPECT_EQ(pass->DefaultTexture(), 1);
    // No `SetTexture 0` line comes first: the stage starts directly with its colour op, leaving
    // the texture to the mesh.
    EXPECT_EQ(w.device.Lines().front(), "SetTextureStageState 0 D3DTSS_COLOROP(1) 4");
}

TEST_F(TextureShaderState, UnknownTextureIdGivesNoTexture) {
    pass->stages[0].enabled = 1;
    // Id 77 is not in the texture list, so stage 0 is bound to NULL as in a fresh pass.
    pass->stages[0].textureId = 77;
    w.materials.ApplyPass(1, 0, 0.0f);
    EXPECT_EQ(w.device.Lines().front(), "SetTexture 0 NULL (id 0)");
}

TEST_F(TextureShaderState, ReversedWindingSwapsCullModes) {
    struct Case {
        int cull;
        bool reversed;
        const char* line;
    };
    // With reversed winding modes 2 and 3 swap places; mode 1 passes through either way.
    const Case cases[] = {
        {2, false, "SetRenderState D3DRS_CULLMODE(22) 2"},
        {2, true, "SetRenderState D3DRS_CULLMODE(22) 3"},
        {3, true, "SetRenderState D3DRS_CULLMODE(22) 2"},
        {1, true, "SetRenderState D3DRS_CULLMODE(22) 1"},
    };
    for (const Case& c : cases) {
        w.device.ClearLines();
        pass->cullMode = c.cull;
        w.materials.Env().reversedWinding = c.reversed;
        w.materials.ApplyPass(1, 0, 0.0f);
        EXPECT_TRUE(Has(c.line)) << c.cull << " " << c.reversed;
    }
    // `reversedWinding` is still true from the last case when the reset runs.
    w.device.ClearLines();
    w.materials.ResetRenderStates();
    EXPECT_TRUE(Has("SetRenderState D3DRS_CULLMODE(22) 2"));
}

TEST_F(TextureShaderState, OptionalStatesAppearOnlyWhenAsked) {
    pass->noFog = 1;
    // Fog and lighting lines are absent from a fresh pass and appear only once these fields leave
    // their defaults; `zTest = 0` changes the ZFUNC value.
    pass->lighting = 0;
    pass->zTest = 0;
    w.materials.ApplyPass(1, 0, 0.0f);
    EXPECT_TRUE(Has("SetRenderState D3DRS_FOGENABLE(28) 0"));
    EXPECT_TRUE(Has("SetRenderState D3DRS_LIGHTING(137) 0"));
    EXPECT_TRUE(Has("SetRenderState D3DRS_ZFUNC(23) 8"));
}

// With key rate 1 and keys at 0 and 10, time 5 is halfway: each colour channel is 0.5 × 255 =
// 127.5, stored as 0x80, and alpha stays 0xFF.
TEST_F(TextureShaderState, KeyedTextureFactorFollowsTime) {
    w.materials.Env().keyRate = 1.0f;
    const float black[4] = {0, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    pass->TextureFactorTrack().AddKey(0, black);
    pass->TextureFactorTrack().AddKey(10, white);
    w.materials.ApplyPass(1, 0, 5.0f);
    EXPECT_EQ(pass->textureFactor, 0xFF808080u);
    w.materials.ApplyPass(1, 0, 10.0f);
    EXPECT_EQ(pass->textureFactor, 0xFFFFFFFFu);
    EXPECT_TRUE(Has("SetRenderState D3DRS_TEXTUREFACTOR(60) 0xFFFFFFFF"));
}

// A specular key changes only the specular colour; power keeps `kDefaultPower` and ambient stays
// equal to diffuse.
TEST(MaterialColors, SpecularKeysLeaveThePowerAtItsBase) {
    CMaterialColors colours;
    const float red[4] = {1, 0, 0, 1};
    colours.SpecularTrack().AddKey(0, red);
    colours.Evaluate(0.0f);
    EXPECT_EQ(colours.Material().Power, kDefaultPower);
    EXPECT_EQ(colours.Material().Specular, (ColorValue{1, 0, 0, 1}));
    EXPECT_EQ(colours.Material().Ambient, colours.Material().Diffuse);
}

// While recording, setting a colour adds one key at the scene time to that colour's track only;
// untouched tracks keep no key list at all.
TEST(MaterialColors, RecordingKeysTheColourAtTheSceneTime) {
    Context ctx;
    ctx.recording = true;
    CMaterialColors colours;
    colours.SetColor(ctx, kColourEmissive, 0xFF00FF00);
    ASSERT_NE(colours.EmissiveTrack().Keys(), nullptr);
    EXPECT_EQ(colours.EmissiveTrack().Keys()->CountInUse(), 1);
    EXPECT_EQ(colours.DiffuseTrack().Keys(), nullptr);
    EXPECT_EQ(colours.Emissive(), (ColorValue{0, 1, 0, 1}));
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

// 0x80FF0000 is red with alpha 128, so the override writes 128/255 into `alpha` and records
// exactly one SetMaterial call.
TEST(MaterialColors, OverrideAppliesOnlyWhenInUse) {
    gfx::RecordingDevice device;
    Context ctx;
    CMaterialColors colours;  // free-standing: in use
    colours.SetColor(ctx, kColourDiffuse, 0x80FF0000);
    float alpha = 1.0f;
    ASSERT_TRUE(colours.ApplyOverride(&device, 0.0f, &alpha));
    EXPECT_NEAR(alpha, 128 / 255.0f, 1e-6f);
    ASSERT_EQ(device.Lines().size(), 1u);
    // `rfind(..., 0) == 0` is a prefix test: the line must begin with the red diffuse colour.
    EXPECT_EQ(device.Lines()[0].rfind("SetMaterial diffuse (1 0 0 ", 0), 0u) << device.Lines()[0];
    colours.SetUse(0);
    device.ClearLines();
    // After `SetUse(0)` the override does nothing and reports false.
    EXPECT_FALSE(colours.ApplyOverride(&device, 0.0f, &alpha));
    EXPECT_TRUE(device.Lines().empty());
}

}  // namespace
}  // namespace scenara
