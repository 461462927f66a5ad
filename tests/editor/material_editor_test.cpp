// The material editor window and the frame page: materials and passes made, named, copied and
// removed through the trees; every control of the pass page writing its field; each change one
// undo step; a pass built in the editor drawing as the same pass built in code; texture wraps
// kept byte for byte through a scene file; a merged library's textures remapped once.
#include "editor/material_editor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <string>

#include "common/block_container.h"
#include "document/material_edits.h"
#include "document/selection.h"
#include "editor/main_frame.h"
#include "editor/material_views.h"
#include "editor/scene_tree.h"
#include "editor/texture_view.h"
#include "editor/viewport.h"
#include "gfx/d3d8.h"
#include "materials/blob_notes.h"
#include "materials/material.h"
#include "objects/frame.h"
#include "objects/obj.h"
#include "objects/texture_wrap.h"
#include "pages/frame_page.h"
#include "pages/page_fields.h"
#include "pages/properties_panel.h"
#include "pages/texture_pages.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "scene/texture_list.h"
#include "tests/editor/editor_fixture.h"
#include "tests/scene/scene_golden.h"

namespace scenara::testing {
namespace {

const std::string kChecker = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/checker.bmp";
const std::string kGradient =
    std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/gradient.bmp";

// Chooses `text` from the next popup menu.
void WhenPopup(const QString& text) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, text, tries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu && ++*tries < 500) return;
        timer->stop();
        timer->deleteLater();
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        ADD_FAILURE() << "no " << text.toStdString() << " in the menu";
        menu->close();
    });
    timer->start();
}

class MaterialEditorTest : public EditorTest {
public:
    MaterialEditor& Win() { return *editor->Looks().editor; }
    PassEditor& Page() { return *Win().Page(); }
    template <typename T>
    T* In(QWidget& w, const char* name) {
        return Find<T>(&w, name);
    }
    QTreeWidget* MaterialsTree() { return Win().Materials(); }
    QTreeWidget* PassesTree() { return Win().Passes(); }
    CMaterialManager& Set() {
        return *MaterialsOf(editor->Doc(), editor->Doc().CurrentSceneIndex());
    }
    CTextureShader* Pass(int slot, int row) {
        CMaterial* m = Set().Material(slot);
        return m ? dynamic_cast<CTextureShader*>(m->Pass(row)) : nullptr;
    }
    // A material with one texture pass, made with the keys of the two trees.
    int MaterialWithPass() {
        QTest::keyClick(MaterialsTree(), Qt::Key_Insert);
        QTest::keyClick(PassesTree(), Qt::Key_Insert);
        return Win().SelectedMaterial();
    }
    void Choose(QComboBox* combo, const QString& text) {
        const int i = combo->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    // Gives `f` the keyboard focus, activating its window (the editor window floats).
    static void Focus(QWidget* f) {
        f->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f->window()));
        f->setFocus();
    }
    void Type(QLineEdit* f, const char* text) {
        SCOPED_TRACE(f->objectName().toStdString());
        Focus(f);
        ASSERT_TRUE(QTest::qWaitFor([f] { return f->hasFocus(); }, 1000));
        f->selectAll();
        QTest::keyClicks(f, text);
    }
};

// ---------------------------------------------------------------------------------------------
// The window's edge cases

