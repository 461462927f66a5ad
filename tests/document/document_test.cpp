// The document's edits as undo steps: every step undone gives back the stored bytes from before
// it and redone the bytes from after it; merging, gestures, recording-mode keys, played values
// and the change notification.
#include "document/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/message.h"
#include "gfx/recording_device.h"
#include "materials/material.h"
#include "objects/camera.h"
#include "objects/icons.h"
#include "objects/kinds/skinned_mesh.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/scene.h"
#include "tests/persist/flat_fixture.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

// A folder of this test process's own (each test runs as a process of its own), removed when it
// ends: tests run side by side must not share file names in the system's temporary folder.
const test::TempDir& Scratch() {
    // A function-local static: the folder is made on the first call, and every later call in the
    // same process gets that same folder back.
    static const test::TempDir dir("document");
    return dir;
}

// The fixture adds this box as its object; the undo table loads it again and the old-scene import
// lists it three times.
const std::string kBox = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/box.x";
// Ends in a slash, so a bare file name is appended directly to build a corpus path.
const std::string kCorpusX = std::string(SCENARA_SHARED_DIR) + "/corpus/x/";
// A second scene file, used when one entry's scene is replaced by another file.
const std::string kOtherScene =
    std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/light_spot.X2";

// An old scene file (".QZS") in the temporary folder listing `meshes`, each placed at x = 10
// stored units apart.
std::string OldSceneFile(const std::vector<std::string>& meshes) {
    // One flat block per mesh, keyed 0, 1, 2 in list order.
    std::vector<test::FlatBlock> entries;
    int key = 0;
    for (const std::string& mesh : meshes) {
        ByteWriter r;
        // 640 zero bytes come before the ten floats.
        r.Zeros(640);
        // The first float is the x placement: for three meshes the x values are 0, 10 and 20, and
        // the other nine floats are the same for every entry.
        for (float v : {10.0f * key, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f})
            r.F32(v);
        // The mesh path follows the floats with a zero byte after it, so it reads back as a
        // terminated name.
        r.Raw(mesh.data(), mesh.size());
        r.U8(0);
        // key++ gives the next entry both its block key and its 10-unit step along x.
        entries.push_back({key++, test::FlatFixture({{0, r.bytes()}})});
    }
    const std::string path = Scratch().File("old.QZS");
    // EXPECT rather than ASSERT: gtest's ASSERT macros can only be used in functions returning
    // void, and this one returns the path.
    EXPECT_TRUE(WriteFileAtomic(
                    path, test::FlatFixture({{0, test::FlatFixture(entries)}, {60, Bytes(16, 0)}}))
                    .ok());
    // The path comes back even if the write failed; the failed expectation has already been
    // recorded.
    return path;
}

// Slots of the fixture's scene.
struct Ids {
    // -1 means the slot is not filled yet; SetUp asserts each slot is at least 0 after adding.
    int scene = -1, object = -1, light = -1, camera = -1;
    // Frame 0 of the object slot; position, scale, pivot and name edits on the box all go through
    // this reference.
    ItemRef Object() const { return ItemRef::Frame(scene, object, 0); }
    ItemRef Light() const { return ItemRef::Light(scene, light); }
    ItemRef Camera() const { return ItemRef::Camera(scene, camera); }
};

// Every test starts with a scene that holds one box, one point light and one camera, freshly
// reopened from disk.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recording device of 320 by 240 is given to the document before any scene is made,
        // and TearDown takes it back.
        doc.UseDevice(&device);
        doc.NewProject();
        ids.scene = doc.CurrentSceneIndex();
        ids.object = doc.AddObject(kBox);
        ids.light = doc.AddLight(gfx::D3DLIGHT_POINT);
        ids.camera = doc.AddCamera();
        ASSERT_GE(ids.object, 0);
        ASSERT_GE(ids.light, 0);
        ASSERT_GE(ids.camera, 0);
        // Start from a file: a clean document with an empty history.
        const std::string path = Scratch().File("document_fixture.X2");
        // Saving and reopening drops the undo steps that the three additions made, so each test
        // begins with an empty stack.
        ASSERT_TRUE(doc.SaveScene(ids.scene, path).ok());
        ASSERT_TRUE(doc.Open(path).ok());
        // Open replaces the project, so the scene index is read again; the slot numbers are kept,
        // and the tests rely on the file putting each item back in its slot.
        ids.scene = doc.CurrentSceneIndex();
        ASSERT_FALSE(doc.Modified());
    }
    // Detaches the device at the end of each test, before the fixture's members are destroyed.
    void TearDown() override { doc.UseDevice(nullptr); }

    // What the files would hold: the current scene's file and the project file.
    std::pair<Bytes, Bytes> Stored() {
        CScene* s = doc.CurrentScene();
        SceneFileEnv env;
        // If the scene's material set is not a SceneMaterialSet, env.materials keeps its default
        // and the bytes are built without a manager.
        if (auto* set = dynamic_cast<SceneMaterialSet*>(s->Materials()))
            env.materials = &set->Manager();
        // Returned as a pair, so one comparison shows whether an edit changed the scene file, the
        // project file or both.
        return {BuildSceneFile(doc.Ctx(), *s, env), doc.Project().Serialize()};
    }
    CScene& Scene() { return *doc.CurrentScene(); }

    // Declared before doc: members are built in declaration order, so the sink exists when doc is
    // constructed with its address.
    RecordingMessageSink messages;
    gfx::RecordingDevice device{320, 240};
    Document doc{&messages};
    Ids ids;
};

