// The material set, texture wraps and alpha stash behind the frame drawer's seam, wired the way
// a scene renderer wires them.
#include <gtest/gtest.h>

#include "material_fixture.h"
#include "math/d3dx_math.h"
#include "objects/alpha_stash.h"
#include "objects/frame.h"
#include "objects/texture_wrap.h"

namespace scenara {
namespace {

using testing::MaterialWorld;

// Each FrameRenderer hook forwards to the world's device or material set, so the frame drawer runs
// against the recording device. The reference means a Renderer must not outlive its MaterialWorld.
class Renderer : public FrameRenderer {
public:
    explicit Renderer(MaterialWorld& w) : w_(w) {}
    Context& Ctx() override { return w_.ctx; }
    gfx::Device* Device() override { return &w_.device; }
    // Returns false when the binding has no colour override, without touching the device.
    bool ApplyColours(MaterialBinding& binding, float t, float* alpha) override {
        return binding.colours && binding.colours->ApplyOverride(Device(), t, alpha);
    }
    // Collects frames in the public stash, which the test counts and later flushes.
    void Stash(CFrame& frame, MaterialBinding* parent, int materials, int textures) override {
        stash.Add(frame, parent, materials, textures);
    }
    int MaterialPassCount(int slot) override { return w_.materials.MaterialPassCount(slot); }
    PassInfo MaterialPass(int slot, int row) override {
        return w_.materials.MaterialPass(slot, row);
    }
    void ApplyWraps(CFrame&, MaterialBinding& binding, int row) override {
        scenara::ApplyWraps(w_.device, binding, row);
    }
    PassApplyResult ApplyPass(int slot, int row, float t) override {
        return w_.materials.ApplyPass(slot, row, t);
    }
    void ResetRenderStates() override { w_.materials.ResetRenderStates(); }

    CAlphaStash stash;

private:
    MaterialWorld& w_;
};

// Builds a frame whose combined transform is a translation by x, bound to material slot `slot`
// with materials enabled. The translation makes its world transform line end in "x 0 0 1", and
// that suffix identifies the frame in the log.
std::unique_ptr<CFrame> BoundFrame(float x, int slot) {
    auto frame = std::make_unique<CFrame>();
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, 0, 0);
    frame->Transform().SetCombined(m);
    frame->SetMaterialSlot(slot);
    frame->SetMaterialEnabled(1);
    return frame;
}

// Returns the index of the first line at or after `from` that starts with `prefix` (rfind at
// position 0 can only match there), or -1 when no line does.
int IndexOf(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<std::size_t>(i)].rfind(prefix, 0) == 0) return i;
    return -1;
}

TEST(MaterialFrames, TranslucentFrameWaitsForTheStashWhileItsOpaqueSiblingDraws) {
    MaterialWorld w;
    auto* glass =
        static_cast<CTextureShader*>(w.materials.NewMaterial()->AddPass(kTextureShaderKind));
    // Alpha blending on slot 1's only pass is the one difference from slot 2, and it sends the
    // glass frame to the stash instead of drawing it.
    glass->alphaBlend = 1;
    glass->srcBlend = 5;
    glass->destBlend = 6;
    w.materials.NewMaterial()->AddPass(kTextureShaderKind);  // slot 2, opaque

    auto glassFrame = BoundFrame(7, 1);
    glassFrame->AddChild(BoundFrame(8, 2));
    // A wrap on row 0, stage 0 of the glass frame acts before its pass.
    glassFrame->Wrap(0, 0).SetMode(kWrapEnvironment);
    CFrame root;  // no binding: its children and their siblings draw with its flags
    root.AddChild(std::move(glassFrame));
    root.AddChild(BoundFrame(3, 2));

    Renderer r(w);
    root.RenderFrames(r, 0.0f, nullptr, 1, 1, 0);
    // Only the glass frame is stashed; its child waits along with it instead of being stashed on
    // its own.
    ASSERT_EQ(r.stash.Count(), 1);
    const auto drawn = w.device.Lines();
    // The sibling drew (its world, its pass, the reset); the glass frame's child did not.
    EXPECT_GE(IndexOf(drawn, "SetTransform WORLD [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 3 0 0 1]"), 0);
    EXPECT_LT(IndexOf(drawn, "SetTransform WORLD [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 8 0 0 1]"), 0);

    w.device.ClearLines();
    const D3DXVECTOR3 camera(0, 0, -10);
    r.stash.Flush(r, 0.0f, &camera);
    const auto& flushed = w.device.Lines();
    // Enabling alpha blending is the very first call recorded by the flush.
    EXPECT_EQ(IndexOf(flushed, "SetRenderState D3DRS_ALPHABLENDENABLE(27) 1"), 0);
    const int world =
        IndexOf(flushed, "SetTransform WORLD [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 7 0 0 1]");
    const int wrap = IndexOf(flushed, "SetTextureStageState 0 D3DTSS_TEXCOORDINDEX(11) 65536");
    const int pass = IndexOf(flushed, "SetRenderState D3DRS_TEXTUREFACTOR");
    const int child =
        IndexOf(flushed, "SetTransform WORLD [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 8 0 0 1]");
    ASSERT_GE(world, 0);
    // The stashed frame replays in a fixed order: its world transform, then its wrap, then its
    // pass, and only after those its child.
    EXPECT_LT(world, wrap);
    EXPECT_LT(wrap, pass);
    EXPECT_LT(pass, child);
    EXPECT_EQ(r.stash.Count(), 0);
}

}  // namespace
}  // namespace scenara
