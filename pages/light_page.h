// The light page (template 145): name, "Animate" (colour keys), type, light and specular
// colours, range, attenuation and the spot cone. It shows the light the document has selected,
// reads it again every 100 ms while visible, and writes every change through a document edit
// (recording mode keys the colours when the light animates). It also serves the light items of
// the scene tree: their context menu (141 "Light").
#pragma once

#include <QWidget>
#include <functional>

#include "pages/selected_item_page.h"

class QCheckBox;
class QLineEdit;
class QPoint;
class QRadioButton;

namespace scenara {

class CColorPalette;
class CLight;
class ColourSwatch;
class Document;
class EditAccess;
class PropertiesPanel;

class CLightPage : public SelectedItemPage {
public:
    CLightPage(Document& doc, CColorPalette& palette, PropertiesPanel& panel, QWidget* parent);

    void Select(const ItemRef& item) override;
    void Refresh() override;

    // The tree's context menu on light `slot`'s item, at global position `at`.
    void ContextMenu(int slot, const QPoint& at);
    // "Delete": takes light `slot` out of the scene (its device light goes off).
    bool DeleteLight(int slot);

private:
    CLight* Light() const;
    void EditLight(int property, const char* text, bool merge,
                   const std::function<void(CLight&, EditAccess&)>& change);
    void CommitField(QLineEdit* field);
    void SetType(int type);
    void OpenPalette(int channel, ColourSwatch* swatch);

    CColorPalette& m_palette;
    PropertiesPanel& m_panel;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_animate = nullptr;
    QRadioButton* m_directional = nullptr;
    QRadioButton* m_point = nullptr;
    QRadioButton* m_spot = nullptr;
    ColourSwatch* m_colour = nullptr;
    ColourSwatch* m_specular = nullptr;
    QLineEdit* m_range = nullptr;
    QLineEdit* m_attenuation = nullptr;
    QLineEdit* m_theta = nullptr;
    QLineEdit* m_phi = nullptr;
};

}  // namespace scenara
