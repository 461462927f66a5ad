// The frame page: material binding, colour override, render order, frame flags and the texture
// wrap grid; wraps kept byte for byte through a scene file; the crystal built by hand.
#include "tests/editor/looks_fixture.h"

namespace scenara::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// Frame page

const std::string kTwoFrames = std::string(SCENARA_SHARED_DIR) + "/corpus/x/test_cube_text.x";

class FramePageTest : public MaterialEditorTest {
public:
    FramePage& Frame() { return *editor->Looks().frame; }
    // Adds the two-frame cube and shows frame `n` of it on the page through the tree.
    int ShowCubeFrame(int n) {
        const int slot = editor->Doc().AddObject(kTwoFrames);
        EXPECT_GE(slot, 0);
        QTreeWidgetItem* item =
            editor->Tree().ItemFor(ItemRef::Frame(editor->Doc().CurrentSceneIndex(), slot, n));
        EXPECT_NE(item, nullptr);
        if (item) editor->Tree().Tree()->setCurrentItem(item);
        return slot;
    }
    CFrame* FrameAt(int slot, int n) {
        CObj* obj = Scene().Object(slot);
        return obj ? FrameByNumber(*obj, n) : nullptr;
    }
    const TextureWrap* WrapAt(int slot, int n, int row, int stage) {
        const CFrame* f = FrameAt(slot, n);
        const MaterialBinding* b = f ? f->Binding() : nullptr;
        return b && b->wraps[row] ? (*b->wraps[row])[stage].get() : nullptr;
    }
};

TEST_F(FramePageTest, BindingAndColourOverride) {
    QTest::keyClick(MaterialsTree(), Qt::Key_Insert);
    QTest::keyClick(MaterialsTree(), Qt::Key_Insert);
    const int slot = ShowCubeFrame(0);
    EXPECT_EQ(editor->Panel().ShownPage(), &Frame());
    QComboBox* list = In<QComboBox>(Frame(), "1093");
    // No binding: nothing chosen; the list has None and the two materials.
    EXPECT_EQ(list->currentIndex(), -1);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(2), "Material #2");
    Choose(list, "Material #2");
    const MaterialBinding* b = FrameAt(slot, 0)->Binding();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->materialSlot, 2);
    EXPECT_EQ(b->enabled, 0);
    In<QCheckBox>(Frame(), "1089")->click();
    EXPECT_EQ(FrameAt(slot, 0)->Binding()->enabled, 1);
    // A material renamed in the editor is renamed in the list.
    Type(In<QLineEdit>(Win(), "1230"), "Glass");
    EXPECT_EQ(list->itemText(2), "Glass");
    // "Edit" selects the bound material in the editor.
    MaterialsTree()->clearSelection();
    In<QPushButton>(Frame(), "1095")->click();
    EXPECT_EQ(Win().SelectedMaterial(), 2);
    // The colour override: made by its "Use", then power and colours.
    In<QCheckBox>(Frame(), "1090")->click();
    ASSERT_NE(FrameAt(slot, 0)->Binding()->colours, nullptr);
    EXPECT_EQ(FrameAt(slot, 0)->Binding()->colours->Use(), 1);
    Type(In<QLineEdit>(Frame(), "1092"), "40");
    EXPECT_FLOAT_EQ(FrameAt(slot, 0)->Binding()->colours->Power(), 40.0f);
    Frame().SetSwatchColour(1066, 0xFF0000FF);
    EXPECT_FLOAT_EQ(FrameAt(slot, 0)->Binding()->colours->Emissive().b, 1.0f);
    // Animate and Fix 2 Cam.
    In<QCheckBox>(Frame(), "1183")->click();
    EXPECT_EQ(FrameAt(slot, 0)->Transform().FixToCamera(), kFixToCamera);
    In<QCheckBox>(Frame(), "1182")->click();
    EXPECT_FALSE(FrameAt(slot, 0)->Transform().Animate());
    editor->Doc().Undo();
    EXPECT_TRUE(FrameAt(slot, 0)->Transform().Animate());
    EXPECT_TRUE(In<QCheckBox>(Frame(), "1182")->isChecked());
}

TEST_F(FramePageTest, RenderOrderOnlyOnTheTopFrame) {
    const int slot = ShowCubeFrame(1);
    ASSERT_NE(FrameAt(slot, 1), nullptr);
    In<QRadioButton>(Frame(), "1122")->click();
    EXPECT_EQ(Scene().Object(slot)->GetRenderOrder(), kRenderMiddle);
    EXPECT_FALSE(In<QRadioButton>(Frame(), "1122")->isChecked());
    editor->Tree().Tree()->setCurrentItem(
        editor->Tree().ItemFor(ItemRef::Frame(editor->Doc().CurrentSceneIndex(), slot, 0)));
    EXPECT_TRUE(In<QRadioButton>(Frame(), "1123")->isChecked());
    In<QRadioButton>(Frame(), "1122")->click();
    EXPECT_EQ(Scene().Object(slot)->GetRenderOrder(), kRenderLast);
    EXPECT_TRUE(In<QRadioButton>(Frame(), "1122")->isChecked());
    EXPECT_FALSE(In<QRadioButton>(Frame(), "1123")->isChecked());
}