// --- one table: every kind of step, undone and redone

struct UndoCase {
    const char* name;
    // Whether Ctx().recording is on while the edit runs, so the edit also writes a key at the
    // current time.
    bool recording;
    // Returns whether anything was done; the test asserts it is true before comparing bytes.
    std::function<bool(Document&, const Ids&)> apply;
};

class UndoRoundTrip : public DocumentTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(UndoRoundTrip, UndoGivesTheBytesBeforeAndRedoTheBytesAfter) {
    const UndoCase& c = GetParam();
    // Every case runs at the same time, so a recorded case always keys at the same key.
    Scene().SetCurrent(1.5f);  // key 9 at 6 keys a second
    doc.Ctx().recording = c.recording;
    const auto before = Stored();
    ASSERT_TRUE(c.apply(doc, ids));
    // Recording is switched off before the after-bytes are taken, so undo and redo below write no
    // keys of their own.
    doc.Ctx().recording = false;
    const auto after = Stored();
    // Guards the table: a case that stores nothing new would pass the round trip trivially.
    ASSERT_NE(before, after) << "the edit changed nothing stored";
    EXPECT_TRUE(doc.Modified());
    ASSERT_TRUE(doc.Stack().CanUndo());

    doc.Undo();
    EXPECT_EQ(Stored(), before);
    // The fixture starts clean, so undoing its only step brings the document back to the saved
    // point.
    EXPECT_FALSE(doc.Modified());
    doc.Redo();
    EXPECT_EQ(Stored(), after);
    // A second undo after the redo shows that redoing left the step undoable again.
    doc.Undo();
    EXPECT_EQ(Stored(), before);
}

// Wraps a light edit as one Edit on the light's first page, handing the callback the light and the
// context; two table cases use it.
bool Light(Document& d, const Ids& ids, const std::function<void(CLight&, Context&)>& f) {
    return d.Edit(ids.Light(), kFirstPageProperty, [&](EditAccess& a) { f(*a.Light(), a.Ctx()); });
}

