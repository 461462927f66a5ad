/*
 * Provides editor tests with a process-wide application, private XDG folders, an environment
 * driven by a test clock, and helpers that answer modal dialogs and popup menus. The answering
 * helpers poll from a heap QTimer every 10 ms. They must therefore be armed before the call that
 * opens the dialog or menu, because that call does not return until the window is answered. Each
 * timer stops and deletes itself after acting or after giving up.
 */
#include "tests/editor/editor_harness.h"

#include <stdlib.h>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>

namespace scenara::testing {
namespace {

// Paired by index with kDirs: each variable is pointed at the matching folder under the test's
// root.
const char* const kVars[4] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                              "XDG_RUNTIME_DIR"};
const char* const kDirs[4] = {"config", "data", "state", "runtime"};

}  // namespace

QApplication& EditorApp() {
    static int argc = 1;
    static char name[] = "editor_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the other exit-time destructors crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TestFolders::TestFolders() {
    for (int i = 0; i < 4; ++i) {
        const std::string dir = m_root.File(kDirs[i]);
        std::filesystem::create_directories(dir);
        // Owner-only access, which the XDG base directory spec requires of XDG_RUNTIME_DIR.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        // The old value is kept so the destructor can restore it; a variable that was unset is
        // unset again.
        if (const char* v = getenv(kVars[i])) {
            m_had[i] = true;
            m_saved[i] = v;
        }
        setenv(kVars[i], dir.c_str(), 1);
    }
}

TestFolders::~TestFolders() {
    for (int i = 0; i < 4; ++i) {
        if (m_had[i])
            setenv(kVars[i], m_saved[i].c_str(), 1);
        else
            unsetenv(kVars[i]);
    }
}

EditorEnv TestEnv(const TestFolders& folders, const double* now) {
    EditorEnv env;
    env.settingsPath = folders.Path("config/Orvenna/Scenara.ini");
    env.recoveryDir = folders.Path("state/scenara/recovery");
    // Captures the pointer, not the value, so the editor sees each move the test makes to `*now`;
    // the pointed-to double must outlive the editor.
    env.clock = [now] { return *now; };
    env.manualFrames = true;
    return env;
}

void WhenModal(std::function<void(QWidget*)> step) {
    WhenModalIs([](QWidget*) { return true; }, std::move(step));
}

void WhenModalIs(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> step) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    // `tries` is shared so that every timeout of this one timer counts against the same limit.
    QObject::connect(timer, &QTimer::timeout, [timer, step, tries, wanted] {
        QWidget* modal = QApplication::activeModalWidget();
        // A modal that `wanted` rejects, or one not yet visible, counts as none, so polling goes
        // on.
        if (modal && (!wanted(modal) || !modal->isVisible())) modal = nullptr;
        // Keeps waiting until a modal is found or 1000 ticks (about 10 s) have passed; after that
        // the timer ends without running `step`.
        if (!modal && ++*tries < 1000) return;
        timer->stop();
        // deleteLater, because this code runs inside the timer's own timeout signal.
        timer->deleteLater();
        if (modal) step(modal);
    });
    timer->start();
}

void AnswerFileDialog(const std::string& path, std::string* title, std::string* filter) {
    WhenModalIs([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; },
                [path, title, filter](QWidget* w) {
                    auto* dialog = qobject_cast<QFileDialog*>(w);
                    ASSERT_NE(dialog, nullptr) << "the modal window is not a file dialog";
                    if (title) *title = dialog->windowTitle().toStdString();
                    if (filter) *filter = dialog->nameFilters().join(";;").toStdString();
                    // An empty path cancels the dialog instead of choosing a file.
                    if (path.empty()) {
                        dialog->reject();
                        return;
                    }
                    dialog->selectFile(QString::fromStdString(path));
                    QMetaObject::invokeMethod(dialog, "accept");
                });
}

void AnswerMessageBox(const std::string& button, std::string* text) {
    WhenModalIs([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                [button, text](QWidget* w) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    ASSERT_NE(box, nullptr) << "the modal window is not a message box";
                    if (text) *text = box->text().toStdString();
                    for (QAbstractButton* b : box->buttons()) {
                        // All ampersands are removed, so a mnemonic label such as "&Save" matches
                        // "Save".
                        if (b->text().remove('&') == QString::fromStdString(button)) {
                            b->click();
                            return;
                        }
                    }
                    // A missing button fails the test and rejects the box, so the code waiting on
                    // the box does not hang.
                    ADD_FAILURE() << "no button " << button << " on \"" << box->text().toStdString()
                                  << "\"";
                    box->reject();
                });
}

std::string SaveGrab(QWidget& w, const std::string& name) {
    const char* dir = getenv("SCENARA_TEST_OUTPUT_DIR");
    // The environment variable, when set, overrides the build-time output folder.
    const std::string path = std::string(dir ? dir : SCENARA_TEST_OUTPUT_DIR) + "/" + name + ".png";
    w.grab().save(QString::fromStdString(path));
    return path;
}

void WhenPopup(const QString& text) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, text, tries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Up to 500 ticks, about 5 s, before giving up silently.
        if (!menu && ++*tries < 500) return;
        timer->stop();
        timer->deleteLater();
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                // Clicked at the entry's centre, the way a user chooses it, so the menu itself
                // handles the choice.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        ADD_FAILURE() << "no " << text.toStdString() << " in the menu";
        menu->close();
    });
    timer->start();
}

void RightClick(QTreeWidget* tree, QTreeWidgetItem* item) {
    // scrollToItem expands collapsed parents and scrolls, so visualItemRect then gives the item's
    // place on screen.
    if (item) tree->scrollToItem(item);  // its group open, the item in view
    const QPoint at =
        item ? tree->visualItemRect(item).center() : QPoint(5, tree->viewport()->height() - 5);
    // sendEvent delivers the event at once; a menu it opens is answered by a WhenPopup armed
    // before this call.
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &e);
}

}  // namespace scenara::testing
