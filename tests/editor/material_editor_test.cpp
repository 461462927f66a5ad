// The material editor window: materials and passes made, named, copied and removed through the
// trees; every control of the pass page writing its field, each change one undo step; a pass
// built in the editor drawing as the same pass built in code; the library saved and merged.
#include "tests/editor/looks_fixture.h"

namespace scenara::testing {
namespace {

// ---------------------------------------------------------------------------------------------
// The window's edge cases

TEST_F(MaterialEditorTest, EdgeCasesOfTheWindow) {
    // Each case has a name, which SCOPED_TRACE shows on failure, and a body that runs against the
    // fixture.
    struct Case {
        const char* name;
        std::function<void(MaterialEditorTest&)> run;
    };
    const Case cases[] = {
        {"Insert in an empty tree makes Material #1 and selects it; Insert in the passes adds "
         "a Texture Shader",
         [](MaterialEditorTest& t) {
             // Start() resets the editor before every case, so this tree begins with no materials.
             ASSERT_EQ(t.MaterialsTree()->topLevelItemCount(), 0);
             // The Insert key on the materials tree makes the first material in slot 1 and selects
             // it.
             QTest::keyClick(t.MaterialsTree(), Qt::Key_Insert);
             ASSERT_EQ(t.MaterialsTree()->topLevelItemCount(), 1);
             EXPECT_EQ(t.MaterialsTree()->topLevelItem(0)->text(0), "Material #1");
             EXPECT_TRUE(t.MaterialsTree()->topLevelItem(0)->isSelected());
             // SelectedMaterial reports the slot, which is why the first material is 1 and not 0.
             EXPECT_EQ(t.Win().SelectedMaterial(), 1);
             EXPECT_TRUE(t.PassesTree()->isVisible());
             // The passes tree only shows once a material is selected; Insert there adds a Texture
             // Shader pass and opens its page.
             QTest::keyClick(t.PassesTree(), Qt::Key_Insert);
             ASSERT_EQ(t.PassesTree()->topLevelItemCount(), 1);
             EXPECT_EQ(t.PassesTree()->topLevelItem(0)->text(0), "Texture Shader");
             EXPECT_TRUE(t.PassesTree()->topLevelItem(0)->isSelected());
             EXPECT_TRUE(t.Page().isVisible());
         }},
        {"clearing the name and tabbing away names the material NoName",
         [](MaterialEditorTest& t) {
             t.MaterialWithPass();
             // The test waits for focus because the empty-name rule below acts only when focus
             // leaves the field.
             QLineEdit* name = t.In<QLineEdit>(t.Win(), "1230");
             Focus(name);
             ASSERT_TRUE(QTest::qWaitFor([name] { return name->hasFocus(); }, 1000));
             name->selectAll();
             QTest::keyClick(name, Qt::Key_Delete);
             // While the field is empty the material holds an empty name; only leaving the field
             // replaces it with NoName, in the material and in the tree.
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
             // "None" stays the first texture item on every stage; only Default Texture depends on
             // which stage is shown.
             EXPECT_EQ(tex->itemText(0), "None");
             // Stage() counts from 0, so the button for the second stage reports 1 and drops
             // Default Texture from the list.
             QTest::mouseClick(t.In<QRadioButton>(t.Page(), "10227"), Qt::LeftButton);
             EXPECT_EQ(t.Page().Stage(), 1);
             EXPECT_LT(tex->findText("Default Texture"), 0);
             QTest::mouseClick(t.In<QRadioButton>(t.Page(), "10226"), Qt::LeftButton);
             EXPECT_GE(tex->findText("Default Texture"), 0);
         }},
        {"Compl. beside CArg1 with Texture stores 0x12; A.Rep. adds 0x20",
         [](MaterialEditorTest& t) {
             // MaterialWithPass returns the slot of a material with one new pass, whose stage 0
             // starts with Texture as CArg1.
             const int slot = t.MaterialWithPass();
             EXPECT_EQ(t.In<QComboBox>(t.Page(), "1233")->currentText(), "Texture");
             // Ticking Compl. beside CArg1 adds 0x10 to the stored argument, giving 0x12.
             t.In<QCheckBox>(t.Page(), "1243")->click();
             EXPECT_EQ(t.Pass(slot, 0)->stages[0].colorArg1, 0x12);
             // A.Rep. then adds 0x20 on top, so 0x12 becomes 0x32 and both flags are kept
             // together.
             t.In<QCheckBox>(t.Page(), "alpha replicate 1233")->click();
             EXPECT_EQ(t.Pass(slot, 0)->stages[0].colorArg1, 0x32);
             // The boxes show what a stage holds.
             QTest::mouseClick(t.In<QRadioButton>(t.Page(), "10227"), Qt::LeftButton);
             // The other stage was never changed, so its Compl. box is clear; going back to stage
             // 0 shows the tick again.
             EXPECT_FALSE(t.In<QCheckBox>(t.Page(), "1243")->isChecked());
             QTest::mouseClick(t.In<QRadioButton>(t.Page(), "10226"), Qt::LeftButton);
             EXPECT_TRUE(t.In<QCheckBox>(t.Page(), "1243")->isChecked());
         }},
        {"a Null pass made with + hides the pass page",
         [](MaterialEditorTest& t) {
             const int slot = t.MaterialWithPass();
             // The kind chosen in this combo decides what the + button adds to the selected
             // material.
             t.Choose(t.In<QComboBox>(t.Win(), "1195"), "Null");
             t.In<QPushButton>(t.Win(), "1231")->click();
             ASSERT_EQ(t.PassesTree()->topLevelItemCount(), 2);
             EXPECT_EQ(t.PassesTree()->topLevelItem(1)->text(0), "Null");
             EXPECT_EQ(t.Set().Material(slot)->Pass(1)->Kind(), kNullShaderKind);
             // The new pass is selected, and a Null pass has no page, so the page hides.
             EXPECT_EQ(t.Win().SelectedPass(), 1);
             EXPECT_FALSE(t.Page().isVisible());
             // Selecting the Texture Shader at row 0 brings the page back.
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
             // The material is named before it is copied, so the copy can be checked for the same
             // name.
             t.Type(name, "Brick");
             // WhenPopup has the named item chosen when a menu pops up; the signal is emitted at
             // the item's centre in place of a right click.
             WhenPopup("Make Copy");
             const QRect r = t.MaterialsTree()->visualItemRect(t.MaterialsTree()->topLevelItem(0));
             emit t.MaterialsTree()->customContextMenuRequested(r.center());
             // The copy goes to slot 2, the next free slot, keeps the one pass, and takes the
             // selection.
             ASSERT_NE(t.Set().Material(2), nullptr);
             EXPECT_EQ(t.Set().Material(2)->Name(), "Brick");
             EXPECT_EQ(t.Set().Material(2)->PassCount(), 1);
             EXPECT_EQ(t.Win().SelectedMaterial(), 2);
             ASSERT_EQ(t.MaterialsTree()->topLevelItemCount(), 2);
             // Delete acts on the selected material, which is the copy in slot 2.
             QTest::keyClick(t.MaterialsTree(), Qt::Key_Delete);
             EXPECT_EQ(t.Set().Material(2), nullptr);
             EXPECT_EQ(t.MaterialsTree()->topLevelItemCount(), 1);
             // With nothing selected after the removal, SelectedMaterial is -1 and the passes tree
             // hides.
             EXPECT_EQ(t.Win().SelectedMaterial(), -1);
             EXPECT_FALSE(t.PassesTree()->isVisible());
             // A new material takes the free slot and goes to the end of the tree.
             t.MaterialsTree()->clearSelection();
             QTest::keyClick(t.MaterialsTree(), Qt::Key_Insert);
             EXPECT_EQ(t.MaterialsTree()->topLevelItem(1)->text(0), "Material #2");
         }},
    };
    // Every case runs on a fresh editor from Start(), so no case sees another's materials.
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

    // Each step pairs a user action with a check on the pass field that action must write.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool(const CTextureShader&)> done;
    };
    // The steps run in this order and each leaves its change in place, so the undo checks below
    // count back through them.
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
             // Diffuse is read back as float channels: 0xFF00FF00 gives green 1.0 and red 0.0.
             return s.Colors().Diffuse().g == 1.0f && s.Colors().Diffuse().r == 0.0f;
         }},
        {"Enable", [&] { In<QCheckBox>(Win(), "1252")->click(); },
         [](const CTextureShader& s) { return s.Enabled() == 0; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Sealing before each action keeps it from merging into the previous step, so exactly one
        // step per action can be checked.
        doc.SealMerge();
        const int before = static_cast<int>(doc.Stack().Index());
        s.act();
        // The pass is fetched again after the action rather than reusing p, so the check reads
        // what the document holds after the edit.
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
    // Four more undos take back Diffuse, Tex Factor, colours Use and Tex, in reverse order,
    // leaving the stage with texture id 0 and the combo on None.
    for (int i = 0; i < 4; ++i) doc.Undo();
    EXPECT_EQ(Pass(slot, 0)->stages[0].textureId, 0);
    EXPECT_EQ(In<QComboBox>(page, "1244")->currentText(), "None");
    // A swatch click opens the picker on its channel and colour; what is picked is written.
    int channel = 0;
    std::uint32_t offered = 0;
    // The picker is replaced so no dialog opens: it records the channel and colour offered, then
    // at once applies 0xFF204060 through the callback.
    page.pickColour = [&](ColourSwatch*, int ch, std::uint32_t colour,
                          std::function<void(std::uint32_t)> apply) {
        channel = ch;
        offered = colour;
        apply(0xFF204060);
    };
    QTest::mouseClick(In<ColourSwatch>(page, "1067"), Qt::LeftButton);
    // Swatch 1067 opens on channel 3 with opaque black, the colour it holds at this point.
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(offered, 0xFF000000u);
    EXPECT_EQ(In<ColourSwatch>(page, "1067")->Colour(), 0xFF204060u);
    // The factor is read rather than written in, since the undos above put it back to what a new
    // pass holds.
    const std::uint32_t factor = Pass(slot, 0)->textureFactor;
    QTest::mouseClick(In<ColourSwatch>(page, "1068"), Qt::LeftButton);
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(offered, factor);
    EXPECT_EQ(Pass(slot, 0)->textureFactor, 0xFF204060u);

    SaveGrab(*editor->Frame().MaterialEditor(), "material_editor");
}

TEST_F(MaterialEditorTest, ShowingAStageKeepsItAcrossEditsAndFillsFromTheStage) {
    const int slot = MaterialWithPass();
    // The third stage button selects stage 2; the page stays on that stage through the edits
    // below.
    QTest::mouseClick(In<QRadioButton>(Page(), "10228"), Qt::LeftButton);
    In<QCheckBox>(Page(), "1246")->click();
    Choose(In<QComboBox>(Page(), "1234"), "Add");
    EXPECT_EQ(Page().Stage(), 2);
    EXPECT_EQ(Pass(slot, 0)->stages[2].enabled, 1);
    EXPECT_EQ(Pass(slot, 0)->stages[2].colorOp, 7);
    // Stage 0 keeps colour op 4, the Modulate a new pass shows, so the edits reached only stage 2.
    EXPECT_EQ(Pass(slot, 0)->stages[0].colorOp, 4);
    // The texture button loads a file into the registry and onto the stage.
    AnswerFileDialog(kChecker);
    In<QPushButton>(Page(), "1245")->click();
    const int id = Pass(slot, 0)->stages[2].textureId;
    // A loaded texture gets an id above 0; 0 is what a stage with no texture holds, as the undo
    // checks earlier show.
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
    // Stage 0 is switched on before the texture is loaded onto it.
    In<QCheckBox>(page, "1246")->click();
    AnswerFileDialog(kChecker);
    In<QPushButton>(page, "1245")->click();
    Choose(In<QComboBox>(page, "1234"), "Modulate 2X");
    Choose(In<QComboBox>(page, "1235"), "TFactor");
    page.SetSwatchColour(1068, 0xFF8040C0);
    In<QCheckBox>(page, "1050")->click();  // unlit
    Choose(In<QComboBox>(page, "1016"), "Do not cull");
    // The material's saved bytes are what the headless scene loads, so the editor's pass reaches
    // the draw only through Save and Load.
    const Bytes blob = Set().Material(slot)->Save();
    // The editor's texture id is kept so it can be remapped to the id in the other scene's
    // registry.
    const int editorId = Pass(slot, 0)->stages[0].textureId;

    // The headless scenes draw on a context of their own.
    editor->Frame().View()->doneCurrent();
    Error error;
    auto edited = test::GoldenScene::Make(96, 72, &error);
    // Without a headless scene there is nothing to draw on, so the test is skipped with the reason
    // rather than failed.
    if (!edited) GTEST_SKIP() << error.Describe();
    auto coded = test::GoldenScene::Make(96, 72, &error);
    ASSERT_NE(coded, nullptr);
    // Both scenes get the same camera and one cube at the origin, so only the passes differ.
    for (auto* g : {edited.get(), coded.get()}) {
        g->PlaceCamera(0, 0, -3);
        ASSERT_NE(g->AddCube(0, 0, 0, 0), nullptr);
    }
    // The editor's pass, loaded into a scene whose registry gives the checker its own id.
    int editedSlot = 0;
    CMaterial* m = edited->Materials().NewMaterial(&editedSlot);
    RecordingMessageSink quiet;
    BlobNotes notes("edited", &quiet);
    // Load reports through notes into a recording sink, so its messages reach no box.
    ASSERT_TRUE(m->Load(blob, notes));
    // The checker gets its own id in this registry; RemapTextures points the loaded stage from the
    // editor's id to it.
    const int goldenId = edited->Textures().Add(kChecker);
    m->RemapTextures({{editorId, goldenId}});
    test::GoldenScene::Bind(*edited->Scene().Object(0), editedSlot);
    // The same pass in code.
    int codedSlot = 0;
    // The coded pass sets by hand the stage and the three fields the editor steps changed: texture
    // factor, lighting off and no culling.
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
    // off counts pixels that differ by more than 2 in any channel; lit counts pixels whose
    // channels sum above 60.
    int off = 0, lit = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x) {
            const test::Pixel a = edited->At(x, y), b = coded->At(x, y);
            off += std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2;
            lit += a.r + a.g + a.b > 60;
        }
    EXPECT_EQ(off, 0);
    // Requiring more than 500 lit pixels out of 96 × 72 = 6912 keeps two blank images from passing
    // as equal.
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
    // The library goes into a fixture folder, with the .qzM extension that the save dialog's
    // filter names.
    const std::string library = folders.Path("looks.qzM");
    std::string title, filter;
    // The dialog answer also captures the title and filter the window asked with.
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
    // Add with a requested id returns that id here, which the assert holds the test to.
    ASSERT_EQ(fresh.Textures().Add(kChecker, gradientId), gradientId);
    const int own = MaterialWithPass();
    In<QCheckBox>(Page(), "1246")->click();
    Choose(In<QComboBox>(Page(), "1244"), "checker.bmp");
    ASSERT_EQ(Pass(own, 0)->stages[0].textureId, gradientId);
    // The stack position is taken after the setup edits, so only the merge's own steps are
    // counted.
    const int steps = static_cast<int>(fresh.Stack().Index());
    AnswerFileDialog(library, &title);
    WhenPopup("Merge Materials");
    const QRect r2 = MaterialsTree()->visualItemRect(MaterialsTree()->topLevelItem(0));
    emit MaterialsTree()->customContextMenuRequested(r2.center());
    EXPECT_EQ(title, "Open");
    // The merge adds one undo step, however many textures and materials it brings in.
    EXPECT_EQ(static_cast<int>(fresh.Stack().Index()), steps + 1);
    ASSERT_NE(Set().Material(2), nullptr);
    const int merged = Pass(2, 0)->stages[0].textureId;
    // The merged gradient gets a new id instead of taking gradientId, which holds the checker in
    // this scene.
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

TEST_F(MaterialEditorTest, NoPassBeyondWhatFilesKeep) {
    // Scene files and libraries keep 20 passes of a material: a 21st is refused, not lost later.
    const int slot = MaterialWithPass();
    // Passes are added in code up to kBindingPassRows; AddPass returns each new pass's index,
    // counting up from 1 after the first pass.
    for (int n = 1; n < kBindingPassRows; ++n)
        ASSERT_EQ(
            AddPass(editor->Doc(), editor->Doc().CurrentSceneIndex(), slot, kTextureShaderKind), n);
    std::string text;
    // AnswerMessageBox presses OK on the next message box and captures its text.
    AnswerMessageBox("OK", &text);
    // Insert at the limit shows the message and adds no pass, so the count stays at
    // kBindingPassRows.
    QTest::keyClick(PassesTree(), Qt::Key_Insert);
    EXPECT_EQ(text, "Maximum number of Passes is 20!\r\n");
    EXPECT_EQ(Set().Material(slot)->PassCount(), kBindingPassRows);
}

TEST_F(MaterialEditorTest, UndoKeepsTheTextureFactorKeys) {
    const int slot = MaterialWithPass();
    // With recording on, setting the swatch writes a key into the texture factor track, leaving
    // one key in use.
    editor->Doc().Ctx().recording = true;
    Page().SetSwatchColour(1068, 0xFF102030);
    editor->Doc().Ctx().recording = false;
    ASSERT_NE(Pass(slot, 0)->TextureFactorTrack().Keys(), nullptr);
    ASSERT_EQ(Pass(slot, 0)->TextureFactorTrack().Keys()->CountInUse(), 1);
    // The seal keeps the Z-Buffer click a step of its own, so the undo takes back only that click.
    editor->Doc().SealMerge();
    In<QCheckBox>(Page(), "1048")->click();
    // Undoing an unrelated control must leave the texture factor keys as they were.
    editor->Doc().Undo();
    ASSERT_NE(Pass(slot, 0)->TextureFactorTrack().Keys(), nullptr);
    EXPECT_EQ(Pass(slot, 0)->TextureFactorTrack().Keys()->CountInUse(), 1);
}

}  // namespace
}  // namespace scenara::testing
