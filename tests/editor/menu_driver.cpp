/*
 * Drives a main window's menus with the mouse to trigger one action. A depth-first search over the
 * menu bar's menus finds the chain of submenus that holds the action. The bar title is clicked,
 * each submenu entry is opened in turn, and the item itself is clicked. Before anything is clicked
 * inside a menu, the driver waits for that menu to be visible, so the clicks follow the order in
 * which the menus appear.
 */
#include "tests/editor/menu_driver.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>
#include <vector>

namespace scenara::testing {
namespace {

// The chain of menus from the menu bar down to the one holding `action`.
bool PathTo(QMenu* menu, QAction* action, std::vector<QMenu*>& path) {
    // Depth-first with backtracking: a menu is pushed on entry and popped when neither it nor its
    // submenus hold the action, so on false the path is as it was on entry.
    path.push_back(menu);
    for (QAction* a : menu->actions()) {
        if (a == action) return true;
        if (a->menu() && PathTo(a->menu(), action, path)) return true;
    }
    path.pop_back();
    return false;
}

bool WaitShown(QMenu* menu) {
    return QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000);
}

}  // namespace

bool ChooseFromMenu(QMainWindow& window, QAction* action) {
    QMenuBar* bar = window.menuBar();
    std::vector<QMenu*> path;
    for (QAction* top : bar->actions()) {
        // A failed search leaves the path empty, so the first top menu that holds the action fills
        // it and ends the loop.
        if (top->menu() && PathTo(top->menu(), action, path)) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
            break;
        }
    }
    // An empty path means no menu holds the action; each wait allows 2 seconds for a menu to
    // appear.
    if (path.empty() || !WaitShown(path[0])) return false;
    for (std::size_t i = 1; i < path.size(); ++i) {
        QMenu* parent = path[i - 1];
        // A submenu is opened through its own action in the parent; the pointer moves there before
        // the click.
        const QRect r = parent->actionGeometry(path[i]->menuAction());
        QTest::mouseMove(parent, r.center());
        QTest::mouseClick(parent, Qt::LeftButton, {}, r.center());
        if (!WaitShown(path[i])) return false;
    }
    QMenu* last = path.back();
    const QRect r = last->actionGeometry(action);
    QTest::mouseMove(last, r.center());
    QTest::mouseClick(last, Qt::LeftButton, {}, r.center());
    return true;
}

}  // namespace scenara::testing
