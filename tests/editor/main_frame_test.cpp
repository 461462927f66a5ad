// The main window: the viewport's place in the pane, the bars and popups, the menus built from
// the command table, the window toggles and their ticks, and the arrangement kept between runs.
#include "editor/main_frame.h"

#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest/QTest>

#include "editor/command_ids.h"
#include "editor/command_table.h"
#include "editor/icons.h"
#include "editor/view_pane.h"
#include "editor/viewport.h"
#include "editor/viewport_layout.h"
#include "tests/editor/editor_harness.h"
#include "tests/editor/menu_driver.h"

namespace scenara::testing {
namespace {

// Each row gives a pane size and the rectangle the viewport should take. For 1000 x 600 the height
// decides: 590 is 600 less 10, the width 787 is about 590 × 4/3, and x = 106 is about (1000 − 787)
// / 2. Below 53 x 40 the box stays 40 x 30 and is still centred, so the offsets go negative: (10 −
// 40) / 2 = −15 and (10 − 30) / 2 = −10.
TEST(ViewportLayout, LargestFourByThreeLessTheMarginCentred) {
    struct Case {
        int paneW, paneH;
        ViewRect want;
    };
    const Case cases[] = {
        {1000, 600, {106, 5, 787, 590}},  // wide: the height decides
        {800, 600, {6, 5, 787, 590}},     // exactly 4:3
        {600, 1000, {6, 280, 587, 440}},  // tall: the width decides
        {53, 40, {6, 5, 40, 30}},         // just at the minimum
        {52, 39, {6, 4, 40, 30}},         // below it
        {10, 10, {-15, -10, 40, 30}},     // far below: still 40 x 30, centred
    };
    for (const Case& c : cases) {
        // The pane size is streamed after the check so a failure names its row; ViewRect needs an
        // equality operator for this comparison.
        EXPECT_EQ(ViewportInPane(c.paneW, c.paneH), c.want) << c.paneW << " x " << c.paneH;
    }
}

class MainFrameTest : public ::testing::Test {
protected:
    // Runs in the constructor, so it comes before any test builds a window.
    MainFrameTest() { EditorApp(); }
    std::unique_ptr<MainFrame> Open() {
        // Each frame is built from this fixture's folders and a pointer to its now, so two Opens
        // in one test share them.
        auto frame = std::make_unique<MainFrame>(TestEnv(folders, &now));
        frame->resize(1100, 800);
        frame->show();
        // Shown here because the toggle test expects the material editor to be visible when the
        // frame opens.
        frame->MaterialEditor()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        QTest::qWait(20);  // the bars take their fixed heights once the layout exists
        return frame;
    }
    // Fixture members, so they live longer than every frame a test opens.
    TestFolders folders;
    double now = 0;
};

TEST_F(MainFrameTest, ViewportFollowsThePaneAndDraws) {
    auto frame = Open();
    frame->Pane()->resize(1000, 600);
    // Matches the 1000 x 600 row of the layout table.
    EXPECT_EQ(frame->View()->geometry(), QRect(106, 5, 787, 590));
    frame->Pane()->resize(40, 30);
    // 40 x 30 is the minimum size, so a pane that small gives the view exactly that size.
    EXPECT_EQ(frame->View()->size(), QSize(40, 30));
    frame->Pane()->resize(1000, 600);
    // One frame is stepped at full size; on failure the device error is printed with the check.
    frame->View()->StepFrame();
    EXPECT_NE(frame->View()->Device(), nullptr) << frame->View()->DeviceError();
    EXPECT_GE(frame->View()->FramesDrawn(), 1);
}

TEST_F(MainFrameTest, BarsPopupsToolBarAndStatusBarAsDesigned) {
    auto frame = Open();
    struct BarCase {
        int id;
        const char* caption;
        Qt::DockWidgetArea side;
        const char* panel;
    };
    const BarCase bars[] = {
        {kSceneTreeBar, "Scene Objects Window", Qt::LeftDockWidgetArea, "133"},
        {kPropertiesBar, "Properties Window", Qt::LeftDockWidgetArea, "143"},
        {kTransformBar, "T R A N S F O R M A T I O N S     [ x,y,z ]", Qt::TopDockWidgetArea,
         "14406"},
        {kTimelineBar, "Timeline Window", Qt::BottomDockWidgetArea, "167"},
    };
    for (const BarCase& b : bars) {
        // Bars are found by object names made from their numeric ids, and their panels are found
        // the same way.
        QDockWidget* bar = Find<QDockWidget>(frame.get(), std::to_string(b.id).c_str());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->windowTitle().toStdString(), b.caption);
        EXPECT_EQ(frame->dockWidgetArea(bar), b.side) << b.caption;
        EXPECT_TRUE(bar->isVisible()) << b.caption;
        EXPECT_NE(bar->findChild<QWidget*>(b.panel), nullptr) << b.caption;
    }
    // The timeline may dock only at the top or the bottom.
    EXPECT_EQ(frame->Bar(kTimelineBar)->allowedAreas(),
              Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    EXPECT_EQ(frame->Bar(kPropertiesBar)->height(), 150);
    EXPECT_EQ(frame->Bar(kTimelineBar)->height(), 80);

    EXPECT_EQ(frame->Palette()->windowTitle().toStdString(), "Palette   ");
    EXPECT_FALSE(frame->Palette()->isVisible());
    EXPECT_TRUE(frame->MaterialEditor()->isVisible());
    EXPECT_FALSE(frame->TextureView()->isVisible());
    EXPECT_EQ(frame->TextureView()->windowTitle().toStdString(), "View Texture");

    // Toolbar 158: seven buttons in their order; the record button swaps its picture.
    const int order[] = {cmd::kFirstKey, cmd::kPrevKey, cmd::kPlayOnce, cmd::kStopContinue,
                         cmd::kNextKey,  cmd::kLastKey, cmd::kRecord};
    QList<QAction*> buttons = frame->AnimToolBar()->actions();
    ASSERT_EQ(buttons.size(), 7);
    // Each button's data holds its command id, so this checks both which buttons there are and
    // their order.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(buttons[i]->data().toInt(), order[i]);
    EXPECT_EQ(frame->Action(cmd::kRecord)->property("image").toInt(), kRecordOffImage);
    frame->Action(cmd::kRecord)->setChecked(true);
    // The image property is read only after UpdateCommandStates has run following setChecked.
    frame->UpdateCommandStates();
    EXPECT_EQ(frame->Action(cmd::kRecord)->property("image").toInt(), kRecordOnImage);

    EXPECT_EQ(frame->statusBar()->objectName(), "59393");
    for (const char* pane : {"indicator CAP", "indicator NUM", "indicator SCRL"})
        EXPECT_NE(frame->statusBar()->findChild<QLabel*>(pane), nullptr) << pane;
    SaveGrab(*frame, "editor_main_frame");
}

TEST_F(MainFrameTest, MenusShowTheTableTextsAndKeys) {
    auto frame = Open();
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"File", "Edit", "Animation", "Create", "View", "Help"}));
    for (const CommandEntry& entry : CommandTable()) {
        // Entries with id 0 are skipped.
        if (entry.id == 0) continue;
        QAction* a = frame->Action(entry.id);
        ASSERT_NE(a, nullptr) << entry.id;
        if (entry.text) {
            EXPECT_EQ(a->text().toStdString(), entry.text) << entry.id;
            // Fewer than two associated objects is reported as the action being in no menu.
            EXPECT_FALSE(a->associatedObjects().size() < 2) << entry.id << " is in no menu";
        }
        QStringList keys;
        for (const QKeySequence& k : a->shortcuts()) keys << k.toString();
        // All shortcuts are joined with ';' and compared with the table's key string; grayed
        // entries must start disabled.
        EXPECT_EQ(keys.join(';').toStdString(), entry.keys) << entry.id;
        EXPECT_EQ(a->isEnabled(), !entry.grayed) << entry.id;
    }
}

