// The alpha stash: farthest first from the active camera, drawn alone with standard blending.
#include "objects/alpha_stash.h"

#include <gtest/gtest.h>

#include "gfx/recording_device.h"
#include "math/d3dx_math.h"
#include "objects/frame.h"
#include "scene/context.h"

namespace scenara {
namespace {

// Records which frames draw (by their world x) and whether anything asks to be stashed again.
class Recorder : public FrameRenderer {
public:
    Context ctx;
    gfx::RecordingDevice device;
    std::vector<float> drawnX;
    int stashed = 0;
    int blendedPasses = 0;  // material 1 has this many blended passes

    Context& Ctx() override { return ctx; }
    gfx::Device* Device() override { return &device; }
    // _41 is the x translation of the world matrix, so drawnX records the draw order by each
    // frame's FrameAt position.
    void SetWorldTransform(const D3DXMATRIX& world) override { drawnX.push_back(world._41); }
    bool ApplyColours(MaterialBinding&, float, float*) override { return false; }
    void Stash(CFrame&, MaterialBinding*, int, int) override { ++stashed; }
    // Only material slot 1 reports any passes; every other slot reports none.
    int MaterialPassCount(int slot) override { return slot == 1 ? blendedPasses : 0; }
    PassInfo MaterialPass(int, int) override { return PassInfo{true, false, false}; }
    void ApplyWraps(CFrame&, MaterialBinding&, int) override {}
    PassApplyResult ApplyPass(int, int, float) override {
        return PassApplyResult{false, true, false};
    }
    void ResetRenderStates() override {}
};

// Builds a frame translated by x alone, so its distance from a camera at the origin is |x|.
std::unique_ptr<CFrame> FrameAt(float x) {
    auto frame = std::make_unique<CFrame>();
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, 0, 0);
    frame->Transform().SetCombined(m);
    return frame;
}

// The distances are 5, 20, 10 and 20. The frames at 20 and -20 tie, and 20 was added first, so the
// order is 20, -20, 10, 5.
TEST(AlphaStash, DrawsFarthestFirstWithStandardBlending) {
    Recorder r;
    CAlphaStash stash;
    const float xs[] = {5, 20, 10, -20};
    std::vector<std::unique_ptr<CFrame>> frames;
    for (float x : xs) {
        frames.push_back(FrameAt(x));
        stash.Add(*frames.back(), nullptr, 1, 1);
    }
    const D3DXVECTOR3 camera(0, 0, 0);
    stash.Flush(r, 0.0f, &camera);
    // Equal distances keep their order of arrival.
    EXPECT_EQ(r.drawnX, (std::vector<float>{20, -20, 10, 5}));
    // The first three device calls turn on alpha blending with source alpha (5) and inverse source
    // alpha (6), the Direct3D blend values.
    ASSERT_GE(r.device.Lines().size(), 3u);
    EXPECT_EQ(r.device.Lines()[0], "SetRenderState D3DRS_ALPHABLENDENABLE(27) 1");
    EXPECT_EQ(r.device.Lines()[1], "SetRenderState D3DRS_SRCBLEND(19) 5");
    EXPECT_EQ(r.device.Lines()[2], "SetRenderState D3DRS_DESTBLEND(20) 6");
    // A flush leaves the stash empty.
    EXPECT_EQ(stash.Count(), 0);
}

TEST(AlphaStash, WithoutACameraKeepsTheOrderOfArrival) {
    Recorder r;
    CAlphaStash stash;
    auto a = FrameAt(1), b = FrameAt(50);
    stash.Add(*a, nullptr, 1, 1);
    stash.Add(*b, nullptr, 1, 1);
    stash.Flush(r, 0.0f, nullptr);
    EXPECT_EQ(r.drawnX, (std::vector<float>{1, 50}));
}

// blendedPasses = 1 gives slot 1 one pass, so RenderFrames hands the frame to Stash once.
TEST(AlphaStash, StashedFrameIsDrawnAloneAndNeverStashedAgain) {
    Recorder r;
    r.blendedPasses = 1;
    auto frame = FrameAt(3);
    frame->AddChild(FrameAt(4));
    auto sibling = FrameAt(99);
    frame->SetMaterialSlot(1);
    frame->SetMaterialEnabled(1);

    // Drawn normally, the blended first pass defers the frame.
    frame->RenderFrames(r, 0.0f, nullptr, 1, 1, 0);
    EXPECT_EQ(r.stashed, 1);

    CAlphaStash stash;
    stash.Add(*frame, nullptr, 1, 1);
    r.drawnX.clear();
    const D3DXVECTOR3 camera(0, 0, 0);
    // Flushing from the stash must draw the frame and its child without calling Stash a second
    // time.
    stash.Flush(r, 0.0f, &camera);
    EXPECT_EQ(r.stashed, 1);
    EXPECT_EQ(r.drawnX, (std::vector<float>{3, 4}));  // the frame and its child only
}

// Adds five more frames than kAlphaStashSlots and expects all of them to be kept and drawn.
TEST(AlphaStash, HoldsMoreThanItsUsualSlotsAndReusesRecords) {
    Recorder r;
    CAlphaStash stash;
    std::vector<std::unique_ptr<CFrame>> frames;
    for (int i = 0; i < kAlphaStashSlots + 5; ++i) {
        frames.push_back(FrameAt(static_cast<float>(i)));
        stash.Add(*frames.back(), nullptr, 1, 1);
    }
    EXPECT_EQ(stash.Count(), kAlphaStashSlots + 5);
    stash.Flush(r, 0.0f, nullptr);
    EXPECT_EQ(r.drawnX.size(), static_cast<std::size_t>(kAlphaStashSlots + 5));
    // A record reused after the flush carries the new materials value (0) and a distance of -1,
    // nothing left over from the earlier round.
    stash.Add(*frames[0], nullptr, 0, 1);
    EXPECT_EQ(stash.Count(), 1);
    EXPECT_EQ(stash.At(0).materials, 0);
    EXPECT_EQ(stash.At(0).distance, -1.0f);
}

}  // namespace
}  // namespace scenara
