// What the tests of the material editor, the frame page and the texture pages share: an
// editor with helpers to reach the material editor's trees and pass page, type into fields of
// the floating windows and answer the material tree's menu.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <string>

#include "common/block_container.h"
#include "document/material_edits.h"
#include "document/selection.h"
#include "editor/main_frame.h"
#include "editor/material_editor.h"
#include "editor/material_views.h"
#include "editor/scene_tree.h"
#include "editor/texture_view.h"
#include "editor/viewport.h"
#include "gfx/d3d8.h"
#include "materials/blob_notes.h"
#include "materials/material.h"
#include "objects/camera.h"
#include "objects/frame.h"
#include "objects/obj.h"
#include "objects/texture_wrap.h"
#include "pages/frame_page.h"
#include "pages/page_fields.h"
#include "pages/properties_panel.h"
#include "pages/texture_pages.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "scene/texture_list.h"
#include "tests/editor/editor_fixture.h"
#include "tests/scene/scene_golden.h"

namespace scenara::testing {

inline const std::string kChecker =
    std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/checker.bmp";
inline const std::string kGradient =
    std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/gradient.bmp";

class MaterialEditorTest : public EditorTest {
public:
    MaterialEditor& Win() { return *editor->Looks().editor; }
    PassEditor& Page() { return *Win().Page(); }
    template <typename T>
    T* In(QWidget& w, const char* name) {
        return Find<T>(&w, name);
    }
    QTreeWidget* MaterialsTree() { return Win().Materials(); }
    QTreeWidget* PassesTree() { return Win().Passes(); }
    CMaterialManager& Set() {
        return *MaterialsOf(editor->Doc(), editor->Doc().CurrentSceneIndex());
    }
    CTextureShader* Pass(int slot, int row) {
        CMaterial* m = Set().Material(slot);
        return m ? dynamic_cast<CTextureShader*>(m->Pass(row)) : nullptr;
    }
    // A material with one texture pass, made with the keys of the two trees.
    int MaterialWithPass() {
        QTest::keyClick(MaterialsTree(), Qt::Key_Insert);
        QTest::keyClick(PassesTree(), Qt::Key_Insert);
        return Win().SelectedMaterial();
    }
    void Choose(QComboBox* combo, const QString& text) {
        const int i = combo->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    // Gives `f` the keyboard focus, activating its window (the editor window floats).
    static void Focus(QWidget* f) {
        f->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f->window()));
        f->setFocus();
    }
    void Type(QLineEdit* f, const char* text) {
        SCOPED_TRACE(f->objectName().toStdString());
        Focus(f);
        ASSERT_TRUE(QTest::qWaitFor([f] { return f->hasFocus(); }, 1000));
        f->selectAll();
        QTest::keyClicks(f, text);
    }
};

}  // namespace scenara::testing
