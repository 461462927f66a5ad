/*
 * Checks how CFrame trees and CObj update, walk, render and release their frames, using fakes that
 * write each call they receive as a text line into one shared Log. FakeRenderer stands in for the
 * FrameRenderer that RenderFrames calls back into, FakeMesh for each frame's mesh and FakeKind for
 * an object's kind. Each test drives the tree and compares the collected lines against the
 * expected call sequence. Take empties the log between steps, so each comparison sees only the
 * calls made since the last one.
 */
#include "objects/frame.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gfx/recording_device.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "tests/math/near.h"

namespace scenara {
namespace {

// Writes what the frames ask of the scene and of their meshes and kinds as lines of text.
class Log {
public:
    void Add(std::string line) { lines.push_back(std::move(line)); }
    std::vector<std::string> lines;
};

// One row of a material slot: info is what MaterialPass returns for the row and result is what
// ApplyPass returns when the row is applied.
struct FakePass {
    PassInfo info;
    PassApplyResult result;
};

// Each override appends a line to the log; the lines the tests expect show the order in which a
// frame asks for its transform, colours, passes and stash.
class FakeRenderer : public FrameRenderer {
public:
    explicit FakeRenderer(Log& log) : log_(log) {}

    Context& Ctx() override { return ctx; }
    gfx::Device* Device() override { return device; }
    void SetWorldTransform(const D3DXMATRIX& world) override {
        // Logs only the x translation, truncated to int, so a combined matrix names its path: R at
        // 1, A at 10 and A1 at 1000 give "world 1011".
        log_.Add("world " + std::to_string(static_cast<int>(world._41)));
        // The base call is what reaches Device(); WorldTransformsReachTheDevice counts the device
        // lines this produces.
        FrameRenderer::SetWorldTransform(world);
    }
    // A false return means the binding has no colour override; only bindings put into colourAlpha
    // report one and hand back its alpha.
    bool ApplyColours(MaterialBinding& binding, float t, float* diffuseAlpha) override {
        auto it = colourAlpha.find(&binding);
        if (it == colourAlpha.end()) return false;
        log_.Add("colours");
        *diffuseAlpha = it->second;
        return true;
    }
    // Logs the frame name followed by the materials and textures flags as two digits, e.g. "stash
    // X 11".
    void Stash(CFrame& frame, MaterialBinding* parentBinding, int materials,
               int textures) override {
        log_.Add("stash " + frame.Name() + " " + std::to_string(materials) +
                 std::to_string(textures));
        stashed.push_back(&frame);
    }
    // An unknown slot reports zero passes, which the "empty slot" case relies on to fall back to
    // the mesh's own materials.
    int MaterialPassCount(int slot) override {
        auto it = materials.find(slot);
        return it == materials.end() ? 0 : static_cast<int>(it->second.size());
    }
    PassInfo MaterialPass(int slot, int row) override { return materials[slot][row].info; }
    void ApplyWraps(CFrame& frame, MaterialBinding& binding, int row) override {
        log_.Add("wraps " + std::to_string(row));
    }
    PassApplyResult ApplyPass(int slot, int row, float t) override {
        log_.Add("pass " + std::to_string(row));
        return materials[slot][row].result;
    }
    // Expected after the last material pass of a binding, and absent when a pass stops the draw
    // early.
    void ResetRenderStates() override { log_.Add("reset"); }

