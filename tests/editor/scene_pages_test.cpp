// The scene, camera and light pages: every control changes its model value and shows it again
// after a reselect, spin buttons step as their pages say, recording mode keys what is keyed,
// undo takes changes back, and the camera and light items' menus act on the scene.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <functional>

#include "editor/main_frame.h"
#include "editor/scene_tree.h"
#include "objects/anim_key_list.h"
#include "objects/camera.h"
#include "objects/light.h"
#include "pages/page_fields.h"
#include "pages/properties_panel.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/editor/editor_fixture.h"

namespace scenara::testing {
namespace {

// Drives the editor's scene, camera and light property pages through their Qt widgets and checks
// what reaches the model, the undo stack and the scene tree. ScenePagesTest finds controls by id
// on whichever page the panel shows, so every helper needs a tree selection first. RunTable
// reselects before each case, acts on the control and moves focus to the tree to end the typed
// run. It then selects the Scenes group and reselects, so the page must show the stored value
// again. Keys counts the keys in use on a track and treats a track with no key list as zero.
int Keys(AnimTrack& track) {
    return track.Keys() ? track.Keys()->CountInUse() : 0;
}

// What a control does in a table row: type text, click, or choose an entry.
enum class Act { kType, kClick, kChoose };

// One table row. `id` names the control on the shown page, and `input` is the typed text or combo
// entry (empty for clicks). `expected` is compared both with `value`'s reading of the model and
// with what the control shows after a reselect, so both must use the same text form.
struct ControlCase {
    const char* id;
    Act act;
    const char* input;
    // Reads the model value the control writes, as text.
    std::function<std::string(CScene&)> value;
    const char* expected;
};

// Formats through NumberText, so model floats compare as text against expected strings such as
// "2.500", which the fields must show as well.
std::string Num(float v) {
    return NumberText(v).toStdString();
}

class ScenePagesTest : public EditorTest {
public:
    QTreeWidget* Tree() { return editor->Tree().Tree(); }
    QWidget* Shown() { return editor->Panel().ShownPage(); }
    template <typename T>
    T* Control(const char* id) {
        // Null when no page is shown, for example after the selected item is deleted, so callers
        // that dereference the result need a live selection.
        return Shown() ? Find<T>(Shown(), id) : nullptr;
    }
    // Waits up to a second for focus because key clicks go to the focused widget; selectAll makes
    // the typed text replace the field's contents instead of adding to them.
    void Type(QLineEdit* f, const char* text) {
        f->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([f] { return f->hasFocus(); }, 1000));
        f->selectAll();
        QTest::keyClicks(f, text);
    }
    // Moves the focus off the page's fields (ends a typed run).
    void Unfocus() {
        // Tests read the model only after this, so a typed value is expected to be written once
        // its field loses focus.
        Tree()->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([this] { return Tree()->hasFocus(); }, 1000));
    }
    // Clicks a check box or radio button on its indicator.
    void Click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        // Pressing at x 8 and half the height lands on the indicator at the button's left edge
        // rather than on its label.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }
    void SelectItem(QTreeWidgetItem* item) { Tree()->setCurrentItem(item); }
    // Selecting the "Scene" group is what puts the scene page up.
    void ShowScene() { SelectItem(editor->Tree().Group("Scene")); }
    void Act(const ControlCase& c) {
        switch (c.act) {
            case Act::kType:
                Type(Control<QLineEdit>(c.id), c.input);
                break;
            case Act::kClick:
                Click(Control<QAbstractButton>(c.id));
                break;
            case Act::kChoose: {
                auto* box = Control<QComboBox>(c.id);
                const int index = box->findText(c.input);
                // Fails the row when the entry text is not in the combo.
                ASSERT_GE(index, 0);
                box->setCurrentIndex(index);
                // setCurrentIndex does not emit activated, which Qt sends only for a user's
                // choice, so the signal is sent by hand for the page to react.
                emit box->activated(index);
                break;
            }
        }
    }
    // What the control shows now, in the form of the table.
    std::string Shows(const ControlCase& c) {
        switch (c.act) {
            case Act::kType:
                return Control<QLineEdit>(c.id)->text().toStdString();
            case Act::kClick:
                // Same words as OnOff, so click rows compare the model and the control in one
                // form.
                return Control<QAbstractButton>(c.id)->isChecked() ? "on" : "off";
            case Act::kChoose:
                return Control<QComboBox>(c.id)->currentText().toStdString();
        }
        // Only reached for a value outside the enum.
        return {};
    }
    // Runs a table: each control writes its value, which shows again after reselecting with
    // `reselect`; each change is one undo step.
    void RunTable(const std::vector<ControlCase>& cases, const std::function<void()>& reselect) {
        for (const ControlCase& c : cases) {
            SCOPED_TRACE(c.id + std::string(" ") + c.input);
            // Reselecting first puts the right page up, so Control finds the row's widget.
            reselect();
            // Counting before acting lets each row check that it added exactly one undo step.
            const std::size_t steps = editor->Doc().Stack().Count();
            Act(c);
            Unfocus();
            EXPECT_EQ(c.value(Scene()), c.expected);
            EXPECT_EQ(editor->Doc().Stack().Count(), steps + 1);
            // Switching the panel to another group and back means Shows reads a freshly shown
            // page, not the widget's leftover state.
            SelectItem(editor->Tree().Group("Scenes"));
            reselect();
            EXPECT_EQ(Shows(c), c.expected);
        }
    }
};

