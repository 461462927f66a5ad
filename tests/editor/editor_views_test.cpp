// The editor's views on a document: the scene tree, the transformation bar, viewport keys and
// drags, undo of an edit from each source, and the care taken of unsaved work.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <cmath>
#include <filesystem>
#include <vector>

#include "document/selection.h"
#include "editor/command_ids.h"
#include "editor/main_frame.h"
#include "editor/scene_tree.h"
#include "editor/viewport.h"
#include "editor/viewport_navigator.h"
#include "objects/anim_key_list.h"
#include "objects/anim_track.h"
#include "objects/camera.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "pages/page_fields.h"
#include "pages/properties_panel.h"
#include "pages/transform_bar.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/menu_driver.h"

namespace scenara::testing {
namespace {

// Counts the keys in use, or 0 when the track has no key list.
int Keys(const AnimTrack& track) {
    return track.Keys() ? track.Keys()->CountInUse() : 0;
}

// Also used on direction vectors, where the distance grows with how far the direction turned.
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Short access to what the tests drive: the tree, transformation bar fields by object name, the
// viewport and the active camera.
class EditorViewsTest : public EditorTest {
public:
    QTreeWidget* Tree() { return editor->Tree().Tree(); }
    QLineEdit* Field(const char* n) { return Find<QLineEdit>(&editor->Transforms(), n); }
    // Waits for focus first, and selectAll makes the typed text replace the field's value rather
    // than add to it.
    void Type(QLineEdit* f, const char* text) {
        f->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([f] { return f->hasFocus(); }, 1000)) << "no focus";
        f->selectAll();
        QTest::keyClicks(f, text);
    }
    Viewport* View() { return editor->Frame().View(); }
    // Lets the active camera take keys (its page's "Animate" switch).
    void AnimateCamera() {
        editor->Doc().Edit(ItemRef::Camera(0, Scene().ActiveCamera()), kPropAnimate,
                           [](EditAccess& a) { a.Transform()->SetAnimate(true); });
    }
    CCamera& Camera() { return *Scene().Active(); }
};

// ---------------------------------------------------------------------------------------------
// Scene tree

TEST_F(EditorViewsTest, TreeShowsTheProjectAfterOpenProject) {
    // Taken before opening, so the test can check that the same group item survives the load.
    QTreeWidgetItem* scenes = editor->Tree().Group("Scenes");
    ASSERT_NE(scenes, nullptr);
    // Armed before the command, which opens the file dialog and waits for it.
    AnswerFileDialog(Demo("demo.P3"));
    ASSERT_TRUE(ChooseFromMenu(editor->Frame(), editor->Frame().Action(cmd::kOpenProject)));
    // The tree fills in through the event loop, so the test waits up to 3 s for the project's
    // three scenes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scenes->childCount() == 3; }, 3000));
    EXPECT_EQ(editor->Tree().Group("Scenes"), scenes) << "the Scenes item was made anew";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scenes->child(i)->text(0).toStdString(), editor->Doc().Scene(i)->Name());
        // Each scene item carries kSceneItemBase plus its table index as user data.
        EXPECT_EQ(scenes->child(i)->data(0, Qt::UserRole).toInt(), kSceneItemBase + i);
    }
    QTreeWidgetItem* objects = editor->Tree().Group("Scene");
    int filled = 0;
    // The Scene group must list one child per filled object slot.
    for (int i = 0; i < kMaxObjects; ++i) filled += Scene().Object(i) ? 1 : 0;
    EXPECT_EQ(objects->childCount(), filled);
    EXPECT_GT(filled, 0);
    SaveGrab(editor->Frame(), "editor_demo_project");
}

// An object loaded with F4 into a new scene is placed in front of the camera and drawn: the
// viewport's picture changes where it stands.
TEST_F(EditorViewsTest, LoadedObjectIsDrawnInTheViewport) {
    // A few frames first, so the "before" picture is a settled render.
    Run(3, 0.05);
    const QImage before = View()->grabFramebuffer();
    AnswerFileDialog(Demo("crystal.x"));
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_F4);
    ASSERT_EQ(Count(ItemKind::kObject), 1);
    Run(3, 0.05);
    const QImage after = View()->grabFramebuffer();
    ASSERT_EQ(before.size(), after.size());
    int changed = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) ++changed;
    // At least 1% of pixels must differ; for a 1000x700 viewport that is 7000. The message, and so
    // the saved picture, is produced only when the check fails.
    EXPECT_GT(changed, after.width() * after.height() / 100) << SaveGrab(*View(), "loaded_object");
}

