// The timeline window and the Anim Setup dialog: time set from the ruler, the field and the
// spin; the key-rate source's clamping; spans of keys selected and deleted; camera cuts and the
// scene sequence painted with the mouse, each drag one undo step; keys written elsewhere
// repainted through the document's notifications; and a painted sequence played back from the
// saved project.
#include "editor/timeline.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/render.h"
#include "document/timeline_edits.h"
#include "editor/main_frame.h"
#include "editor/scene_tree.h"
#include "objects/anim_key_list.h"
#include "objects/anim_track.h"
#include "objects/camera.h"
#include "pages/anim_setup_dialog.h"
#include "pages/page_fields.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/editor/editor_fixture.h"

namespace scenara::testing {
namespace {

// Tests the Timeline widget, its TimelineGeometry and the Anim Setup dialog against the editor's
// document. Most tests build a timeline of their own through Panel() and fill it with one of the
// Show calls. They then send synthetic mouse events to its grid at cell centres computed from the
// same geometry, so clicks land where the widget draws. PopupWatch answers popup menus by polling
// on a timer, and PaintSpy records repaints. Results are checked on the scene's tracks, the undo
// stack and the document's modified flag.
int Keys(const AnimTrack& track) {
    return track.Keys() ? track.Keys()->CountInUse() : 0;
}

// True only when the track has a key list and that list holds `key`.
bool HasKey(const AnimTrack& track, int key) {
    return track.Keys() && track.Keys()->Find(key);
}

// Sends a mouse event with the buttons held (a drag).
void SendMouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button,
               Qt::MouseButtons held) {
    // `at` is local to `w`, and the global position is mapped from it so handlers reading either
    // one agree. `held` is the button state during the event: a press carries the left button,
    // moves carry it as held, and a release carries none.
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Drags with the left button along `points` (pressed on the first, released on the last).
void Drag(QWidget* w, const std::vector<QPoint>& points) {
    // A single point gives a press and a release on the same spot. Only the listed points are
    // sent, so filling skipped cells is left to the widget.
    SendMouse(w, QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (std::size_t i = 1; i < points.size(); ++i)
        SendMouse(w, QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

// Watches for a popup menu while the next events run: chooses `text` from it (or closes it
// when `text` is empty) and records that one was shown.
struct PopupWatch {
    // Must be made before the event that opens the menu, because a popup's exec blocks the test
    // until this timer answers or closes it. The lambda captures `this`, so the watch must live
    // until `done` reports true, which tests wait for with qWaitFor.
    explicit PopupWatch(QString choose) : text(std::move(choose)) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Polls every 10 ms. The 50th poll without a menu, about half a second, ends the watch
            // with `shown` false, which is how tests prove that no menu appeared.
            if (!menu && ++tries < 50) return;
            timer->stop();
            timer->deleteLater();
            finished = true;
            if (!menu) return;
            shown = true;
            name = menu->objectName();
            title = menu->title();
            // Entries are recorded before acting, because choosing or closing dismisses the menu.
            for (QAction* a : menu->actions()) items << a->text();
            for (QAction* a : menu->actions())
                if (!text.isEmpty() && a->text() == text) {
                    // Clicks the entry's centre as a user would. With no match, or an empty
                    // `text`, the menu is closed instead.
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return;
                }
            menu->close();
        });
        timer->start();
        done = [this] { return finished; };
    }
    QString text;
    int tries = 0;
    bool finished = false;
    bool shown = false;
    QString name, title;
    QStringList items;
    std::function<bool()> done;
};

// Counts the grid's paints and the region they covered.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    // Returning false passes every event, paints included, on to the widget, so watching does not
    // change drawing.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            // The union of paint regions, so a test can check that a cell was repainted and bound
            // the width that was.
            region += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    int paints = 0;
    QRegion region;
};

class TimelineTest : public EditorTest {
public:
    Document& Doc() { return editor->Doc(); }
    int SceneIndex() { return Doc().CurrentSceneIndex(); }