std::string OnOff(bool on) {
    return on ? "on" : "off";
}

TEST_F(ScenePagesTest, ScenePageWritesEveryControl) {
    // Typing 75 into 1074 stores 50 and -3 stores 0, so the interval is held in 0..50. Every click
    // row expects "on", so those settings start off. The last row chooses 256, which the closing
    // undo takes back.
    const std::vector<ControlCase> cases = {
        {"1070", Act::kType, "2.5", [](CScene& s) { return Num(s.SceneSpeed()); }, "2.500"},
        {"1068", Act::kType, "12", [](CScene& s) { return Num(s.FogStart()); }, "12.000"},
        {"1069", Act::kType, "90", [](CScene& s) { return Num(s.FogEnd()); }, "90.000"},
        {"1074", Act::kType, "75",
         [](CScene& s) { return Num(static_cast<float>(s.RenderTarget().interval)); }, "50.000"},
        {"1074", Act::kType, "-3",
         [](CScene& s) { return Num(static_cast<float>(s.RenderTarget().interval)); }, "0.000"},
        {"1067", Act::kClick, "", [](CScene& s) { return OnOff(s.FogEnabled()); }, "on"},
        {"1136", Act::kClick, "", [](CScene& s) { return OnOff(s.MotionBlur()); }, "on"},
        {"1071", Act::kClick, "", [](CScene& s) { return OnOff(s.RenderTarget().enabled != 0); },
         "on"},
        {"1195", Act::kChoose, "256",
         [](CScene& s) { return std::to_string(s.RenderTarget().size); }, "256"},
    };
    RunTable(cases, [this] { ShowScene(); });
    ShowScene();
    SaveGrab(*Shown(), "scene_page");
    // Taller than the panel: it scrolls rather than being squeezed.
    QTest::qWait(50);
    EXPECT_GE(Shown()->height(), Shown()->minimumSizeHint().height());
    EXPECT_TRUE(editor->Panel().verticalScrollBar()->isVisible());
    SaveGrab(editor->Frame(), "scene_page_in_editor");
    // Undo takes the last change back and the page follows.
    editor->Doc().Undo();
    EXPECT_EQ(Scene().RenderTarget().size, kDefaultSceneTargetSize);
    EXPECT_EQ(Control<QComboBox>("1195")->currentText(), "512");
}

TEST_F(ScenePagesTest, SceneSpinsStepAndTheIntervalStaysAboveZero) {
    ShowScene();
    // Each spin is found by its own id, and then by its "up" or "down" tool button inside it.
    auto spin = [this](const char* id, bool up) {
        QTest::mouseClick(Find<QToolButton>(Find<QWidget>(Shown(), id), up ? "up" : "down"),
                          Qt::LeftButton);
    };
    spin("1154", true);
    // One step up on 1154 moves the speed to 1.5, and the 1070 field shows it.
    EXPECT_EQ(Control<QLineEdit>("1070")->text(), "1.500");
    EXPECT_FLOAT_EQ(Scene().SceneSpeed(), 1.5f);
    // The interval starts at 1. A step down leaves it at 1, although typing can store 0, and a
    // step up adds one.
    ASSERT_EQ(Scene().RenderTarget().interval, 1);
    spin("1163", false);
    EXPECT_EQ(Scene().RenderTarget().interval, 1);
    spin("1163", true);
    EXPECT_EQ(Scene().RenderTarget().interval, 2);
    spin("1161", true);
    EXPECT_FLOAT_EQ(Scene().FogStart(), 1.0f);
}

