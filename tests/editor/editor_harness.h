// What every editor test needs: one QApplication on the X server (the viewport draws with GL),
// folders of its own for the settings, the recovery files and the instance lock, a clock the
// test moves, frames stepped by hand, and modal dialogs answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

#include "editor/editor_env.h"
#include "tests/support/temp_dir.h"

namespace scenara::testing {

QApplication& EditorApp();

// A fresh folder tree for one test: XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and
// XDG_RUNTIME_DIR point into it while the object lives.
class TestFolders {
public:
    TestFolders();
    ~TestFolders();
    const std::string& Root() const { return m_root.Path(); }
    std::string Path(const std::string& name) const { return m_root.File(name); }

private:
    scenara::test::TempDir m_root{"editor"};
    std::string m_saved[4];
    bool m_had[4] = {};
};

// The editor's surroundings inside `folders`, with a clock at `*now` seconds.
EditorEnv TestEnv(const TestFolders& folders, const double* now);

// Runs `step` on the next modal dialog once it shows (checked every 10 ms, for up to 10 s).
void WhenModal(std::function<void(QWidget*)> step);
// The same for the first modal window that `wanted` accepts.
void WhenModalIs(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> step);
// Answers the next file dialog with `path` (or cancels it when `path` is empty); the dialog's
// title and filter are written to the given strings.
void AnswerFileDialog(const std::string& path, std::string* title = nullptr,
                      std::string* filter = nullptr);
// Answers the next message box with the button whose text is `button`; its text goes to
// `text`.
void AnswerMessageBox(const std::string& button, std::string* text = nullptr);

// Chooses the entry whose text is `text` from the next popup menu (checked every 10 ms, for up
// to 5 s); a missing entry fails the test and closes the menu.
void WhenPopup(const QString& text);
// Right-clicks `item` of `tree` (empty space near the bottom when null): the context menu event
// a mouse sends.
void RightClick(QTreeWidget* tree, QTreeWidgetItem* item);

// Saves a picture of `w` under the test output folder; returns its path.
std::string SaveGrab(QWidget& w, const std::string& name);

template <typename T>
T* Find(QObject* root, const char* name) {
    T* w = root->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << "no " << name;
    return w;
}

}  // namespace scenara::testing