TEST_F(EditorViewsTest, LightsMenuAddsAPointLight) {
    // Armed before the right-click, whose menu waits for a choice.
    WhenPopup("Add Point Light");
    RightClick(Tree(), editor->Tree().Group("Lights"));
    ASSERT_NE(Scene().Light(0), nullptr);
    EXPECT_EQ(Scene().Light(0)->Light().Type, 1);
    EXPECT_EQ(editor->Tree().Group("Lights")->childCount(), 1);
    // Empty space: no menu, nothing changes.
    RightClick(Tree(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(Scene().Light(1), nullptr);
}

TEST_F(EditorViewsTest, DoubleClickOnASceneMakesItCurrent) {
    ASSERT_TRUE(editor->OpenFile(Demo("demo.P3")).ok());
    // The garden scene goes into a fourth entry, index 3, after the project's three.
    ASSERT_EQ(editor->Doc().OpenSceneIntoNewEntry(Demo("garden.X2")), 3);
    editor->Doc().SetActiveScene(0);
    ASSERT_EQ(editor->Doc().CurrentSceneIndex(), 0);
    QTreeWidgetItem* scenes = editor->Tree().Group("Scenes");
    ASSERT_EQ(scenes->childCount(), 4);
    QTreeWidgetItem* item3 = scenes->child(3);
    const QPoint at = Tree()->visualItemRect(item3).center();
    // A single click precedes the double-click, as a real mouse sends them.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(editor->Doc().CurrentSceneIndex(), 3);
}

TEST_F(EditorViewsTest, OpenOtherLoadsIntoTheClickedSceneAsOneStep) {
    ASSERT_TRUE(editor->OpenFile(Demo("demo.P3")).ok());
    editor->Doc().SetActiveScene(0);
    CScene* before = editor->Doc().Scene(1);
    ASSERT_NE(before, nullptr);
    // Undo depth before the load, so the test can check that the load adds exactly one step.
    const std::size_t steps = editor->Doc().Stack().Count();
    std::string title;
    AnswerFileDialog(Demo("garden.X2"), &title);
    WhenPopup("Open Other");
    // Both answers are armed before this right-click, which starts the chain: menu, then file
    // dialog.
    RightClick(Tree(), editor->Tree().Group("Scenes")->child(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->Doc().Scene(1) != before; }, 3000));
    EXPECT_EQ(title, "Load Scene");
    EXPECT_EQ(editor->Doc().CurrentSceneIndex(), 1);
    EXPECT_EQ(editor->Doc().Scene(1)->Name(), "garden");
    EXPECT_EQ(editor->Tree().Group("Scenes")->childCount(), 3);
    // One step holds both the load and the switch to scene 1.
    EXPECT_EQ(editor->Doc().Stack().Count(), steps + 1);
    editor->Doc().Undo();
    // Pointer equality: undo puts back the same scene object, not a reload of it.
    EXPECT_EQ(editor->Doc().Scene(1), before);
    EXPECT_EQ(editor->Doc().CurrentSceneIndex(), 0);
}

TEST_F(EditorViewsTest, StatusBarShowsWhatTheUndoHistoryHolds) {
    auto* pane = Find<QLabel>(&editor->Frame(), "undo memory");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text(), "Undo: 0 bytes");
    ASSERT_TRUE(editor->OpenFile(Demo("garden.X2")).ok());
    editor->Doc().Select(Selection::Object(0));
    // Cloning the selection adds an undo step; the pane reports the new size after the next frame.
    ASSERT_GE(editor->Doc().CloneSelected(), 0);
    Run(1, 0.1);
    EXPECT_NE(pane->text(), "Undo: 0 bytes");
    EXPECT_TRUE(pane->isVisible());
    // mid(6) drops the "Undo: " prefix; the remaining size text must also appear in the Undo
    // action's tooltip.
    EXPECT_NE(editor->Frame().Action(cmd::kUndo)->toolTip().indexOf(pane->text().mid(6)), -1)
        << editor->Frame().Action(cmd::kUndo)->toolTip().toStdString();
    SaveGrab(editor->Frame(), "editor_undo_memory");
    editor->Frame().canClose = nullptr;
}

