// The material editor (dialog 14403): the current scene's material set in the "Materials" tree
// (1200), the passes of the selected material in the "Active Shaders" tree (1201), and below
// them the page of the selected pass's kind: the pass editor (dialog 14404) for a texture pass,
// nothing for a "Null" pass. The window is a scrolling column 225 pixels wide.
//
// It names materials and passes by place (scene entry, slot, row) and reads them again from the
// document whenever it says the set changed; every change is one step of the document's
// material edits (document/material_edits.h).
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pages/colour_swatch.h"
#include "scene/model_events.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

namespace scenara {

class Document;
class CShader;
class CTextureShader;

inline constexpr int kMaterialEditorWidth = 225;

// The "Texture Shader" kind's page.
class PassEditor : public QWidget {
public:
    PassEditor(Document& doc, QWidget* parent);

    // Shows pass `row` of material `slot` in scene entry `scene` (row -1: none) at stage 0.
    void ShowPass(int scene, int slot, int row);
    // Reads the shown pass again (the stage shown stays).
    void Refill();
    // Shows stage i (0..3) of the pass.
    void ShowStage(int stage);
    int Stage() const { return m_stage; }
    // Whether the page shows pass `row` of material `slot` in scene entry `scene`.
    bool Shows(int scene, int slot, int row) const {
        return m_scene == scene && m_slot == slot && m_row == row;
    }

    // The palette, opened by a swatch click.
    ColourPicker pickColour;
    // The ">>" file dialog: the chosen file, or "" when cancelled.
    std::function<std::string()> askTexture;
    // Told after ">>" loaded a texture (the scene tree shows the registry).
    std::function<void()> texturesChanged;

    // Writes colour `colour` into what swatch `id` (1091, 1066, 1067, 1068) shows, as a click
    // and the palette would.
    void SetSwatchColour(int id, std::uint32_t colour);

private:
    CTextureShader* Pass() const;
    void FillTextures(const CTextureShader& pass);
    void WriteSettings();
    void WriteColourGroup();
    void WriteAlphaGroup();
    void WriteStageUse();
    void WriteTexture();
    void LoadTexture();
    void WriteColourUse();
    void WritePower();
    void OnSwatch(int id);
    bool Edit(int property, const std::function<void(CTextureShader&)>& change, bool merge = false);

    Document& m_doc;
    int m_scene = -1;
    int m_slot = -1;
    int m_row = -1;
    int m_stage = 0;
    // Clear while the page fills its controls, so their change signals do not write back.
    bool m_updating = true;

    QCheckBox* m_colorsUse;
    ColourSwatch* m_diffuse;
    ColourSwatch* m_emissive;
    ColourSwatch* m_specular;
    ColourSwatch* m_factor;
    QLineEdit* m_power;
    QCheckBox* m_zWrite;
    QCheckBox* m_zTest;
    QCheckBox* m_fog;
    QCheckBox* m_lights;
    QCheckBox* m_alphaBlend;
    QComboBox* m_src;
    QComboBox* m_dest;
    std::array<QRadioButton*, 4> m_stages{};
    QCheckBox* m_stageUse;
    QComboBox* m_texture;
    QPushButton* m_load;
    std::array<QComboBox*, 3> m_color{};  // CArg1, Op, CArg2
    std::array<QComboBox*, 3> m_alpha{};  // AArg1, Op, AArg2
    std::array<QCheckBox*, 2> m_colorCompl{};
    std::array<QCheckBox*, 2> m_alphaCompl{};
    std::array<QCheckBox*, 2> m_colorRep{};
    std::array<QCheckBox*, 2> m_alphaRep{};
    QComboBox* m_fill;
    QComboBox* m_cull;
};

class MaterialEditor : public QWidget, public ModelObserver {
public:
    MaterialEditor(Document& doc, QWidget* parent);
    ~MaterialEditor() override;

    // Edits the material set of scene entry `scene` from now on: both trees start again.
    void BindMaterialSet(int scene);
    // Selects the material's item (the frame page's "Edit").
    void SelectMaterial(int slot);
    int SelectedMaterial() const { return m_slot; }
    int SelectedPass() const { return m_row; }

    QTreeWidget* Materials() const { return m_materials; }
    QTreeWidget* Passes() const { return m_passes; }
    PassEditor* Page() const { return m_page; }

    // "Save Materials" and "Merge Materials" file dialogs ("" when cancelled).
    std::function<std::string()> askSaveLibrary;
    std::function<std::string()> askOpenLibrary;
    // Told after every material command (the frame page rebuilds its material list).
    std::function<void()> materialsChanged;

    void OnModelEvent(const ModelEvent& event) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FillMaterials();
    void FillPasses(bool selectFirst);
    void ShowSelectedPass();
    void OnMaterialSelected();
    void OnPassSelected();
    void InsertMaterial();
    void DeleteSelectedMaterial();
    void MaterialMenu(const QPoint& at);
    void InsertPass();
    void DeleteSelectedPass();
    void OnNameEdited();
    void OnNameLeft();
    void AfterMaterialCommand();

    Document& m_doc;
    int m_scene = -1;
    int m_slot = -1;
    int m_row = -1;
    // Slots in the order their items were added (new materials go to the end).
    std::vector<int> m_order;
    bool m_filling = false;

    QScrollArea* m_scroll;
    QTreeWidget* m_materials;
    QTreeWidget* m_passes;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QPushButton* m_add;
    QCheckBox* m_enable;
    PassEditor* m_page;
};

}  // namespace scenara