TEST_F(FramePageTest, WrapGridAndFields) {
    const int slot = ShowCubeFrame(0);
    FramePage& page = Frame();
    // Scrolling: the first pass stops at 16, the heads follow.
    for (int i = 0; i < 20; ++i) page.findChild<SpinButton*>("1249")->Up()->click();
    EXPECT_EQ(page.FirstPass(), 16);
    EXPECT_EQ(In<QLineEdit>(page, "1250")->text(), "17");
    EXPECT_EQ(In<QLineEdit>(page, "1115")->text(), "19");
    for (int i = 0; i < 20; ++i) page.findChild<SpinButton*>("1249")->Down()->click();
    EXPECT_EQ(page.FirstPass(), 0);
    page.findChild<SpinButton*>("1196")->Down()->click();
    EXPECT_EQ(In<QLineEdit>(page, "1073")->text(), "Tex 3");
    page.findChild<SpinButton*>("1196")->Up()->click();
    EXPECT_EQ(In<QLineEdit>(page, "1074")->text(), "Tex 2");

    // Cell 3: pass 2, stage 2.
    In<QCheckBox>(page, "1203")->click();
    ASSERT_NE(WrapAt(slot, 0, 1, 1), nullptr);
    EXPECT_TRUE(In<QRadioButton>(page, "1213")->isEnabled());
    EXPECT_FALSE(In<QRadioButton>(page, "1210")->isEnabled());
    In<QRadioButton>(page, "1213")->click();
    EXPECT_EQ(page.WrapRow(), 1);
    EXPECT_EQ(page.WrapStage(), 1);
    EXPECT_EQ(editor->Doc().GetSelection(), Selection::Wrap(slot, 0, 1, 1));
    Type(In<QLineEdit>(page, "1023"), "0");
    EXPECT_FLOAT_EQ(WrapAt(slot, 0, 1, 1)->Tile().x, 0.01f);
    Type(In<QLineEdit>(page, "1027"), "0.25");
    EXPECT_FLOAT_EQ(WrapAt(slot, 0, 1, 1)->Origin().y, 0.25f);
    Type(In<QLineEdit>(page, "1029"), "0.5");
    EXPECT_FLOAT_EQ(WrapAt(slot, 0, 1, 1)->Velocity().y, 0.5f);
    Type(In<QLineEdit>(page, "1031"), "1.5");
    EXPECT_FLOAT_EQ(WrapAt(slot, 0, 1, 1)->Direction().y, 1.5f);
    Type(In<QLineEdit>(page, "1017"), "0.3");
    EXPECT_FLOAT_EQ(WrapAt(slot, 0, 1, 1)->Rotation().z, 0.3f);
    In<QRadioButton>(page, "1103")->click();
    EXPECT_EQ(WrapAt(slot, 0, 1, 1)->Mode(), kWrapEnvironment);
    // The rotation spin steps the focused field by 1/300.
    QLineEdit* rz = In<QLineEdit>(page, "1017");
    Focus(rz);
    ASSERT_TRUE(QTest::qWaitFor([rz] { return rz->hasFocus(); }, 1000));
    page.findChild<SpinButton*>("1149")->Up()->click();
    EXPECT_EQ(rz->text(), "0.303");
    // The viewport drives the wrap being edited: Numpad + grows its tile.
    const float tileY = WrapAt(slot, 0, 1, 1)->Tile().y;
    QTest::keyPress(editor->Frame().View(), Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyRelease(editor->Frame().View(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_NEAR(WrapAt(slot, 0, 1, 1)->Tile().y, tileY * 1.02f, 1e-5f);

    QTest::qWait(100);
    SaveGrab(page, "frame_page");
    // Kept byte for byte through a scene file.
    const Bytes saved = WrapAt(slot, 0, 1, 1)->Save();
    const std::string file = folders.Path("wraps.X2");
    ASSERT_TRUE(editor->Doc().SaveScene(editor->Doc().CurrentSceneIndex(), file).ok());
    ASSERT_TRUE(editor->OpenFile(file).ok());
    ASSERT_NE(WrapAt(slot, 0, 1, 1), nullptr);
    EXPECT_EQ(WrapAt(slot, 0, 1, 1)->Save(), saved);
    EXPECT_EQ(WrapAt(slot, 0, 0, 0), nullptr);

    // Clearing the box of the wrap being edited deletes it; the fields no longer write.
    editor->Tree().Tree()->setCurrentItem(
        editor->Tree().ItemFor(ItemRef::Frame(editor->Doc().CurrentSceneIndex(), slot, 0)));
    In<QRadioButton>(page, "1213")->click();
    In<QCheckBox>(page, "1203")->click();
    EXPECT_EQ(WrapAt(slot, 0, 1, 1), nullptr);
    EXPECT_EQ(page.WrapRow(), -1);
    const std::size_t steps = editor->Doc().Stack().Index();
    QLineEdit* tile = In<QLineEdit>(page, "1023");
    EXPECT_FALSE(tile->isEnabled());
    tile->setText("3");
    emit tile->textEdited("3");
    EXPECT_EQ(editor->Doc().Stack().Index(), steps);
    editor->Doc().Undo();
    EXPECT_NE(WrapAt(slot, 0, 1, 1), nullptr);
}

// The demo's two-pass crystal, built by hand: a marble pass, then an unlit glow added on top.
TEST_F(FramePageTest, CrystalBuiltByHandIsBoundToItsObject) {
    const int material = MaterialWithPass();
    Type(In<QLineEdit>(Win(), "1230"), "Crystal");
    In<QCheckBox>(Page(), "1246")->click();
    AnswerFileDialog(Demo("marble.png"));
    In<QPushButton>(Page(), "1245")->click();
    Choose(In<QComboBox>(Page(), "1235"), "Diffuse");
    QTest::keyClick(PassesTree(), Qt::Key_Insert);
    ASSERT_EQ(Win().SelectedPass(), 1);
    In<QCheckBox>(Page(), "1246")->click();
    AnswerFileDialog(Demo("glow.png"));
    In<QPushButton>(Page(), "1245")->click();
    Choose(In<QComboBox>(Page(), "1234"), "Modulate 2X");
    Choose(In<QComboBox>(Page(), "1235"), "TFactor");
    In<QCheckBox>(Page(), "1042")->click();
    Choose(In<QComboBox>(Page(), "1013"), "ONE");
    Choose(In<QComboBox>(Page(), "1014"), "ONE");
    In<QCheckBox>(Page(), "1048")->click();
    In<QCheckBox>(Page(), "1050")->click();
    Page().SetSwatchColour(1068, 0xFF60A0FF);
    const CTextureShader* glow = Pass(material, 1);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->alphaBlend, 1);
    EXPECT_EQ(glow->zWrite, 0);
    EXPECT_EQ(glow->lighting, 0);
    EXPECT_EQ(glow->stages[0].colorOp, gfx::D3DTOP_MODULATE2X);

    const int slot = editor->Doc().AddObject(Demo("crystal.x"));
    ASSERT_GE(slot, 0);
    // In front of the camera, filling part of the view.
    const D3DXMATRIX& w = Scene().Active()->World();
    const D3DXVECTOR3 ahead(w._41 + 6 * w._31, w._42 + 6 * w._32, w._43 + 6 * w._33);
    editor->Doc().SetPosition(ItemRef::Frame(editor->Doc().CurrentSceneIndex(), slot, 0), ahead,
                              EditMerge::kNewStep);
    editor->Tree().Tree()->setCurrentItem(
        editor->Tree().ItemFor(ItemRef::Frame(editor->Doc().CurrentSceneIndex(), slot, 0)));
    Viewport* view = editor->Frame().View();
    Run(2, 0.05);
    const QImage unbound = view->grabFramebuffer();
    Choose(In<QComboBox>(Frame(), "1093"), "Crystal");
    In<QCheckBox>(Frame(), "1089")->click();
    ASSERT_NE(FrameAt(slot, 0)->Binding(), nullptr);
    EXPECT_EQ(FrameAt(slot, 0)->Binding()->materialSlot, material);
    EXPECT_EQ(FrameAt(slot, 0)->Binding()->enabled, 1);
    // The drawer finds both passes through the binding.
    Run(2, 0.05);
    EXPECT_EQ(Set().MaterialPassCount(material), 2);
    EXPECT_EQ(Scene().Object(slot)->Binding()->materialSlot, material);

    // Seen in the viewport: the crystal's pixels change, and the added glow brightens them.
    const QImage bound = view->grabFramebuffer();
    ASSERT_EQ(bound.size(), unbound.size());
    int changed = 0;
    long brighter = 0;
    for (int y = 0; y < bound.height(); ++y)
        for (int x = 0; x < bound.width(); ++x) {
            const QRgb a = unbound.pixel(x, y), b = bound.pixel(x, y);
            if (a == b) continue;
            ++changed;
            brighter += (qRed(b) + qGreen(b) + qBlue(b)) - (qRed(a) + qGreen(a) + qBlue(a));
        }
    EXPECT_GT(changed, bound.width() * bound.height() / 100) << SaveGrab(*view, "crystal_bound");
    EXPECT_GT(brighter, 0) << SaveGrab(*view, "crystal_bound");
    SaveGrab(*view, "crystal_bound");
}

}  // namespace
}  // namespace scenara::testing