TEST_F(ScenePagesTest, RecordingKeysFogAndColoursAndUndoTakesTheKeyBack) {
    ShowScene();
    // With recording on and the time at 1 s, a typed fog value adds a key to its own track only;
    // the other fog track stays without keys.
    editor->Doc().Ctx().recording = true;
    editor->Doc().Seek(1.0f);
    Type(Control<QLineEdit>("1069"), "80");
    Unfocus();
    EXPECT_EQ(Keys(Scene().FogEndTrack()), 1);
    EXPECT_EQ(Keys(Scene().FogStartTrack()), 0);
    Type(Control<QLineEdit>("1068"), "5");
    Unfocus();
    EXPECT_EQ(Keys(Scene().FogStartTrack()), 1);
    // The fog start edit was the latest step, so undo removes its key.
    editor->Doc().Undo();
    EXPECT_EQ(Keys(Scene().FogStartTrack()), 0);
    editor->Doc().Ctx().recording = false;
}

TEST_F(ScenePagesTest, ScenePageFollowsPlaybackButNotWhileTyping) {
    ShowScene();
    Click(Control<QAbstractButton>("1067"));  // fog distances play only with fog on
    Document& doc = editor->Doc();
    // Recorded keys of 10 at 0 s and 100 at 4 s make the played value at 2 s lie between them,
    // different from both.
    doc.Ctx().recording = true;
    doc.Seek(0.0f);
    Type(Control<QLineEdit>("1069"), "10");
    Unfocus();
    doc.Seek(4.0f);
    Type(Control<QLineEdit>("1069"), "100");
    Unfocus();
    doc.Ctx().recording = false;
    doc.Seek(2.0f);
    Run(1, 0.0);
    QTest::qWait(250);
    // After a frame and a short wait, the fog end field must show the model's current value, not
    // either recorded key.
    const std::string shown = Control<QLineEdit>("1069")->text().toStdString();
    EXPECT_EQ(shown, Num(Scene().FogEnd()));
    EXPECT_NE(shown, "100.000");
    EXPECT_NE(shown, "10.000");
    // A field being typed into keeps its text; the others go on refreshing.
    QLineEdit* speed = Control<QLineEdit>("1070");
    speed->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([speed] { return speed->hasFocus(); }, 1000));
    // Text set while the field keeps focus is unfinished; the later seek must leave it as it is
    // while the fog end field still follows playback.
    speed->setText("7");
    doc.Seek(3.0f);
    Run(1, 0.0);
    QTest::qWait(250);
    EXPECT_EQ(speed->text(), "7");
    EXPECT_EQ(Control<QLineEdit>("1069")->text().toStdString(), Num(Scene().FogEnd()));
}

TEST_F(ScenePagesTest, CameraPageWritesEveryControl) {
    // The new camera takes slot 1 next to the scene's camera 0, and it is the tree's second child
    // under Cameras.
    ASSERT_EQ(editor->Doc().AddCamera(), 1);
    auto select = [this] { SelectItem(editor->Tree().Group("Cameras")->child(1)); };
    auto cam = [](CScene& s) -> CCamera& { return *s.Camera(1); };
    // 80 typed into 1254 stores 50, the same upper limit as the scene's interval. 1257 expects
    // "off" after one click, so it starts on. The name row also relabels the tree item.
    const std::vector<ControlCase> cases = {
        {"1024", Act::kType, "2", [&](CScene& s) { return Num(cam(s).Near()); }, "2.000"},
        {"1021", Act::kType, "500", [&](CScene& s) { return Num(cam(s).Far()); }, "500.000"},
        {"1022", Act::kType, "1.5", [&](CScene& s) { return Num(cam(s).Aspect()); }, "1.500"},
        {"1023", Act::kType, "1.2", [&](CScene& s) { return Num(cam(s).Fov()); }, "1.200"},
        {"1254", Act::kType, "80",
         [&](CScene& s) { return Num(static_cast<float>(cam(s).Target().interval)); }, "50.000"},
        {"1182", Act::kClick, "", [&](CScene& s) { return OnOff(cam(s).AnimateLens()); }, "on"},
        {"1071", Act::kClick, "", [&](CScene& s) { return OnOff(cam(s).Target().enabled != 0); },
         "on"},
        {"1256", Act::kClick, "",
         [&](CScene& s) { return OnOff(cam(s).Target().doubleBuffered != 0); }, "on"},
        {"1257", Act::kClick, "",
         [&](CScene& s) { return OnOff(cam(s).Target().excludeSelf != 0); }, "off"},
        {"1195", Act::kChoose, "128",
         [&](CScene& s) { return std::to_string(cam(s).Target().size); }, "128"},
        {"1065", Act::kType, "Crane", [&](CScene& s) { return cam(s).Name(); }, "Crane"},
    };
    RunTable(cases, select);
    EXPECT_EQ(editor->Tree().Group("Cameras")->child(1)->text(0), "Crane");
    // The projection follows the values at once.
    CCamera probe;
    // The arguments are fov, aspect, near and far as typed in the table, so the camera's stored
    // projection must match this one's first element.
    probe.SetProjection(1.2f, 1.5f, 2.0f, 500.0f);
    EXPECT_FLOAT_EQ(Scene().Camera(1)->Projection()._11, probe.Projection()._11);
    select();
    SaveGrab(*Shown(), "camera_page");
}

