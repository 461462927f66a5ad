// The camera page (template 14400): name, projection (near, far, aspect, field of view), the
// "Animate" switch for lens keys, and the camera's render-to-texture settings. It shows the
// camera the document has selected, reads it again every 102 ms while visible, and writes
// every change through a document edit (recording mode keys field of view and aspect when the
// camera animates). It also serves the camera items of the scene tree: their context menu
// (140 "Camera") and the double click that makes a camera the active one.
#pragma once

#include <QWidget>
#include <functional>

#include "pages/selected_item_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPoint;

namespace scenara {

class CCamera;
class EditAccess;
class Document;
class PropertiesPanel;

class CCameraPage : public SelectedItemPage {
public:
    CCameraPage(Document& doc, PropertiesPanel& panel, QWidget* parent);

    void Select(const ItemRef& item) override;
    void Refresh() override;

    // The tree's context menu on camera `slot`'s item, at global position `at`.
    void ContextMenu(int slot, const QPoint& at);
    // A double click on camera `slot`'s item: it becomes the active camera.
    void Activate(int slot);
    // "Set Active": the scene's active camera becomes `slot` (one step).
    void SetActive(int slot);
    // "Delete": takes camera `slot` out of the scene unless it is the active one.
    bool DeleteCamera(int slot);

    std::function<void()> beforeDeviceWork;

private:
    CCamera* Camera() const;
    void EditCamera(int property, const char* text, bool merge,
                    const std::function<void(CCamera&, EditAccess&)>& change);
    void CommitField(QLineEdit* field);
    void Apply();

    PropertiesPanel& m_panel;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_animate = nullptr;
    QLineEdit* m_near = nullptr;
    QLineEdit* m_far = nullptr;
    QLineEdit* m_aspect = nullptr;
    QLineEdit* m_fov = nullptr;
    QCheckBox* m_renderToTexture = nullptr;
    QLineEdit* m_interval = nullptr;
    QComboBox* m_size = nullptr;
    QCheckBox* m_doubleBuffered = nullptr;
    QCheckBox* m_excludeSelf = nullptr;
};

}  // namespace scenara
