// The frame page (template 154): one frame of an object's frame tree. It edits the frame's
// material binding (material, "Use", the colour override with its colours and power), the
// object's render order (top frames only), the frame transform's "Animate" and "Fix 2 Cam",
// and the texture wraps of the binding: a grid of three passes by two stages, scrolled with two
// spin buttons, whose cells add and remove wraps and choose the wrap being edited. The wrap
// being edited is also what the viewport drives (the document's selection names it).
//
// Every change is one step of the document (document/material_edits.h); typed runs merge until
// the field is left.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "pages/colour_swatch.h"
#include "scene/model_events.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace scenara {

class CFrame;
class Document;
class SpinButton;
class TextureWrap;

class FramePage : public QWidget, public ModelObserver {
public:
    // Grid cells and the wrap fields.
    static constexpr int kCells = 6;
    static constexpr int kMaxFirstPass = 16;

    FramePage(Document& doc, QWidget* parent);
    ~FramePage() override;

    // Shows frame `item` (ItemRef::Frame); anything else shows none.
    void Select(const ItemRef& item);
    const ItemRef& Shown() const { return m_frame; }
    // Reads the frame's flags again (also every 100 ms while visible).
    void Refresh();
    // Rebuilds the material list and the wrap grid (the material editor changed the set).
    void RefreshMaterials();

    int FirstPass() const { return m_first; }
    int StagePair() const { return m_pair; }
    // The wrap being edited: its frame, pass row and stage (row -1: none).
    const ItemRef& WrapFrame() const { return m_wrapFrame; }
    int WrapRow() const { return m_wrapRow; }
    int WrapStage() const { return m_wrapStage; }
    // Pass row and stage of grid cell k as the grid shows it now.
    int CellRow(int k) const { return m_first + k / 2; }
    int CellStage(int k) const { return k % 2 + 2 * m_pair; }

    // The palette, opened by a swatch click.
    ColourPicker pickColour;
    // "Edit": shows material `slot` in the material editor.
    std::function<void(int slot)> editMaterial;
    // Writes `colour` as swatch `id` (1091, 1066, 1067) and the palette would.
    void SetSwatchColour(int id, std::uint32_t colour);

    void OnModelEvent(const ModelEvent& event) override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    CFrame* Frame() const;
    TextureWrap* EditedWrap() const;
    void FillMaterials();
    void FillGrid();
    void ShowRenderOrder();
    void ShowWrap();
    void OnCellCheck();
    void OnCellRadio(int k);
    void WriteMaterial();
    void WriteUse();
    void WriteOverrideUse();
    void WritePower();
    void WriteRenderOrder(int order);
    void WriteFlags();
    void WriteWrap(int group);
    void OnSwatch(int id);

    Document& m_doc;
    ItemRef m_frame;
    ItemRef m_wrapFrame;
    int m_wrapRow = -1;
    int m_wrapStage = -1;
    int m_first = 0;
    int m_pair = 0;
    // Clear while the page fills its controls, so their change signals do not write back.
    bool m_updating = true;

    QLabel* m_title;
    QCheckBox* m_animate;
    QCheckBox* m_fixToCamera;
    std::array<QRadioButton*, 3> m_order{};  // First, Middle, Last
    QCheckBox* m_use;
    QComboBox* m_material;
    QPushButton* m_edit;
    QCheckBox* m_overrideUse;
    ColourSwatch* m_diffuse;
    ColourSwatch* m_emissive;
    ColourSwatch* m_specular;
    QLineEdit* m_power;
    std::array<QLineEdit*, 3> m_columnHeads{};
    std::array<QLineEdit*, 2> m_rowHeads{};
    std::array<QCheckBox*, kCells> m_cellChecks{};
    std::array<QRadioButton*, kCells> m_cellRadios{};
    SpinButton* m_passSpin;
    SpinButton* m_stageSpin;
    // Tile x/y, origin x/y, velocity u/v, direction x/y/z, rotation x/y/z.
    std::array<QLineEdit*, 12> m_wrapFields{};
    std::array<QRadioButton*, 5> m_modes{};  // Original, Projected, Environment, Camera, Cube
    QTimer* m_refresh;
};

}  // namespace scenara
