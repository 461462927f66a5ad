// Kind settings edited as undo steps: undo gives back the kind's saved data from before the
// step and redo the data from after it, in the same kind object (a loaded model stays), words
// that playback moved since are left alone, and typed runs merge.
#include "document/kind_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/message.h"
#include "gfx/recording_device.h"
#include "objects/kinds/lens_flare.h"
#include "objects/kinds/particle_system.h"
#include "objects/kinds/scene_obj.h"
#include "objects/kinds/skinned_mesh.h"
#include "objects/kinds/text3d.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// Skinned meshes are the one kind Make builds from a model file, so the round trip and the model
// check both load this X model from the shared corpus.
const std::string kSkinned = std::string(SCENARA_SHARED_DIR) + "/corpus/x/Testwuson.X";

// Each test gets a fresh project drawn to a 320 by 240 recording device, with every message
// collected so a test can require that none were sent.
class KindEditsTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.UseDevice(&device);
        doc.NewProject();
    }
    // Detaches the device from the document while both members still exist.
    void TearDown() override { doc.UseDevice(nullptr); }
    // Skinned meshes need their model file; every other kind is created empty. A negative slot
    // only fails the expectation, and a ref is still returned.
    ItemRef Make(int kind) {
        const int slot =
            kind == kKindSkinnedMesh ? doc.AddSkinnedMesh(kSkinned) : doc.CreateObjectOfKind(kind);
        EXPECT_GE(slot, 0);
        return ItemRef::Object(doc.CurrentSceneIndex(), slot);
    }

    // Declared before doc so both exist before doc takes their addresses, since members are built
    // in declaration order.
    RecordingMessageSink messages;
    gfx::RecordingDevice device{320, 240};
    Document doc{&messages};
};

struct KindCase {
    const char* name;
    int kind;
    bool recording;
    std::function<void(CObjKind&)> change;
};

// Every change must make the kind's saved blob differ, because the round trip asserts that before
// and after are not equal.
const KindCase kCases[] = {
    {"particle sliders", kKindParticleSystem, false,
     [](CObjKind& k) {
         ParticleEngine& e = static_cast<CParticleSystem&>(k).Engine();
         e.SetSpeed(100.0f);
         e.SetLifeVariability(2.0f);
     }},
    {"particle colour keyed", kKindParticleSystem, true,
     [](CObjKind& k) { static_cast<CParticleSystem&>(k).Engine().SetColor(2, 0xFF10FF20u); }},
    {"3D text", kKindText3D, false,
     [](CObjKind& k) {
         auto& t = static_cast<CText3D&>(k);
         t.SetText("Other");
         t.SetFont("DejaVu Sans", 20, 700, 1);
     }},
    {"lens flare", kKindLensFlare, false,
     [](CObjKind& k) { static_cast<CLensFlare&>(k).Settings().screenBurnout = 1; }},
    {"skinned speed keyed", kKindSkinnedMesh, true,
     [](CObjKind& k) { static_cast<CSkinnedMesh&>(k).SetSpeed(3.0f); }},
    {"scene object", kKindSceneObject, false,
     [](CObjKind& k) {
         auto& o = static_cast<CSceneObj&>(k);
         o.SetSceneName("Elsewhere");
         o.SetOnline(0);
     }},
};