TEST_F(ScenePagesTest, CameraFieldOfViewSpinsAndKeysWhileRecording) {
    ASSERT_EQ(editor->Doc().AddCamera(), 1);
    SelectItem(editor->Tree().Group("Cameras")->child(1));
    Click(Control<QAbstractButton>("1182"));  // Animate
    editor->Doc().Ctx().recording = true;
    const float fov = Scene().Camera(1)->Fov();
    // With Animate on and recording, one up step on 1149 adds 0.2 to the field of view and keys
    // the Fov track.
    QTest::mouseClick(Find<QToolButton>(Find<QWidget>(Shown(), "1149"), "up"), Qt::LeftButton);
    EXPECT_NEAR(Scene().Camera(1)->Fov(), fov + 0.2f, 0.001f);
    EXPECT_EQ(Keys(Scene().Camera(1)->FovTrack()), 1);
    editor->Doc().Ctx().recording = false;
    editor->Doc().SealMerge();
    // After SealMerge, one undo removes both the key and the value change from the spin step.
    editor->Doc().Undo();
    EXPECT_EQ(Keys(Scene().Camera(1)->FovTrack()), 0);
    EXPECT_NEAR(Scene().Camera(1)->Fov(), fov, 0.001f);
}

TEST_F(ScenePagesTest, CameraMenuAndDoubleClick) {
    ASSERT_EQ(editor->Doc().AddCamera(), 1);
    QTreeWidgetItem* item = editor->Tree().Group("Cameras")->child(1);
    // Item rectangles are in viewport coordinates, so the click and double click go to the
    // viewport at the item's centre; the double click makes camera 1 active.
    const QPoint at = Tree()->visualItemRect(item).center();
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Scene().ActiveCamera(), 1);
    // The active camera cannot be deleted.
    WhenPopup("Delete");
    RightClick(Tree(), editor->Tree().Group("Cameras")->child(1));
    EXPECT_NE(Scene().Camera(1), nullptr);
    // Making camera 0 active is what allows camera 1 to be deleted. Afterwards its slot is empty,
    // one camera is left in the tree and, with the selection gone, no page is shown.
    WhenPopup("Set Active");
    RightClick(Tree(), editor->Tree().Group("Cameras")->child(0));
    EXPECT_EQ(Scene().ActiveCamera(), 0);
    WhenPopup("Delete");
    RightClick(Tree(), editor->Tree().Group("Cameras")->child(1));
    EXPECT_EQ(Scene().Camera(1), nullptr);
    EXPECT_EQ(editor->Tree().Group("Cameras")->childCount(), 1);
    EXPECT_EQ(Shown(), nullptr);
    WhenPopup("Add New Camera");
    RightClick(Tree(), editor->Tree().Group("Cameras")->child(0));
    EXPECT_EQ(editor->Tree().Group("Cameras")->childCount(), 2);
}