    Context ctx;
    gfx::Device* device = nullptr;
    // Bindings whose colour override is in use, with its diffuse alpha.
    std::map<const MaterialBinding*, float> colourAlpha;
    std::map<int, std::vector<FakePass>> materials;
    // Frames handed to Stash, in call order.
    std::vector<CFrame*> stashed;

private:
    Log& log_;
};

// Logs each draw as "mesh NAME" plus the materials and textures digits, tagged " single" when the
// last draw state asked for a lone draw.
class FakeMesh : public FrameMesh {
public:
    FakeMesh(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    // Logging deletion lets the Destroy test see when each mesh object is freed, not only
    // released.
    ~FakeMesh() override { log_.Add("delete mesh " + name_); }
    // Only the single flag is kept; DrawSubsets reads it to tag the line.
    void SetDrawState(const D3DXMATRIX& combined, int single) override { single_ = single; }
    void DrawSubsets(FrameRenderer&, float t, int materials, int textures) override {
        log_.Add("mesh " + name_ + " " + std::to_string(materials) + std::to_string(textures) +
                 (single_ ? " single" : ""));
    }
    void RestoreDeviceObjects() override { log_.Add("restore mesh " + name_); }
    void InvalidateDeviceObjects() override { log_.Add("invalidate mesh " + name_); }
    void ReleaseResources() override { log_.Add("release mesh " + name_); }

private:
    Log& log_;
    std::string name_;
    int single_ = 0;
};

// Reports the lens flare kind; Attach renames the owner and Render marks the kind built, so
// CreateKindObject can be seen to call both.
class FakeKind : public CObjKind {
public:
    explicit FakeKind(Log& log) : log_(log) {}
    int GetKind() const override { return kKindLensFlare; }
    void Attach(CObj* owner) override {
        CObjKind::Attach(owner);
        owner->SetName("Fake Kind");
    }
    // SetBuilt(1) is what ObjTest checks through Built() after CreateKindObject.
    void Render(FrameRenderer&, float t, int row, int materials, int textures) override {
        log_.Add("kind row " + std::to_string(row) + " " + std::to_string(materials) +
                 std::to_string(textures));
        SetBuilt(1);
    }
    void ReleaseKind() override { log_.Add("release kind"); }
    void RestoreDeviceObjects() override { log_.Add("restore kind"); }
    void InvalidateDeviceObjects() override { log_.Add("invalidate kind"); }

private:
    Log& log_;
};

// Root R (mesh) with children A (mesh) and B (mesh); A has a child A1 (no mesh). The frames
// sit at x = 1, 10, 100 and 1000, so the combined translations show the path from the root.
class FrameTreeTest : public ::testing::Test {
protected:
    // Builds the tree, then runs one full update with identity and compute = true so every
    // Combined() matrix is valid before a test starts.
    FrameTreeTest() : renderer(log) {
        root.SetName("R");
        root.Transform().SetPosition(renderer.ctx, 1, 0, 0);
        root.SetMesh(std::make_unique<FakeMesh>(log, "R"));
        a = root.AddChild(Frame("A", 10, true));
        b = root.AddChild(Frame("B", 100, true));
        a1 = a->AddChild(Frame("A1", 1000, false));
        root.UpdateFrames(renderer.ctx, 0.0f, Identity(), true);
    }

    std::unique_ptr<CFrame> Frame(std::string name, float x, bool mesh) {
        auto f = std::make_unique<CFrame>();
        f->SetName(name);
        f->Transform().SetPosition(renderer.ctx, x, 0, 0);
        if (mesh) f->SetMesh(std::make_unique<FakeMesh>(log, name));
        return f;
    }

    // The explicit clear is needed because a moved-from vector is valid but has no guaranteed
    // contents.
    std::vector<std::string> Take() {
        std::vector<std::string> lines = std::move(log.lines);
        log.lines.clear();
        return lines;
    }