TEST_F(EditorViewsTest, SelectingInTheTreeShowsThePageAndTargetsTheBar) {
    editor->Doc().AddLight(1);
    editor->Doc().AddCamera();
    QTreeWidgetItem* light = editor->Tree().Group("Lights")->child(0);
    // Child 1, since the scene already has camera 0 and the added camera takes slot 1.
    QTreeWidgetItem* camera = editor->Tree().Group("Cameras")->child(1);
    Tree()->setCurrentItem(light);
    EXPECT_EQ(editor->Doc().GetSelection(), Selection::Light(0));
    // Selecting in the tree changes both the document's selection and the panel's page; the
    // previous page is hidden.
    EXPECT_EQ(editor->Panel().ShownPage(), editor->Panel().PageFor(4));
    Tree()->setCurrentItem(camera);
    EXPECT_EQ(editor->Panel().ShownPage(), editor->Panel().PageFor(6));
    EXPECT_FALSE(editor->Panel().PageFor(4)->isVisible());
    EXPECT_EQ(editor->Transforms().Target(), ItemRef::Camera(0, 1));
    // Deleting the selection takes the item out of the tree.
    editor->Doc().DeleteSelected();
    // Two cameras before the delete, one after.
    EXPECT_EQ(editor->Tree().Group("Cameras")->childCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Transformation bar

TEST_F(EditorViewsTest, BarShowsAndEditsEveryGroup) {
    editor->Doc().AddCamera();
    editor->Doc().Select(Selection::Camera(1));
    CCamera& cam = *Scene().Camera(1);
    // Refresh so the fields show the newly selected camera before the first check.
    editor->Transforms().Refresh();
    // NumberText is the bar's own formatting, so the check compares text.
    EXPECT_EQ(Field("1003")->text(), NumberText(cam.Position().x));
    struct Case {
        const char* field;
        const char* text;
        std::function<float(const CTransform&)> read;
        float want;
    };
    // Two cases expect a value different from the typed text: scale 0 is stored as 1, and "5*"
    // reads as 0.
    const Case cases[] = {
        {"1004", "2.5", [](const CTransform& t) { return t.Position().y; }, 2.5f},
        {"1009", "3", [](const CTransform& t) { return t.Scale().x; }, 3.0f},
        {"1011", "0", [](const CTransform& t) { return t.Scale().z; }, 1.0f},  // 0 is kept as 1
        {"1015", "0.25", [](const CTransform& t) { return t.WorldSpin().x; }, 0.25f},
        {"1020", "-1", [](const CTransform& t) { return t.ObjectSpin().z; }, -1.0f},
        {"1037", "4", [](const CTransform& t) { return t.Pivot().y; }, 4.0f},
        {"1005", "5*", [](const CTransform& t) { return t.Position().z; }, 0.0f},  // "*" reads 0
    };
    for (const Case& c : cases) {
        Type(Field(c.field), c.text);
        // Checked straight after typing, with no Enter, so each keystroke is applied at once.
        EXPECT_FLOAT_EQ(c.read(cam), c.want) << c.field;
        // Focus must leave the field, because a field being typed in keeps its text when the bar
        // refreshes.
        Field(c.field)->clearFocus();
    }
    editor->Transforms().Refresh();
    // Three decimals: the kept 1 shows as "1.000", the read 0 as "0.000".
    EXPECT_EQ(Field("1011")->text(), "1.000");
    EXPECT_EQ(Field("1005")->text(), "0.000");

    // Direction angles: yaw 90 degrees turns the view direction to +x.
    Type(Field("1030"), "1.5708");
    EXPECT_NEAR(cam.Direction().x, 1.0f, 1e-3f);
    // Another target starts the angles at 0 (a field being typed in keeps its text).
    Field("1030")->clearFocus();
    editor->Doc().Select(Selection::Camera(0));
    // Focus was cleared first; otherwise the field would keep "1.5708".
    EXPECT_EQ(Field("1030")->text(), "0.000");
}

TEST_F(EditorViewsTest, SpinButtonStepsTheFocusedField) {
    editor->Doc().AddLight(1);
    editor->Doc().Select(Selection::Light(0));
    CLight& light = *Scene().Light(0);
    SpinButton* spin = editor->Transforms().Spin();
    struct Case {
        const char* field;
        float step;
    };
    // Up and then Down must return the field to its starting value, so each field's step must be
    // the same both ways.
    for (const Case& c : {Case{"1036", 0.5f}, Case{"1009", 0.1f}}) {
        QLineEdit* f = Field(c.field);
        f->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([f] { return f->hasFocus(); }, 1000));
        const float before = ReadValue(f);
        QTest::mouseClick(spin->Up(), Qt::LeftButton);
        EXPECT_NEAR(ReadValue(f), before + c.step, 1e-4f) << c.field;
        QTest::mouseClick(spin->Down(), Qt::LeftButton);
        EXPECT_NEAR(ReadValue(f), before, 1e-4f) << c.field;
    }
    // The light's pivot x is back where it started after the paired clicks.
    EXPECT_NEAR(light.Pivot().x, 0.0f, 1e-4f);
}

TEST_F(EditorViewsTest, TypingInRecordingModeWritesPositionKeys) {
    AnimateCamera();
    editor->Doc().Select(Selection::Camera(0));
    // Recording is set on the context directly, not through a command.
    editor->Doc().Ctx().recording = true;
    Type(Field("1003"), "4");
    EXPECT_FLOAT_EQ(Camera().Position().x, 4.0f);
    // At least one key, since AnimateCamera switched Animate on first.
    EXPECT_GE(Keys(Camera().PositionTrack()), 1);
}

// ---------------------------------------------------------------------------------------------
// Viewport keys and drags

TEST_F(EditorViewsTest, HeldNumpadFiveFliesAtTheChosenSpeed) {
    View()->setFocus();
    struct Case {
        Qt::Key speedKey;  // 0: the default speed
        float speed;
    };
    // Qt::Key(0) skips the key press and checks the default speed, 15.
    for (const Case& c : {Case{Qt::Key(0), 15.0f}, Case{Qt::Key_3, 10.0f}, Case{Qt::Key_1, 1.5f}}) {
        if (c.speedKey) QTest::keyClick(View(), c.speedKey);
        EXPECT_FLOAT_EQ(editor->Navigator().MoveSpeed(), c.speed);
        // One frame to settle before the start place is read.
        Run(1, 0.1);
        const D3DXVECTOR3 start = Camera().Position();
        QTest::keyPress(View(), Qt::Key_5, Qt::KeypadModifier);
        // Ten frames of 0.1 s make one second, so the distance flown should equal the speed within
        // 15%: at speed 10, between 8.5 and 11.5.
        Run(10, 0.1);  // one second
        QTest::keyRelease(View(), Qt::Key_5, Qt::KeypadModifier);
        // Two more frames after release; any motion there would add to the distance and break the
        // tolerance.
        Run(2, 0.1);  // stopped: no further motion
        EXPECT_NEAR(Distance(Camera().Position(), start), c.speed, c.speed * 0.15f);
    }
}

TEST_F(EditorViewsTest, ReleaseInRecordingModeWritesOneKeyAsOneStep) {
    AnimateCamera();
    editor->Doc().Ctx().recording = true;
    View()->setFocus();
    // Key count and undo depth before the flight.
    const int keys = Keys(Camera().PositionTrack());
    const std::size_t steps = editor->Doc().Stack().Count();
    const D3DXVECTOR3 start = Camera().Position();
    QTest::keyPress(View(), Qt::Key_5, Qt::KeypadModifier);
    Run(5, 0.1);
    QTest::keyRelease(View(), Qt::Key_5, Qt::KeypadModifier);
    // The release writes the key, not each frame: five frames of flight give one key and one step.
    EXPECT_EQ(Keys(Camera().PositionTrack()), keys + 1);
    EXPECT_EQ(editor->Doc().Stack().Count(), steps + 1);
    // Ctrl+Z goes to the main frame, not the viewport.
    QTest::keyClick(&editor->Frame(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Keys(Camera().PositionTrack()), keys);
    // Undo takes back both the key and the camera's move.
    EXPECT_NEAR(Distance(Camera().Position(), start), 0.0f, 1e-3f);
}

TEST_F(EditorViewsTest, SpeedKeysAndTurnSpeed) {
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_8);
    EXPECT_FLOAT_EQ(editor->Navigator().TurnSpeed(), 1.005f);
    // The turn speed is not held at zero: 202 presses of 9 take it below 0.
    for (int i = 0; i < 202; ++i) QTest::keyClick(View(), Qt::Key_9);
    EXPECT_LT(editor->Navigator().TurnSpeed(), 0.0f);
    const float speeds[] = {1.5f, 5.0f, 10.0f, 20.0f, 40.0f, 80.0f};
    for (int i = 0; i < 6; ++i) {
        // Keys 1 to 6 pick the six speeds in order; Key_1 + i works because Qt's digit key codes
        // are consecutive.
        QTest::keyClick(View(), Qt::Key(Qt::Key_1 + i));
        EXPECT_FLOAT_EQ(editor->Navigator().MoveSpeed(), speeds[i]);
    }
}

class DragTest : public EditorViewsTest {
public:
    // Presses `button` in the viewport's middle, moves the mouse by (dx, dy) from the anchor
    // each frame for `frames` frames, and releases.
    void Drag(Qt::MouseButton button, Qt::KeyboardModifiers mods, int dx, int dy, int frames) {
        // Press and release happen at the middle, where the tests place the object straight ahead
        // of the camera.
        const QPoint middle = View()->rect().center();
        QTest::mousePress(View(), button, mods, middle);
        for (int i = 0; i < frames; ++i) {
            // Offset from the navigator's anchor each time, so every frame sees the same (dx, dy)
            // displacement rather than one that keeps growing.
            const QPoint at = View()->mapFromGlobal(editor->Navigator().Anchor() + QPoint(dx, dy));
            // The held button and the modifiers go into the event, so the view treats it as a
            // drag.
            QMouseEvent move(QEvent::MouseMove, at, View()->mapToGlobal(at), Qt::NoButton, button,
                             mods);
            QApplication::sendEvent(View(), &move);
            // One frame per move, so the drag takes effect over time.
            Run(1, 0.1);
        }
        QTest::mouseRelease(View(), button, mods, middle);
        Run(1, 0.1);
    }
};

TEST_F(DragTest, RightDragWithShiftMovesTheObjectTowardsTheCamera) {
    // A mesh straight ahead of the camera, so that the press in the middle picks it.
    const int slot = editor->Doc().AddObject(Demo("crystal.x"));
    ASSERT_GE(slot, 0);
    const D3DXMATRIX& w = Camera().World();
    // The camera's translation row (_41.._43) plus ten times its z-axis row (_31.._33): ten units
    // straight ahead.
    const D3DXVECTOR3 ahead(w._41 + 10 * w._31, w._42 + 10 * w._32, w._43 + 10 * w._33);
    // kNewStep makes this placement its own undo step, recorded before `steps` is read, so only
    // the drag's step is counted.
    editor->Doc().SetPosition(ItemRef::Frame(0, slot, 0), ahead, EditMerge::kNewStep);
    Run(1, 0.1);
    CObj& obj = *Scene().Object(slot);
    const D3DXVECTOR3 start = obj.Transform().Position();
    const float before = Distance(start, Camera().Position());
    const std::size_t steps = editor->Doc().Stack().Count();
    Drag(Qt::RightButton, Qt::ShiftModifier, 0, 30, 5);  // the mouse pulled down
    ASSERT_EQ(editor->Doc().GetSelection().what, Selection::What::kObject)
        << "the press picked nothing";
    // Nearer by more than half a unit.
    EXPECT_LT(Distance(obj.Transform().Position(), Camera().Position()), before - 0.5f);
    EXPECT_EQ(editor->Doc().Stack().Count(), steps + 1);
    // Undo takes back the whole drag as one step.
    editor->Doc().Undo();
    EXPECT_NEAR(Distance(obj.Transform().Position(), start), 0.0f, 1e-3f);
}

TEST_F(DragTest, RightDragWithNothingSelectedLeavesEverythingStill) {
    const D3DXVECTOR3 start = Camera().Position();
    const std::size_t steps = editor->Doc().Stack().Count();
    // No selection: the drag moves nothing and records no step.
    Drag(Qt::RightButton, Qt::NoModifier, 30, 30, 5);
    EXPECT_NEAR(Distance(Camera().Position(), start), 0.0f, 1e-4f);
    EXPECT_EQ(editor->Doc().Stack().Count(), steps);
}

TEST_F(DragTest, CtrlRightDragSlidesTheCamera) {
    const D3DXVECTOR3 start = Camera().Position();
    Drag(Qt::RightButton, Qt::ControlModifier, 30, 0, 5);
    EXPECT_GT(Distance(Camera().Position(), start), 0.5f);
}

// Each drag combination moves one thing of four: the selected object's place or turn, or the
// camera's place or turn; the others stay. A drag that changed the object is one step that
// undo takes back.
TEST_F(DragTest, EachCombinationMovesItsOwnThing) {
    // These values index `moved`, so their order must match it.
    enum Moves { kObjectPlace, kObjectTurn, kCameraPlace, kCameraTurn };
    struct Case {
        const char* name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers mods;
        int dx, dy;
        Moves moves;
    };
    const Case cases[] = {
        {"right: object across", Qt::RightButton, Qt::NoModifier, 30, 0, kObjectPlace},
        {"right, up: object up", Qt::RightButton, Qt::NoModifier, 0, -30, kObjectPlace},
        {"shift right: object nearer", Qt::RightButton, Qt::ShiftModifier, 0, 30, kObjectPlace},
        {"left: object spins", Qt::LeftButton, Qt::NoModifier, 30, 0, kObjectTurn},
        {"ctrl left: camera turns", Qt::LeftButton, Qt::ControlModifier, 30, 0, kCameraTurn},
        {"ctrl right: camera slides", Qt::RightButton, Qt::ControlModifier, 30, 0, kCameraPlace},
        {"ctrl shift right: camera flies", Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier,
         0, -30, kCameraPlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor for each case, so every case starts from the same camera and an empty
        // scene.
        Start();
        const int slot = editor->Doc().AddObject(Demo("crystal.x"));
        ASSERT_GE(slot, 0);
        const D3DXMATRIX& w = Camera().World();
        const D3DXVECTOR3 ahead(w._41 + 10 * w._31, w._42 + 10 * w._32, w._43 + 10 * w._33);
        editor->Doc().SetPosition(ItemRef::Frame(0, slot, 0), ahead, EditMerge::kNewStep);
        Run(1, 0.1);
        CObj& obj = *Scene().Object(slot);
        const D3DXVECTOR3 place = obj.Transform().Position();
        const D3DXVECTOR3 facing = obj.Transform().Direction();
        const D3DXVECTOR3 cameraPlace = Camera().Position();
        // Read now because `w` is a reference into the camera, and the drag may change it.
        const D3DXVECTOR3 cameraFacing(w._31, w._32, w._33);
        const std::size_t steps = editor->Doc().Stack().Count();

        Drag(c.button, c.mods, c.dx, c.dy, 5);

        const D3DXVECTOR3 nowFacing(Camera().World()._31, Camera().World()._32,
                                    Camera().World()._33);
        // Directions are compared by distance as well, so a turn of the object or camera shows up
        // as a non-zero value.
        const float moved[] = {Distance(obj.Transform().Position(), place),
                               Distance(obj.Transform().Direction(), facing),
                               Distance(Camera().Position(), cameraPlace),
                               Distance(nowFacing, cameraFacing)};
        for (int m = 0; m < 4; ++m) {
            if (m == c.moves)
                EXPECT_GT(moved[m], 1e-3f) << "what the drag should move, index " << m;
            else
                EXPECT_NEAR(moved[m], 0.0f, 1e-3f) << "what the drag should leave, index " << m;
        }
        // Only the object cases check the undo step.
        if (c.moves == kObjectPlace || c.moves == kObjectTurn) {
            EXPECT_EQ(editor->Doc().Stack().Count(), steps + 1);
            editor->Doc().Undo();
            EXPECT_NEAR(Distance(obj.Transform().Position(), place), 0.0f, 1e-3f);
            EXPECT_NEAR(Distance(obj.Transform().Direction(), facing), 0.0f, 1e-3f);
        }
        // Clears the close question, because the next Start resets this editor without clearing
        // it.
        editor->Frame().canClose = nullptr;
    }
}

// With Caps Lock on, the press picks the mesh's own frame and the drag moves that frame inside
// the object; the object itself stays where it was.
TEST_F(DragTest, CapsLockDragsTheSubMeshFrame) {
    // Set before Start, so the new editor sees Caps Lock from its first frame.
    capsLock = true;
    Start();
    const int slot = editor->Doc().AddObject(Demo("crystal.x"));
    ASSERT_GE(slot, 0);
    const D3DXMATRIX& w = Camera().World();
    const D3DXVECTOR3 ahead(w._41 + 10 * w._31, w._42 + 10 * w._32, w._43 + 10 * w._33);
    editor->Doc().SetPosition(ItemRef::Frame(0, slot, 0), ahead, EditMerge::kNewStep);
    Run(1, 0.1);
    CObj& obj = *Scene().Object(slot);
    const D3DXVECTOR3 objectPlace = obj.Transform().Position();
    std::vector<D3DXVECTOR3> frames;  // every frame's place by number
    // Frame numbers count up from 0 until FrameByNumber returns null.
    for (int n = 0; FrameByNumber(obj, n); ++n)
        frames.push_back(FrameByNumber(obj, n)->Transform().Position());

    Drag(Qt::RightButton, Qt::NoModifier, 30, 0, 5);

    EXPECT_TRUE(editor->Doc().SubMeshMode());
    const Selection sel = editor->Doc().GetSelection();
    ASSERT_EQ(sel.what, Selection::What::kObject) << "the press picked nothing";
    // Frame 0 does not count as a sub-mesh pick; a positive number names a sub-mesh frame.
    ASSERT_GT(sel.frame, 0) << "the pick named no sub-mesh frame";
    ASSERT_LT(sel.frame, static_cast<int>(frames.size()));
    CFrame* sub = FrameByNumber(obj, sel.frame);
    ASSERT_NE(sub, nullptr);
    EXPECT_GT(Distance(sub->Transform().Position(), frames[sel.frame]), 1e-3f);
    EXPECT_NEAR(Distance(obj.Transform().Position(), objectPlace), 0.0f, 1e-4f);
    editor->Doc().Undo();
    // Reuses `sub`: undo is expected to restore the frame in place.
    EXPECT_NEAR(Distance(sub->Transform().Position(), frames[sel.frame]), 0.0f, 1e-4f);
    editor->Frame().canClose = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Undo of an edit from each source

TEST_F(EditorViewsTest, UndoAndRedoFromEverySource) {
    Document& doc = editor->Doc();
    // A command: Create › Point Light.
    ASSERT_TRUE(ChooseFromMenu(editor->Frame(), editor->Frame().Action(cmd::kPointLight)));
    ASSERT_NE(Scene().Light(0), nullptr);
    // Ctrl+Z then Ctrl+Y, sent to the main frame, undo and redo the created light.
    QTest::keyClick(&editor->Frame(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Scene().Light(0), nullptr);
    QTest::keyClick(&editor->Frame(), Qt::Key_Y, Qt::ControlModifier);
    ASSERT_NE(Scene().Light(0), nullptr);
    // The bar: a typed run is one step.
    doc.Select(Selection::Light(0));
    const float x0 = Scene().Light(0)->Position().x;
    const std::size_t steps = doc.Stack().Count();
    // "12.5" is four keystrokes yet adds only one step.
    Type(Field("1003"), "12.5");
    EXPECT_FLOAT_EQ(Scene().Light(0)->Position().x, 12.5f);
    EXPECT_EQ(doc.Stack().Count(), steps + 1);
    // Focus leaves the field first, so Ctrl+Z goes to the document rather than the line edit's own
    // undo.
    View()->setFocus();
    QTest::keyClick(&editor->Frame(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(Scene().Light(0)->Position().x, x0);
    // Ctrl+Shift+Z redoes, as Ctrl+Y does.
    QTest::keyClick(&editor->Frame(), Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FLOAT_EQ(Scene().Light(0)->Position().x, 12.5f);
    // A page field: the name field of a page edits through the document in the same way; the
    // bar's scale stands in until the light page exists.
    Type(Field("1009"), "2");
    EXPECT_FLOAT_EQ(Scene().Light(0)->Scale().x, 2.0f);
    View()->setFocus();
    // Alt+Backspace undoes as well.
    QTest::keyClick(&editor->Frame(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_FLOAT_EQ(Scene().Light(0)->Scale().x, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Unsaved work

TEST_F(EditorViewsTest, ClosingWithUnsavedChangesAsksFirst) {
    editor->Doc().AddLight(1);
    std::string text;
    // Cancel must keep the window open.
    AnswerMessageBox("Cancel", &text);
    editor->Frame().close();
    EXPECT_NE(text.find("not saved"), std::string::npos) << text;
    EXPECT_TRUE(editor->Frame().isVisible());
    // Discard closes without saving.
    AnswerMessageBox("Discard");
    editor->Frame().close();
    EXPECT_FALSE(editor->Frame().isVisible());
}

TEST_F(EditorViewsTest, NewAllAndOpenProjectAskBeforeDroppingChanges) {
    // Each command must ask first. Undo then removes the light, so every command in the loop meets
    // the same starting change.
    for (int id : {cmd::kNewAll, cmd::kOpenProject, cmd::kNewScene}) {
        editor->Doc().AddLight(1);
        AnswerMessageBox("Cancel");
        ASSERT_TRUE(ChooseFromMenu(editor->Frame(), editor->Frame().Action(id))) << id;
        // A short wait lets any work the command queued run before the check.
        QTest::qWait(50);
        EXPECT_NE(Scene().Light(0), nullptr) << id << " dropped the changes";
        editor->Doc().Undo();
    }
}

TEST_F(EditorViewsTest, SaveAnswerSavesBeforeClosing) {
    editor->Doc().AddLight(1);
    const std::string target = folders.Path("kept.P3");
    const std::string scene = folders.Path("kept.X2");
    // The file-dialog answers are armed before Save is clicked, because saving opens those dialogs
    // and waits for them.
    WhenModalIs([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                [target, scene](QWidget* box) {
                    // The project's path, then the never-saved scene's.
                    AnswerFileDialog(target);
                    AnswerFileDialog(scene);
                    for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
                        if (b->text().remove('&') == "Save") b->click();
                });
    editor->Frame().close();
    // Both files exist: the project, and the scene that had no path before.
    EXPECT_TRUE(std::filesystem::exists(folders.Path("kept.P3")));
    EXPECT_TRUE(std::filesystem::exists(folders.Path("kept.X2")));
    EXPECT_FALSE(editor->Frame().isVisible());
}

TEST_F(EditorViewsTest, AutosaveIsOfferedOnTheNextStart) {
    ASSERT_TRUE(editor->OpenFile(Demo("garden.X2")).ok());
    const auto before = std::filesystem::last_write_time(Demo("garden.X2"));
    editor->Doc().AddLight(1);
    // The clock runs past the autosave interval: the next frame writes the copy.
    now += 1000;
    editor->StepFrame();
    const std::string recovery = folders.Path("state/scenara/recovery");
    // recovery.ini in the recovery folder shows that the copy was written.
    ASSERT_TRUE(std::filesystem::exists(recovery + "/recovery.ini"));
    // The user's file itself is untouched.
    EXPECT_EQ(std::filesystem::last_write_time(Demo("garden.X2")), before);
    // A copy: the document is still the user's file, and still unsaved.
    EXPECT_EQ(editor->Doc().Path(), Demo("garden.X2"));
    EXPECT_EQ(Scene().Path(), Demo("garden.X2"));
    EXPECT_TRUE(editor->Doc().Modified());
    // A crash leaves the copy: keep it from the orderly end of this editor.
    const std::string kept = folders.Path("kept-recovery");
    std::filesystem::copy(recovery, kept, std::filesystem::copy_options::recursive);
    editor->Frame().canClose = nullptr;
    editor.reset();
    // Removed, then refilled from the kept copy, so the folder holds only what the autosave wrote.
    std::filesystem::remove_all(recovery);
    std::filesystem::copy(kept, recovery, std::filesystem::copy_options::recursive);
    std::string text;
    // Armed before Start, whose startup asks whether to open the recovered work.
    AnswerMessageBox("Open", &text);
    Start();
    EXPECT_NE(text.find("garden.X2"), std::string::npos) << text;
    int lights = 0;
    for (int i = 0; i < kLightTableSize; ++i) lights += Scene().Light(i) ? 1 : 0;
    EXPECT_GE(lights, 1);
    EXPECT_TRUE(editor->Doc().Modified());
    EXPECT_EQ(std::filesystem::last_write_time(Demo("garden.X2")), before);
    // The recovered scene is the table's only one, in entry 0, and keeps no path.
    EXPECT_EQ(editor->Doc().CurrentSceneIndex(), 0);
    EXPECT_EQ(Count(ItemKind::kScene), 1);
    // The recovered scene keeps no path, although its copy came from garden.X2.
    EXPECT_EQ(Scene().Path(), "");
    EXPECT_GT(Count(ItemKind::kObject), 0);
    EXPECT_EQ(editor->Tree().Group("Scenes")->childCount(), 1);
}

}  // namespace
}  // namespace scenara::testing