TEST_F(ScenePagesTest, LightPageWritesEveryControl) {
    // The scene starts with no lights, so the first one goes in slot 0.
    ASSERT_EQ(editor->Doc().AddLight(gfx::D3DLIGHT_DIRECTIONAL), 0);
    auto select = [this] { SelectItem(editor->Tree().Group("Lights")->child(0)); };
    auto light = [](CScene& s) -> const gfx::D3DLIGHT8& { return s.Light(0)->Light(); };
    // Typing into 1050 must write all three attenuation factors; the reading gives "differ" unless
    // they are equal. Clicking 1018 turns the directional light into a spot light.
    const std::vector<ControlCase> cases = {
        {"1049", Act::kType, "50", [&](CScene& s) { return Num(light(s).Range); }, "50.000"},
        {"1050", Act::kType, "0.5",
         [&](CScene& s) {
             const auto& l = light(s);
             return l.Attenuation0 == l.Attenuation1 && l.Attenuation1 == l.Attenuation2
                        ? Num(l.Attenuation2)
                        : std::string("differ");
         },
         "0.500"},
        {"1051", Act::kType, "0.3", [&](CScene& s) { return Num(light(s).Theta); }, "0.300"},
        {"1052", Act::kType, "0.9", [&](CScene& s) { return Num(light(s).Phi); }, "0.900"},
        {"1182", Act::kClick, "", [&](CScene& s) { return OnOff(s.Light(0)->AnimateColours()); },
         "on"},
        {"1018", Act::kClick, "",
         [&](CScene& s) { return OnOff(light(s).Type == gfx::D3DLIGHT_SPOT); }, "on"},
        {"1065", Act::kType, "Sun", [&](CScene& s) { return s.Light(0)->Name(); }, "Sun"},
    };
    RunTable(cases, select);
    // The label is the name, then the type in brackets, then a trailing space.
    EXPECT_EQ(editor->Tree().Group("Lights")->child(0)->text(0), "Sun (Spot) ");
    select();
    SaveGrab(*Shown(), "light_page");
}

TEST_F(ScenePagesTest, AttenuationSpinStepsInThousandths) {
    ASSERT_EQ(editor->Doc().AddLight(gfx::D3DLIGHT_POINT), 0);
    SelectItem(editor->Tree().Group("Lights")->child(0));
    // Starting from 0, each up step on 1152 adds 0.001, and the field shows it with three
    // decimals.
    Type(Control<QLineEdit>("1050"), "0");
    auto* up = Find<QToolButton>(Find<QWidget>(Shown(), "1152"), "up");
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(Control<QLineEdit>("1050")->text(), "0.001");
    EXPECT_FLOAT_EQ(Scene().Light(0)->Light().Attenuation1, 0.001f);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(Control<QLineEdit>("1050")->text(), "0.002");
}

TEST_F(ScenePagesTest, LightColourKeysWhileRecordingAndDeleteHidesThePage) {
    ASSERT_EQ(editor->Doc().AddLight(gfx::D3DLIGHT_POINT), 0);
    SelectItem(editor->Tree().Group("Lights")->child(0));
    Click(Control<QAbstractButton>("1182"));  // Animate
    editor->Doc().Ctx().recording = true;
    // The swatch opens the frame's colour palette. Typing 10 into its field 1060 while recording
    // sets the diffuse colour's red byte, bits 16 to 23, and keys the diffuse track.
    QTest::mouseClick(Find<QWidget>(Shown(), "1059"), Qt::LeftButton);
    QWidget* palette = editor->Frame().Palette();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette));
    auto* red = Find<QLineEdit>(palette, "1060");
    red->setFocus();
    red->selectAll();
    QTest::keyClicks(red, "10");
    editor->Doc().Ctx().recording = false;
    EXPECT_EQ((Scene().Light(0)->Diffuse() >> 16) & 0xFF, 10u);
    EXPECT_EQ(Keys(Scene().Light(0)->DiffuseTrack()), 1);

    // Deleting the selected light empties slot 0 and the page, and undo brings the light back.
    WhenPopup("Delete");
    RightClick(Tree(), editor->Tree().Group("Lights")->child(0));
    EXPECT_EQ(Scene().Light(0), nullptr);
    EXPECT_EQ(editor->Tree().Group("Lights")->childCount(), 0);
    EXPECT_EQ(Shown(), nullptr);
    editor->Doc().Undo();
    EXPECT_NE(Scene().Light(0), nullptr);
}

}  // namespace
}  // namespace scenara::testing