    Log log;
    FakeRenderer renderer;
    CFrame root;
    CFrame *a, *b, *a1;
};

// A tree with a sibling list at the top: parent P with children X (mesh) and Y (mesh).
class SiblingsTest : public FrameTreeTest {
protected:
    // P has no mesh and keeps its default position, so its own draw only logs "world 0"; the lines
    // from building the tree are dropped with Take().
    SiblingsTest() {
        x = parent.AddChild(Frame("X", 1, true));
        y = parent.AddChild(Frame("Y", 2, true));
        D3DXMATRIX id = Identity();
        parent.UpdateFrames(renderer.ctx, 0, id, true);
        Take();
    }
    CFrame parent;
    CFrame *x, *y;
};

// A parent translation of (0, 5, 0) is added once at the root and inherited down: A1 sits at 1 +
// 10 + 1000 = 1011 in x.
TEST_F(FrameTreeTest, UpdateCombinesDownTheTreeAndSiblingsShareTheParent) {
    root.UpdateFrames(renderer.ctx, 0.0f, Translation(0, 5, 0), true);
    EXPECT_TRUE(Near(root.Transform().Combined(), Translation(1, 5, 0)));
    EXPECT_TRUE(Near(a->Transform().Combined(), Translation(11, 5, 0)));
    EXPECT_TRUE(Near(b->Transform().Combined(), Translation(101, 5, 0)));
    EXPECT_TRUE(Near(a1->Transform().Combined(), Translation(1011, 5, 0)));

    // compute = false combines the cached world matrices as they are.
    a->Transform().SetPosition(renderer.ctx, 20, 0, 0);
    // A's new x of 20 is ignored without recomputing, so A stays at 11; recomputing then gives A1
    // 1 + 20 + 1000 = 1021.
    root.UpdateFrames(renderer.ctx, 0.0f, Translation(0, 5, 0), false);
    EXPECT_TRUE(Near(a->Transform().Combined(), Translation(11, 5, 0)));
    root.UpdateFrames(renderer.ctx, 0.0f, Translation(0, 5, 0), true);
    EXPECT_TRUE(Near(a1->Transform().Combined(), Translation(1021, 5, 0)));
}

// With a camera passed, A combines its own x of 10 with the camera's z of 50 instead of with R's x
// of 1; its child follows A and its sibling B keeps R.
TEST_F(FrameTreeTest, FramesFixedToTheCameraFollowItWhenThereIsOne) {
    a->Transform().SetFixToCamera(kFixToCamera);
    const D3DXMATRIX camera = Translation(0, 0, 50);
    root.UpdateFrames(renderer.ctx, 0.0f, Identity(), true, &camera);
    EXPECT_TRUE(Near(a->Transform().Combined(), Translation(10, 0, 50)));
    EXPECT_TRUE(Near(a1->Transform().Combined(), Translation(1010, 0, 50)));
    EXPECT_TRUE(Near(b->Transform().Combined(), Translation(101, 0, 0)));  // its sibling does not

    // Without a camera, A falls back to its parent and gets 1 + 10 = 11.
    root.UpdateFrames(renderer.ctx, 0.0f, Identity(), true, nullptr);
    EXPECT_TRUE(Near(a->Transform().Combined(), Translation(11, 0, 0)));
}

// Depth first: a frame, then all its children, then its next sibling; the mesh walk skips A1,
// which has no mesh.
TEST_F(FrameTreeTest, WalksVisitFrameThenChildrenThenSiblings) {
    std::vector<std::string> frames, meshes;
    root.ForEachFrame([&](CFrame& f) { frames.push_back(f.Name()); });
    root.ForEachMesh([&](CFrame& f, FrameMesh&) { meshes.push_back(f.Name()); });
    EXPECT_EQ(frames, (std::vector<std::string>{"R", "A", "A1", "B"}));
    EXPECT_EQ(meshes, (std::vector<std::string>{"R", "A", "B"}));
}

TEST_F(SiblingsTest, DrawsFramesChildrenAndSiblingsWithTheGivenFlags) {
    // P draws first, then its children X and Y in order, each with the materials and textures
    // flags 1 and 1 as given.
    parent.RenderFrames(renderer, 0, nullptr, 1, 1, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"world 0", "world 1", "mesh X 11", "world 2",
                                                "mesh Y 11"}));
    // Alone (from the alpha stash): the frame and its children, not its siblings.
    x->RenderFrames(renderer, 0, nullptr, 0, 1, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"world 1", "mesh X 01 single"}));
}

TEST_F(SiblingsTest, TranslucentColourOverrideGoesToTheStash) {
    // alpha is the override's diffuse alpha and single the lone-draw flag passed to RenderFrames.
    struct Case {
        float alpha;
        int single;
        std::vector<std::string> expected;
    } cases[] = {
        {0.999f, 0, {"world 1", "colours", "stash X 11", "world 2", "mesh Y 11"}},
        {1.0f, 0, {"world 1", "colours", "mesh X 01", "world 2", "mesh Y 11"}},
        {0.5f, 1, {"world 1", "colours", "mesh X 01 single"}},  // alone: never stashed again
    };
    x->SetMaterialSlot(0);  // bound to no material: the fake renderer supplies its colours
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        // Keyed by the binding pointer, so each case replaces the previous alpha for X.
        renderer.colourAlpha[x->Binding()] = c.alpha;
        // At 0.999 X goes to the stash instead of drawing, yet Y still draws; at 1.0 X draws with
        // mesh materials off (01); drawn alone at 0.5 it draws and nothing else follows.
        x->RenderFrames(renderer, 0, nullptr, 1, 1, c.single);
        EXPECT_EQ(Take(), c.expected);
    }
    // Mesh materials already off: the override is not applied.
    x->RenderFrames(renderer, 0, nullptr, 0, 1, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"world 1", "mesh X 01 single"}));
}