// Each window command, chosen from the menu, hides its window and unticks the item; the
// second time it shows it again, in its docked place.
TEST_F(MainFrameTest, WindowTogglesFollowVisibility) {
    auto frame = Open();
    struct Case {
        int id;
        std::function<QWidget*(MainFrame&)> window;
        bool shownAtStart;
    };
    const Case cases[] = {
        {cmd::kPropertiesWindow, [](MainFrame& f) { return f.Bar(kPropertiesBar); }, true},
        {cmd::kTransformWindow, [](MainFrame& f) { return f.Bar(kTransformBar); }, true},
        {cmd::kSceneTreeWindow, [](MainFrame& f) { return f.Bar(kSceneTreeBar); }, true},
        {cmd::kPaletteWindow, [](MainFrame& f) { return f.Palette(); }, false},
        {cmd::kMaterialEditorWindow, [](MainFrame& f) { return f.MaterialEditor(); }, true},
        {cmd::kStatusBar, [](MainFrame& f) { return f.statusBar(); }, true},
        {cmd::kAnimToolBar, [](MainFrame& f) { return f.AnimToolBar(); }, true},
    };
    for (const Case& c : cases) {
        QWidget* w = c.window(*frame);
        QAction* a = frame->Action(c.id);
        // The tick is read only after the command states have been refreshed.
        frame->UpdateCommandStates();
        EXPECT_EQ(a->isChecked(), c.shownAtStart) << c.id;
        // Two choices per window: first to the state opposite its start, then back to where it
        // began.
        for (bool shown : {!c.shownAtStart, c.shownAtStart}) {
            ASSERT_TRUE(ChooseFromMenu(*frame, a)) << c.id;
            // Visibility can change after the menu returns, so this waits up to two seconds.
            EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible() == shown; }, 2000)) << c.id;
            EXPECT_EQ(a->isChecked(), shown) << c.id;
        }
    }
    // After being hidden and shown again, the properties bar is back on the left.
    EXPECT_EQ(frame->dockWidgetArea(frame->Bar(kPropertiesBar)), Qt::LeftDockWidgetArea);
}

