// The texture page, the cube-texture page and the texture view.
#include "tests/editor/looks_fixture.h"

namespace scenara::testing {
namespace {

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

TEST_F(TexturePagesTest, TreeMenuAndDoubleClickShowAndReloadTheTexture) {
    const int id = LoadTexture(kChecker);
    ASSERT_GT(id, 0);
    QTreeWidget* tree = editor->Tree().Tree();
    QTreeWidgetItem* item = editor->Tree().ItemFor(ItemRef{ItemKind::kTexture, -1, id, -1});
    ASSERT_NE(item, nullptr);
    // "Show" opens the view on the clicked texture.
    WhenPopup("Show");
    RightClick(tree, item);
    EXPECT_TRUE(ViewWindow().isVisible());
    EXPECT_EQ(ViewWindow().size(), QSize(64, 64));
    QTest::mouseClick(editor->Looks().view, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_FALSE(ViewWindow().isVisible());
    // A double click shows it too.
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(ViewWindow().isVisible());
    // "Load Other " reloads it under its id as one step; the open view follows.
    Document& doc = editor->Doc();
    const std::size_t steps = doc.Stack().Index();
    AnswerFileDialog(kGradient);
    WhenPopup("Load Other ");
    RightClick(tree, editor->Tree().ItemFor(ItemRef{ItemKind::kTexture, -1, id, -1}));
    EXPECT_EQ(doc.Textures().Entry(id)->path, kGradient);
    EXPECT_EQ(doc.Stack().Index(), steps + 1);
    EXPECT_TRUE(ViewWindow().isVisible());
}

TEST_F(TexturePagesTest, CubeTextureIsMadeAndSizedInUndoableSteps) {
    Document& doc = editor->Doc();
    MaterialWithPass();
    In<QCheckBox>(Page(), "1246")->click();  // the stage in use: files keep only those
    const std::size_t start = doc.Stack().Index();
    Choose(In<QComboBox>(Page(), "1244"), "New Cube Texture");
    const int id = Pass(Win().SelectedMaterial(), 0)->stages[0].textureId;
    ASSERT_EQ(id, kFirstCubeTextureId + 1);
    EXPECT_EQ(doc.Stack().Index(), start + 2) << "the cube, then the stage's texture";
    QTreeWidgetItem* item = editor->Tree().ItemFor(ItemRef{ItemKind::kTexture, -1, id, -1});
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->text(0).endsWith(" (Cube Texture)"));
    editor->Tree().Tree()->setCurrentItem(item);
    EXPECT_EQ(editor->Panel().ShownPage(), &Cubes());
    CTextureList::CubeEntry& cube = doc.Textures().Cube(1);
    // The cube is drawn, at its edge, once the next frame has run.
    Run(1, 0.05);
    ASSERT_NE(cube.texture, nullptr);
    for (const auto& [size, edge] : {std::pair{"32", 32}, std::pair{"512", 512}}) {
        Choose(In<QComboBox>(Cubes(), "1117"), size);
        EXPECT_NE(cube.edge, edge) << "taken over only by Apply";
        In<QPushButton>(Cubes(), "1106")->click();
        EXPECT_EQ(cube.edge, edge);
        Run(1, 0.05);
        ASSERT_NE(cube.texture, nullptr);
        gfx::D3DSURFACE_DESC desc{};
        ASSERT_TRUE(gfx::Succeeded(cube.texture->GetLevelDesc(0, &desc)));
        EXPECT_EQ(static_cast<int>(desc.Width), edge);
    }
    Type(In<QLineEdit>(Cubes(), "1118"), "-5");
    In<QPushButton>(Cubes(), "1106")->click();
    EXPECT_EQ(cube.value1, 0);
    EXPECT_EQ(In<QLineEdit>(Cubes(), "1118")->text(), "0");

    // Each "Apply" is one step; undo gives back the size and the interval, and the page shows
    // them.
    doc.Undo();
    EXPECT_EQ(cube.value1, 1);
    EXPECT_EQ(In<QLineEdit>(Cubes(), "1118")->text(), "1");
    doc.Undo();
    EXPECT_EQ(cube.edge, 32);
    EXPECT_EQ(In<QComboBox>(Cubes(), "1117")->currentText(), "32");
    // Undoing the stage and then the cube unmakes it: gone from the tree and from drawing.
    doc.Undo();
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(doc.Stack().Index(), start);
    EXPECT_EQ(cube.edge, 0);
    EXPECT_EQ(editor->Tree().ItemFor(ItemRef{ItemKind::kTexture, -1, id, -1}), nullptr);
    Run(1, 0.05);
    EXPECT_EQ(cube.texture, nullptr);
    doc.Redo();
    EXPECT_EQ(cube.edge, 256);
    EXPECT_NE(editor->Tree().ItemFor(ItemRef{ItemKind::kTexture, -1, id, -1}), nullptr);
}

}  // namespace
}  // namespace scenara::testing