// Each case makes exactly one undo step from the clean fixture; the recorded cases also add keys,
// so their bytes change in the keyed tracks too.
const UndoCase kUndoCases[] = {
    {"ObjectPosition", false,
     [](Document& d, const Ids& i) {
         return d.SetPosition(i.Object(), {1, 2, 3});
     }},
    {"ObjectPositionRecorded", true,
     [](Document& d, const Ids& i) {
         return d.SetPosition(i.Object(), {1, 2, 3});
     }},
    {"LightScale", false,
     [](Document& d, const Ids& i) {
         return d.SetScale(i.Light(), {2, 2, 2});
     }},
    {"CameraDirectionRecorded", true,
     [](Document& d, const Ids& i) { return d.SetDirectionAngles(i.Camera(), 0.5f, 0.2f, 0); }},
    {"Pivot", false,
     [](Document& d, const Ids& i) {
         return d.SetPivot(i.Object(), {0, 1, 0});
     }},
    {"FrameName", false, [](Document& d, const Ids& i) { return d.SetName(i.Object(), "Crate"); }},
    {"LightColourRecorded", true,
     [](Document& d, const Ids& i) {
         // Both light changes run inside one Edit, so they are undone together as one step.
         return Light(d, i, [](CLight& l, Context& ctx) {
             l.SetAnimateColours(true);
             l.SetDiffuse(ctx, {1, 0, 0, 1});
         });
     }},
    {"LightOff", false,
     [](Document& d, const Ids& i) {
         return Light(d, i, [](CLight& l, Context&) { l.SetOn(false); });
     }},
    {"CameraFov", false,
     [](Document& d, const Ids& i) {
         return d.Edit(i.Camera(), kFirstPageProperty,
                       [](EditAccess& a) { a.Camera()->SetFov(a.Ctx(), 1.1f); });
     }},
    {"SceneFogRecorded", true,
     [](Document& d, const Ids& i) {
         // Three fog settings in one recorded Edit make a single step.
         return d.Edit(ItemRef::Scene(i.scene), kPropSceneSettings, [](EditAccess& a) {
             a.Scene()->SetFogEnabled(true);
             a.Scene()->SetFogStart(3.0f);
             a.Scene()->SetColor(kChannelFog, 0xFF336699);
         });
     }},
    {"SceneLengthAndMode", false,
     [](Document& d, const Ids& i) {
         return d.Edit(ItemRef::Scene(i.scene), kPropSceneSettings, [](EditAccess& a) {
             a.Scene()->SetLength(12.0f);
             a.Scene()->SetMode(kPlayLoop);
         });
     }},
    {"ProjectSettings", false,
     [](Document& d, const Ids&) {
         // Changes only the project's settings, so the project half of Stored() differs while the
         // scene half may not.
         return d.Edit(ItemRef::Project(), kPropProjectSettings, [](EditAccess& a) {
             a.Project()->SetSaverName("Night Garden");
             a.Project()->SetKeyRate(25.0f);
         });
     }},
    {"NewMaterial", false,
     [](Document& d, const Ids& i) {
         return d.Edit(ItemRef::Materials(i.scene), kPropMaterials,
                       [](EditAccess& a) { a.Materials()->NewMaterial(); });
     }},
    {"AddLight", false,
     [](Document& d, const Ids&) { return d.AddLight(gfx::D3DLIGHT_SPOT) >= 0; }},
    {"AddCamera", false, [](Document& d, const Ids&) { return d.AddCamera() >= 0; }},
    {"LoadObject", false, [](Document& d, const Ids&) { return d.AddObject(kBox) >= 0; }},
    {"DeleteObject", false,
     [](Document& d, const Ids& i) {
         // DeleteSelected acts on the selection, so the item is selected first.
         d.Select(Selection::Object(i.object));
         return d.DeleteSelected();
     }},
    {"DeleteLight", false,
     [](Document& d, const Ids& i) {
         d.Select(Selection::Light(i.light));
         return d.DeleteSelected();
     }},
    {"DeleteCamera", false,
     [](Document& d, const Ids& i) {
         d.Select(Selection::Camera(i.camera));
         return d.DeleteSelected();
     }},
    {"Clone", false,
     [](Document& d, const Ids& i) {
         d.Select(Selection::Object(i.object));
         // CloneSelected returns the new slot, or a negative value when nothing was made.
         return d.CloneSelected() >= 0;
     }},
    {"LoadSkinnedMesh", false,
     [](Document& d, const Ids&) { return d.AddSkinnedMesh(kCorpusX + "test_cube_text.x") >= 0; }},
};