TEST_F(MainFrameTest, AboutBoxIsModalWithOk) {
    auto frame = Open();
    std::string title;
    bool modal = false;
    // Set up before the menu choice because the About box is modal and would block the test. The
    // handler records the box, grabs it and presses OK.
    WhenModal([&](QWidget* w) {
        title = w->windowTitle().toStdString();
        // The wait below ends only when this name matches, so a box with some other name fails the
        // test.
        modal = w->objectName() == "100";
        QPushButton* ok = w->findChild<QPushButton*>("1");
        // A failed ASSERT here leaves only the lambda, not the test.
        ASSERT_NE(ok, nullptr);
        SaveGrab(*w, "editor_about_box");
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    ASSERT_TRUE(ChooseFromMenu(*frame, frame->Action(cmd::kAbout)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return modal; }, 3000));
    EXPECT_EQ(title, "About Scenara");
}

TEST_F(MainFrameTest, CtrlEnterTogglesFullScreenView) {
    auto frame = Open();
    // Sent to the frame itself; the view then fills the whole pane and the scene tree bar is
    // hidden.
    QTest::keyClick(frame.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(frame->IsFullScreenView());
    EXPECT_FALSE(frame->Bar(kSceneTreeBar)->isVisible());
    EXPECT_EQ(frame->View()->geometry(), frame->Pane()->rect());
    QTest::keyClick(frame.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(frame->IsFullScreenView());
    // The bar comes back asynchronously, so this waits instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->Bar(kSceneTreeBar)->isVisible(); }, 2000));
}

TEST_F(MainFrameTest, ReleasingEscapeEndsTheFullScreenView) {
    auto frame = Open();
    // Focus goes to the view so that the key events below reach it.
    frame->View()->setFocus();
    QTest::keyClick(frame->View(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(frame->IsFullScreenView());
    // Pressing alone does not end it; the release does.
    QTest::keyPress(frame->View(), Qt::Key_Escape);
    EXPECT_TRUE(frame->IsFullScreenView());
    QTest::keyRelease(frame->View(), Qt::Key_Escape);
    EXPECT_FALSE(frame->IsFullScreenView());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->Bar(kSceneTreeBar)->isVisible(); }, 2000));
    // Outside the full-screen view Escape does nothing to the window.
    QTest::keyClick(frame->View(), Qt::Key_Escape);
    EXPECT_FALSE(frame->IsFullScreenView());
    EXPECT_TRUE(frame->Bar(kSceneTreeBar)->isVisible());
}

TEST_F(MainFrameTest, ArrangementComesBackOnTheNextStart) {
    {
        auto frame = Open();
        frame->Palette()->move(10, 20);
        frame->Palette()->hide();
        frame->Bar(kPropertiesBar)->hide();
        frame->close();
    }
    auto frame = Open();
    // The palette's position and hidden state, and the hidden properties bar, must carry over to
    // the new frame.
    EXPECT_EQ(frame->Palette()->pos(), QPoint(10, 20));
    EXPECT_FALSE(frame->Palette()->isVisible());
    EXPECT_FALSE(frame->Bar(kPropertiesBar)->isVisible());
    // Refreshed first so the tick reflects the restored, hidden bar.
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->Action(cmd::kPropertiesWindow)->isChecked());
}

}  // namespace
}  // namespace scenara::testing