    // A timeline of its own on the editor's document, large enough to show every row (the
    // one in the docking bar is 80 pixels high).
    Timeline& Panel() {
        // Made on the first call. It waits until the window is exposed and active, because key
        // clicks and grid clicks need a shown, focused window; the size sets how many cells are
        // visible.
        if (!panel) {
            panel = std::make_unique<Timeline>(Doc(), nullptr);
            panel->resize(900, 320);
            panel->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
            panel->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        }
        return *panel;
    }
    QWidget* Grid() { return Panel().Grid(); }
    // The centre of key `key`'s cell in grid row `row`.
    QPoint Cell(int key, int row) {
        // Uses the panel's own geometry, so the point follows its name column, cell width and row
        // height.
        const TimelineGeometry& g = Panel().Geometry();
        return {g.XOfKey(key) + g.cellWidth / 2, g.YOfRow(row) + g.rowHeight / 2};
    }
    // Starts at `from` so a repeated name can be found past its first row. A miss fails the test
    // and returns -1, which callers must not use as an index.
    int RowNamed(const std::string& name, int from = 0) {
        const auto& rows = Panel().Rows();
        for (int i = from; i < static_cast<int>(rows.size()); ++i)
            if (rows[i].name == name) return i;
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    // A new camera (key rate 6) with position keys at `keys`.
    int CameraWithKeys(const std::vector<int>& keys) {
        // The keys go straight onto the track, not through an edit. Clearing the stack and marking
        // it clean lets tests start from zero steps and an unmodified document.
        const int slot = Doc().AddCamera();
        EXPECT_GE(slot, 0);
        CCamera* c = Scene().Camera(slot);
        const float value[3] = {1, 2, 3};
        for (int k : keys) c->PositionTrack().AddKey(k, value);
        Doc().Stack().Clear();
        Doc().Stack().SetClean();
        return slot;
    }

    std::unique_ptr<Timeline> panel;
};

// ---------------------------------------------------------------------------------------------
// Time

TEST_F(TimelineTest, GeometryPlacesKeysRowsAndTheMarker) {
    TimelineGeometry g;
    g.keyRate = 6;
    g.totalKeys = 30;
    // The expectations fit a first cell at x 100 and cells 6 wide: x 100 to 105 is key 0 and 106
    // is key 1. Ruler x 200 gives (200 − 100) / 6 = 16.67, floored to key 16, or 16/6 s. A width
    // of 160 leaves 60 pixels for 10 cells, and 1000 would fit 150 cells but only 30 keys exist.
    EXPECT_EQ(g.KeyAtX(100), 0);
    EXPECT_EQ(g.KeyAtX(105), 0);
    EXPECT_EQ(g.KeyAtX(106), 1);
    EXPECT_FLOAT_EQ(g.TimeAtRulerX(200), 16.0f / 6.0f);
    EXPECT_EQ(g.RowAtY(29), 1);
    EXPECT_EQ(g.VisibleKeys(1000), 30) << "never more cells than keys";
    EXPECT_EQ(g.VisibleKeys(160), 10);
    // 2 s at 6 keys per second is key 12, drawn 12 cells of 6 pixels past x 100.
    EXPECT_EQ(g.MarkerX(2.0f), 100 + 12 * 6);
    g.firstKey = 20;
    // With the view starting at key 20, key 12 lies outside it, which MarkerX reports as -1.
    EXPECT_EQ(g.MarkerX(2.0f), -1) << "left of the cells";
    struct Case {
        int first, key, visible, expected;
    };
    // The right-edge rows fit first = key + 3 − visible: 8 + 3 − 10 = 1 and 40 + 3 − 10 = 33. A
    // key already in view keeps the first key, and a key left of the view becomes the first key.
    const Case cases[] = {
        {20, 5, 10, 5},  // left of the view: it starts at the key
        {0, 5, 10, 0},   // in view
        {0, 8, 10, 1},   // too near the right edge: three cells stay to its right
        {0, 40, 10, 33},
    };
    for (const Case& c : cases) {
        g.firstKey = c.first;
        EXPECT_EQ(g.FirstKeyShowing(c.key, c.visible), c.expected) << c.first << " " << c.key;
    }
}

TEST_F(TimelineTest, RulerClickSetsAWholeKeyAndTheSceneTime) {
    const int camera = CameraWithKeys({});
    Timeline& t = Panel();
    t.ShowThingTracks(ItemRef::Camera(SceneIndex(), camera));
    ASSERT_EQ(t.Geometry().keyRate, 6);
    ASSERT_EQ(t.Geometry().cellWidth, 6);
    // The camera's key rate is 6 and its cells are 6 wide, so a click 100 pixels into the cells is
    // key 16, or 16/6 ≈ 2.67 s, shown with two decimals.
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(t.Geometry().nameWidth + 100, 10));
    EXPECT_FLOAT_EQ(t.Time(), 16.0f / 6.0f);
    EXPECT_FLOAT_EQ(Scene().Current(), 16.0f / 6.0f);
    EXPECT_EQ(t.TimeEdit()->text(), "2.67");
    // Dragging past the right end stops at the end of the time line.
    Drag(&t, {QPoint(t.Geometry().nameWidth + 10, 10), QPoint(5000, 10)});
    EXPECT_FLOAT_EQ(t.Time(), 5.0f);
    EXPECT_FALSE(Doc().Modified()) << "setting the time is no edit";
}

TEST_F(TimelineTest, TypedTimeAndSpinStayInsideTheTimeLine) {
    Timeline& t = Panel();
    t.ShowSceneTracks(true);
    ASSERT_FLOAT_EQ(Scene().Length(), 5.0f);
    struct Case {
        const char* text;
        float time;
    };
    // Each typed character sets the time; a character that stays in the shown key changes nothing.
    const Case cases[] = {{"1000", 5.0f}, {"2.5", 2.5f}, {"-3", 0.0f}, {"1.5s", 1.5f}};
    for (const Case& c : cases) {
        t.TimeEdit()->setFocus();
        t.TimeEdit()->selectAll();
        QTest::keyClicks(t.TimeEdit(), c.text);
        EXPECT_FLOAT_EQ(t.Time(), c.time) << c.text;
        EXPECT_FLOAT_EQ(Scene().Current(), c.time) << c.text;
    }
    // One key forward with the up arrow, one back with the down arrow.
    const float rate = static_cast<float>(t.Geometry().keyRate);
    QTest::mouseClick(t.Spin()->Up(), Qt::LeftButton);
    EXPECT_NEAR(t.Time(), 1.5f + 1.0f / rate, 1e-5);
    QTest::mouseClick(t.Spin()->Down(), Qt::LeftButton);
    QTest::mouseClick(t.Spin()->Down(), Qt::LeftButton);
    EXPECT_NEAR(t.Time(), 1.5f - 1.0f / rate, 1e-5);
    EXPECT_NEAR(Scene().Current(), 1.5f - 1.0f / rate, 1e-5);
    EXPECT_EQ(t.TimeEdit()->text(), QString::asprintf("%.2f", 1.5 - 1.0 / rate));
}

TEST_F(TimelineTest, KeyRateSourceIsClampedWithoutAStepOrAModification) {
    struct Case {
        float stored;
        float clamped;
    };
    // Lens key rates are clamped into 1..100 when the tracks are shown: 0.5 becomes 1 and 250
    // becomes 100. Total keys are rate × the 5 s length, and the scene's key step becomes 1/rate.
    const Case cases[] = {{0.5f, 1.0f}, {250.0f, 100.0f}, {30.0f, 30.0f}};
    const int camera = CameraWithKeys({});
    for (const Case& c : cases) {
        Scene().Camera(camera)->SetLensKeyRate(c.stored);
        Panel().ShowThingTracks(ItemRef::Camera(SceneIndex(), camera));
        EXPECT_FLOAT_EQ(Scene().Camera(camera)->LensKeyRate(), c.clamped) << c.stored;
        EXPECT_EQ(Panel().Geometry().keyRate, static_cast<int>(c.clamped));
        EXPECT_EQ(Panel().Geometry().totalKeys, static_cast<int>(c.clamped * 5.0f));
        EXPECT_FLOAT_EQ(Scene().KeyStep(), 1.0f / c.clamped);
        // The clamp leaves the undo stack empty and the document unmodified.
        EXPECT_EQ(Doc().Stack().Count(), 0u);
        EXPECT_FALSE(Doc().Modified());
    }
}

TEST_F(TimelineTest, TheMarkerStaysInViewAsTheTimeMoves) {
    Timeline& t = Panel();
    t.resize(300, 200);  // 33 cells of 60 at 6 keys per second over 10 s
    Scene().SetLength(10.0f);
    t.ShowSceneTracks(true);
    ASSERT_TRUE(t.HorizontalBar()->isVisible());
    const int visible = t.Geometry().VisibleKeys(t.Grid()->width());
    // For each time, the view scrolls so the time's key lies among the visible cells, and the
    // horizontal bar's value equals the first key shown.
    for (float time : {9.0f, 0.5f, 4.0f, 10.0f}) {
        t.SetTime(time, true);
        const int k = t.Geometry().KeyOfTime(time);
        EXPECT_GE(k, t.Geometry().firstKey) << time;
        EXPECT_LE(k, t.Geometry().firstKey + visible) << time;
        EXPECT_EQ(t.HorizontalBar()->value(), t.Geometry().firstKey);
    }
}

// ---------------------------------------------------------------------------------------------
// What is shown

TEST_F(TimelineTest, TheTreeChoosesWhatIsShown) {
    // The editor's docked timeline follows the tree. The Scenes group gives the scene sequence on
    // the project's key rate, Cameras gives the camera cuts, and Scene or a single item gives its
    // tracks. The Lights group gives tracks mode with no rows.
    Timeline& t = editor->TimelineView();
    QTreeWidget* tree = editor->Tree().Tree();
    const int camera = CameraWithKeys({});
    tree->setCurrentItem(editor->Tree().Group("Scenes"));
    EXPECT_EQ(t.Mode(), kTimelineSceneSequence);
    EXPECT_EQ(t.KeyRateSource().kind, KeyRateRef::Kind::kProject);
    tree->setCurrentItem(editor->Tree().Group("Cameras"));
    EXPECT_EQ(t.Mode(), kTimelineCameraCuts);
    tree->setCurrentItem(editor->Tree().Group("Scene"));
    EXPECT_EQ(t.Mode(), kTimelineTracks);
    ASSERT_FALSE(t.Rows().empty());
    EXPECT_EQ(t.Rows()[0].name, "Scene");
    tree->setCurrentItem(editor->Tree().ItemFor(ItemRef::Camera(SceneIndex(), camera)));
    std::vector<std::string> names;
    for (const auto& row : t.Rows()) names.push_back(row.name);
    // A camera's track rows, in order.
    EXPECT_EQ(names, (std::vector<std::string>{"Transformation", "Position", "Direction", "Scale",
                                               "Camera", "Fov", "Asp"}));
    tree->setCurrentItem(editor->Tree().Group("Lights"));
    EXPECT_EQ(t.Mode(), kTimelineTracks);
    EXPECT_TRUE(t.Rows().empty());
    SaveGrab(editor->Frame(), "timeline_in_editor");
}

TEST_F(TimelineTest, KeysWrittenElsewhereRepaintTheirCellAtOnce) {
    const int camera = CameraWithKeys({});
    Timeline& t = Panel();
    t.ShowThingTracks(ItemRef::Camera(SceneIndex(), camera));
    const int row = RowNamed("Position");
    t.SetTime(2.0f, true);
    QApplication::processEvents();
    // Installed after the earlier paints have been processed; the counters are reset again after
    // the Animate edit, so only the key write's repaints count.
    PaintSpy spy(Grid());
    // Recording mode: a position typed into a page writes a key at the scene's time.
    Doc().Edit(ItemRef::Camera(SceneIndex(), camera), kPropAnimate,
               [](EditAccess& a) { a.Transform()->SetAnimate(true); });
    QApplication::processEvents();
    spy.paints = 0;
    spy.region = {};
    Doc().Ctx().recording = true;
    Doc().SetPosition(ItemRef::Camera(SceneIndex(), camera), {4, 5, 6});
    Doc().Ctx().recording = false;
    // At 2 s and 6 keys per second, the recorded key lands at key 12.
    ASSERT_TRUE(HasKey(Scene().Camera(camera)->PositionTrack(), 12));
    QApplication::processEvents();
    EXPECT_GT(spy.paints, 0);
    EXPECT_TRUE(spy.region.contains(Cell(12, row))) << "the new key's cell was repainted";

    // A key the model writes on its own (playback, a kind) repaints just its cell.
    spy.paints = 0;
    spy.region = {};
    const float value[3] = {0, 0, 0};
    // Passing the document's events to AddKey notifies the timeline. The repainted region must be
    // no wider than one cell, so only that cell is redrawn.
    Scene().Camera(camera)->PositionTrack().AddKey(20, value, &Doc().Events());
    QApplication::processEvents();
    EXPECT_GT(spy.paints, 0);
    EXPECT_TRUE(spy.region.contains(Cell(20, row)));
    EXPECT_LE(spy.region.boundingRect().width(), Panel().Geometry().cellWidth);
}

// ---------------------------------------------------------------------------------------------
// Spans

TEST_F(TimelineTest, DeletingASpanRemovesExactlyItsKeysInOneStep) {
    // Keys 0 to 8 and 10, with key 9 missing.
    const int camera = CameraWithKeys({0, 1, 2, 3, 4, 5, 6, 7, 8, 10});
    Timeline& t = Panel();
    t.ShowThingTracks(ItemRef::Camera(SceneIndex(), camera));
    const int row = RowNamed("Position");
    // Right to left: the span runs from the pressed key to the one under the cursor.
    Drag(Grid(), {Cell(6, row), Cell(5, row), Cell(4, row), Cell(3, row)});
    const KeySpan span = t.Span(t.Rows()[row].listing, t.Rows()[row].track);
    EXPECT_TRUE(span.selected);
    EXPECT_EQ(span.first, 3);
    EXPECT_EQ(span.last, 6);
    SaveGrab(t, "timeline_span");

    PopupWatch watch("Delete");
    // The right click falls inside the span, which brings up the Keys menu, and the watch chooses
    // Delete from it.
    QTest::mouseClick(Grid(), Qt::RightButton, {}, Cell(4, row));
    ASSERT_TRUE(QTest::qWaitFor(watch.done, 2000));
    EXPECT_TRUE(watch.shown);
    EXPECT_EQ(watch.name, "146");
    EXPECT_EQ(watch.title, "Keys");
    EXPECT_EQ(watch.items, (QStringList{"Delete", "Copy", "Insert", "Move Here"}));
    AnimTrack& track = Scene().Camera(camera)->PositionTrack();
    // Exactly keys 3 to 6 go and the other six stay, as one undo step that marks the document
    // modified.
    for (int k : {0, 1, 2, 7, 8, 10}) EXPECT_TRUE(HasKey(track, k)) << k;
    EXPECT_EQ(Keys(track), 6);
    EXPECT_FALSE(t.Span(t.Rows()[row].listing, t.Rows()[row].track).selected);
    EXPECT_EQ(Doc().Stack().Count(), 1u);
    EXPECT_TRUE(Doc().Modified());

    Doc().Undo();
    EXPECT_EQ(Keys(Scene().Camera(camera)->PositionTrack()), 10);
    Doc().Redo();
    EXPECT_EQ(Keys(Scene().Camera(camera)->PositionTrack()), 6);
}

TEST_F(TimelineTest, ARightClickOutsideTheSpanShowsNoMenu) {
    const int camera = CameraWithKeys({2, 3, 4});
    Timeline& t = Panel();
    t.ShowThingTracks(ItemRef::Camera(SceneIndex(), camera));
    const int row = RowNamed("Position");
    Drag(Grid(), {Cell(2, row), Cell(4, row)});
    struct Case {
        const char* where;
        QPoint at;
    };
    // Each point misses the span 2..4 on the Position row: a later cell, the same key on another
    // track, and the name column at x 20.
    const Case cases[] = {
        {"after the span", Cell(9, row)},
        {"another track", Cell(3, RowNamed("Scale"))},
        {"the name column", QPoint(20, Cell(3, row).y())},
    };
    for (const Case& c : cases) {
        PopupWatch watch("");
        QTest::mouseClick(Grid(), Qt::RightButton, {}, c.at);
        ASSERT_TRUE(QTest::qWaitFor(watch.done, 2000));
        EXPECT_FALSE(watch.shown) << c.where;
        const KeySpan span = t.Span(t.Rows()[row].listing, t.Rows()[row].track);
        EXPECT_TRUE(span.selected) << c.where;
        EXPECT_EQ(span.first, 2);
        EXPECT_EQ(span.last, 4);
    }
    EXPECT_EQ(Keys(Scene().Camera(camera)->PositionTrack()), 3);
}

// ---------------------------------------------------------------------------------------------
// Cuts

TEST_F(TimelineTest, PaintingTenCameraCutCellsWritesTenKeysInOneStep) {
    const int camera = CameraWithKeys({});
    Timeline& t = Panel();
    t.ShowCameraCuts();
    const KeyList before = Doc().Project().Sequence();
    // Cut rows are matched to the camera through each row's `thing`.
    int row = -1;
    for (int r = 0; r < static_cast<int>(t.Rows().size()); ++r)
        if (t.Rows()[r].thing == camera) row = r;
    ASSERT_GE(row, 0);
    std::vector<QPoint> path;
    for (int k = 0; k < 10; ++k) path.push_back(Cell(k, row));
    Drag(Grid(), path);
    AnimTrack& cuts = Scene().CameraCutTrack();
    EXPECT_EQ(Keys(cuts), 10);
    for (int k = 0; k < 10; ++k) {
        const Bytes* record = cuts.Keys()->Find(k);
        ASSERT_NE(record, nullptr) << k;
        // Each cut key's record must carry the camera's slot at index 8.
        EXPECT_EQ((*record)[8], camera) << k;
    }
    EXPECT_EQ(Doc().Project().Sequence().Serialize(), before.Serialize())
        << "the scene sequence stays as it was";
    // Keys 10 and 11 have no cut key of their own, yet they still report the camera.
    const std::vector<int> shown = CameraCutsOver(Scene(), 0, 12);
    EXPECT_EQ(shown[9], camera);
    EXPECT_EQ(shown[11], camera) << "the last cut stays in effect";
    SaveGrab(t, "timeline_camera_cuts");
    EXPECT_EQ(Doc().Stack().Count(), 1u);
    Doc().Undo();
    EXPECT_EQ(Keys(Scene().CameraCutTrack()), 0);

    // A quick drag that skips cells still paints every cell it crossed.
    Drag(Grid(), {Cell(2, row), Cell(7, row)});
    EXPECT_EQ(Keys(Scene().CameraCutTrack()), 6);
}

// Draws frame `time` of a project headless, on a thread of its own: the editor's GL context is
// current on this one.
Result<std::vector<RenderedFrame>> RenderApart(const std::string& project, float time) {
    // Starts as an error so a thread that never assigns still reports one. The thread is joined
    // before returning, so the captured reference to `out` stays valid.
    Result<std::vector<RenderedFrame>> out = Error{project, "not drawn"};
    std::thread worker([&] {
        RenderRequest req;
        req.input = project;
        req.width = 32;
        req.height = 24;
        req.time = time;
        std::vector<Error> warnings;
        out = RenderSceneFile(req, &warnings);
    });
    worker.join();
    return out;
}

std::uint32_t CentreRgb(const RenderedFrame& f) {
    // Index of the middle pixel in row-major RGBA, 4 bytes per pixel: for 32 × 24 this is (12 × 32
    // + 16) × 4 = 1600. R, G and B are packed as 0xRRGGBB with alpha dropped, to compare with
    // colour & 0xFFFFFF.
    const std::size_t i = (static_cast<std::size_t>(f.height / 2) * f.width + f.width / 2) * 4;
    return (std::uint32_t{f.rgba[i]} << 16) | (std::uint32_t{f.rgba[i + 1]} << 8) | f.rgba[i + 2];
}

TEST_F(TimelineTest, APaintedSceneSequencePlaysFromTheSavedProject) {
    constexpr D3DCOLOR kRed = 0xFFCC2211, kBlue = 0xFF1133CC;
    const std::string dir = folders.Path("sequence");
    std::filesystem::create_directories(dir);
    Scene().SetColor(kChannelScene, kRed);
    ASSERT_TRUE(Doc().SaveScene(0, dir + "/red.X2").ok());
    Scene().SetColor(kChannelScene, kBlue);
    ASSERT_TRUE(Doc().SaveScene(0, dir + "/blue.X2").ok());
    // Entry 0 is reopened from red.X2, and blue.X2 opens into a new entry 1, giving the sequence
    // its two rows.
    ASSERT_TRUE(Doc().OpenSceneIntoEntry(0, dir + "/red.X2"));
    ASSERT_EQ(Doc().OpenSceneIntoNewEntry(dir + "/blue.X2"), 1);

    Timeline& t = Panel();
    t.ShowSceneSequence();
    ASSERT_EQ(t.Rows().size(), 2u);
    // At 10 keys per second, keys 0 to 9 cover 0 to 1 s and keys 10 to 39 cover 1 to 4 s, 40 keys
    // in all.
    ASSERT_EQ(t.Geometry().keyRate, 10);
    const std::size_t steps = Doc().Stack().Count();
    // Red from key 0 to 9, blue from 10 to 39 (1 s to 4 s).
    Drag(Grid(), {Cell(0, 0), Cell(9, 0)});
    Drag(Grid(), {Cell(10, 1), Cell(39, 1)});
    EXPECT_EQ(Doc().Stack().Count(), steps + 2);
    EXPECT_EQ(Doc().Project().Sequence().CountInUse(), 40);
    SaveGrab(t, "timeline_scene_sequence");
    const std::string project = dir + "/two.P3";
    ASSERT_TRUE(Doc().SaveProject(project).ok());

    {
        Result<std::vector<RenderedFrame>> probe = RenderApart(project, 0.0f);
        // A failure whose reason mentions EGL skips the test instead of failing it.
        if (!probe.ok() && probe.error().reason.find("EGL") != std::string::npos)
            GTEST_SKIP() << "no headless GL: " << probe.error().Describe();
    }
    // 0.5 s is key 5, in red's span, and 2 s is key 20, in blue's.
    for (auto [time, colour] : {std::pair{0.5f, kRed}, {2.0f, kBlue}}) {
        Result<std::vector<RenderedFrame>> frames = RenderApart(project, time);
        ASSERT_TRUE(frames.ok()) << frames.error().Describe();
        EXPECT_EQ(CentreRgb(frames->front()), colour & 0xFFFFFF) << "at " << time << " s";
    }
}

// ---------------------------------------------------------------------------------------------
// Anim Setup

TEST_F(TimelineTest, AnimSetupReadsAndClampsItsFields) {
    struct Case {
        const char* rate;
        const char* length;
        int expectedRate;
        float expectedLength;
    };
    // Rates clamp into 1..100 and lengths into 0.1..32000. Text after a number is ignored, and an
    // empty or non-numeric field gives the minimum.
    const Case cases[] = {
        {"0", "0.05", 1, 0.1f},
        {"250", "50000", 100, 32000.0f},
        {"12abc", "7.5s", 12, 7.5f},
        {"", "x", 1, 0.1f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAnimKeyRate(c.rate), c.expectedRate) << c.rate;
        EXPECT_FLOAT_EQ(ReadAnimLength(c.length), c.expectedLength) << c.length;
    }
    // Filled as it opens; Ping Pong writes 3; Escape writes nothing.
    int rate = 20, mode = kPlayOnce;
    float length = 5.0f;
    // The dialog must open filled from the arguments: rate 20, a length of 5 with two decimals,
    // and the 1220 radio checked for kPlayOnce.
    WhenModal([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Anim Setup");
        EXPECT_EQ(Find<QLineEdit>(w, "1171")->text(), "20");
        EXPECT_EQ(Find<QLineEdit>(w, "1172")->text(), "5.00");
        EXPECT_TRUE(Find<QRadioButton>(w, "1220")->isChecked());
        Find<QLineEdit>(w, "1171")->setText("250");
        Find<QLineEdit>(w, "1172")->setText("0.05");
        Find<QRadioButton>(w, "1222")->click();
        // Clicking "1" accepts, so Run returns true and writes back the clamped rate 100, the
        // length 0.1 and the Ping Pong mode.
        Find<QAbstractButton>(w, "1")->click();
    });
    ASSERT_TRUE(CAnimSetupDlg::Run(nullptr, rate, &length, mode));
    EXPECT_EQ(rate, 100);
    EXPECT_FLOAT_EQ(length, 0.1f);
    EXPECT_EQ(mode, kPlayPingPong);
    WhenModal([](QWidget* w) {
        Find<QLineEdit>(w, "1171")->setText("7");
        // Escape cancels: Run returns false, and the rate stays 100 although 7 was typed.
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_FALSE(CAnimSetupDlg::Run(nullptr, rate, &length, mode));
    EXPECT_EQ(rate, 100);
}

TEST_F(TimelineTest, AnimSetupFromTheTimelineIsOneStep) {
    Timeline& t = Panel();
    t.ShowSceneTracks(true);
    const float rateBefore = Scene().KeyRate();
    const std::size_t steps = Doc().Stack().Count();
    WhenModal([](QWidget* w) {
        Find<QLineEdit>(w, "1171")->setText("12");
        Find<QLineEdit>(w, "1172")->setText("8");
        Find<QRadioButton>(w, "1221")->click();
        Find<QAbstractButton>(w, "1")->click();
    });
    // Rate 12, length 8 and loop mode form one undo step, giving 12 × 8 = 96 keys; undo brings
    // back the old rate, the length and the key count.
    QTest::mouseClick(t.SetupButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(Scene().KeyRate(), 12.0f);
    EXPECT_FLOAT_EQ(Scene().Length(), 8.0f);
    EXPECT_EQ(Scene().Mode(), kPlayLoop);
    EXPECT_EQ(t.Geometry().keyRate, 12);
    EXPECT_EQ(t.Geometry().totalKeys, 96);
    EXPECT_EQ(Doc().Stack().Count(), steps + 1);
    Doc().Undo();
    EXPECT_FLOAT_EQ(Scene().KeyRate(), rateBefore);
    EXPECT_FLOAT_EQ(Scene().Length(), 5.0f);
    EXPECT_EQ(t.Geometry().totalKeys, static_cast<int>(rateBefore * 5.0f));
}

}  // namespace
}  // namespace scenara::testing
