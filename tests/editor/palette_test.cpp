// The palette: its colour arithmetic, what it shows when opened, typed values and their limits,
// drags in the field and the strip, and that each drag or typed run is one undo step.
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "editor/main_frame.h"
#include "editor/scene_tree.h"
#include "objects/camera.h"
#include "pages/color_field.h"
#include "pages/color_palette.h"
#include "pages/page_controls.h"
#include "pages/properties_panel.h"
#include "scene/scene.h"
#include "tests/editor/editor_fixture.h"

namespace scenara::testing {
namespace {

TEST(ColorArithmetic, ConvertsBetweenRgbAndHls) {
    struct Case {
        std::uint32_t gdi;
        double h, l, s;
    };
    // Colours are GDI values, 0x00BBGGRR, so 0x0000FF is red; hue is a fraction of a full turn, so
    // green is 1/3.
    const Case cases[] = {
        {0x0000FF, 0.0, 0.5, 1.0},          // red
        {0x00FF00, 1.0 / 3.0, 0.5, 1.0},    // green
        {0xFF0000, 2.0 / 3.0, 0.5, 1.0},    // blue
        {0x808080, 0.0, 128 / 255.0, 0.0},  // grey: hue 0, saturation 0
        {0x000000, 0.0, 0.0, 0.0},         {0xFFFFFF, 0.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        const Hls hls = GdiToHls(c.gdi);
        EXPECT_NEAR(hls.h, c.h, 1e-9) << std::hex << c.gdi;
        EXPECT_NEAR(hls.l, c.l, 1e-9) << std::hex << c.gdi;
        EXPECT_NEAR(hls.s, c.s, 1e-9) << std::hex << c.gdi;
    }
    // Back: channels are truncated, so a grey of lightness 0.5 is 127.
    EXPECT_EQ(HlsToGdi({0.0, 0.5, 1.0}), 0x0000FFu);
    EXPECT_EQ(HlsToGdi({0.0, 0.5, 0.0}), 0x7F7F7Fu);
    EXPECT_EQ(HlsToGdi({1.0 / 3.0, 0.5, 1.0}), 0x00FF00u);
    EXPECT_EQ(HlsToGdi({0.0, 1.0, 1.0}), 0xFFFFFFu);
}

TEST(ColorArithmetic, LaysOutFieldStripAndPreview) {
    // A 220 by 180 area gives a 200 by 160 field, a 20-pixel strip to its right from x 200, and
    // the preview below it from y 160.
    const FieldGeometry g = GeometryFor(220, 180);
    EXPECT_EQ(g.fieldWidth, 200);
    EXPECT_EQ(g.fieldHeight, 160);
    EXPECT_EQ(g.stripX, 200);
    EXPECT_EQ(g.stripWidth, 20);
    EXPECT_EQ(g.previewY, 160);
}

class PaletteTest : public EditorTest {
public:
    CColorPalette& Palette() { return *editor->Frame().Palette()->findChild<CColorPalette*>(); }
    CColorField& Field() { return *Palette().Field(); }
    QLineEdit* Edit(int id) { return Palette().Edit(id); }
    // The scene colour as a D3DCOLOR, 0xAARRGGBB, the same form the tests open the palette with.
    D3DCOLOR SceneColour() { return ColorValueToD3D(Scene().SceneColour()); }
    // Shows the scene page and opens the palette from its "Scene Color" swatch.
    void OpenSceneColour(D3DCOLOR colour) {
        // The colour is set by a document edit and the stack count is taken after it, so later
        // checks count only what the palette adds.
        editor->Doc().Edit(ItemRef::Scene(0), kPropSceneSettings,
                           [colour](EditAccess& a) { a.Scene()->SetColor(kChannelScene, colour); });
        stepsBeforeOpen = editor->Doc().Stack().Count();
        editor->Tree().Tree()->setCurrentItem(editor->Tree().Group("Scene"));
        auto* swatch = Find<ColourSwatch>(editor->Panel().PageFor(kScenePageKind), "1066");
        ASSERT_NE(swatch, nullptr);
        ASSERT_TRUE(swatch->isVisible());
        QTest::mouseClick(swatch, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->Frame().Palette()));
    }
    std::size_t stepsBeforeOpen = 0;
    void Mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = {}) {
        // A release carries no held buttons and the other events carry the left button, as Qt
        // reports during a real left-button drag.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        // Events go straight to the field widget, with positions in its own coordinates.
        QMouseEvent e(type, at, Field().mapToGlobal(at), Qt::LeftButton, held, mods);
        QApplication::sendEvent(&Field(), &e);
    }
    void Type(QLineEdit* f, const char* text) {
        f->setFocus();
        // Selecting all first makes the typed text replace the field's value instead of adding to
        // it.
        f->selectAll();
        QTest::keyClicks(f, text);
    }
};

TEST_F(PaletteTest, OpensOnRedWithHalfAlphaAndWritesNothing) {
    // 0x80FF0000 is red at alpha 0x80, so the fields show red 255, alpha 128, hue 0, saturation 1
    // and lightness 0.5.
    OpenSceneColour(0x80FF0000);
    const std::size_t steps = stepsBeforeOpen;
    const std::pair<int, const char*> shown[] = {{1060, "255"},  {1061, "0"},     {1062, "0"},
                                                 {1025, "128"},  {1026, "0.000"}, {1027, "1.000"},
                                                 {1028, "0.500"}};
    for (auto [id, text] : shown) EXPECT_EQ(Edit(id)->text().toStdString(), text) << id;
    EXPECT_EQ(Palette().AlphaSlider()->value(), 128);
    EXPECT_EQ(Palette().Channel(), kChannelScene);
    EXPECT_EQ(editor->Doc().Stack().Count(), steps) << "opening the palette is no edit";
    SaveGrab(*editor->Frame().Palette(), "palette_red");
}

TEST_F(PaletteTest, TypedValuesAreHeldToTheirRanges) {
    OpenSceneColour(0x80FF0000);
    // Alpha 300 is held to 255, so the scene colour goes from 0x80FF0000 to 0xFFFF0000.
    Type(Edit(1025), "300");
    EXPECT_EQ(Palette().AlphaSlider()->value(), 255);
    EXPECT_EQ(Edit(1025)->text(), "255");
    EXPECT_EQ(SceneColour(), 0xFFFF0000u);
    // Green 999 is held to 255, and full red with full green gives 0xFFFFFF00.
    Type(Edit(1061), "999");  // green above 255
    EXPECT_EQ(Edit(1061)->text(), "255");
    EXPECT_EQ(SceneColour(), 0xFFFFFF00u);
    Type(Edit(1028), "0.25");  // lightness: red and green darken
    EXPECT_EQ(SceneColour() >> 24, 0xFFu);
    EXPECT_LT((SceneColour() >> 16) & 0xFF, 0x90u);
    Type(Edit(1027), "7");  // saturation above 1
    EXPECT_EQ(Edit(1027)->text(), "1.000");
    // Moving the slider writes the alpha field and reaches the scene.
    Palette().AlphaSlider()->setValue(16);
    EXPECT_EQ(Edit(1025)->text(), "16");
    EXPECT_EQ(SceneColour() >> 24, 16u);
}

TEST_F(PaletteTest, ShiftDragChangesOnlySaturationAsOneStep) {
    OpenSceneColour(0xFF336699);
    const FieldGeometry& g = Field().Geometry();
    ASSERT_GT(g.fieldWidth, 100);
    const std::size_t steps = editor->Doc().Stack().Count();
    const D3DCOLOR before = SceneColour();
    // The press sets hue from height: with a 160-pixel field, y = 160 / 3 = 53 gives hue 53 / 160
    // = 0.33125.
    Mouse(QEvent::MouseButtonPress, {g.fieldWidth / 4, g.fieldHeight / 3});
    const Hls start = Field().Current();
    EXPECT_NEAR(start.h, (g.fieldHeight / 3) / double(g.fieldHeight), 1e-9);
    // The moves go to the bottom row and past the right edge; with Shift held, only saturation
    // follows the pointer.
    for (int x : {g.fieldWidth / 3, g.fieldWidth / 2, g.fieldWidth * 2})
        Mouse(QEvent::MouseMove, {x, g.fieldHeight - 1}, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, {g.fieldWidth * 2, g.fieldHeight - 1}, Qt::ShiftModifier);
    EXPECT_EQ(Field().Current().h, start.h) << "Shift holds the hue";
    EXPECT_EQ(Field().Current().l, start.l);
    EXPECT_EQ(Field().Current().s, 1.0) << "beyond the field counts as its edge";
    EXPECT_NE(SceneColour(), before) << "pushed while the mouse moved";
    EXPECT_EQ(editor->Doc().Stack().Count(), steps + 1) << "one drag, one step";
    // A second drag is a step of its own; undo takes each back.
    Mouse(QEvent::MouseButtonPress, {5, 5});
    Mouse(QEvent::MouseButtonRelease, {5, 5});
    EXPECT_EQ(editor->Doc().Stack().Count(), steps + 2);
    // Two undos take back both drags and restore the starting colour.
    editor->Doc().Undo();
    editor->Doc().Undo();
    EXPECT_EQ(SceneColour(), before);
}

TEST_F(PaletteTest, GreyHasHueZeroAndTheStripChangesOnlyLightness) {
    // 0xFF808080 is grey, so hue and saturation both show 0.
    OpenSceneColour(0xFF808080);
    EXPECT_EQ(Edit(1026)->text(), "0.000");
    EXPECT_EQ(Edit(1027)->text(), "0.000");
    const FieldGeometry& g = Field().Geometry();
    // A press in the strip at a quarter of the field's height gives lightness near 0.25.
    Mouse(QEvent::MouseButtonPress, {g.stripX + 10, g.fieldHeight / 4});
    Mouse(QEvent::MouseButtonRelease, {g.stripX + 10, g.fieldHeight / 4});
    EXPECT_EQ(Field().Current().h, 0.0);
    EXPECT_EQ(Field().Current().s, 0.0);
    EXPECT_NEAR(Field().Current().l, 0.25, 0.01);
    const D3DCOLOR c = SceneColour();
    // Hue and saturation stay 0, so the three channels stay equal and darker than the starting
    // 0x80.
    EXPECT_EQ((c >> 16) & 0xFF, c & 0xFF) << "still grey";
    EXPECT_EQ((c >> 8) & 0xFF, c & 0xFF);
    EXPECT_LT(c & 0xFF, 0x80u);
}

TEST_F(PaletteTest, VariableOwnersWriteThroughTheirCommand) {
    Document& doc = editor->Doc();
    const ItemRef camera = ItemRef::Camera(0, 0);
    const D3DCOLOR before = Scene().Camera(0)->Colour();
    QWidget swatch;
    // OpenForVariable binds the palette to a colour and an apply callback in place of a scene
    // channel; here the callback edits the camera with EditMerge::kMerge.
    Palette().OpenForVariable(
        0xFF102030,
        [&doc, camera](D3DCOLOR c) {
            doc.Edit(
                camera, kPropSceneSettings, [c](EditAccess& a) { a.Camera()->SetColour(c); },
                EditMerge::kMerge);
        },
        &swatch);
    // The red of 0xFF102030 is 0x10, shown as 16.
    EXPECT_EQ(Edit(1060)->text(), "16");
    EXPECT_EQ(Scene().Camera(0)->Colour(), before) << "binding writes nothing";
    Type(Edit(1060), "200");
    // Typing 200 writes red 0xC8, so 0xFF102030 becomes 0xFFC82030.
    EXPECT_EQ(Scene().Camera(0)->Colour(), 0xFFC82030u);
    // The keystrokes merge into one step; after the seal, one undo restores the camera's colour.
    doc.SealMerge();
    doc.Undo();
    EXPECT_EQ(Scene().Camera(0)->Colour(), before);
    Palette().Unbind();
}

}  // namespace
}  // namespace scenara::testing