TEST_F(MaterialEditorTest, EdgeCasesOfTheWindow) {
    struct Case {
        const char* name;
        std::function<void(MaterialEditorTest&)> run;
    };
    const Case cases[] = {
        {"Insert in an empty tree makes Material #1 and selects it; Insert in the passes adds "
         "a Texture Shader",
         [](MaterialEditorTest& t) {
             ASSERT_EQ(t.MaterialsTree()->topLevelItemCount(), 0);
             QTest::keyClick(t.MaterialsTree(), Qt::Key_Insert);
             ASSERT_EQ(t.MaterialsTree()->topLevelItemCount(), 1);
             EXPECT_EQ(t.MaterialsTree()->topLevelItem(0)->text(0), "Material #1");
             EXPECT_TRUE(t.MaterialsTree()->topLevelItem(0)->isSelected());
             EXPECT_EQ(t.Win().SelectedMaterial(), 1);
             EXPECT_TRUE(t.PassesTree()->isVisible());
             QTest::keyClick(t.PassesTree(), Qt::Key_Insert);
             ASSERT_EQ(t.PassesTree()->topLevelItemCount(), 1);
             EXPECT_EQ(t.PassesTree()->topLevelItem(0)->text(0), "Texture Shader");
             EXPECT_TRUE(t.PassesTree()->topLevelItem(0)->isSelected());
             EXPECT_TRUE(t.Page().isVisible());
         }},
        {"clearing the name and tabbing away names the material NoName",
         [](MaterialEditorTest& t) {
             t.MaterialWithPass();
             QLineEdit* name = t.In<QLineEdit>(t.Win(), "1230");
             Focus(name);
             ASSERT_TRUE(QTest::qWaitFor([name] { return name->hasFocus(); }, 1000));
             name->selectAll();
             QTest::keyClick(name, Qt::Key_Delete);
             EXPECT_EQ(t.Set().Material(1)->Name(), "");
             QTest::keyClick(name, Qt::Key_Tab);
             EXPECT_EQ(t.Set().Material(1)->Name(), "NoName");
             EXPECT_EQ(t.MaterialsTree()->topLevelItem(0)->text(0), "NoName");
             // Typing names it, at most 19 characters.
             t.Type(name, "A very long material name");
             EXPECT_EQ(t.Set().Material(1)->Name(), "A very long materia");
         }},
        {"stage 2 does not offer Default Texture; stage 0 does",
         [](MaterialEditorTest& t) {
             t.MaterialWithPass();
             QComboBox* tex = t.In<QComboBox>(t.Page(), "1244");
             EXPECT_GE(tex->findText("Default Texture"), 0);
             EXPECT_EQ(tex->itemText(0), "None");
             QTest::mouseClick(t.In<QRadioButton>(t.Page(), "10227"), Qt::LeftButton);
             EXPECT_EQ(t.Page().Stage(), 1);
             EXPECT_LT(tex->findText("Default Texture"), 0);
             QTest::mouseClick(t.In<QRadioButton>(t.Page(), "10226"), Qt::LeftButton);
             EXPECT_GE(tex->findText("Default Texture"), 0);
         }},
        {"Compl. beside CArg1 with Texture stores 0x12; A.Rep. adds 0x20",
         [](MaterialEditorTest& t) {
             const int slot = t.MaterialWithPass();
             EXPECT_EQ(t.In<QComboBox>(t.Page(), "1233")->currentText(), "Texture");
             t.In<QCheckBox>(t.Page(), "1243")->click();
             EXPECT_EQ(t.Pass(slot, 0)->stages[0].colorArg1, 0x12);
             t.In<QCheckBox>(t.Page(), "alpha replicate 1233")->click();
             EXPECT_EQ(t.Pass(slot, 0)->stages[0].colorArg1, 0x32);
             // The boxes show what a stage holds.
             QTest::mouseClick(t.In<QRadioButton>(t.Page(), "10227"), Qt::LeftButton);
             EXPECT_FALSE(t.In<QCheckBox>(t.Page(), "1243")->isChecked());
             QTest::mouseClick(t.In<QRadioButton>(t.Page(), "10226"), Qt::LeftButton);
             EXPECT_TRUE(t.In<QCheckBox>(t.Page(), "1243")->isChecked());
         }},
        {"a Null pass made with + hides the pass page",
         [](MaterialEditorTest& t) {
             const int slot = t.MaterialWithPass();
             t.Choose(t.In<QComboBox>(t.Win(), "1195"), "Null");
             t.In<QPushButton>(t.Win(), "1231")->click();
             ASSERT_EQ(t.PassesTree()->topLevelItemCount(), 2);
             EXPECT_EQ(t.PassesTree()->topLevelItem(1)->text(0), "Null");
             EXPECT_EQ(t.Set().Material(slot)->Pass(1)->Kind(), kNullShaderKind);
             EXPECT_EQ(t.Win().SelectedPass(), 1);
             EXPECT_FALSE(t.Page().isVisible());
             t.PassesTree()->setCurrentItem(t.PassesTree()->topLevelItem(0));
             EXPECT_TRUE(t.Page().isVisible());
             // Delete unlinks the selected pass.
             QTest::keyClick(t.PassesTree(), Qt::Key_Delete);
             EXPECT_EQ(t.Set().Material(slot)->PassCount(), 1);
             EXPECT_EQ(t.Set().Material(slot)->Pass(0)->Kind(), kNullShaderKind);
         }},
        {"Delete removes the material; Make Copy keeps the name in a new slot",
         [](MaterialEditorTest& t) {
             t.MaterialWithPass();
             QLineEdit* name = t.In<QLineEdit>(t.Win(), "1230");
             t.Type(name, "Brick");
             WhenPopup("Make Copy");
             const QRect r = t.MaterialsTree()->visualItemRect(t.MaterialsTree()->topLevelItem(0));
             emit t.MaterialsTree()->customContextMenuRequested(r.center());
             ASSERT_NE(t.Set().Material(2), nullptr);
             EXPECT_EQ(t.Set().Material(2)->Name(), "Brick");
             EXPECT_EQ(t.Set().Material(2)->PassCount(), 1);
             EXPECT_EQ(t.Win().SelectedMaterial(), 2);
             ASSERT_EQ(t.MaterialsTree()->topLevelItemCount(), 2);
             QTest::keyClick(t.MaterialsTree(), Qt::Key_Delete);
             EXPECT_EQ(t.Set().Material(2), nullptr);
             EXPECT_EQ(t.MaterialsTree()->topLevelItemCount(), 1);
             EXPECT_EQ(t.Win().SelectedMaterial(), -1);
             EXPECT_FALSE(t.PassesTree()->isVisible());
             // A new material takes the free slot and goes to the end of the tree.
             t.MaterialsTree()->clearSelection();
             QTest::keyClick(t.MaterialsTree(), Qt::Key_Insert);
             EXPECT_EQ(t.MaterialsTree()->topLevelItem(1)->text(0), "Material #2");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        c.run(*this);
    }
}

// ---------------------------------------------------------------------------------------------
// Every control of the pass page

TEST_F(MaterialEditorTest, EveryControlWritesItsFieldAsOneStep) {
    const int slot = MaterialWithPass();
    PassEditor& page = Page();
    Document& doc = editor->Doc();
    CTextureShader* p = Pass(slot, 0);
    ASSERT_NE(p, nullptr);
    // A new pass: "Turn Lights Off" clear (drawn lit), "Afected by Fog" ticked (fogged).
    EXPECT_FALSE(In<QCheckBox>(page, "1050")->isChecked());
    EXPECT_TRUE(In<QCheckBox>(page, "1046")->isChecked());
    EXPECT_TRUE(In<QCheckBox>(page, "1048")->isChecked());
    EXPECT_EQ(In<QComboBox>(page, "1013")->currentText(), "SRCALPHA");
    EXPECT_EQ(In<QComboBox>(page, "1014")->currentText(), "ONE");
    EXPECT_EQ(In<QComboBox>(page, "1015")->currentText(), "SOLID");
    EXPECT_EQ(In<QComboBox>(page, "1016")->currentText(), "Cull counterclockwise");
    EXPECT_EQ(In<QComboBox>(page, "1234")->currentText(), "Modulate");

    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool(const CTextureShader&)> done;
    };
    const Step steps[] = {
        {"Z-Buffer", [&] { In<QCheckBox>(page, "1048")->click(); },
         [](const CTextureShader& s) { return s.zWrite == 0; }},
        {"Z-Buffer Testing", [&] { In<QCheckBox>(page, "1049")->click(); },
         [](const CTextureShader& s) { return s.zTest == 0; }},
        {"Afected by Fog", [&] { In<QCheckBox>(page, "1046")->click(); },
         [](const CTextureShader& s) { return s.noFog == 1; }},
        {"Turn Lights Off", [&] { In<QCheckBox>(page, "1050")->click(); },
         [](const CTextureShader& s) { return s.lighting == 0; }},
        {"Alpha Blend.", [&] { In<QCheckBox>(page, "1042")->click(); },
         [](const CTextureShader& s) { return s.alphaBlend == 1; }},
        {"Src.", [&] { Choose(In<QComboBox>(page, "1013"), "ONE"); },
         [](const CTextureShader& s) { return s.srcBlend == 2; }},
        {"Dest.", [&] { Choose(In<QComboBox>(page, "1014"), "INVSRCALPHA"); },
         [](const CTextureShader& s) { return s.destBlend == 6; }},
        {"Fill Style", [&] { Choose(In<QComboBox>(page, "1015"), "WIREFRAME"); },
         [](const CTextureShader& s) { return s.fillMode == 2; }},
        {"Cull", [&] { Choose(In<QComboBox>(page, "1016"), "Do not cull"); },
         [](const CTextureShader& s) { return s.cullMode == 1; }},
        {"stage Use", [&] { In<QCheckBox>(page, "1246")->click(); },
         [](const CTextureShader& s) { return s.stages[0].enabled == 1; }},
        {"color Op", [&] { Choose(In<QComboBox>(page, "1234"), "Blend Texture  AlphaPM"); },
         [](const CTextureShader& s) { return s.stages[0].colorOp == 15; }},
        {"CArg2", [&] { Choose(In<QComboBox>(page, "1235"), "TFactor"); },
         [](const CTextureShader& s) { return s.stages[0].colorArg2 == 3; }},
        {"CArg2 Compl.", [&] { In<QCheckBox>(page, "1242")->click(); },
         [](const CTextureShader& s) { return s.stages[0].colorArg2 == 0x13; }},
        {"alpha Op", [&] { Choose(In<QComboBox>(page, "1238"), "Use Arg 2"); },
         [](const CTextureShader& s) { return s.stages[0].alphaOp == 3; }},
        {"AArg1", [&] { Choose(In<QComboBox>(page, "1237"), "Diffuse"); },
         [](const CTextureShader& s) { return s.stages[0].alphaArg1 == 0; }},
        {"AArg1 Compl.", [&] { In<QCheckBox>(page, "1240")->click(); },
         [](const CTextureShader& s) { return s.stages[0].alphaArg1 == 0x10; }},
        {"AArg2 Compl.", [&] { In<QCheckBox>(page, "1241")->click(); },
         [](const CTextureShader& s) { return s.stages[0].alphaArg2 == 0x11; }},
        {"CArg1", [&] { Choose(In<QComboBox>(page, "1233"), "Current"); },
         [](const CTextureShader& s) { return s.stages[0].colorArg1 == 1; }},
        {"Tex", [&] { Choose(In<QComboBox>(page, "1244"), "Default Texture"); },
         [](const CTextureShader& s) { return s.stages[0].textureId == kMeshOwnTextureId; }},
        {"colours Use", [&] { In<QCheckBox>(page, "1247")->click(); },
         [](const CTextureShader& s) { return s.Colors().Use() == 1; }},
        {"Tex Factor", [&] { page.SetSwatchColour(1068, 0x80FF0000); },
         [](const CTextureShader& s) { return s.textureFactor == 0x80FF0000; }},
        {"Diffuse", [&] { page.SetSwatchColour(1091, 0xFF00FF00); },
         [](const CTextureShader& s) {
             return s.Colors().Diffuse().g == 1.0f && s.Colors().Diffuse().r == 0.0f;
         }},
        {"Enable", [&] { In<QCheckBox>(Win(), "1252")->click(); },
         [](const CTextureShader& s) { return s.Enabled() == 0; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        doc.SealMerge();
        const int before = static_cast<int>(doc.Stack().Index());
        s.act();
        p = Pass(slot, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(s.done(*p));
        EXPECT_EQ(static_cast<int>(doc.Stack().Index()), before + 1);
    }
    // Typing the power is one step however many characters.
    doc.SealMerge();
    const int before = static_cast<int>(doc.Stack().Index());
    Type(In<QLineEdit>(page, "1092"), "25.5");
    EXPECT_FLOAT_EQ(Pass(slot, 0)->Colors().Power(), 25.5f);
    EXPECT_EQ(static_cast<int>(doc.Stack().Index()), before + 1);
    // Undo walks back one control at a time, and the page shows it.
    doc.Undo();
    EXPECT_FLOAT_EQ(Pass(slot, 0)->Colors().Power(), 10.0f);
    doc.Undo();
    EXPECT_EQ(Pass(slot, 0)->Enabled(), 1);
    EXPECT_TRUE(In<QCheckBox>(Win(), "1252")->isChecked());
    for (int i = 0; i < 4; ++i) doc.Undo();
    EXPECT_EQ(Pass(slot, 0)->stages[0].textureId, 0);
    EXPECT_EQ(In<QComboBox>(page, "1244")->currentText(), "None");
    SaveGrab(*editor->Frame().MaterialEditor(), "material_editor");
}

TEST_F(MaterialEditorTest, ShowingAStageKeepsItAcrossEditsAndFillsFromTheStage) {
    const int slot = MaterialWithPass();
    QTest::mouseClick(In<QRadioButton>(Page(), "10228"), Qt::LeftButton);
    In<QCheckBox>(Page(), "1246")->click();
    Choose(In<QComboBox>(Page(), "1234"), "Add");
    EXPECT_EQ(Page().Stage(), 2);
    EXPECT_EQ(Pass(slot, 0)->stages[2].enabled, 1);
    EXPECT_EQ(Pass(slot, 0)->stages[2].colorOp, 7);
    EXPECT_EQ(Pass(slot, 0)->stages[0].colorOp, 4);
    // The texture button loads a file into the registry and onto the stage.
    AnswerFileDialog(kChecker);
    In<QPushButton>(Page(), "1245")->click();
    const int id = Pass(slot, 0)->stages[2].textureId;
    ASSERT_GT(id, 0);
    EXPECT_EQ(editor->Doc().Textures().Entry(id)->name, "checker.bmp");
    EXPECT_EQ(In<QComboBox>(Page(), "1244")->currentText(), "checker.bmp");
    EXPECT_EQ(editor->Tree().Group("Textures")->childCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// The pass as drawn

TEST_F(MaterialEditorTest, PassBuiltInTheEditorDrawsAsTheSamePassBuiltInCode) {
    const int slot = MaterialWithPass();
    PassEditor& page = Page();
    In<QCheckBox>(page, "1246")->click();
    AnswerFileDialog(kChecker);
    In<QPushButton>(page, "1245")->click();
    Choose(In<QComboBox>(page, "1234"), "Modulate 2X");
    Choose(In<QComboBox>(page, "1235"), "TFactor");
    page.SetSwatchColour(1068, 0xFF8040C0);
    In<QCheckBox>(page, "1050")->click();  // unlit
    Choose(In<QComboBox>(page, "1016"), "Do not cull");
    const Bytes blob = Set().Material(slot)->Save();
    const int editorId = Pass(slot, 0)->stages[0].textureId;

    // The headless scenes draw on a context of their own.
    editor->Frame().View()->doneCurrent();
    Error error;
    auto edited = test::GoldenScene::Make(96, 72, &error);
    if (!edited) GTEST_SKIP() << error.Describe();
    auto coded = test::GoldenScene::Make(96, 72, &error);
    ASSERT_NE(coded, nullptr);
    for (auto* g : {edited.get(), coded.get()}) {
        g->PlaceCamera(0, 0, -3);
        ASSERT_NE(g->AddCube(0, 0, 0, 0), nullptr);
    }
    // The editor's pass, loaded into a scene whose registry gives the checker its own id.
    int editedSlot = 0;
    CMaterial* m = edited->Materials().NewMaterial(&editedSlot);
    RecordingMessageSink quiet;
    BlobNotes notes("edited", &quiet);
    ASSERT_TRUE(m->Load(blob, notes));
    const int goldenId = edited->Textures().Add(kChecker);
    m->RemapTextures({{editorId, goldenId}});
    test::GoldenScene::Bind(*edited->Scene().Object(0), editedSlot);
    // The same pass in code.
    int codedSlot = 0;
    CTextureShader* p = coded->NewPass(&codedSlot);
    p->stages[0] = TextureStage{
        1, 0, coded->Textures().Add(kChecker), 0, gfx::D3DTOP_MODULATE2X, 4, 2, 3, 2, 1};
    p->textureFactor = 0xFF8040C0;
    p->lighting = 0;
    p->cullMode = 1;
    test::GoldenScene::Bind(*coded->Scene().Object(0), codedSlot);

    edited->Draw(0);
    coded->Draw(0);
    ASSERT_EQ(edited->Image().size(), coded->Image().size());
    int off = 0, lit = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x) {
            const test::Pixel a = edited->At(x, y), b = coded->At(x, y);
            off += std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2;
            lit += a.r + a.g + a.b > 60;
        }
    EXPECT_EQ(off, 0);
    EXPECT_GT(lit, 500) << "the cube is not drawn";
}

// ---------------------------------------------------------------------------------------------
// Library

TEST_F(MaterialEditorTest, SaveAndMergeTheLibraryRemapsMergedTexturesOnce) {
    Document& doc = editor->Doc();
    // The source scene: material 1 with the gradient on stage 0, saved as a library.
    const int slot = MaterialWithPass();
    In<QCheckBox>(Page(), "1246")->click();
    AnswerFileDialog(kGradient);
    In<QPushButton>(Page(), "1245")->click();
    const int gradientId = Pass(slot, 0)->stages[0].textureId;
    doc.Textures().MarkUsed(gradientId);
    const std::string library = folders.Path("looks.qzM");
    std::string title, filter;
    AnswerFileDialog(library, &title, &filter);
    WhenPopup("Save Materials");
    const QRect r = MaterialsTree()->visualItemRect(MaterialsTree()->topLevelItem(0));
    emit MaterialsTree()->customContextMenuRequested(r.center());
    EXPECT_EQ(title, "Save");
    EXPECT_NE(filter.find("Material Library Files (*.qzM)"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(library));

    // A new scene where the gradient's id holds another texture, used by a material already
    // there.
    Start();
    Document& fresh = editor->Doc();
    ASSERT_EQ(fresh.Textures().Add(kChecker, gradientId), gradientId);
    const int own = MaterialWithPass();
    In<QCheckBox>(Page(), "1246")->click();
    Choose(In<QComboBox>(Page(), "1244"), "checker.bmp");
    ASSERT_EQ(Pass(own, 0)->stages[0].textureId, gradientId);
    const int steps = static_cast<int>(fresh.Stack().Index());
    AnswerFileDialog(library, &title);
    WhenPopup("Merge Materials");
    const QRect r2 = MaterialsTree()->visualItemRect(MaterialsTree()->topLevelItem(0));
    emit MaterialsTree()->customContextMenuRequested(r2.center());
    EXPECT_EQ(title, "Open");
    EXPECT_EQ(static_cast<int>(fresh.Stack().Index()), steps + 1);
    ASSERT_NE(Set().Material(2), nullptr);
    const int merged = Pass(2, 0)->stages[0].textureId;
    EXPECT_NE(merged, gradientId);
    ASSERT_NE(fresh.Textures().Entry(merged), nullptr);
    EXPECT_EQ(fresh.Textures().Entry(merged)->name, "gradient.bmp");
    // The material that was there keeps its texture.
    EXPECT_EQ(Pass(own, 0)->stages[0].textureId, gradientId);
    EXPECT_EQ(MaterialsTree()->topLevelItemCount(), 2);
    // One step: undo takes the merged material away.
    fresh.Undo();
    EXPECT_EQ(Set().Material(2), nullptr);
    EXPECT_EQ(MaterialsTree()->topLevelItemCount(), 1);
}

TEST_F(MaterialEditorTest, UndoKeepsTheTextureFactorKeys) {
    const int slot = MaterialWithPass();
    editor->Doc().Ctx().recording = true;
    Page().SetSwatchColour(1068, 0xFF102030);
    editor->Doc().Ctx().recording = false;
    ASSERT_NE(Pass(slot, 0)->TextureFactorTrack().Keys(), nullptr);
    ASSERT_EQ(Pass(slot, 0)->TextureFactorTrack().Keys()->CountInUse(), 1);
    editor->Doc().SealMerge();
    In<QCheckBox>(Page(), "1048")->click();
    editor->Doc().Undo();
    ASSERT_NE(Pass(slot, 0)->TextureFactorTrack().Keys(), nullptr);
    EXPECT_EQ(Pass(slot, 0)->TextureFactorTrack().Keys()->CountInUse(), 1);
}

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

// ---------------------------------------------------------------------------------------------
// Texture pages and the texture view

class TexturePagesTest : public MaterialEditorTest {
public:
    TexturePage& Textures() { return *editor->Looks().texture; }
    CubeTexturePage& Cubes() { return *editor->Looks().cube; }
    QWidget& ViewWindow() { return *editor->Frame().TextureView(); }
    void SelectTexture(int id) {
        QTreeWidgetItem* item = editor->Tree().ItemFor(ItemRef{ItemKind::kTexture, -1, id, -1});
        ASSERT_NE(item, nullptr);
        editor->Tree().Tree()->setCurrentItem(item);
    }
    // A texture loaded through the pass page's ">>"; its id.
    int LoadTexture(const std::string& path) {
        MaterialWithPass();
        AnswerFileDialog(path);
        In<QPushButton>(Page(), "1245")->click();
        return Pass(Win().SelectedMaterial(), 0)->stages[0].textureId;
    }
};

TEST_F(TexturePagesTest, PageShowsReloadsAndKeysTheTexture) {
    const int id = LoadTexture(kChecker);
    ASSERT_GT(id, 0);
    SelectTexture(id);
    EXPECT_EQ(editor->Panel().ShownPage(), &Textures());
    EXPECT_EQ(In<QLabel>(Textures(), "1065")->text(), "checker.bmp");
    EXPECT_EQ(In<QLineEdit>(Textures(), "1023")->text().toStdString(), kChecker);
    // "Show": the view opens at the texture's size.
    In<QPushButton>(Textures(), "1025")->click();
    EXPECT_TRUE(ViewWindow().isVisible());
    EXPECT_EQ(ViewWindow().size(), QSize(64, 64));
    // A click in the view closes it.
    QTest::mouseClick(editor->Looks().view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(ViewWindow().isVisible());

    // Colour key: the swatch sets the colour, "Apply" the flag; each one step.
    Document& doc = editor->Doc();
    const std::size_t steps = doc.Stack().Index();
    Textures().SetKeyColour(0xFF000000);
    doc.SealMerge();
    In<QCheckBox>(Textures(), "1107")->click();
    In<QPushButton>(Textures(), "1106")->click();
    EXPECT_EQ(doc.Textures().Entry(id)->colourKeyOn, 1);
    EXPECT_EQ(doc.Textures().Entry(id)->colourKey, 0xFF000000u);
    EXPECT_EQ(doc.Stack().Index(), steps + 2);
    doc.Undo();
    EXPECT_EQ(doc.Textures().Entry(id)->colourKeyOn, 0);
    EXPECT_FALSE(In<QCheckBox>(Textures(), "1107")->isChecked());

    // "Load Other": cancelled changes nothing, a file reloads the texture under its id.
    AnswerFileDialog("");
    In<QPushButton>(Textures(), "1109")->click();
    EXPECT_EQ(doc.Textures().Entry(id)->path, kChecker);
    AnswerFileDialog(kGradient);
    In<QPushButton>(Textures(), "1109")->click();
    EXPECT_EQ(doc.Textures().Entry(id)->path, kGradient);
    EXPECT_EQ(In<QLabel>(Textures(), "1065")->text(), "gradient.bmp");
    doc.Undo();
    EXPECT_EQ(doc.Textures().Entry(id)->path, kChecker);
}

TEST_F(TexturePagesTest, SmallTexturesHideTheViewAndAnOpenViewFollowsTheSelection) {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::red);
    const std::string smallFile = folders.Path("small.bmp");
    ASSERT_TRUE(small.save(QString::fromStdString(smallFile)));
    const int big = LoadTexture(kChecker);
    AnswerFileDialog(smallFile);
    In<QPushButton>(Page(), "1245")->click();
    const int tiny = Pass(Win().SelectedMaterial(), 0)->stages[0].textureId;
    ASSERT_NE(tiny, big);
    SelectTexture(big);
    In<QPushButton>(Textures(), "1025")->click();
    ASSERT_TRUE(ViewWindow().isVisible());
    const QImage shown = editor->Looks().view->Picture();
    EXPECT_EQ(shown.size(), QSize(64, 64));
    // With the view open, selecting another texture shows it at once: this one is too small.
    SelectTexture(tiny);
    EXPECT_FALSE(ViewWindow().isVisible());
    EXPECT_EQ(ViewWindow().size(), QSize(64, 64));
}

TEST_F(TexturePagesTest, CubeTextureIsMadeAndSized) {
    MaterialWithPass();
    Choose(In<QComboBox>(Page(), "1244"), "New Cube Texture");
    const int id = Pass(Win().SelectedMaterial(), 0)->stages[0].textureId;
    ASSERT_EQ(id, kFirstCubeTextureId + 1);
    QTreeWidgetItem* item = editor->Tree().ItemFor(ItemRef{ItemKind::kTexture, -1, id, -1});
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->text(0).endsWith(" (Cube Texture)"));
    editor->Tree().Tree()->setCurrentItem(item);
    EXPECT_EQ(editor->Panel().ShownPage(), &Cubes());
    CTextureList::CubeEntry& cube = editor->Doc().Textures().Cube(1);
    for (const auto& [size, edge] : {std::pair{"256", 256}, std::pair{"32", 32}}) {
        Choose(In<QComboBox>(Cubes(), "1117"), size);
        EXPECT_EQ(cube.edge, 256) << "taken over only by Apply";
        In<QPushButton>(Cubes(), "1106")->click();
        EXPECT_EQ(cube.edge, edge);
        ASSERT_NE(cube.texture, nullptr);
    }
    Type(In<QLineEdit>(Cubes(), "1118"), "-5");
    In<QPushButton>(Cubes(), "1106")->click();
    EXPECT_EQ(cube.value1, 0);
    EXPECT_EQ(In<QLineEdit>(Cubes(), "1118")->text(), "0");
}

}  // namespace
}  // namespace scenara::testing
