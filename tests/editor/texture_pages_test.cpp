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
