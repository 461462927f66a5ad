// Every command of the menus and keys, driven as a user drives it (the key, or the menu item
// with the mouse), checked by what it did to the document and by its tick.
#include <QAction>
#include <QLineEdit>
#include <QStatusBar>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>

#include "common/file_io.h"
#include "editor/command_ids.h"
#include "editor/command_table.h"
#include "editor/icons.h"
#include "editor/main_frame.h"
#include "objects/anim_player.h"
#include "objects/kinds/skinned_mesh.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "objects/obj_kind.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/menu_driver.h"
#include "tests/persist/flat_fixture.h"

namespace scenara::testing {
namespace {

using Step = std::function<void(EditorTest&)>;

// One command to drive: setup runs before the command is sent and check runs after it; a null
// setup means there is nothing to set up.
struct Row {
    int id;
    // The key sequence that sends the command; empty: chosen from its menu.
    const char* keys;
    Step setup;
    Step check;
};

// keys must never be null: an empty string, not nullptr, selects the menu, because the first
// character is read. The short wait lets Qt run the events the command queued before the row is
// checked.
void Send(EditorTest& t, const Row& row) {
    MainFrame& frame = t.editor->Frame();
    if (row.keys[0]) {
        QTest::keySequence(&frame, QKeySequence(row.keys));
    } else {
        ASSERT_TRUE(ChooseFromMenu(frame, frame.Action(row.id))) << row.id;
    }
    QTest::qWait(30);
}

// Command states are refreshed first, so the tick reflects the document as it is now.
bool Ticked(EditorTest& t, int id) {
    t.editor->Frame().UpdateCommandStates();
    return t.editor->Frame().Action(id)->isChecked();
}

// Adds a particle system (a kind that needs no file) and selects it.
void SelectNewObject(EditorTest& t) {
    // Particle systems need no file, so the object can be created directly in a slot and then
    // selected.
    const int slot = t.editor->Doc().CreateObjectOfKind(kKindParticleSystem);
    ASSERT_GE(slot, 0);
    t.editor->Doc().Select(Selection::Object(slot));
}

// Expects the next file dialog with this title and filter, and answers it with `path`.
Step Dialog(std::string title, std::string filter, std::function<std::string(EditorTest&)> path) {
    return [title, filter, path](EditorTest& t) {
        // The strings are shared so that the pending check can read what AnswerFileDialog wrote
        // after this step has returned.
        auto seenTitle = std::make_shared<std::string>();
        auto seenFilter = std::make_shared<std::string>();
        AnswerFileDialog(path(t), seenTitle.get(), seenFilter.get());
        // Checked when the dialog was answered, right after the command ran.
        t.pendingChecks.push_back([title, filter, seenTitle, seenFilter] {
            EXPECT_EQ(*seenTitle, title);
            EXPECT_EQ(*seenFilter, filter);
        });
    };
}

// Runs a and then b, so a setup that changes the document can come before a dialog answer is
// queued.
Step Both(Step a, Step b) {
    return [a, b](EditorTest& t) {
        a(t);
        b(t);
    };
}

// The player the project animates; the animation rows read and move it.
AnimPlayer& Player(EditorTest& t) {
    return *t.editor->Doc().Project().AnimationTarget();
}

// An old scene file (".QZS") in the test's folder naming `mesh` twice.
std::string OldScene(EditorTest& t, const std::string& mesh) {
    // Two entries with keys 0 and 1, each a single block. Each block holds 640 zero bytes, then
    // ten floats that differ only in the first (0 in the first entry, 10 in the second), then the
    // mesh path ending in a zero byte.
    std::vector<test::FlatBlock> entries;
    for (int key = 0; key < 2; ++key) {
        ByteWriter r;
        r.Zeros(640);
        for (float v : {10.0f * key, 0.0f, 50.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f})
            r.F32(v);
        r.Raw(mesh.data(), mesh.size());
        r.U8(0);
        entries.push_back({key, test::FlatFixture({{0, r.bytes()}})});
    }
    const std::string path = t.folders.Path("old.QZS");
    EXPECT_TRUE(WriteFileAtomic(
                    path, test::FlatFixture({{0, test::FlatFixture(entries)}, {60, Bytes(16, 0)}}))
                    .ok());
    return path;
}

}  // namespace

class EditorCommandsTest : public EditorTest {};

// The second filter of the model dialogs: every format the program reads.
const char* const kAllModels = "Model Files (*.X *.gltf *.glb *.obj *.fbx *.dae *.3ds *.ply *.stl)";
// The model dialogs offer X files first and then every format, with the two filters joined by
// ";;".
const std::string kModelFilters = std::string("X-Files (*.X);;") + kAllModels;

// Every row starts from Start(), sets up, sends its command by key or by menu, then runs the
// dialog checks and its own check.
TEST_F(EditorCommandsTest, EveryCommandDoesItsWork) {
    using namespace cmd;
    const Row rows[] = {
        // --- File
        {kNewAll, "",
         [](EditorTest& t) {
             // The setup leaves a light and an opened project with a path, so the check sees New
             // take the document back to one scene and no path.
             t.editor->Doc().AddLight(1);
             t.editor->Doc().Open(t.Demo("demo.P3"));
         },
         [](EditorTest& t) {
             EXPECT_TRUE(t.editor->Doc().IsProject());
             EXPECT_EQ(t.Count(ItemKind::kScene), 1);
             EXPECT_TRUE(t.editor->Doc().Path().empty());
         }},
        {kOpenProject, "",
         Dialog("Load Project", "P3-Files (*.P3)", [](EditorTest& t) { return t.Demo("demo.P3"); }),
         [](EditorTest& t) {
             // The demo project brings three scenes and its saver name.
             EXPECT_EQ(t.Count(ItemKind::kScene), 3);
             EXPECT_EQ(t.editor->Doc().Project().SaverName(), "Scenara Demo");
         }},
        {kSaveProjectAs, "",
         Dialog("Save Project", "P3-Files (*.P3)",
                [](EditorTest& t) { return t.folders.Path("saved.P3"); }),
         [](EditorTest& t) { EXPECT_TRUE(std::filesystem::exists(t.folders.Path("saved.P3"))); }},
        {kSaveProject, "",
         Dialog("Save Project", "P3-Files (*.P3)",
                [](EditorTest& t) { return t.folders.Path("first.P3"); }),
         [](EditorTest& t) { EXPECT_TRUE(std::filesystem::exists(t.folders.Path("first.P3"))); }},
        {kSaveScene, "",
         Dialog("Save Scene", "X2-Files (*.X2)",
                [](EditorTest& t) { return t.folders.Path("one.X2"); }),
         [](EditorTest& t) { EXPECT_TRUE(std::filesystem::exists(t.folders.Path("one.X2"))); }},
        {kOpenScene, "F2",
         Dialog("Load Scene", "X2-Files (*.X2)", [](EditorTest& t) { return t.Demo("garden.X2"); }),
         [](EditorTest& t) {
             // The loaded scene is added after the first one and becomes current, at index 1.
             EXPECT_EQ(t.Count(ItemKind::kScene), 2);
             EXPECT_EQ(t.editor->Doc().CurrentSceneIndex(), 1);
             EXPECT_GT(t.Count(ItemKind::kObject), 0);
         }},
        {kLoadObject, "F4",
         Dialog("Load X-Files", kModelFilters, [](EditorTest& t) { return t.Demo("crystal.x"); }),
         [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kObject), 1); }},
        {kLoadSkinnedMesh, "",
         Dialog("Load Skinned Mesh", std::string("X -Files (*.X);;") + kAllModels,
                [](EditorTest& t) { return t.Demo("stalk.x"); }),
         [](EditorTest& t) {
             ASSERT_EQ(t.Count(ItemKind::kObject), 1);
             auto* skin = dynamic_cast<CSkinnedMesh*>(t.Scene().Object(0)->Kind());
             ASSERT_NE(skin, nullptr);
             EXPECT_EQ(skin->FilePath(), t.Demo("stalk.x"));
             EXPECT_FALSE(skin->Containers().empty()) << "the model was not loaded";
             // Loading the skinned mesh makes exactly one undo step.
             EXPECT_EQ(t.editor->Doc().Stack().Count(), 1u);
         }},
        {kImportScene, "",
         Both([](EditorTest& t) { t.editor->Doc().AddLight(1); },
              Dialog("Load Old Scene", "QZS -Files (*.QZS)",
                     [](EditorTest& t) { return OldScene(t, t.Demo("crystal.x")); })),
         [](EditorTest& t) {
             // The old scene's two entries become two objects and the light added in setup is
             // gone; one undo brings back the scene as it was before.
             EXPECT_EQ(t.Count(ItemKind::kObject), 2);
             EXPECT_EQ(t.Count(ItemKind::kLight), 0);
             t.editor->Doc().Undo();  // the scene before, light and all
             EXPECT_EQ(t.Count(ItemKind::kObject), 0);
             EXPECT_EQ(t.Count(ItemKind::kLight), 1);
         }},
        {kSceneAsObject, "", nullptr,
         [](EditorTest& t) {
             // With no setup, the command adds an object of the scene-object kind in slot 0.
             ASSERT_NE(t.Scene().Object(0), nullptr);
             ASSERT_NE(t.Scene().Object(0)->Kind(), nullptr);
             EXPECT_EQ(t.Scene().Object(0)->Kind()->GetKind(), kKindSceneObject);
         }},
        {kNewScene, "", [](EditorTest& t) { t.editor->Doc().Open(t.Demo("garden.X2")); },
         [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kObject), 0); }},
        // --- Edit
        {kDelete, "Ctrl+Del",
         [](EditorTest& t) {
             // The light is added and selected, so Ctrl+Del has exactly that one item to delete.
             t.editor->Doc().Select(Selection::Light(t.editor->Doc().AddLight(1)));
         },
         [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kLight), 0); }},
        {kClone, "Ctrl+C", SelectNewObject,
         [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kObject), 2); }},
        {kUndo, "Ctrl+Z", [](EditorTest& t) { t.editor->Doc().AddLight(1); },
         [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kLight), 0); }},
        {kUndo, "Alt+Backspace", [](EditorTest& t) { t.editor->Doc().AddLight(1); },
         [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kLight), 0); }},
        {kRedo, "Ctrl+Y",
         [](EditorTest& t) {
             // Undo and Redo are each sent with both of their keys. Here the light is added and
             // then undone, so Redo has a step to bring back.
             t.editor->Doc().AddLight(1);
             t.editor->Doc().Undo();
         },
         [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kLight), 1); }},
        {kRedo, "Ctrl+Shift+Z",
         [](EditorTest& t) {
             t.editor->Doc().AddLight(1);
             t.editor->Doc().Undo();
         },
         [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kLight), 1); }},
        // --- Animation
        {kRecord, "Alt+A", nullptr,
         [](EditorTest& t) {
             // Alt+A turns recording on. The action is then ticked and shows the record-on image.
             EXPECT_TRUE(t.editor->Doc().Ctx().recording);
             EXPECT_TRUE(Ticked(t, kRecord));
             EXPECT_EQ(t.editor->Frame().Action(kRecord)->property("image").toInt(),
                       kRecordOnImage);
         }},
        {kLastKey, "", nullptr,
         [](EditorTest& t) { EXPECT_FLOAT_EQ(Player(t).Current(), Player(t).Length()); }},
        {kFirstKey, "", [](EditorTest& t) { Player(t).LastKey(); },
         [](EditorTest& t) { EXPECT_FLOAT_EQ(Player(t).Current(), 0.0f); }},
        {kNextKey, "", nullptr, [](EditorTest& t) { EXPECT_GT(Player(t).Target(), 0.0f); }},
        {kPrevKey, "", [](EditorTest& t) { Player(t).LastKey(); },
         [](EditorTest& t) { EXPECT_LT(Player(t).Target(), Player(t).Length()); }},
        {cmd::kPlayOnce, "", nullptr,
         [](EditorTest& t) {
             // scenara:: is written out because cmd also has kPlayOnce, kPlayLoop and
             // kPlayPingPong, and using namespace cmd brings those into scope.
             EXPECT_EQ(Player(t).Mode(), scenara::kPlayOnce);
             EXPECT_EQ(Player(t).Direction(), 1);
         }},
        {cmd::kPlayLoop, "", nullptr,
         [](EditorTest& t) { EXPECT_EQ(Player(t).Mode(), scenara::kPlayLoop); }},
        {cmd::kPlayPingPong, "", nullptr,
         [](EditorTest& t) { EXPECT_EQ(Player(t).Mode(), scenara::kPlayPingPong); }},
        {kStopContinue, "", [](EditorTest& t) { Player(t).Play(scenara::kPlayLoop); },
         [](EditorTest& t) { EXPECT_EQ(Player(t).Direction(), 0); }},
        // --- Create
        {kNewCamera, "", nullptr, [](EditorTest& t) { EXPECT_EQ(t.Count(ItemKind::kCamera), 2); }},
        {kDirectionalLight, "", nullptr,
         [](EditorTest& t) { EXPECT_EQ(t.Scene().Light(0)->Light().Type, 3); }},
        {kPointLight, "", nullptr,
         [](EditorTest& t) { EXPECT_EQ(t.Scene().Light(0)->Light().Type, 1); }},
        {kSpotLight, "", nullptr,
         [](EditorTest& t) { EXPECT_EQ(t.Scene().Light(0)->Light().Type, 2); }},
        {kParticleSystem, "", nullptr,
         [](EditorTest& t) {
             // Each create command puts its new object in slot 0 of the fresh scene.
             EXPECT_EQ(t.Scene().Object(0)->Kind()->GetKind(), kKindParticleSystem);
         }},
        {kText3D, "", nullptr,
         [](EditorTest& t) { EXPECT_EQ(t.Scene().Object(0)->Kind()->GetKind(), kKindText3D); }},
        {kLensFlare, "", nullptr,
         [](EditorTest& t) { EXPECT_EQ(t.Scene().Object(0)->Kind()->GetKind(), kKindLensFlare); }},
        // --- View: each flag alone, with its tick
        {kBoxLight, "", nullptr,
         [](EditorTest& t) {
             // 3, 5 and 6 are 7 with bit 4, 2 or 1 taken away, one bit per command. Turning a box
             // off also clears that command's tick and leaves the others ticked.
             EXPECT_EQ(t.editor->Doc().Ctx().viewFlags, 3u);
             EXPECT_FALSE(Ticked(t, kBoxLight));
             EXPECT_TRUE(Ticked(t, kBoxCamera));
         }},
        {kBoxCamera, "", nullptr,
         [](EditorTest& t) {
             EXPECT_EQ(t.editor->Doc().Ctx().viewFlags, 5u);
             EXPECT_FALSE(Ticked(t, kBoxCamera));
         }},
        {kBoxObjects, "", nullptr,
         [](EditorTest& t) {
             EXPECT_EQ(t.editor->Doc().Ctx().viewFlags, 6u);
             EXPECT_FALSE(Ticked(t, kBoxObjects));
         }},
        // --- Keys
        {kToggleGrid, "Alt+G", [](EditorTest& t) { SaveGrab(t.editor->Frame(), "editor_grid_on"); },
         [](EditorTest& t) {
             // The grid starts shown, so this row grabs it on, toggles it and grabs it off;
             // StepFrame draws a frame first so the second grab shows the change.
             t.editor->StepFrame();
             SaveGrab(t.editor->Frame(), "editor_grid_off");
             EXPECT_FALSE(t.editor->Doc().GridShown());
             EXPECT_FALSE(t.editor->Doc().Modified());  // a view setting, not an edit
         }},
        {kToggleGrid, "Alt+G", [](EditorTest& t) { t.editor->Doc().SetGridShown(false); },
         [](EditorTest& t) { EXPECT_TRUE(t.editor->Doc().GridShown()); }},
        {kNextCamera, "Shift+C", nullptr,
         [](EditorTest& t) { EXPECT_EQ(t.Scene().ActiveCamera(), 0); }},
        {kNextCamera, "Shift+C",
         [](EditorTest& t) {
             // Start gives one camera (the kNewCamera row counts two after adding one). With one
             // camera, Shift+C stays on 0; with two more, it moves from 0 to 1.
             t.editor->Doc().AddCamera();
             t.editor->Doc().AddCamera();
         },
         [](EditorTest& t) { EXPECT_EQ(t.Scene().ActiveCamera(), 1); }},
        {kNextCamera, "Shift+C",
         [](EditorTest& t) {
             // With two cameras and camera 1 active, Shift+C wraps back to 0.
             t.editor->Doc().AddCamera();
             t.Scene().SetActiveCamera(1);
         },
         [](EditorTest& t) { EXPECT_EQ(t.Scene().ActiveCamera(), 0); }},
        {kExit, "", nullptr,
         [](EditorTest& t) {
             // Exit hides the main window; the wait allows up to two seconds for that.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !t.editor->Frame().isVisible(); }, 2000));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "command " << row.id << " " << row.keys);
        Start();
        // Cleared before setup, because Dialog steps add their checks during setup.
        pendingChecks.clear();
        if (row.setup) row.setup(*this);
        Send(*this, row);
        // The dialog checks run first, once the command has answered its dialog.
        for (auto& c : pendingChecks) c();
        row.check(*this);
        editor->Frame().canClose = nullptr;
    }
}

