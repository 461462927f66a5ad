// The object kinds' pages: each control writes its model value as one undo step, the particle
// page's colours show in a drawn frame, a 3D text rebuilds from its page, the skinned mesh page
// lists a model's animation sets and the scene object page references other scenes.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <functional>
#include <string>

#include "document/kind_edits.h"
#include "document/selection.h"
#include "editor/command_ids.h"
#include "editor/main_frame.h"
#include "editor/scene_tree.h"
#include "editor/viewport.h"
#include "objects/anim_key_list.h"
#include "objects/kinds/lens_flare.h"
#include "objects/kinds/particle_system.h"
#include "objects/kinds/scene_obj.h"
#include "objects/kinds/skinned_mesh.h"
#include "objects/kinds/text3d.h"
#include "objects/obj.h"
#include "pages/kind_page.h"
#include "pages/lens_flare_page.h"
#include "pages/particle_page.h"
#include "pages/properties_panel.h"
#include "pages/scene_obj_page.h"
#include "pages/text3d_page.h"
#include "pages/transform_bar.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/editor/editor_fixture.h"

namespace scenara::testing {
namespace {

// Counts a track's keys in use; a track without a key list counts as 0, so tracks that were never
// keyed can be checked too.
int Keys(const AnimTrack& track) {
    return track.Keys() ? track.Keys()->CountInUse() : 0;
}

// Fixture for the object kinds' pages: it creates an object of a kind, selects it in the scene
// tree so that its page is shown in the properties panel, then finds controls on that page by
// object name and counts undo steps around each action.
class KindPagesTest : public EditorTest {
public:
    // Creates an object of `kind` and selects it in the tree; its slot.
    int CreateAndSelect(int kind) {
        // The new object is assumed to be in scene 0, which is where SelectSlot looks for it in
        // the tree.
        const int slot = editor->Doc().CreateObjectOfKind(kind);
        EXPECT_GE(slot, 0);
        SelectSlot(slot);
        return slot;
    }
    void SelectSlot(int slot) {
        QTreeWidgetItem* item = editor->Tree().ItemFor(ItemRef::Frame(0, slot, 0));
        ASSERT_NE(item, nullptr);
        editor->Tree().Tree()->setCurrentItem(item);
    }
    template <typename T>
    T& KindAt(int slot) {
        // The cast is not checked: the caller must name the type that matches the kind created in
        // that slot.
        return *static_cast<T*>(Scene().Object(slot)->Kind());
    }
    QWidget* Shown() { return editor->Panel().ShownPage(); }
    template <typename T>
    T* Control(const char* name) {
        // Controls are looked up on the page shown at the time of the call, so a lookup follows
        // every change of selection.
        return Find<T>(Shown(), name);
    }
    // Unlike a typer that ends with Tab, this leaves the focus in the field; tests that go on to
    // another field clear the focus first.
    void Type(QLineEdit* f, const char* text) {
        f->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([f] { return f->hasFocus(); }, 1000));
        f->selectAll();
        QTest::keyClicks(f, text);
    }
    // Puts a slider at `position` and lets go of it with the mouse.
    void Release(QSlider* s, int position) {
        // setValue moves the slider and the mouse release is sent afterwards, so the page sees the
        // slider let go at its new position; each Release is expected to add exactly one undo
        // step.
        s->setValue(position);
        QTest::mouseRelease(s, Qt::LeftButton, {}, s->rect().center());
        QApplication::processEvents();
    }
    // The undo stack's index; comparing it before and after an action tells whether the action
    // made zero steps or one.
    std::size_t Steps() { return editor->Doc().Stack().Index(); }
    // Clicks a check box or radio button on its indicator (a click beside its label misses).
    void Tick(QAbstractButton* b) {
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
};

// ---------------------------------------------------------------------------------------------
// Particle system page

TEST_F(KindPagesTest, ParticleSlidersWriteTheirRanges) {
    // "162" is the object name of the particle page; asserting it first makes sure the sliders
    // below belong to that page.
    const int slot = CreateAndSelect(kKindParticleSystem);
    ASSERT_EQ(Shown()->objectName(), "162");
    // The transformation bar edits the system's placement.
    EXPECT_EQ(editor->Transforms().Target(), ItemRef::Frame(0, slot, 0));
    // The engine is taken once and read after undo too, so these tests rely on undo editing this
    // same engine.
    ParticleEngine& e = KindAt<CParticleSystem>(slot).Engine();
    // One slider case: where to release it and what parameter value that must give. Speed "1126"
    // at 40 gives 100, that is 2.5 per position, which also fits 60 → 150 and 100 → 250 in the
    // tests below.
    struct Case {
        const char* slider;
        int position;
        std::function<float(const ParticleParams&)> read;
        float want;
    };
    // A slider appears twice to check two points of its range: gravity start at 100 gives 5 and at
    // 50 gives 0, so its range is centred on position 50.
    const Case cases[] = {
        {"1126", 40, [](const ParticleParams& p) { return p.speed; }, 100.0f},
        {"1141", 0, [](const ParticleParams& p) { return float(p.emission); }, 1.0f},
        {"1141", 100, [](const ParticleParams& p) { return float(p.emission); }, 1700.0f},
        {"1144", 100, [](const ParticleParams& p) { return p.gravityStartMagnitude; }, 5.0f},
        {"1144", 50, [](const ParticleParams& p) { return p.gravityStartMagnitude; }, 0.0f},
        {"1146", 0, [](const ParticleParams& p) { return p.gravityEndMagnitude; }, -5.0f},
        {"1136", 100, [](const ParticleParams& p) { return p.life; }, 10.0f},
        {"1143", 50, [](const ParticleParams& p) { return p.theta; }, 90.005f},
        {"1145", 50, [](const ParticleParams& p) { return p.sizeStart; }, 2.01f},
        {"1150", 0, [](const ParticleParams& p) { return p.sizeMiddle; }, 0.02f},
        {"1149", 100, [](const ParticleParams& p) { return p.sizeEnd; }, 4.0f},
        {"1166", 20, [](const ParticleParams& p) { return p.speedVariability; }, 50.0f},
        {"1169", 100, [](const ParticleParams& p) { return p.lifeVariability; }, 10.0f},
        {"1163", 100, [](const ParticleParams& p) { return p.sizeVariability; }, 4.0f},
        {"1167", 30, [](const ParticleParams& p) { return p.colourVariability.g; }, 0.3f},
        {"1165", 70, [](const ParticleParams& p) { return p.colourVariability.a; }, 0.7f},
        {"1170", 100, [](const ParticleParams& p) { return p.gravityVariability; }, 5.0f},
    };
    for (const Case& c : cases) {
        const std::size_t before = Steps();
        Release(Control<QSlider>(c.slider), c.position);
        // The tolerance of 1e-3 lets values that are not round, such as 90.005 for theta at 50, be
        // compared.
        EXPECT_NEAR(c.read(e.Params()), c.want, 1e-3f) << c.slider << " at " << c.position;
        EXPECT_EQ(Steps(), before + 1) << c.slider;
    }
    // Undo takes back the last release only, and the slider shows it even with the focus, so
    // that the next release does not write the undone value again.
    Control<QSlider>("1170")->setFocus();
    // The last case released "1170" at 100 (gravity variability 5); undo takes back only that
    // release, so the alpha variability from the case before stays at 0.7.
    editor->Doc().Undo();
    EXPECT_FLOAT_EQ(e.Params().gravityVariability, 0.0f);
    EXPECT_FLOAT_EQ(e.Params().colourVariability.a, 0.7f);
    // 50 is the position the undone value 0 maps to.
    EXPECT_EQ(Control<QSlider>("1170")->value(), 50);
    Release(Control<QSlider>("1126"), 0);
    EXPECT_FLOAT_EQ(e.Params().gravityVariability, 0.0f);
}

TEST_F(KindPagesTest, ParticleSlidersLeftAloneKeepTheirValues) {
    const int slot = CreateAndSelect(kKindParticleSystem);
    ParticleEngine& e = KindAt<CParticleSystem>(slot).Engine();
    // 0.5 shows as position 4, which stands for 0.41: moving another slider must not write it.
    ASSERT_FLOAT_EQ(e.Params().life, 0.5f);
    // Position 60 gives speed 150; life and start size must stay exactly at their defaults.
    Release(Control<QSlider>("1126"), 60);
    EXPECT_FLOAT_EQ(e.Params().speed, 150.0f);
    EXPECT_FLOAT_EQ(e.Params().life, 0.5f);
    EXPECT_FLOAT_EQ(e.Params().sizeStart, 0.1f);
}

TEST_F(KindPagesTest, ParticlePageShowsValuesAsPositions) {
    // 99.9 / 2.5 = 39.96 gives 39, not 40: PositionOf truncates rather than rounds.
    EXPECT_EQ(ParticlePage::PositionOf(ParticlePage::kSpeed, 250.0f), 100);
    EXPECT_EQ(ParticlePage::PositionOf(ParticlePage::kGravityStart, -5.0f), 0);
    EXPECT_EQ(ParticlePage::PositionOf(ParticlePage::kSpeed, 99.9f), 39);
    const int slot = CreateAndSelect(kKindParticleSystem);
    // The selection is cleared, the values are set behind the page through EditKind, and the
    // object is selected again, so what the sliders show comes from the model: 250 shows at 100
    // and −5 at 0.
    editor->Doc().Select(Selection::None());
    EditKind(editor->Doc(), ItemRef::Object(0, slot), kPropParticleSliders, [](CObjKind& k) {
        ParticleEngine& e = static_cast<CParticleSystem&>(k).Engine();
        e.SetSpeed(250.0f);
        e.SetGravityStartMagnitude(-5.0f);
    });
    SelectSlot(slot);
    EXPECT_EQ(Control<QSlider>("1126")->value(), 100);
    EXPECT_EQ(Control<QSlider>("1144")->value(), 0);
    // Field "1138" still shows a direction of 1.000 after the magnitude became −5.
    EXPECT_EQ(Control<QLineEdit>("1138")->text(), "1.000");
}

TEST_F(KindPagesTest, ParticleFieldsButtonsAndLiveCount) {
    const int slot = CreateAndSelect(kKindParticleSystem);
    ParticleEngine& e = KindAt<CParticleSystem>(slot).Engine();
    // Twenty frames of 0.05 s while playing give live particles; Refresh copies the live count
    // into field "1153".
    editor->Doc().Play();
    Run(20, 0.05);
    static_cast<ParticlePage*>(Shown())->Refresh();
    EXPECT_GT(e.LiveCount(), 0);
    EXPECT_EQ(Control<QLineEdit>("1153")->text(), QString::number(e.LiveCount()));

    // Typing into a gravity field writes both directions; a typed run is one step.
    const std::size_t before = Steps();
    Type(Control<QLineEdit>("1138"), "-2");
    EXPECT_FLOAT_EQ(e.Params().gravityStartDirection.y, -2.0f);
    EXPECT_FLOAT_EQ(e.Params().gravityEndDirection.y, 1.0f);
    // "-2" is two keystrokes, yet the typed run is a single undo step.
    EXPECT_EQ(Steps(), before + 1);
    // While it has the focus, the refresh leaves what is typed.
    Run(3, 0.05);
    static_cast<ParticlePage*>(Shown())->Refresh();
    EXPECT_EQ(Control<QLineEdit>("1138")->text(), "-2");
    Control<QLineEdit>("1138")->clearFocus();
    Type(Control<QLineEdit>("1152"), "4");
    EXPECT_FLOAT_EQ(e.Params().gravityEndDirection.z, 4.0f);
    Control<QLineEdit>("1152")->clearFocus();
    Type(Control<QLineEdit>("1130"), "3");
    EXPECT_FLOAT_EQ(e.Params().box.y, 3.0f);
    Control<QLineEdit>("1130")->clearFocus();

    // "Default" zeroes both directions and so both gravities.
    QTest::mouseClick(Control<QPushButton>("1133"), Qt::LeftButton);
    // Default zeroes both directions, and the gravity end vector becomes zero with them; the field
    // shows "0.000".
    EXPECT_EQ(e.Params().gravityStartDirection, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(e.Params().gravityEnd, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(Control<QLineEdit>("1138")->text(), "0.000");
    editor->Doc().Undo();
    // Undo restores the end direction z of 4 typed before Default.
    EXPECT_FLOAT_EQ(e.Params().gravityEndDirection.z, 4.0f);

    // "Reset" kills every particle and is no step.
    editor->Doc().Stop();
    const std::size_t steps = Steps();
    // Reset is checked with playback stopped; the click alone sets the count to 0 and the field
    // "1153" to "0" without a Refresh, and adds no undo step.
    QTest::mouseClick(Control<QPushButton>("1134"), Qt::LeftButton);
    EXPECT_EQ(e.LiveCount(), 0);
    EXPECT_EQ(Control<QLineEdit>("1153")->text(), "0");
    EXPECT_EQ(Steps(), steps);
}

TEST_F(KindPagesTest, ParticleValuesAreKeyedInRecordingMode) {
    const int slot = CreateAndSelect(kKindParticleSystem);
    ParticleEngine& e = KindAt<CParticleSystem>(slot).Engine();
    auto* page = static_cast<ParticlePage*>(Shown());
    // openPalette is replaced by a lambda that sets the requested channel to a fixed colour, so
    // clicking a swatch picks a colour without opening any window.
    page->openPalette = [](const PaletteRequest& r) { r.setColor(r.channel, 0xFF2040FFu); };
    editor->Frame().RunCommand(cmd::kRecord);
    // The Record command turns recording on in the document's context; from here each write also
    // sets a key on its track.
    ASSERT_TRUE(editor->Doc().Ctx().recording);
    Release(Control<QSlider>("1126"), 80);
    Release(Control<QSlider>("1145"), 25);
    QTest::mouseClick(Control<ColourSwatch>("1065"), Qt::LeftButton);
    EXPECT_EQ(Keys(e.Track(kTrackSpeed)), 1);
    EXPECT_EQ(Keys(e.Track(kTrackSizeStart)), 1);
    EXPECT_EQ(Keys(e.Track(kTrackColourEnd)), 1);
    // Only what moved is keyed.
    EXPECT_EQ(Keys(e.Track(kTrackLife)), 0);
    EXPECT_EQ(Keys(e.Track(kTrackColourStart)), 0);
    EXPECT_EQ(Control<ColourSwatch>("1065")->Colour(), 0xFF2040FFu);
    // Undo takes the colour and its key back.
    editor->Doc().Undo();
    EXPECT_EQ(Keys(e.Track(kTrackColourEnd)), 0);
    // colourEnd is compared after ColorValueToD3D with the value of a default-constructed
    // ParticleParams, so undo must put back the default.
    EXPECT_EQ(ColorValueToD3D(e.Params().colourEnd), ColorValueToD3D(ParticleParams{}.colourEnd));
}

TEST_F(KindPagesTest, ParticlePageScrollsInThePanel) {
    CreateAndSelect(kKindParticleSystem);
    // A panel 300 high is shorter than the page's size hint, so the panel's vertical scroll bar
    // gets a range above 0.
    editor->Panel().setFixedHeight(300);
    QApplication::processEvents();
    EXPECT_GT(Shown()->sizeHint().height(), 300);
    EXPECT_GT(editor->Panel().verticalScrollBar()->maximum(), 0);
    SaveGrab(*Shown(), "particle_page");
}

// Pixels of `image` whose blue clearly outweighs red and green (nothing else in the view is
// blue: the grid is grey, the selection box green).
int BluePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts if its blue is above 120 and more than twice its red and its green:
            // (40, 50, 200) counts, (100, 100, 200) does not, since 200 is not above 2 × 100.
            n += c.blue() > 120 && c.blue() > 2 * c.red() && c.blue() > 2 * c.green();
        }
    return n;
}

TEST_F(KindPagesTest, ParticleColourChangeShowsInTheFrame) {
    const int slot = CreateAndSelect(kKindParticleSystem);
    ParticleEngine& e = KindAt<CParticleSystem>(slot).Engine();
    auto* page = static_cast<ParticlePage*>(Shown());
    page->openPalette = [](const PaletteRequest& r) { r.setColor(r.channel, 0xFF0000FFu); };
    editor->Doc().Play();
    Run(30, 0.05);
    ASSERT_GT(e.LiveCount(), 0);
    Viewport* view = editor->Frame().View();
    // Taken before the swatches change, when the particles have their default colours; it must
    // find no blue pixel at all.
    const int before = BluePixels(view->grabFramebuffer());
    for (const char* swatch : {"1128", "1132", "1065"})
        QTest::mouseClick(Control<ColourSwatch>(swatch), Qt::LeftButton);
    // New particles are born blue; let the orange ones die. Without a selection no box is
    // drawn, so only particles count.
    editor->Doc().Select(Selection::None());
    Run(40, 0.05);
    const QImage after = view->grabFramebuffer();
    // The image goes to the folder named by SCENARA_TEST_OUTPUT_DIR when that variable is set,
    // else to the built-in default, and is saved whatever the result.
    after.save(QString::fromStdString(std::string(getenv("SCENARA_TEST_OUTPUT_DIR")
                                                      ? getenv("SCENARA_TEST_OUTPUT_DIR")
                                                      : SCENARA_TEST_OUTPUT_DIR) +
                                      "/particle_colour.png"));
    EXPECT_EQ(before, 0);
    // More than 20 blue pixels after 40 more frames shows that new particles are drawn in the
    // picked colour.
    EXPECT_GT(BluePixels(after), 20);
}

// ---------------------------------------------------------------------------------------------
// 3D text page

TEST_F(KindPagesTest, NewTextShowsItsTextAndExtrusionKeepsIt) {
    const int slot = CreateAndSelect(kKindText3D);
    // "161" is the 3D text page; a new text shows the default text and face, an extrusion of 0.50
    // and 0.01 in field "1050".
    ASSERT_EQ(Shown()->objectName(), "161");
    SaveGrab(*Shown(), "text3d_page");
    EXPECT_EQ(Control<QLineEdit>("1054")->text(), kDefaultText3D);
    EXPECT_EQ(Control<QLineEdit>("1049")->text(), "0.50");
    EXPECT_EQ(Control<QLineEdit>("1050")->text(), "0.01");
    EXPECT_EQ(Control<QLineEdit>("1120")->text(), kDefaultText3DFace);
    Run(1, 0.05);
    CText3D& text = KindAt<CText3D>(slot);
    CObj& obj = *Scene().Object(slot);
    ASSERT_EQ(text.Built(), 1);
    // The depth is the z extent of the bounding box once the text has been built in the first
    // frame.
    const float depth = obj.Box().maximum.z - obj.Box().minimum.z;

    // Typing alone changes nothing; "Apply" writes and rebuilds, as one step.
    Type(Control<QLineEdit>("1049"), "2");
    // Typing alone leaves the extrusion at 0.5; only "Apply" writes it.
    EXPECT_FLOAT_EQ(text.Extrusion(), 0.5f);
    const std::size_t before = Steps();
    QTest::mouseClick(Control<QPushButton>("1106"), Qt::LeftButton);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_FLOAT_EQ(text.Extrusion(), 2.0f);
    EXPECT_EQ(text.Text(), kDefaultText3D);
    // Apply clears Built, and the next frame builds again; with an extrusion of 2 instead of 0.5
    // the box gets more than twice as deep.
    EXPECT_EQ(text.Built(), 0);
    Run(1, 0.05);
    EXPECT_EQ(text.Built(), 1);
    EXPECT_GT(obj.Box().maximum.z - obj.Box().minimum.z, depth * 2);
    EXPECT_EQ(Control<QLineEdit>("1054")->text(), kDefaultText3D);

    // A new text rebuilds too; undo puts the text back and rebuilds again.
    Type(Control<QLineEdit>("1054"), "Hello");
    QTest::mouseClick(Control<QPushButton>("1106"), Qt::LeftButton);
    EXPECT_EQ(text.Text(), "Hello");
    editor->Doc().Undo();
    // Undo restores the old text and clears Built again, so the text is rebuilt once more.
    EXPECT_EQ(text.Text(), kDefaultText3D);
    EXPECT_EQ(text.Built(), 0);
    EXPECT_EQ(Control<QLineEdit>("1054")->text(), kDefaultText3D);
}

TEST_F(KindPagesTest, FontChooserTakesEffectOnApply) {
    const int slot = CreateAndSelect(kKindText3D);
    CText3D& text = KindAt<CText3D>(slot);
    auto* page = static_cast<Text3DPage*>(Shown());
    // chooseFont is replaced so that no dialog opens; returning true accepts the filled choice,
    // and false acts as a cancelled dialog.
    page->chooseFont = [](TextFontChoice& f, QWidget*) {
        f.face = "DejaVu Sans";
        f.weight = 700;
        f.italic = 1;
        return true;
    };
    QTest::mouseClick(Control<QPushButton>("1119"), Qt::LeftButton);
    // The face field changes at once, while the text keeps its face until "Apply".
    EXPECT_EQ(Control<QLineEdit>("1120")->text(), "DejaVu Sans");
    EXPECT_EQ(text.Face(), kDefaultText3DFace);  // not before "Apply"
    QTest::mouseClick(Control<QPushButton>("1106"), Qt::LeftButton);
    EXPECT_EQ(text.Face(), "DejaVu Sans");
    EXPECT_EQ(text.Weight(), 700);
    EXPECT_EQ(text.Italic(), 1);
    // A cancelled dialog leaves the face shown.
    page->chooseFont = [](TextFontChoice&, QWidget*) { return false; };
    QTest::mouseClick(Control<QPushButton>("1119"), Qt::LeftButton);
    EXPECT_EQ(Control<QLineEdit>("1120")->text(), "DejaVu Sans");
}

TEST_F(KindPagesTest, FontDialogOffersTheSystemFaces) {
    CreateAndSelect(kKindText3D);
    auto* page = static_cast<Text3DPage*>(Shown());
    // Here the real dialog runs; WhenModal's handler changes the font and accepts it.
    page->chooseFont = ChooseFontWithDialog;
    QString offered;
    WhenModal([&offered](QWidget* w) {
        auto* dialog = qobject_cast<QFontDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        QFont f = dialog->currentFont();
        f.setFamily("DejaVu Serif");
        f.setBold(true);
        dialog->setCurrentFont(f);
        // The expectation uses the family the dialog reports after setCurrentFont, not the name
        // that was asked for; a bold font must come back as weight 700.
        offered = dialog->currentFont().family();
        dialog->accept();
    });
    QTest::mouseClick(Control<QPushButton>("1119"), Qt::LeftButton);
    EXPECT_EQ(page->FontChoice().face, offered.toStdString());
    EXPECT_FALSE(offered.isEmpty());
    EXPECT_EQ(page->FontChoice().weight, 700);
}

// ---------------------------------------------------------------------------------------------
// Lens flare page

TEST_F(KindPagesTest, LensFlareControlsWriteTheirSettings) {
    const int slot = CreateAndSelect(kKindLensFlare);
    // "163" is the lens flare page; a new flare shows fade-in at 25 and fade-out at 50.
    ASSERT_EQ(Shown()->objectName(), "163");
    SaveGrab(*Shown(), "lens_flare_page");
    LensFlareSettings& s = KindAt<CLensFlare>(slot).Settings();
    EXPECT_EQ(Control<QSlider>("1147")->value(), 25);
    EXPECT_EQ(Control<QSlider>("1149")->value(), 50);
    // A pointer to a member lets one loop read a different setting for each slider. Fade-in at 50
    // gives 0.1 and fade-out at 100 gives 0.2, both 0.002 per position.
    struct Case {
        const char* slider;
        int position;
        float LensFlareSettings::*field;
        float want;
    };
    const Case cases[] = {
        {"1147", 50, &LensFlareSettings::fadeIn, 0.1f},
        {"1149", 100, &LensFlareSettings::fadeOut, 0.2f},
        {"1145", 30, &LensFlareSettings::burnoutAmount, 0.3f},
        {"intensity", 40, &LensFlareSettings::intensity, 0.4f},
    };
    for (const Case& c : cases) {
        const std::size_t before = Steps();
        Release(Control<QSlider>(c.slider), c.position);
        EXPECT_NEAR(s.*c.field, c.want, 1e-6f) << c.slider;
        EXPECT_EQ(Steps(), before + 1) << c.slider;
    }
    // Ticking screen burnout writes 1; undo puts back 0 and unticks the box.
    Tick(Control<QCheckBox>("1146"));
    EXPECT_EQ(s.screenBurnout, 1);
    editor->Doc().Undo();
    EXPECT_EQ(s.screenBurnout, 0);
    EXPECT_FALSE(Control<QCheckBox>("1146")->isChecked());
    // A fade-out of 0.2 shows at 100.
    SelectSlot(slot);
    EXPECT_EQ(Control<QSlider>("1149")->value(), 100);
}

// ---------------------------------------------------------------------------------------------
// Skinned mesh page

TEST_F(KindPagesTest, SkinnedMeshPageListsTheAnimationSetsAndPlays) {
    const int slot =
        editor->Doc().AddSkinnedMesh(std::string(SCENARA_SHARED_DIR) + "/corpus/x/Testwuson.X");
    ASSERT_GE(slot, 0);
    SelectSlot(slot);
    ASSERT_EQ(Shown()->objectName(), "14401");
    auto* sets = Control<QListWidget>("animation sets");
    ASSERT_EQ(sets->count(), 3);
    EXPECT_TRUE(sets->item(0)->text().startsWith("Wuson_Run"));
    EXPECT_TRUE(sets->item(1)->text().startsWith("Wuson_Walk"));
    EXPECT_TRUE(sets->item(2)->text().startsWith("Wuson_Bind"));
    SaveGrab(*Shown(), "skinned_mesh_page");

    CSkinnedMesh& skin = KindAt<CSkinnedMesh>(slot);
    // A new skinned mesh starts with Continuous Play ("1193") chosen.
    EXPECT_TRUE(Control<QRadioButton>("1193")->isChecked());
    Type(Control<QLineEdit>("1126"), "2.5");
    // Speed and position are written as soon as they are typed, without an "Apply" as on the text
    // page.
    EXPECT_FLOAT_EQ(skin.Player().Speed(), 2.5f);
    Control<QLineEdit>("1126")->clearFocus();
    Type(Control<QLineEdit>("1168"), "1");
    EXPECT_FLOAT_EQ(skin.Player().Current(), 1.0f);
    // The spin button steps the position by 0.5 (the upper arrow adds).
    QTest::mouseClick(Find<QToolButton>(Control<QWidget>("1152"), "up"), Qt::LeftButton);
    EXPECT_FLOAT_EQ(skin.Player().Current(), 1.5f);
    Control<QLineEdit>("1168")->clearFocus();

    // Radio "1192" turns continuous play off and sets loop mode, keeping the position at 1.5.
    Tick(Control<QRadioButton>("1192"));
    EXPECT_EQ(skin.Continuous(), 0);
    EXPECT_EQ(skin.Player().Mode(), kPlayLoop);
    EXPECT_FLOAT_EQ(skin.Player().Current(), 1.5f);
    // "Continuous Play" starts again from 0, forward.
    Tick(Control<QRadioButton>("1193"));
    EXPECT_EQ(skin.Continuous(), 1);
    EXPECT_FLOAT_EQ(skin.Player().Current(), 0.0f);
    EXPECT_EQ(skin.Player().Direction(), 1);
    // Undo keeps the loaded model.
    editor->Doc().Undo();
    // Undo turns continuous play off again; after one frame the element still has its three
    // animation sets, so the model was not dropped.
    EXPECT_EQ(skin.Continuous(), 0);
    Run(1, 0.05);
    ASSERT_NE(skin.CurrentElement(), nullptr);
    EXPECT_EQ(skin.CurrentElement()->animationSets.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Scene object page

TEST_F(KindPagesTest, SceneObjectReferencesAnotherSceneOfTheProject) {
    // The demo project has more than one scene, so there is another scene to refer to.
    ASSERT_TRUE(editor->OpenFile(Demo("demo.P3")).ok());
    const int current = editor->Doc().CurrentSceneIndex();
    const std::string currentName = Scene().Name();
    const int slot = CreateAndSelect(kKindSceneObject);
    ASSERT_EQ(Shown()->objectName(), "14402");
    auto* scenes = Control<QComboBox>("1190");
    EXPECT_EQ(scenes->currentText(), "None");
    std::string other;
    // The first scene, other than the current one, in the slots up to kMaxScenes; empty slots are
    // skipped.
    for (int i = 0; i < kMaxScenes; ++i)
        if (CScene* s = editor->Doc().Scene(i); s && i != current && other.empty())
            other = s->Name();
    ASSERT_FALSE(other.empty());
    // The list never offers the current scene.
    for (int i = 0; i < scenes->count(); ++i)
        EXPECT_NE(scenes->itemText(i).toStdString(), currentName);
    scenes->setCurrentIndex(scenes->findText(QString::fromStdString(other)));
    CSceneObj& obj = KindAt<CSceneObj>(slot);
    // Choosing in the list writes nothing; the reference is set only by "Apply".
    EXPECT_EQ(obj.SceneName(), "");  // not before "Apply"
    QTest::mouseClick(Control<QPushButton>("1106"), Qt::LeftButton);
    EXPECT_EQ(obj.SceneName(), other);
    // Selecting it again chooses the referenced scene; "None" drops it.
    SelectSlot(slot);
    EXPECT_EQ(scenes->currentText().toStdString(), other);
    scenes->setCurrentIndex(scenes->findText("None"));
    QTest::mouseClick(Control<QPushButton>("1106"), Qt::LeftButton);
    EXPECT_EQ(obj.SceneName(), "");
    editor->Doc().Undo();
    EXPECT_EQ(obj.SceneName(), other);
}

TEST_F(KindPagesTest, SceneObjectControlsWriteThePlayer) {
    const int slot = CreateAndSelect(kKindSceneObject);
    CSceneObj& obj = KindAt<CSceneObj>(slot);
    // Outside recording mode the key field writes nothing.
    const std::size_t before = Steps();
    Type(Control<QLineEdit>("1168"), "3");
    EXPECT_EQ(Steps(), before);
    EXPECT_EQ(Keys(obj.KeyTrack()), 0);
    Control<QLineEdit>("1168")->clearFocus();

    Type(Control<QLineEdit>("1126"), "0.5");
    EXPECT_FLOAT_EQ(obj.Player().Speed(), 0.5f);
    Control<QLineEdit>("1126")->clearFocus();

    SaveGrab(*Shown(), "scene_object_page");
    // Ticking "1191" sets Online to 0.
    Tick(Control<QCheckBox>("1191"));
    EXPECT_EQ(obj.Online(), 0);

    struct Case {
        const char* radio;
        int mode;
        int continuous;
    };
    // A new scene object plays sequentially.
    EXPECT_TRUE(Control<QRadioButton>("1192")->isChecked());
    for (const Case& c :
         {Case{"1220", kPlayOnce, 0}, Case{"1193", kPlayOnce, 1}, Case{"1222", kPlayPingPong, 1},
          Case{"1192", kPlayPingPong, 0}, Case{"1221", kPlayLoop, 0}}) {
        Tick(Control<QRadioButton>(c.radio));
        EXPECT_EQ(obj.Player().Mode(), c.mode) << c.radio;
        EXPECT_EQ(obj.Continuous(), c.continuous) << c.radio;
    }
    obj.Player().SetCurrent(4.0f);
    obj.Player().SetDirection(-1);
    // Button "1175" sets a position of 4 playing backwards back to 0 playing forwards.
    QTest::mouseClick(Control<QPushButton>("1175"), Qt::LeftButton);
    EXPECT_FLOAT_EQ(obj.Player().Current(), 0.0f);
    EXPECT_EQ(obj.Player().Direction(), 1);

    // In recording mode the key field and the speed write keys.
    editor->Frame().RunCommand(cmd::kRecord);
    // While recording, the key field writes one key, and the speed field one key on the speed
    // track.
    Type(Control<QLineEdit>("1168"), "2");
    EXPECT_EQ(Keys(obj.KeyTrack()), 1);
    Control<QLineEdit>("1168")->clearFocus();
    Type(Control<QLineEdit>("1126"), "2");
    EXPECT_EQ(Keys(obj.SpeedTrack()), 1);
}

// ---------------------------------------------------------------------------------------------
// Kinds without a page

TEST_F(KindPagesTest, PlaneMirrorHasNoPageAndItsCreateItemIsGrayed) {
    // A particle system first, so a page was shown before; selecting a plane mirror then empties
    // the panel, and its create command stays disabled.
    CreateAndSelect(kKindParticleSystem);
    ASSERT_NE(Shown(), nullptr);
    CreateAndSelect(kKindPlaneMirror);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_FALSE(editor->Frame().Action(cmd::kPlaneMirror)->isEnabled());
}

}  // namespace
}  // namespace scenara::testing