TEST_F(FrameTreeTest, MaterialPassesDrawTheFrameOncePerEnabledPass) {
    root.SetMaterialSlot(7);
    root.SetMaterialEnabled(1);
    // Each row is a FakePass: its PassInfo, then the PassApplyResult that ApplyPass returns for
    // it.
    renderer.materials[7] = {
        {{true, false, true}, {false, false, true}},  // row 0: colours applied, mesh textures
        {{false, true, false}, {}},                   // row 1: disabled, but its wraps apply
        {{true, true, false}, {}},                    // row 2: wraps, textures off
    };
    // R draws once per applied row and its children are drawn in every pass under that binding; A1
    // only logs its world line.
    root.RenderFrames(renderer, 0, nullptr, 1, 1, 0);
    // Row 0 draws with flags 01, row 1 only applies its wraps, row 2 applies wraps and pass and
    // draws with flags 00, and one reset closes the binding.
    EXPECT_EQ(Take(),
              (std::vector<std::string>{
                  "world 1", "pass 0", "mesh R 01",       // row 0
                  "world 11", "mesh A 01", "world 1011",  // children, this binding
                  "world 101", "mesh B 01",               //
                  "wraps 1",                              // row 1 disabled
                  "wraps 2", "pass 2", "mesh R 00",       // row 2
                  "world 11", "mesh A 00", "world 1011", "world 101", "mesh B 00", "reset"}));
}

TEST_F(FrameTreeTest, PassesStopWhenNotReadyOrDeferWhenBlended) {
    root.SetMaterialSlot(3);
    root.SetMaterialEnabled(1);
    // The result for row 0 stops the draw right after "pass 0": no mesh, no children, no reset.
    renderer.materials[3] = {{{true, false, false}, {true, false, false}}};
    root.RenderFrames(renderer, 0, nullptr, 1, 1, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"world 1", "pass 0"}));  // no reset either

    // This result sends R to the stash with the caller's flags 11 instead of drawing it.
    renderer.materials[3] = {{{true, false, false}, {false, true, false}}};
    root.RenderFrames(renderer, 0, nullptr, 1, 1, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"world 1", "pass 0", "stash R 11"}));
    // Drawn alone, a blended pass draws.
    root.RenderFrames(renderer, 0, nullptr, 1, 1, 1);
    // Drawn alone, R and its children draw with flags 10; only R's own line is tagged single.
    EXPECT_EQ(Take(), (std::vector<std::string>{"world 1", "pass 0", "mesh R 10 single", "world 11",
                                                "mesh A 10", "world 1011", "world 101", "mesh B 10",
                                                "reset"}));
}

TEST_F(FrameTreeTest, UnusableBindingDrawsWithTheMeshOwnMaterials) {
    // Slot 5 has one pass whose result would allow drawing, so only the binding's own state
    // decides each case.
    renderer.materials[5] = {{{true, false, false}, {}}};
    struct Case {
        const char* name;
        int slot, enabled, textures;
    } cases[] = {
        {"slot 0", 0, 1, 1},
        {"disabled", 5, 0, 1},
        {"empty slot", 6, 1, 1},
        {"textures off", 5, 1, 0},
    };
    // Slot 0, a disabled binding, a slot with no passes and textures off all draw A once with
    // materials on and the caller's textures flag, with no pass or reset lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->SetMaterialSlot(c.slot);
        a->SetMaterialEnabled(c.enabled);
        a->RenderFrames(renderer, 0, nullptr, 1, c.textures, 1);
        const std::string flags = "1" + std::to_string(c.textures);
        EXPECT_EQ(Take(), (std::vector<std::string>{"world 11", "mesh A " + flags + " single",
                                                    "world 1011"}));
    }
}

// A new CObj is named "CObj"; with render order last it draws in the kRenderLast pass only.
TEST(ObjTest, RenderPassDrawsOnlyInItsOwnPass) {
    Log log;
    FakeRenderer renderer(log);
    CObj obj;
    EXPECT_EQ(obj.Name(), "CObj");
    obj.SetMesh(std::make_unique<FakeMesh>(log, "O"));
    obj.Transform().SetPosition(renderer.ctx, 4, 0, 0);
    // Updates the combined matrix so the draw below logs x = 4.
    obj.UpdateFrames(renderer.ctx, 0, Identity(), true);
    obj.SetRenderOrder(kRenderLast);
    for (int pass : {kRenderFirst, kRenderMiddle}) obj.RenderPass(renderer, 0, pass);
    EXPECT_TRUE(log.lines.empty());
    obj.RenderPass(renderer, 0, kRenderLast);
    // The kRenderLast pass logs two world lines before the mesh and draws it with flags 11.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"world 4", "world 4", "mesh O 11"}));
}