// Every command of the table is wired: its action runs something (checked by the rows above for
// those with an effect on the document); the ones only a key sends are not in the menus.
TEST_F(EditorCommandsTest, KeyOnlyCommandsHaveNoMenuItem) {
    for (const CommandEntry& entry : CommandTable()) {
        // Entries with id 0 and entries with a menu are skipped. What remains are key-only
        // commands, whose actions must exist but carry no text.
        if (entry.id == 0 || entry.menu) continue;
        QAction* a = editor->Frame().Action(entry.id);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->text().isEmpty()) << entry.id;
    }
}

// A text field that has the focus keeps its own editing keys: Ctrl+Z undoes the typing, Ctrl+C
// copies, and the document is not touched.
TEST_F(EditorCommandsTest, FocusedTextFieldKeepsItsEditingKeys) {
    Document& doc = editor->Doc();
    doc.AddLight(1);
    doc.Select(Selection::Light(0));
    QLineEdit* x = Find<QLineEdit>(&editor->Frame(), "1003");
    ASSERT_NE(x, nullptr);
    x->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return x->hasFocus(); }, 1000));
    x->selectAll();
    QTest::keyClicks(x, "7");
    // Counted once the typed 7 is in; the last check requires that no step is lost after this
    // point.
    const std::size_t steps = doc.Stack().Count();
    // Ctrl+A and then Ctrl+C in the field select and copy its text; the editor's Ctrl+C would
    // clone instead, which the object count would show.
    QTest::keySequence(x, QKeySequence("Ctrl+A"));
    QTest::keySequence(x, QKeySequence("Ctrl+C"));
    EXPECT_EQ(Count(ItemKind::kObject), 0) << "Ctrl+C cloned instead of copying";
    // Ctrl+Z must undo the typing in the field, so the light stays and the 7 is gone.
    QTest::keySequence(x, QKeySequence("Ctrl+Z"));
    EXPECT_EQ(Count(ItemKind::kLight), 1) << "Ctrl+Z undid the light";
    EXPECT_NE(x->text(), "7");
    QTest::keyClicks(x, "C");  // a capital C types, it does not switch cameras
    EXPECT_TRUE(x->text().endsWith("C"));
    EXPECT_GE(doc.Stack().Count(), steps);
}

}  // namespace scenara::testing