// Case names become test names, so they are written as identifiers with no spaces.
INSTANTIATE_TEST_SUITE_P(Steps, UndoRoundTrip, ::testing::ValuesIn(kUndoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- keys

TEST_F(DocumentTest, RecordedKeysAreUndoneWithTheirEditAndDeletedKeysComeBack) {
    Scene().SetCurrent(1.5f);
    doc.Ctx().recording = true;
    // kNewStep keeps this edit out of any earlier step, so two undos take it back in two stages
    // below.
    ASSERT_TRUE(doc.SetPosition(ids.Object(), {4, 5, 6}, EditMerge::kNewStep));
    doc.Ctx().recording = false;
    CObj* obj = Scene().Object(ids.object);
    ASSERT_NE(obj->Transform().PositionTrack().Keys(), nullptr);
    EXPECT_NE(obj->Transform().PositionTrack().Keys()->Find(9), nullptr);
    const auto keyed = Stored();

    // Deleting with 9 and 9 removes the key at 9 as its own undo step, as the next check shows.
    ASSERT_TRUE(doc.DeleteKeys(ids.Object(), 0, 9, 9));
    // The object is read from the scene again after each step rather than through the old pointer,
    // as in every test here.
    obj = Scene().Object(ids.object);
    EXPECT_EQ(obj->Transform().PositionTrack().Keys()->Find(9), nullptr);
    doc.Undo();
    EXPECT_EQ(Stored(), keyed);
    // The second undo takes back the recorded edit, and its key goes with it: the track is either
    // gone or lacks key 9.
    doc.Undo();
    obj = Scene().Object(ids.object);
    const KeyList* keys = obj->Transform().PositionTrack().Keys();
    EXPECT_TRUE(keys == nullptr || keys->Find(9) == nullptr);
}

// --- merging and gestures

TEST_F(DocumentTest, TypedValuesMergeUntilSealed) {
    // Three typed values on one property merge into one step.
    for (float x : {1.0f, 2.0f, 3.0f}) doc.SetPosition(ids.Object(), {x, 0, 0});
    EXPECT_EQ(doc.Stack().Count(), 1u);
    doc.SealMerge();
    doc.SetPosition(ids.Object(), {4, 0, 0});
    EXPECT_EQ(doc.Stack().Count(), 2u);
    // Another property, or a selection change, starts a new step too.
    doc.SetScale(ids.Object(), {2, 2, 2});
    doc.Select(Selection::Light(ids.light));
    doc.SetScale(ids.Object(), {3, 3, 3});
    EXPECT_EQ(doc.Stack().Count(), 4u);

    // Three undos take back the two scale steps and the x = 4 step, leaving 3, the last value of
    // the merged step.
    doc.Undo();
    doc.Undo();
    doc.Undo();
    EXPECT_FLOAT_EQ(Scene().Object(ids.object)->Transform().Position().x, 3.0f);
    // One more undo takes back the whole merged step at once, skipping over the in-between values
    // 1 and 3.
    doc.Undo();
    EXPECT_NE(Scene().Object(ids.object)->Transform().Position().x, 1.0f);
    EXPECT_NE(Scene().Object(ids.object)->Transform().Position().x, 3.0f);
}

TEST_F(DocumentTest, AGestureIsOneStepAndUndoRestoresThePressStateWithItsKeys) {
    // The pointer is read again after each undo and redo below.
    CTransform* tr = &Scene().Object(ids.object)->Transform();
    const D3DXVECTOR3 pressed = tr->Position();
    const auto before = Stored();

    doc.BeginGesture(ids.Object());
    // A drag sets a speed; the frames integrate it; the release writes the key.
    doc.InGesture([](EditAccess& a) { a.Transform()->SetVelocity(2, 0, 0); });
    // With the scene's direction set to 1, each Advance of 0.1 seconds moves the object at its set
    // speed; the release check below asks only for more than 0.1 of movement along x.
    Scene().SetDirection(1);
    for (int i = 0; i < 5; ++i) {
        doc.Advance(0.1f);
        doc.DrawFrame();
    }
    // Recording is on only around the release, so the only key written in the gesture is the one
    // at its end.
    doc.Ctx().recording = true;
    doc.InGesture([](EditAccess& a) {
        a.Transform()->SetVelocity(0, 0, 0);
        a.Transform()->KeyPosition(a.Ctx());
    });
    doc.Ctx().recording = false;
    Scene().SetDirection(0);
    // Closing the gesture leaves the speed changes, the played frames and the release key as one
    // step.
    doc.EndGesture();
    EXPECT_EQ(doc.Stack().Count(), 1u);

    tr = &Scene().Object(ids.object)->Transform();
    const D3DXVECTOR3 released = tr->Position();
    ASSERT_GT(released.x, pressed.x + 0.1f);
    ASSERT_NE(tr->PositionTrack().Keys(), nullptr);
    const auto after = Stored();

    doc.Undo();
    tr = &Scene().Object(ids.object)->Transform();
    // Undo puts back the position from the press and no keys in use.
    EXPECT_FLOAT_EQ(tr->Position().x, pressed.x);
    const KeyList* keys = tr->PositionTrack().Keys();
    EXPECT_TRUE(keys == nullptr || keys->CountInUse() == 0);
    doc.Redo();
    tr = &Scene().Object(ids.object)->Transform();
    EXPECT_FLOAT_EQ(tr->Position().x, released.x);
    EXPECT_NE(tr->PositionTrack().Keys(), nullptr);
    (void)before;
    (void)after;
}

// --- authored and played values

TEST_F(DocumentTest, UndoLeavesValuesThatPlaybackMovedAlone) {
    // The spin is authored as one step and sealed, so the scale that follows is a step of its own.
    doc.Edit(ids.Object(), kPropObjectSpin,
             [](EditAccess& a) { a.Transform()->SetObjectSpin(0, 1.0f, 0); });
    doc.SealMerge();
    doc.SetScale(ids.Object(), {2, 2, 2}, EditMerge::kNewStep);
    // Play: the spin turns the object.
    Scene().SetDirection(1);
    for (int i = 0; i < 5; ++i) {
        doc.Advance(0.1f);
        doc.DrawFrame();
    }
    Scene().SetDirection(0);
    // The direction after playback is the played value, not an authored one.
    const D3DXVECTOR3 played = Scene().Object(ids.object)->Transform().Direction();

    doc.Undo();  // the scale
    const CTransform& tr = Scene().Object(ids.object)->Transform();
    EXPECT_FLOAT_EQ(tr.Scale().x, 1.0f);
    // Undoing the scale leaves the direction as playback left it instead of restoring the value
    // from before play.
    EXPECT_FLOAT_EQ(tr.Direction().x, played.x);
    EXPECT_FLOAT_EQ(tr.Direction().z, played.z);
}

// --- saving

TEST_F(DocumentTest, SavingAnotherSceneChangesNothingElse) {
    const std::string dir = Scratch().Path();
    // An empty path opens nothing and returns -1.
    const int second = doc.OpenSceneIntoNewEntry("");  // nothing to open
    EXPECT_EQ(second, -1);
    ASSERT_TRUE(doc.SaveScene(ids.scene, dir + "/first.X2").ok());
    // Opening into a new entry makes that entry current; the test then switches back, selects the
    // light and moves the time so the save can be checked against them.
    const int entry = doc.OpenSceneIntoNewEntry(dir + "/first.X2");
    ASSERT_GE(entry, 0);
    EXPECT_EQ(doc.CurrentSceneIndex(), entry);
    doc.SetActiveScene(ids.scene);
    doc.Select(Selection::Light(ids.light));
    Scene().SetCurrent(2.25f);
    gfx::D3DMATRIX viewBefore;
    // The view matrix is read from the recording device so the check below can show saving drew or
    // set nothing that changes it.
    device.GetTransform(gfx::D3DTS_VIEW, &viewBefore);

    ASSERT_TRUE(doc.SaveScene(entry, dir + "/second.X2").ok());
    EXPECT_EQ(doc.CurrentSceneIndex(), ids.scene);
    EXPECT_EQ(doc.GetSelection(), Selection::Light(ids.light));
    EXPECT_FLOAT_EQ(Scene().Current(), 2.25f);
    gfx::D3DMATRIX viewAfter;
    device.GetTransform(gfx::D3DTS_VIEW, &viewAfter);
    // Compared byte for byte, since the matrix has no equality operator here.
    EXPECT_EQ(0, std::memcmp(&viewBefore, &viewAfter, sizeof viewAfter));
    EXPECT_TRUE(FileExists(dir + "/second.X2"));
}

TEST_F(DocumentTest, ASceneOpenedIntoANewEntryIsOneStep) {
    const std::string path = Scratch().File("entry.X2");
    ASSERT_TRUE(doc.SaveScene(ids.scene, path).ok());
    const int entry = doc.OpenSceneIntoNewEntry(path);
    ASSERT_GE(entry, 0);
    EXPECT_NE(doc.Scene(entry), nullptr);
    doc.Undo();
    EXPECT_EQ(doc.Scene(entry), nullptr);
    EXPECT_EQ(doc.CurrentSceneIndex(), ids.scene);
    doc.Redo();
    EXPECT_NE(doc.Scene(entry), nullptr);
    EXPECT_EQ(doc.CurrentSceneIndex(), entry);
}

TEST_F(DocumentTest, DeletingASceneTakesItsSequenceKeysAndUndoBringsBothBack) {
    const std::string path = Scratch().File("table.X2");
    ASSERT_TRUE(doc.SaveScene(ids.scene, path).ok());
    const int entry = doc.OpenSceneIntoNewEntry(path);
    ASSERT_GE(entry, 0);
    // A sequence key at 4 whose single byte is the new entry's index, so deleting the entry has a
    // key to take with it.
    doc.Edit(ItemRef::Project(), kPropProjectSettings, [&](EditAccess& a) {
        const std::uint8_t show[1] = {static_cast<std::uint8_t>(entry)};
        a.Project()->Sequence().Set(4, show);
    });
    // The pointer is kept to show undo brings back this very scene object, not a reloaded copy.
    CScene* deleted = doc.Scene(entry);
    const Bytes project = doc.Project().Serialize();

    doc.DeleteScene(entry);
    EXPECT_EQ(doc.Scene(entry), nullptr);
    EXPECT_EQ(doc.Project().Sequence().Find(4), nullptr);
    // After the deletion another scene is current, not none.
    EXPECT_NE(doc.CurrentScene(), nullptr);

    doc.Undo();
    EXPECT_EQ(doc.Scene(entry), deleted) << "the same scene comes back";
    EXPECT_EQ(doc.Project().Serialize(), project);
    doc.Redo();
    EXPECT_EQ(doc.Scene(entry), nullptr);
    // Switching scenes is no step.
    const std::size_t steps = doc.Stack().Index();
    doc.SetActiveScene(ids.scene);
    EXPECT_EQ(doc.Stack().Index(), steps);
}

// --- notification

class EventLog : public ModelObserver {
public:
    void OnModelEvent(const ModelEvent& e) override { events.push_back(e); }
    // Only the types, so tests can compare the order of events in one vector.
    std::vector<ModelEventType> Types() const {
        std::vector<ModelEventType> t;
        for (const auto& e : events) t.push_back(e.type);
        return t;
    }
    std::vector<ModelEvent> events;
};

TEST_F(DocumentTest, ObserversHearEachChangeInOrder) {
    EventLog log, second;
    doc.Events().AddObserver(&log);
    doc.Events().AddObserver(&second);
    using T = ModelEventType;

    // The fixture is clean, so the first edit posts the item addition and then the change of the
    // modified flag.
    const int added = doc.AddLight(gfx::D3DLIGHT_SPOT);
    EXPECT_EQ(log.Types(), (std::vector<T>{T::kItemAdded, T::kModifiedChanged}));
    EXPECT_EQ(log.events[0].item, ItemRef::Light(ids.scene, added));

    log.events.clear();
    Scene().SetCurrent(1.5f);
    doc.Ctx().recording = true;
    doc.SetPosition(ids.Object(), {1, 1, 1});
    doc.Ctx().recording = false;
    // The recorded edit at 1.5 seconds posts key 9 and then the position change; no modified-flag
    // event comes, as the flag is already set.
    EXPECT_EQ(log.Types(), (std::vector<T>{T::kKeyAdded, T::kPropertyChanged}));
    EXPECT_EQ(log.events[0].key, 9);
    EXPECT_EQ(log.events[1].item, ids.Object());
    EXPECT_EQ(log.events[1].property, kPropPosition);

    log.events.clear();
    doc.Select(Selection::Light(added));
    doc.Undo();
    doc.Undo();
    // Select, then the first undo posts the position change, and the second removes the selected
    // light, which changes the selection, removes the item and returns to clean.
    EXPECT_EQ(log.Types(),
              (std::vector<T>{T::kSelectionChanged, T::kPropertyChanged, T::kSelectionChanged,
                              T::kItemRemoved, T::kModifiedChanged}));
    // The second log was never cleared: 2 from the addition, 2 from the recorded edit and 5 from
    // the selection and undos.
    EXPECT_EQ(second.events.size(), 2u + 2u + 5u);

    // Playback tells only of time (and of a scene switch, when there is one).
    log.events.clear();
    doc.Seek(0.0f);
    doc.Play();
    doc.Advance(0.1f);
    doc.DrawFrame();
    for (const auto& e : log.events)
        EXPECT_TRUE(e.type == T::kTimeChanged || e.type == T::kSceneSwitched);
    // Both logs are locals that end before the fixture's document does, so they are removed first.
    doc.Events().RemoveObserver(&log);
    doc.Events().RemoveObserver(&second);
}

TEST(ModelEventsTest, AnObserverMayRemoveItselfWhileHearing) {
    ModelEvents events;
    struct Once : ModelObserver {
        ModelEvents* events = nullptr;
        int heard = 0;
        void OnModelEvent(const ModelEvent&) override {
            ++heard;
            // Removes itself inside its own notification; both observers still hear the first
            // post, and nobody hears the second.
            events->RemoveObserver(this);
        }
    } a, b;
    a.events = b.events = &events;
    events.AddObserver(&a);
    events.AddObserver(&b);
    events.Post(ModelEventType::kTimeChanged);
    events.Post(ModelEventType::kTimeChanged);
    EXPECT_EQ(a.heard, 1);
    EXPECT_EQ(b.heard, 1);
    EXPECT_EQ(events.ObserverCount(), 0);
}

TEST_F(DocumentTest, OpeningClearsTheStackAndSavingMarksTheCleanPoint) {
    const std::string path = Scratch().File("clean.X2");
    doc.SetPosition(ids.Object(), {9, 9, 9});
    EXPECT_TRUE(doc.Modified());
    // Saving marks the clean point, so the flag drops even though the step is still on the stack.
    ASSERT_TRUE(doc.SaveScene(ids.scene, path).ok());
    EXPECT_FALSE(doc.Modified());
    doc.SetPosition(ids.Object(), {8, 8, 8});
    // Opening drops the unsaved edit and the whole history.
    ASSERT_TRUE(doc.Open(path).ok());
    EXPECT_FALSE(doc.Stack().CanUndo());
    EXPECT_FALSE(doc.Modified());
    // The item reference is built with the index the reopened scene has now.
    doc.SetPosition(ItemRef::Frame(doc.CurrentSceneIndex(), ids.object, 0), {1, 1, 1});
    EXPECT_TRUE(doc.Modified());
    ASSERT_TRUE(doc.SaveScene(doc.CurrentSceneIndex(), path).ok());
    EXPECT_FALSE(doc.Modified());
    // The clean point is at the saved step, so undoing past it reads as modified and redoing back
    // to it reads as clean.
    doc.Undo();
    EXPECT_TRUE(doc.Modified());
    doc.Redo();
    EXPECT_FALSE(doc.Modified());
    // Flying the camera is no step, but it is saved.
    doc.MarkModified();
    EXPECT_TRUE(doc.Modified());
    EXPECT_FALSE(doc.Stack().CanRedo());
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

// --- commands that read a file: what they load, and refusals that change nothing

TEST_F(DocumentTest, ASkinnedMeshComesInWithItsModelScaledAndStanding) {
    const std::string path = kCorpusX + "test_cube_text.x";
    const int slot = doc.AddSkinnedMesh(path);
    ASSERT_GE(slot, 0);
    CObj* obj = Scene().Object(slot);
    ASSERT_NE(obj, nullptr);
    auto* skin = dynamic_cast<CSkinnedMesh*>(obj->Kind());
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->FilePath(), path);
    EXPECT_FALSE(skin->Containers().empty());
    // The skinned mesh's object comes in at scale 0.3 along x.
    EXPECT_FLOAT_EQ(obj->Transform().Scale().x, 0.3f);
    // The step's undo text names the command.
    EXPECT_EQ(doc.Stack().UndoText(), "Load Skinned Mesh");
}

// Steps that replace a whole scene are undone by putting the scene object itself back (their
// bytes are not compared: the texture registry is the document's, and keeps what the replacing
// scene registered).
TEST_F(DocumentTest, AnImportReplacesTheSceneWithTheOldFilesObjects) {
    // The selection is set first to show the import clears it.
    doc.Select(Selection::Object(ids.object));
    CScene* before = doc.CurrentScene();
    ASSERT_TRUE(doc.ImportOldScene(OldSceneFile({kBox, kBox, kBox})));
    EXPECT_NE(doc.CurrentScene(), before);
    // The import replaces the scene in the same entry rather than opening a new one.
    EXPECT_EQ(doc.CurrentSceneIndex(), ids.scene);
    EXPECT_TRUE(doc.Modified());
    int objects = 0;
    for (int i = 0; i < kMaxObjects; ++i) objects += Scene().Object(i) != nullptr;
    EXPECT_EQ(objects, 3);
    // The light slot is empty after the import, as the old file lists only meshes.
    EXPECT_EQ(Scene().Light(ids.light), nullptr);  // only the objects survive an import
    EXPECT_EQ(doc.GetSelection(), Selection::None());
    doc.Undo();
    // Undo puts back the very scene object from before, with its light and object, and the
    // document reads as clean again.
    EXPECT_EQ(doc.CurrentScene(), before);
    EXPECT_NE(Scene().Light(ids.light), nullptr);
    EXPECT_NE(Scene().Object(ids.object), nullptr);
    EXPECT_FALSE(doc.Modified());
    doc.Redo();
    EXPECT_NE(doc.CurrentScene(), before);
    EXPECT_EQ(Scene().Light(ids.light), nullptr);
}

TEST_F(DocumentTest, OpeningIntoAnotherEntryMakesItCurrentAndUndoGoesBack) {
    const std::string path = Scratch().File("other_entry.X2");
    ASSERT_TRUE(doc.SaveScene(ids.scene, path).ok());
    const int entry = doc.OpenSceneIntoNewEntry(path);
    ASSERT_GE(entry, 0);
    doc.SetActiveScene(ids.scene);
    CScene* before = doc.Scene(entry);
    // The entry is not current when it is replaced; the open makes it current, and undo switches
    // back to the scene that was current.
    ASSERT_TRUE(doc.OpenSceneIntoEntry(entry, kOtherScene));
    EXPECT_EQ(doc.CurrentSceneIndex(), entry);
    EXPECT_NE(doc.Scene(entry), before);
    doc.Undo();
    EXPECT_EQ(doc.Scene(entry), before);
    EXPECT_EQ(doc.CurrentSceneIndex(), ids.scene);
    doc.Redo();
    EXPECT_EQ(doc.CurrentSceneIndex(), entry);
    EXPECT_NE(doc.Scene(entry), before);
}

struct RefusalCase {
    const char* name;
    std::function<bool(Document&, const Ids&)> apply;  // true: something was done
    const char* message;                               // the message shown; "" for any
};

class Refusals : public DocumentTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, ChangeNothingAndAddNoStep) {
    const RefusalCase& c = GetParam();
    // Refusals must leave scene bytes, project bytes, the current scene, the stack and the flag
    // all as they were.
    const auto before = Stored();
    const int scene = doc.CurrentSceneIndex();
    EXPECT_FALSE(c.apply(doc, ids));
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(doc.CurrentSceneIndex(), scene);
    EXPECT_FALSE(doc.Stack().CanUndo());
    EXPECT_FALSE(doc.Modified());
    ASSERT_FALSE(messages.messages.empty()) << "a refusal is told";
    // An empty expected message accepts any text; otherwise the last message must equal the text
    // formatted through FormatMessageText.
    if (*c.message) {
        EXPECT_EQ(messages.messages.back(), FormatMessageText("%s", c.message));
    }
}

const RefusalCase kRefusals[] = {
    {"SkinnedMeshMissing",
     [](Document& d, const Ids&) { return d.AddSkinnedMesh(kCorpusX + "no_such_file.x") >= 0; },
     ""},
    {"SkinnedMeshDamaged",
     [](Document& d, const Ids&) {
         return d.AddSkinnedMesh(kCorpusX + "malformed_skinweights_oob.x") >= 0;
     },
     ""},
    {"ImportMissing",
     [](Document& d, const Ids&) { return d.ImportOldScene(Scratch().File("none.QZS")); },
     "Scene not found"},
    // The model's import empties the scene before it reads the file; through the document a
    // file that is no scene leaves the user's scene alone.
    {"ImportNotAScene",
     [](Document& d, const Ids&) {
         // A few bytes that are not a scene file, written to the scratch folder.
         const std::string path = Scratch().File("not_a_scene.QZS");
         EXPECT_TRUE(WriteFileAtomic(path, Bytes{0x44, 0x40, 0x5F, 1, 2, 3}).ok());
         return d.ImportOldScene(path);
     },
     "ERR"},
    {"OpenIntoEntryMissingFile",
     [](Document& d, const Ids& i) {
         // Replacing the current entry with a missing file must leave that entry's scene as it is.
         return d.OpenSceneIntoEntry(i.scene, Scratch().File("none.X2"));
     },
     "Scene not found"},
};

INSTANTIATE_TEST_SUITE_P(Files, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// --- copies (autosave) and their restoring

TEST_F(DocumentTest, ACopyLeavesPathsNamesAndTheSavedStateAlone) {
    ASSERT_TRUE(doc.SetPosition(ids.Object(), {4, 5, 6}));
    const std::string path = doc.Path();
    const std::string scenePath = Scene().Path();
    const std::string sceneName = Scene().Name();
    const std::string copy = Scratch().File("copy.X2");
    // Saving a copy writes the unsaved edit to another file without taking its path or name and
    // without marking the clean point.
    ASSERT_TRUE(doc.SaveSceneCopy(ids.scene, copy).ok());
    EXPECT_EQ(doc.Path(), path);
    EXPECT_EQ(Scene().Path(), scenePath);
    EXPECT_EQ(Scene().Name(), sceneName);
    EXPECT_TRUE(doc.Modified());
    EXPECT_TRUE(doc.Stack().CanUndo());

    // A second document reads the copy back and finds the moved object in the same slot.
    Document other;
    ASSERT_TRUE(other.Open(copy).ok());
    const D3DXVECTOR3 p = other.CurrentScene()->Object(ids.object)->Transform().Position();
    EXPECT_FLOAT_EQ(p.x, 4.0f);
    EXPECT_FLOAT_EQ(p.z, 6.0f);
}

TEST_F(DocumentTest, RestoredCopiesFillTheTableFromEntryZeroWithoutPaths) {
    // The first copy holds the moved object and the light; the second is saved after the light is
    // deleted.
    ASSERT_TRUE(doc.SetPosition(ids.Object(), {4, 5, 6}));
    const std::string first = Scratch().File("restore-a.X2");
    ASSERT_TRUE(doc.SaveSceneCopy(ids.scene, first).ok());
    doc.Select(Selection::Light(ids.light));
    ASSERT_TRUE(doc.DeleteSelected());
    const std::string second = Scratch().File("restore-b.X2");
    ASSERT_TRUE(doc.SaveSceneCopy(ids.scene, second).ok());

    Document restored;
    // Restored copies fill entries 0 and 1 in the order given, with the first made current.
    ASSERT_TRUE(restored.RestoreScenes({{first, ""}, {second, ""}}).ok());
    EXPECT_EQ(restored.CurrentSceneIndex(), 0);
    ASSERT_NE(restored.Scene(0), nullptr);
    ASSERT_NE(restored.Scene(1), nullptr);
    for (int i = 2; i < kMaxScenes; ++i) EXPECT_EQ(restored.Scene(i), nullptr) << "entry " << i;
    EXPECT_NE(restored.Scene(0)->Light(ids.light), nullptr);
    EXPECT_EQ(restored.Scene(1)->Light(ids.light), nullptr);
    // Restored scenes have no path, and the document reads as modified with no undo steps.
    EXPECT_EQ(restored.Scene(0)->Path(), "");
    EXPECT_EQ(restored.Scene(1)->Path(), "");
    EXPECT_TRUE(restored.Modified());
    EXPECT_FALSE(restored.Stack().CanUndo());

    // A restore from a missing file fails; scene 0 is still there afterwards, and the document
    // reads as unmodified.
    EXPECT_FALSE(restored.RestoreScenes({{Scratch().File("gone.X2"), ""}}).ok());
    EXPECT_NE(restored.Scene(0), nullptr);
    EXPECT_FALSE(restored.Modified());
}

// --- view settings

TEST_F(DocumentTest, TheGridSwitchIsAViewSettingNotAnEdit) {
    EventLog log;
    doc.Events().AddObserver(&log);
    ASSERT_TRUE(doc.GridShown());
    // Hiding the grid sets the icons' shown value to 0 and posts only a view event, with no step
    // and no change to the modified flag.
    doc.SetGridShown(false);
    EXPECT_FALSE(doc.GridShown());
    EXPECT_EQ(doc.Icons().shown, 0);
    EXPECT_FALSE(doc.Modified());
    EXPECT_FALSE(doc.Stack().CanUndo());
    EXPECT_EQ(log.Types(), std::vector<ModelEventType>{ModelEventType::kViewChanged});
    // Setting the value it already has posts nothing, so the count stays at one.
    doc.SetGridShown(false);  // no change, no event
    EXPECT_EQ(log.events.size(), 1u);
    doc.Events().RemoveObserver(&log);
}

}  // namespace
}  // namespace scenara