class KindRoundTrip : public KindEditsTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindRoundTrip, UndoGivesTheDataBeforeAndRedoTheDataAfterInTheSameKind) {
    const KindCase& c = GetParam();
    const ItemRef object = Make(c.kind);
    CObjKind* kind = KindOf(doc, object);
    ASSERT_NE(kind, nullptr);
    // Recording is on only around the edit and is turned off again before Undo and Redo run.
    doc.Ctx().recording = c.recording;
    const Bytes before = kind->SaveBlob();
    // EditKind must add exactly one step to the stack.
    const std::size_t steps = doc.Stack().Index();
    ASSERT_TRUE(EditKind(doc, object, kPropKindFirst, c.change));
    doc.Ctx().recording = false;
    const Bytes after = kind->SaveBlob();
    ASSERT_NE(before, after);
    EXPECT_EQ(doc.Stack().Index(), steps + 1);
    doc.Undo();
    // Undo writes the old data into the existing kind object rather than making a new one, so the
    // pointer is unchanged.
    EXPECT_EQ(KindOf(doc, object), kind);
    EXPECT_EQ(kind->SaveBlob(), before);
    doc.Redo();
    EXPECT_EQ(kind->SaveBlob(), after);
    EXPECT_TRUE(messages.messages.empty());
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "3D text" becomes "3D_text" and "particle colour keyed" becomes "particle_colour_keyed".
INSTANTIATE_TEST_SUITE_P(Kinds, KindRoundTrip, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// After a speed edit and playback moving on to 2.5, undo must put the speed back without touching
// the playhead or dropping the loaded model.
TEST_F(KindEditsTest, UndoKeepsTheModelAndWhatPlaybackMoved) {
    const ItemRef object = Make(kKindSkinnedMesh);
    auto* skin = static_cast<CSkinnedMesh*>(KindOf(doc, object));
    ASSERT_NE(skin->CurrentElement(), nullptr);
    ASSERT_TRUE(EditKind(doc, object, kPropSkinSpeed,
                         [](CObjKind& k) { static_cast<CSkinnedMesh&>(k).SetSpeed(4.0f); }));
    skin->Player().SetCurrent(2.5f);  // played since
    doc.Undo();
    // 1.0 is the speed the new skinned mesh had before the edit.
    EXPECT_FLOAT_EQ(skin->Player().Speed(), 1.0f);
    EXPECT_FLOAT_EQ(skin->Player().Current(), 2.5f);
    EXPECT_NE(skin->CurrentElement(), nullptr);
    // The element still holds its three animation sets, so the model survived the undo.
    EXPECT_EQ(skin->CurrentElement()->animationSets.size(), 3u);
}

// Merged edits to one property fold into a single step until SealMerge ends the run; an edit that
// changes nothing, or a slot with no object, adds no step and returns false.
TEST_F(KindEditsTest, TypedRunsMergeUntilSealedAndNoChangeIsNoStep) {
    const ItemRef object = Make(kKindSceneObject);
    const std::size_t steps = doc.Stack().Index();
    const float initial = static_cast<CSceneObj*>(KindOf(doc, object))->Player().Speed();
    // Three merged speed edits (1.0, 1.5, 2.0) make one step whose after-state is 2.0.
    for (float v : {1.0f, 1.5f, 2.0f})
        EditKind(
            doc, object, kPropSceneObjSpeed,
            [v](CObjKind& k) { static_cast<CSceneObj&>(k).SetSpeed(v); }, EditMerge::kMerge);
    EXPECT_EQ(doc.Stack().Index(), steps + 1);
    // After sealing, the next merged edit starts a new step, so there are two steps in all.
    doc.SealMerge();
    EditKind(
        doc, object, kPropSceneObjSpeed,
        [](CObjKind& k) { static_cast<CSceneObj&>(k).SetSpeed(3.0f); }, EditMerge::kMerge);
    EXPECT_EQ(doc.Stack().Index(), steps + 2);
    doc.Undo();
    // The first undo takes off only the 3.0 step, which leaves the 2.0 the merged run ended on;
    // the second undo returns to the speed from before the run.
    EXPECT_FLOAT_EQ(static_cast<CSceneObj*>(KindOf(doc, object))->Player().Speed(), 2.0f);
    doc.Undo();
    EXPECT_FLOAT_EQ(static_cast<CSceneObj*>(KindOf(doc, object))->Player().Speed(), initial);
    EXPECT_FALSE(EditKind(doc, object, kPropSceneObjSpeed, [](CObjKind&) {}));
    // A slot without an object, or an object without a kind, is refused.
    EXPECT_FALSE(EditKind(doc, ItemRef::Object(doc.CurrentSceneIndex(), 400), kPropKindFirst,
                          [](CObjKind&) {}));
}

}  // namespace
}  // namespace scenara