// The device sees the same world matrix twice per draw, written row by row with the translation
// (4, 0.5, -2) in the last row.
TEST(ObjTest, WorldTransformsReachTheDevice) {
    Log log;
    FakeRenderer renderer(log);
    gfx::RecordingDevice device;
    renderer.device = &device;
    CObj obj;
    obj.Transform().SetPosition(renderer.ctx, 4, 0.5f, -2);
    obj.UpdateFrames(renderer.ctx, 0, Identity(), true);
    obj.RenderPass(renderer, 0, kRenderMiddle);
    const std::string line = "SetTransform WORLD [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 4 0.5 -2 1]";
    EXPECT_EQ(device.Lines(), (std::vector<std::string>{line, line}));
}

TEST(ObjTest, NewKindObjectIsAttachedPlacedAndBuilt) {
    Log log;
    FakeRenderer renderer(log);
    D3DXMATRIX camera;
    D3DXMatrixRotationY(&camera, kD3DXPi / 2);  // looking along +x from (0, 0, 0) ...
    camera._41 = 5;                             // ... at (5, 0, 0)
    // The new object is attached to the kind, renamed by it and built, then placed 12 units along
    // the camera's view: 5 + 12 = 17 in x.
    auto obj = CreateKindObject(renderer, std::make_unique<FakeKind>(log), &camera);
    EXPECT_EQ(obj->Name(), "Fake Kind");
    ASSERT_NE(obj->Kind(), nullptr);
    EXPECT_EQ(obj->Kind()->Owner(), obj.get());
    EXPECT_EQ(obj->Kind()->Built(), 1);
    // The view direction moves the position only; the object's own direction stays (0, 0, 1).
    EXPECT_TRUE(Near(obj->Transform().Position(), D3DXVECTOR3(17, 0, 0), 1e-5f));
    EXPECT_TRUE(Near(obj->Transform().Direction(), D3DXVECTOR3(0, 0, 1)));

    // With no camera the object sits 12 units along +z from the origin.
    auto plain = CreateKindObject(renderer, std::make_unique<FakeKind>(log), nullptr);
    EXPECT_EQ(plain->Transform().Position(), D3DXVECTOR3(0, 0, 12));
}

TEST_F(FrameTreeTest, DeviceResetAndDestroyReachEveryFrame) {
    root.SetKind(std::make_unique<FakeKind>(log));
    // The kind is invalidated before the meshes, which follow the walk order R, A, B; A1 has no
    // mesh.
    root.InvalidateDeviceObjects();
    EXPECT_EQ(Take(), (std::vector<std::string>{"invalidate kind", "invalidate mesh R",
                                                "invalidate mesh A", "invalidate mesh B"}));
    root.RestoreDeviceObjects();
    EXPECT_EQ(Take().front(), "restore kind");

    // R's mesh is released first, then each child's mesh is released and deleted, then the kind;
    // R's mesh object is deleted last.
    root.Destroy();
    EXPECT_EQ(Take(), (std::vector<std::string>{"release mesh R", "release mesh A", "delete mesh A",
                                                "release mesh B", "delete mesh B", "release kind",
                                                "delete mesh R"}));
    // Destroy also unlinks the children and clears the kind and mesh pointers.
    EXPECT_EQ(root.FirstChild(), nullptr);
    EXPECT_EQ(root.Kind(), nullptr);
    EXPECT_EQ(root.Mesh(), nullptr);
}

// A wrap row stays null until Wrap asks for it; asking creates that row only, even though the call
// itself returns null.
TEST(MaterialBindingTest, WrapRowsAreMadeOnDemand) {
    MaterialBinding binding;
    EXPECT_EQ(binding.wraps[3], nullptr);
    EXPECT_EQ(binding.Wrap(3, 2), nullptr);
    EXPECT_NE(binding.wraps[3], nullptr);
    EXPECT_EQ(binding.wraps[4], nullptr);
}

}  // namespace
}  // namespace scenara
