/*
 * Builds the material panel: a list of the scene's material slots, a name field, the chosen
 * material's passes, and a PassEditor page that shows and edits one texture-shader pass.
 * MaterialEditor keeps the chosen scene, slot and pass row, and rebuilds its lists from the
 * document when the selection changes and when model events arrive. It hands the chosen pass to
 * the page through ShowPass or Refill. Changes reach the document through its edit calls, such as
 * EditPass, RenameMaterial and AddPass. Guard flags (m_updating in the page, m_filling in the
 * editor) stop signals raised while controls are being filled from writing back, and typed edits
 * merge into one step until SealMerge closes it.
 */
#include "editor/material_editor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/colour.h"
#include "common/message.h"
#include "document/material_edits.h"
#include "document/selection.h"
#include "editor/icons.h"
#include "gfx/d3d8.h"
#include "materials/material.h"
#include "materials/stage_names.h"
#include "objects/camera.h"
#include "pages/page_fields.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {
namespace {

constexpr std::int32_t kComplement = 0x10;       // D3DTA_COMPLEMENT
constexpr std::int32_t kAlphaReplicate = 0x20;   // D3DTA_ALPHAREPLICATE
constexpr std::int32_t kArgSelectorMask = 0x0F;  // the argument's selector
// Item data of the "Tex" entry that makes a cube texture, and the edge it starts with.
constexpr int kNewCubeTexture = -1;
constexpr int kNewCubeEdge = 256;

// The pass kinds the "+" button offers: the texture pass first and chosen.
struct KindEntry {
    const char* name;
    int kind;
};
// Each item's data is the kind that InsertPass passes to AddPass, so the order of this table is
// the order shown in the combo.
const KindEntry kKinds[] = {{"Texture Shader", kTextureShaderKind}, {"Null", kNullShaderKind}};

// Makes a check box with an object name, so the control can be looked up by that name later.
QCheckBox* Check(const char* id, const char* text, QWidget* parent) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(id);
    return c;
}

// Shrinks the closed combo to about four characters so it fits the narrow fixed-width column. Its
// drop-down list stays at least 190 pixels wide so long names remain readable.
QComboBox* Combo(const char* id, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(id);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(4);
    c->view()->setMinimumWidth(190);
    return c;
}

// The object name is the number OnSwatch passes to findChild, so each swatch's name must match the
// id it is bound to at the end of the PassEditor constructor.
ColourSwatch* Swatch(const char* id, QWidget* parent) {
    auto* s = new ColourSwatch(parent);
    s->setObjectName(id);
    return s;
}

// Selects the item whose data is `value`; false (nothing selected) when none has it.
bool SelectData(QComboBox* combo, int value) {
    // findData gives -1 for a value that is not present, and setCurrentIndex(-1) clears the
    // selection. The writers that test currentIndex() >= 0 then leave that field as it was.
    const int i = combo->findData(value);
    combo->setCurrentIndex(i);
    return i >= 0;
}

// With no selection, currentData is an invalid QVariant and toInt turns it into 0. Callers test
// currentIndex first where that matters.
int Data(const QComboBox* combo) {
    return combo->currentData().toInt();
}

QLabel* Label(const char* text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    return l;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PassEditor

PassEditor::PassEditor(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    // Lays out four blocks from top to bottom: material colours, render states, stage controls and
    // raster modes. Combos are filled with their value ranges as item data, and each control is
    // then wired to the writer for its property group. Check boxes use toggled, which also fires
    // on setChecked while the page is filling, so the writers they reach check m_updating. Combos
    // use activated, which fires only when the user makes a choice.
    setObjectName("14404");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);

    // Material colours and the texture factor.
    auto* colours = new QGroupBox("Material", this);
    auto* cg = new QGridLayout(colours);
    cg->setContentsMargins(4, 4, 4, 4);
    cg->setSpacing(2);
    m_colorsUse = Check("1247", "Use", colours);
    m_diffuse = Swatch("1091", colours);
    m_emissive = Swatch("1066", colours);
    m_specular = Swatch("1067", colours);
    m_factor = Swatch("1068", colours);
    m_power = new QLineEdit(colours);
    m_power->setObjectName("1092");
    m_power->setMaximumWidth(52);
    cg->addWidget(m_colorsUse, 0, 0);
    cg->addWidget(Label("Power", colours), 0, 1, Qt::AlignRight);
    cg->addWidget(m_power, 0, 2);
    cg->addWidget(Label("Diffuse", colours), 1, 0);
    cg->addWidget(Label("Emissive", colours), 1, 1);
    cg->addWidget(Label("Specular", colours), 1, 2);
    cg->addWidget(m_diffuse, 2, 0);
    cg->addWidget(m_emissive, 2, 1);
    cg->addWidget(m_specular, 2, 2);
    cg->addWidget(Label("Tex Factor", colours), 3, 0, 1, 2);
    cg->addWidget(m_factor, 3, 2);
    col->addWidget(colours);

    // Depth, fog, lighting, blending.
    auto* states = new QGroupBox("States", this);
    auto* sg = new QGridLayout(states);
    sg->setContentsMargins(4, 4, 4, 4);
    sg->setSpacing(2);
    m_zWrite = Check("1048", "Z-Buffer ", states);
    m_zTest = Check("1049", "Z-Buffer Testing", states);
    m_fog = Check("1046", "Afected by Fog", states);
    m_lights = Check("1050", "Turn Lights Off", states);
    m_alphaBlend = Check("1042", "Alpha Blend.", states);
    m_src = Combo("1013", states);
    m_dest = Combo("1014", states);
    // The source and destination combos get the same range, and each item carries its blend-factor
    // value as data, so SelectData and Data can map between value and row.
    for (int v = kFirstBlendFactor; v <= kLastBlendFactor; ++v)
        for (QComboBox* c : {m_src, m_dest})
            c->addItem(QString::fromStdString(BlendFactorName(v)), v);
    sg->addWidget(m_zWrite, 0, 0, 1, 2);
    sg->addWidget(m_zTest, 1, 0, 1, 2);
    sg->addWidget(m_fog, 2, 0, 1, 2);
    sg->addWidget(m_lights, 3, 0, 1, 2);
    sg->addWidget(m_alphaBlend, 4, 0, 1, 2);
    sg->addWidget(Label("Src.", states), 5, 0);
    sg->addWidget(Label("Dest.", states), 5, 1);
    sg->addWidget(m_src, 6, 0);
    sg->addWidget(m_dest, 6, 1);
    col->addWidget(states);

    // The stage shown and its texture.
    auto* stage = new QGroupBox("Stage", this);
    auto* tg = new QGridLayout(stage);
    tg->setContentsMargins(4, 4, 4, 4);
    tg->setSpacing(2);
    auto* radios = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    // Button ids 0 to kTextureStages-1 match the stage indices, so idClicked can pass the id
    // straight to ShowStage; only the labels count from 1.
    for (int i = 0; i < kTextureStages; ++i) {
        m_stages[i] = new QRadioButton(QString::number(i + 1), stage);
        m_stages[i]->setObjectName(QString::number(10226 + i));
        group->addButton(m_stages[i], i);
        radios->addWidget(m_stages[i]);
    }
    m_stageUse = Check("1246", "Use", stage);
    tg->addLayout(radios, 0, 0, 1, 3);
    tg->addWidget(m_stageUse, 1, 0, 1, 3);
    m_texture = Combo("1244", stage);
    m_load = new QPushButton(">>", stage);
    m_load->setObjectName("1245");
    m_load->setMaximumWidth(28);
    tg->addWidget(Label("Tex", stage), 2, 0);
    tg->addWidget(m_texture, 2, 1);
    tg->addWidget(m_load, 2, 2);

    // Colour and alpha operations: argument 1, operation, argument 2, each argument with its
    // complement and alpha-replicate boxes.
    const char* colorIds[3] = {"1233", "1234", "1235"};
    const char* alphaIds[3] = {"1237", "1238", "1239"};
    for (int i = 0; i < 3; ++i) {
        m_color[i] = Combo(colorIds[i], stage);
        m_alpha[i] = Combo(alphaIds[i], stage);
    }
    // Within each group, the middle combo holds operations and the outer two hold arguments.
    // ShowStage and the writers rely on this layout: [0] is argument 1, [1] is the operation and
    // [2] is argument 2.
    for (QComboBox* c : {m_color[1], m_alpha[1]})
        for (int v = kFirstTextureOp; v <= kLastTextureOp; ++v) c->addItem(TextureOpName(v), v);
    for (QComboBox* c : {m_color[0], m_color[2], m_alpha[0], m_alpha[2]})
        for (int v = kFirstTextureArg; v <= kLastTextureArg; ++v)
            c->addItem(QString::fromStdString(TextureArgName(v)), v);
    // In each pair of boxes, index 0 belongs to argument 1 and index 1 to argument 2, the same
    // order ShowStage and the writers use.
    m_colorCompl = {Check("1243", "Compl.", stage), Check("1242", "Compl.", stage)};
    m_alphaCompl = {Check("1240", "Compl.", stage), Check("1241", "Compl.", stage)};
    m_colorRep = {Check("alpha replicate 1233", "Alpha Rep.", stage),
                  Check("alpha replicate 1235", "Alpha Rep.", stage)};
    m_alphaRep = {Check("alpha replicate 1237", "Alpha Rep.", stage),
                  Check("alpha replicate 1239", "Alpha Rep.", stage)};
    // Places one group over six grid rows, starting at row: title, argument 1, its boxes,
    // operation, argument 2, its boxes. The colour group takes rows 3 to 8 and the alpha group
    // rows 9 to 14, directly below the texture on row 2.
    auto addGroup = [&](int row, const char* title, const char* a1, const char* a2,
                        std::array<QComboBox*, 3>& combos, std::array<QCheckBox*, 2>& compl_,
                        std::array<QCheckBox*, 2>& rep) {
        auto boxes = [&](int at, int i) {
            auto* l = new QHBoxLayout;
            l->addWidget(compl_[i]);
            l->addWidget(rep[i]);
            l->addStretch(1);
            tg->addLayout(l, at, 1, 1, 2);
        };
        tg->addWidget(Label(title, stage), row, 0, 1, 3);
        tg->addWidget(Label(a1, stage), row + 1, 0);
        tg->addWidget(combos[0], row + 1, 1, 1, 2);
        boxes(row + 2, 0);
        tg->addWidget(Label("Op", stage), row + 3, 0);
        tg->addWidget(combos[1], row + 3, 1, 1, 2);
        tg->addWidget(Label(a2, stage), row + 4, 0);
        tg->addWidget(combos[2], row + 4, 1, 1, 2);
        boxes(row + 5, 1);
    };
    addGroup(3, "Color", "CArg1", "CArg2", m_color, m_colorCompl, m_colorRep);
    addGroup(9, "Alpha", "AArg1", "AArg2", m_alpha, m_alphaCompl, m_alphaRep);
    tg->setColumnStretch(1, 1);
    col->addWidget(stage);

    auto* raster = new QGridLayout;
    m_fill = Combo("1015", this);
    m_cull = Combo("1016", this);
    // The fill and cull combos list the pairs from the name tables, with the mode value as item
    // data.
    for (const auto& [v, name] : FillModeNames()) m_fill->addItem(name, v);
    for (const auto& [v, name] : CullModeNames()) m_cull->addItem(name, v);
    raster->addWidget(Label("Fill Style", this), 0, 0);
    raster->addWidget(m_fill, 0, 1);
    raster->addWidget(Label("Cull", this), 1, 0);
    raster->addWidget(m_cull, 1, 1);
    raster->setColumnStretch(1, 1);
    col->addLayout(raster);
    col->addStretch(1);

    // Writing back.
    for (QCheckBox* c : {m_zWrite, m_zTest, m_fog, m_lights, m_alphaBlend})
        connect(c, &QCheckBox::toggled, this, [this] { WriteSettings(); });
    for (QComboBox* c : {m_src, m_dest, m_fill, m_cull})
        connect(c, &QComboBox::activated, this, [this] { WriteSettings(); });
    for (QComboBox* c : m_color)
        connect(c, &QComboBox::activated, this, [this] { WriteColourGroup(); });
    for (QComboBox* c : m_alpha)
        connect(c, &QComboBox::activated, this, [this] { WriteAlphaGroup(); });
    for (int i = 0; i < 2; ++i) {
        for (QCheckBox* c : {m_colorCompl[i], m_colorRep[i]})
            connect(c, &QCheckBox::toggled, this, [this] { WriteColourGroup(); });
        for (QCheckBox* c : {m_alphaCompl[i], m_alphaRep[i]})
            connect(c, &QCheckBox::toggled, this, [this] { WriteAlphaGroup(); });
    }
    // The stage radios only change which stage is shown; they write nothing to the pass.
    connect(group, &QButtonGroup::idClicked, this, [this](int i) { ShowStage(i); });
    connect(m_stageUse, &QCheckBox::toggled, this, [this] { WriteStageUse(); });
    connect(m_texture, &QComboBox::activated, this, [this] { WriteTexture(); });
    connect(m_load, &QPushButton::clicked, this, [this] { LoadTexture(); });
    connect(m_colorsUse, &QCheckBox::toggled, this, [this] { WriteColourUse(); });
    // Each keystroke writes the power as a merged edit, and editingFinished then seals the merge,
    // so one run of typing becomes one step.
    connect(m_power, &QLineEdit::textEdited, this, [this] { WritePower(); });
    connect(m_power, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    const std::pair<ColourSwatch*, int> swatches[] = {
        {m_diffuse, 1091}, {m_emissive, 1066}, {m_specular, 1067}, {m_factor, 1068}};
    // Each swatch captures its own id by value and passes it to OnSwatch on click.
    for (auto [swatch, id] : swatches) swatch->onClick = [this, id = id] { OnSwatch(id); };
}

// Looks the pass up again on each call instead of holding a pointer. It yields null when the
// manager has no set or no material, or when the pass is not a texture shader, and the writers
// test this first.
CTextureShader* PassEditor::Pass() const {
    CMaterialManager* set = MaterialsOf(m_doc, m_scene);
    CMaterial* m = set ? set->Material(m_slot) : nullptr;
    return m ? dynamic_cast<CTextureShader*>(m->Pass(m_row)) : nullptr;
}

// Points the page at a new pass and always starts at the first stage. When the same pass is shown
// again, MaterialEditor calls Refill instead, so the chosen stage is kept.
void PassEditor::ShowPass(int scene, int slot, int row) {
    m_scene = scene;
    m_slot = slot;
    m_row = row;
    m_stage = 0;
    Refill();
}

// A missing pass disables the whole page rather than hiding it. m_updating is false while the
// controls are set, so toggled signals from setChecked still reach the writers but Edit refuses
// them. It is reset to true before ShowStage, which clears and sets it again itself.
void PassEditor::Refill() {
    const CTextureShader* pass = Pass();
    setEnabled(pass != nullptr);
    if (!pass) return;
    m_updating = false;
    m_zWrite->setChecked(pass->zWrite != 0);
    m_zTest->setChecked(pass->zTest != 0);
    // The two boxes read as their labels say: ticked "Turn Lights Off" is a pass drawn unlit,
    // ticked "Afected by Fog" a pass that leaves the scene's fog on.
    m_lights->setChecked(pass->lighting == 0);
    m_fog->setChecked(pass->noFog == 0);
    m_alphaBlend->setChecked(pass->alphaBlend != 0);
    // Blend, fill and cull values that are not among the combo items leave that combo with no
    // selection, and WriteSettings then keeps the stored value.
    SelectData(m_src, pass->srcBlend);
    SelectData(m_dest, pass->destBlend);
    SelectData(m_fill, pass->fillMode);
    SelectData(m_cull, pass->cullMode);
    m_colorsUse->setChecked(pass->Colors().Use() != 0);
    ShowValue(m_power, pass->Colors().Power());
    // The three material colours go through ColorValueToD3D before display, while the texture
    // factor is passed to its swatch as stored.
    m_diffuse->SetColour(ColorValueToD3D(pass->Colors().Diffuse()));
    m_emissive->SetColour(ColorValueToD3D(pass->Colors().Emissive()));
    m_specular->SetColour(ColorValueToD3D(pass->Colors().Specular()));
    m_factor->SetColour(pass->textureFactor);
    m_updating = true;
    ShowStage(m_stage);
}

void PassEditor::ShowStage(int stage) {
    // Clamps the requested stage, so an out-of-range value shows the first or last stage. m_stage
    // is updated even when there is no pass.
    m_stage = std::clamp(stage, 0, kTextureStages - 1);
    const CTextureShader* pass = Pass();
    if (!pass) return;
    const TextureStage& s = pass->stages[m_stage];
    m_updating = false;
    m_stages[m_stage]->setChecked(true);
    m_stageUse->setChecked(s.enabled != 0);
    // Each argument word is split into its selector, complement bit and replicate bit. For example
    // 0x12 shows selector 2 with Compl. ticked and Alpha Rep. clear. A selector above
    // kLastTextureArg is shown as the last argument.
    const std::int32_t args[4] = {s.colorArg1, s.colorArg2, s.alphaArg1, s.alphaArg2};
    QComboBox* argBoxes[4] = {m_color[0], m_color[2], m_alpha[0], m_alpha[2]};
    QCheckBox* complBoxes[4] = {m_colorCompl[0], m_colorCompl[1], m_alphaCompl[0], m_alphaCompl[1]};
    QCheckBox* repBoxes[4] = {m_colorRep[0], m_colorRep[1], m_alphaRep[0], m_alphaRep[1]};
    for (int i = 0; i < 4; ++i) {
        argBoxes[i]->setCurrentIndex(std::min(args[i] & kArgSelectorMask, kLastTextureArg));
        complBoxes[i]->setChecked((args[i] & kComplement) != 0);
        repBoxes[i]->setChecked((args[i] & kAlphaReplicate) != 0);
    }
    // A value outside the offered ones selects nothing rather than a wrong name.
    SelectData(m_color[1], s.colorOp);
    SelectData(m_alpha[1], s.alphaOp);
    FillTextures(*pass);
    m_updating = true;
}

// Rebuilds the texture list each time a stage is shown; each item's data is the id written to the
// stage. The order is None (0), loaded file textures, existing cube textures, the new-cube entry,
// enabled scene render targets, and enabled cameras of the current scene. The mesh's own texture
// is added for stage 0 only.
void PassEditor::FillTextures(const CTextureShader& pass) {
    m_texture->clear();
    m_texture->addItem("None", 0);
    CTextureList& textures = m_doc.Textures();
    for (int id = 1; id < kMaxFileTextures; ++id)
        if (const CTextureList::FileEntry* e = textures.Entry(id))
            m_texture->addItem(QString::fromStdString(e->name), id);
    // Cube slot 0 is skipped, and a slot counts only when its edge is positive. Slot i is offered
    // as id kFirstCubeTextureId + i.
    for (int i = 1; i < kCubeTextureSlots; ++i)
        if (textures.Cube(i).edge > 0)
            m_texture->addItem(QString("Cube Texture %1").arg(kFirstCubeTextureId + i),
                               kFirstCubeTextureId + i);
    // A new cube texture, rendered from where the camera stands (see the cube-texture page).
    m_texture->addItem("New Cube Texture", kNewCubeTexture);
    // Scene entry n maps to id kFirstSceneTargetId - 1 + n, so entry 1 becomes
    // kFirstSceneTargetId. The loop stops once the id would pass kLastSceneTargetId.
    for (int entry = 1; entry + kFirstSceneTargetId - 1 <= kLastSceneTargetId; ++entry) {
        const CScene* scene = m_doc.Scene(entry);
        if (scene && scene->RenderTarget().enabled)
            m_texture->addItem(QString::fromStdString(scene->Name()),
                               kFirstSceneTargetId - 1 + entry);
    }
    // Cameras come from the document's current scene, not from m_scene, and camera slot s is
    // offered as kFirstCameraTargetId + s.
    if (const CScene* scene = m_doc.CurrentScene())
        for (int slot = 0; slot < kMaxCameras; ++slot) {
            const CCamera* camera = scene->Camera(slot);
            if (camera && camera->Target().enabled)
                m_texture->addItem(QString("Camera %1").arg(slot), kFirstCameraTargetId + slot);
        }
    if (m_stage == 0) m_texture->addItem("Default Texture", kMeshOwnTextureId);
    // An id that is not in the list shows as None; the stage itself is not changed.
    const int i = m_texture->findData(pass.stages[m_stage].textureId);
    m_texture->setCurrentIndex(i < 0 ? 0 : i);
}

// Applies change to the shown pass as a document edit of the given property, either merged into
// the open step or started as a new step. It returns false without editing while controls are
// being filled or when there is no pass; otherwise it returns EditPass's result. Inside the edit,
// a pass that is not a texture shader is left untouched.
bool PassEditor::Edit(int property, const std::function<void(CTextureShader&)>& change,
                      bool merge) {
    if (!m_updating || !Pass()) return false;
    return EditPass(
        m_doc, m_scene, m_slot, m_row, property,
        [&](CShader& pass, Context&) {
            if (auto* p = dynamic_cast<CTextureShader*>(&pass)) change(*p);
        },
        merge ? EditMerge::kMerge : EditMerge::kNewStep, "Pass");
}

// Writes every state control as one edit, whichever control fired. The lights and fog boxes are
// stored inverted, matching how Refill reads them. A combo with no selection keeps its stored
// value.
void PassEditor::WriteSettings() {
    Edit(kPropPassSettings, [this](CTextureShader& p) {
        p.zWrite = m_zWrite->isChecked() ? 1 : 0;
        p.zTest = m_zTest->isChecked() ? 1 : 0;
        p.lighting = m_lights->isChecked() ? 0 : 1;
        p.noFog = m_fog->isChecked() ? 0 : 1;
        p.alphaBlend = m_alphaBlend->isChecked() ? 1 : 0;
        if (m_fill->currentIndex() >= 0) p.fillMode = Data(m_fill);
        if (m_cull->currentIndex() >= 0) p.cullMode = Data(m_cull);
        if (m_dest->currentIndex() >= 0) p.destBlend = Data(m_dest);
        if (m_src->currentIndex() >= 0) p.srcBlend = Data(m_src);
    });
}

namespace {

// An argument from its combo and boxes; bits the editor does not show are kept.
std::int32_t Argument(std::int32_t old, const QComboBox* combo, const QCheckBox* compl_,
                      const QCheckBox* rep) {
    // Clears only the selector, complement and replicate bits of the old word, then sets them from
    // the controls. For example, old 0x45 with item data 3 and Compl. ticked gives 0x40 | 0x03 |
    // 0x10 = 0x53.
    std::int32_t v = old & ~(kArgSelectorMask | kComplement | kAlphaReplicate);
    v |= combo->currentData().toInt();
    if (compl_->isChecked()) v |= kComplement;
    if (rep->isChecked()) v |= kAlphaReplicate;
    return v;
}

}  // namespace

// Writes the operation and both colour arguments of the shown stage together. An operation combo
// with no selection keeps the stored operation, but both arguments are always rebuilt from the
// controls.
void PassEditor::WriteColourGroup() {
    Edit(kPropPassStage, [this](CTextureShader& p) {
        TextureStage& s = p.stages[m_stage];
        if (m_color[1]->currentIndex() >= 0) s.colorOp = Data(m_color[1]);
        s.colorArg1 = Argument(s.colorArg1, m_color[0], m_colorCompl[0], m_colorRep[0]);
        s.colorArg2 = Argument(s.colorArg2, m_color[2], m_colorCompl[1], m_colorRep[1]);
    });
}

// Alpha counterpart of WriteColourGroup; it touches only the alpha operation and alpha arguments
// of the shown stage.
void PassEditor::WriteAlphaGroup() {
    Edit(kPropPassStage, [this](CTextureShader& p) {
        TextureStage& s = p.stages[m_stage];
        if (m_alpha[1]->currentIndex() >= 0) s.alphaOp = Data(m_alpha[1]);
        s.alphaArg1 = Argument(s.alphaArg1, m_alpha[0], m_alphaCompl[0], m_alphaRep[0]);
        s.alphaArg2 = Argument(s.alphaArg2, m_alpha[2], m_alphaCompl[1], m_alphaRep[1]);
    });
}

void PassEditor::WriteStageUse() {
    Edit(kPropPassStage, [this](CTextureShader& p) {
        p.stages[m_stage].enabled = m_stageUse->isChecked() ? 1 : 0;
    });
}

// Writes the chosen texture id to the shown stage. The New Cube Texture entry first creates a cube
// with edge kNewCubeEdge, and NewCubeTexture returns 0 when no cube slot is free. In that case a
// message is shown and ShowStage rebuilds the list, so the combo shows the stage's real texture
// again instead of the new-cube entry.
void PassEditor::WriteTexture() {
    int id = Data(m_texture);
    if (id == kNewCubeTexture) {
        if (!m_updating || !Pass()) return;
        // Made as a step of its own; the stage's texture is the next one.
        id = NewCubeTexture(m_doc, kNewCubeEdge);
        if (id == 0) {
            m_doc.Ctx().messages->Show(FormatMessageText("All cube textures are in use"));
            ShowStage(m_stage);
            return;
        }
        // texturesChanged is optional, so it is called only when set, to report that the texture
        // list grew.
        if (texturesChanged) texturesChanged();
    }
    Edit(kPropPassStage, [this, id](CTextureShader& p) { p.stages[m_stage].textureId = id; });
}

// Asks for a file path through the optional askTexture callback; an empty path means the choice
// was cancelled. Textures().Add returns a positive id on success, and that id is then written to
// the shown stage.
void PassEditor::LoadTexture() {
    if (!Pass() || !askTexture) return;
    const std::string path = askTexture();
    if (path.empty()) return;
    const int id = m_doc.Textures().Add(path);
    if (id <= 0) {
        m_doc.Ctx().messages->Show(FormatMessageText("Cannot load the texture %s", path.c_str()));
        return;
    }
    if (texturesChanged) texturesChanged();
    if (!Edit(kPropPassStage, [this, id](CTextureShader& p) { p.stages[m_stage].textureId = id; }))
        ShowStage(m_stage);  // the same id again: the list still shows the new texture
}

void PassEditor::WriteColourUse() {
    Edit(kPropPassColours,
         [this](CTextureShader& p) { p.Colors().SetUse(m_colorsUse->isChecked() ? 1 : 0); });
}

// The value is read before the guard, but nothing is written while controls are being filled or
// when there is no pass. Each keystroke merges into the same step, and SetPower is given the
// context.
void PassEditor::WritePower() {
    const float power = ReadValue(m_power);
    if (!m_updating || !Pass()) return;
    EditPass(
        m_doc, m_scene, m_slot, m_row, kPropPassPower,
        [power](CShader& pass, Context& ctx) {
            if (auto* p = dynamic_cast<CTextureShader*>(&pass)) p->Colors().SetPower(ctx, power);
        },
        EditMerge::kMerge, "Power");
}

// Maps a swatch id to a colour channel. Ids 1091, 1066 and 1067 set channels 1, 2 and 3 of the
// material colours, and 1068 sets channel 1 on the pass itself, which Refill shows as the texture
// factor. Any other id makes an edit that changes nothing. The edits merge, so a run of picks
// stays one step.
void PassEditor::SetSwatchColour(int id, std::uint32_t colour) {
    if (!Pass()) return;
    EditPass(
        m_doc, m_scene, m_slot, m_row, kPropPassColours,
        [id, colour](CShader& pass, Context& ctx) {
            auto* p = dynamic_cast<CTextureShader*>(&pass);
            if (!p) return;
            switch (id) {
                case 1091:
                    p->Colors().SetColor(ctx, 1, colour);
                    break;
                case 1066:
                    p->Colors().SetColor(ctx, 2, colour);
                    break;
                case 1067:
                    p->Colors().SetColor(ctx, 3, colour);
                    break;
                case 1068:
                    p->SetColor(ctx, 1, colour);
                    break;
                default:
                    break;
            }
        },
        EditMerge::kMerge, "Colour");
}

// Opens the owner's colour picker for the clicked swatch, passing the swatch's current colour and
// a channel derived from the id: 1066 gives 2, 1067 gives 3, and any other id gives 1. Each colour
// the picker reports becomes a merged SetSwatchColour edit.
void PassEditor::OnSwatch(int id) {
    const CTextureShader* pass = Pass();
    if (!pass || !pickColour) return;
    ColourSwatch* swatch = findChild<ColourSwatch*>(QString::number(id));
    const int channel = id == 1066 ? 2 : id == 1067 ? 3 : 1;
    // A picked run of colours makes one step.
    m_doc.SealMerge();
    pickColour(swatch, channel, swatch->Colour(),
               [this, id](std::uint32_t colour) { SetSwatchColour(id, colour); });
}

// ---------------------------------------------------------------------------------------------
// MaterialEditor

MaterialEditor::MaterialEditor(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    // Stacks the material list, name field, pass list, pass-kind row, Enable and Apply buttons,
    // and the hidden pass page in a fixed-width column inside a vertical scroll area. The trees
    // and the name field use this widget as their event filter for Insert, Delete and focus-out
    // handling. The editor registers as a document observer, then binds to the current scene's
    // material set.
    setObjectName("material editor");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);
    auto* content = new QWidget(m_scroll);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(3, 3, 3, 3);
    col->setSpacing(3);

    m_materials = new QTreeWidget(content);
    m_materials->setObjectName("1200");
    m_materials->setHeaderLabel("Materials");
    m_materials->setRootIsDecorated(false);
    m_materials->setContextMenuPolicy(Qt::CustomContextMenu);
    m_materials->setMinimumHeight(110);
    m_materials->installEventFilter(this);
    col->addWidget(m_materials);

    m_name = new QLineEdit(content);
    m_name->setObjectName("1230");
    m_name->setMaxLength(static_cast<int>(kMaterialNameSize) - 1);
    m_name->installEventFilter(this);
    col->addWidget(m_name);

    m_passes = new QTreeWidget(content);
    m_passes->setObjectName("1201");
    m_passes->setHeaderLabel("Active Shaders");
    m_passes->setRootIsDecorated(false);
    m_passes->setMinimumHeight(80);
    m_passes->installEventFilter(this);
    col->addWidget(m_passes);

    auto* row = new QHBoxLayout;
    m_kind = new QComboBox(content);
    m_kind->setObjectName("1195");
    for (const KindEntry& k : kKinds) m_kind->addItem(k.name, k.kind);
    m_kind->setCurrentIndex(0);
    m_add = new QPushButton("+", content);
    m_add->setObjectName("1231");
    m_add->setMaximumWidth(28);
    m_enable = new QCheckBox("Enable", content);
    m_enable->setObjectName("1252");
    row->addWidget(m_kind, 1);
    row->addWidget(m_add);
    col->addLayout(row);

    auto* buttons = new QHBoxLayout;
    auto* apply = new QPushButton("Apply 2 Object", content);
    apply->setObjectName("1086");
    auto* fromHere = new QPushButton("From here", content);
    fromHere->setObjectName("1232");
    fromHere->hide();
    buttons->addWidget(m_enable);
    buttons->addWidget(apply, 1);
    buttons->addWidget(fromHere);
    col->addLayout(buttons);

    m_page = new PassEditor(doc, content);
    m_page->hide();
    col->addWidget(m_page);
    col->addStretch(1);
    // A column of fixed width: the controls wrap into rows that fit it.
    content->setFixedWidth(kMaterialEditorWidth - 4);
    m_scroll->setWidget(content);

    connect(m_materials, &QTreeWidget::itemSelectionChanged, this,
            [this] { OnMaterialSelected(); });
    connect(m_materials, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { MaterialMenu(at); });
    connect(m_passes, &QTreeWidget::itemSelectionChanged, this, [this] { OnPassSelected(); });
    connect(m_name, &QLineEdit::textEdited, this, [this] { OnNameEdited(); });
    connect(m_add, &QPushButton::clicked, this, [this] { InsertPass(); });
    // Uses clicked rather than toggled, so ShowSelectedPass can set the box without writing an
    // edit. Each click is a new step.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        EditPass(
            m_doc, m_scene, m_slot, m_row, kPropPassEnabled,
            [on](CShader& pass, Context&) { pass.SetEnabled(on ? 1 : 0); }, EditMerge::kNewStep,
            "Enable");
    });
    m_doc.Events().AddObserver(this);
    BindMaterialSet(m_doc.CurrentSceneIndex());
}

// Matches the AddObserver call in the constructor, so model events stop reaching this editor when
// it is destroyed.
MaterialEditor::~MaterialEditor() {
    m_doc.Events().RemoveObserver(this);
}

// Switches to another scene's material set, dropping the chosen slot, the pass row and the
// remembered list order. m_filling is set around clear() so the selection handlers ignore the
// signals it raises. Both lists are then refilled with the first pass chosen.
void MaterialEditor::BindMaterialSet(int scene) {
    m_scene = scene;
    m_slot = -1;
    m_row = -1;
    m_order.clear();
    m_filling = true;
    m_materials->clear();
    m_passes->clear();
    m_filling = false;
    FillMaterials();
    FillPasses(true);
}

// Brings the material list up to date in place. The new order keeps the slots from m_order that
// still exist, in their old order, then appends any other slots from 1 upward. For example,
// m_order {5, 2} with slots 2, 3 and 5 present gives {5, 2, 3}. A chosen slot that no longer
// exists is dropped.
void MaterialEditor::FillMaterials() {
    CMaterialManager* set = MaterialsOf(m_doc, m_scene);
    std::vector<int> order;
    for (int slot : m_order)
        if (set && set->Material(slot)) order.push_back(slot);
    for (int slot = 1; set && slot < kMaterialSlots; ++slot)
        if (set->Material(slot) && std::find(order.begin(), order.end(), slot) == order.end())
            order.push_back(slot);
    if (m_slot >= 0 && !(set && set->Material(m_slot))) m_slot = -1;
    m_filling = true;
    // Items are kept where they are; only names, new and removed ones change.
    for (int i = m_materials->topLevelItemCount() - 1; i >= 0; --i) {
        const int slot = m_materials->topLevelItem(i)->data(0, Qt::UserRole).toInt();
        if (std::find(order.begin(), order.end(), slot) == order.end())
            delete m_materials->takeTopLevelItem(i);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int slot = order[i];
        QTreeWidgetItem* item = i < static_cast<std::size_t>(m_materials->topLevelItemCount())
                                    ? m_materials->topLevelItem(static_cast<int>(i))
                                    : nullptr;
        // When the item at this position belongs to another slot, a new item is inserted before
        // it. An item that matches is reused, and its text changes only when the name differs.
        if (!item || item->data(0, Qt::UserRole).toInt() != slot) {
            item = new QTreeWidgetItem;
            item->setIcon(0, QIcon(TreeImagePixmap(kTreeMaterial)));
            item->setData(0, Qt::UserRole, slot);
            m_materials->insertTopLevelItem(static_cast<int>(i), item);
        }
        const QString name = QString::fromStdString(set->Material(slot)->Name());
        if (item->text(0) != name) item->setText(0, name);
        // Reselects the chosen slot's item; m_filling keeps OnMaterialSelected from reacting to
        // it.
        if (slot == m_slot && !item->isSelected()) m_materials->setCurrentItem(item);
    }
    if (m_slot < 0) m_materials->clearSelection();
    m_filling = false;
    m_order = std::move(order);
    const CMaterial* m = set && m_slot > 0 ? set->Material(m_slot) : nullptr;
    m_name->setEnabled(m != nullptr);
    // The name field is not overwritten while it has focus, so refills caused by the user's own
    // rename do not reset the text being typed.
    if (!m_name->hasFocus()) m_name->setText(m ? QString::fromStdString(m->Name()) : QString());
}

// Rebuilds the pass list of the chosen material; each item's data is its pass row. With
// selectFirst, or when the row is past the end, the first pass is chosen, or -1 when there are
// none. Otherwise m_row stays, so a newly inserted pass remains chosen. The list is hidden when no
// material is chosen.
void MaterialEditor::FillPasses(bool selectFirst) {
    CMaterialManager* set = MaterialsOf(m_doc, m_scene);
    const CMaterial* m = set && m_slot > 0 ? set->Material(m_slot) : nullptr;
    m_filling = true;
    m_passes->clear();
    m_passes->setVisible(m != nullptr);
    if (m) {
        for (int n = 0; n < m->PassCount(); ++n) {
            auto* item = new QTreeWidgetItem(m_passes, {m->Pass(n)->Name()});
            item->setData(0, Qt::UserRole, n);
        }
        if (selectFirst || m_row >= m->PassCount()) m_row = m->PassCount() > 0 ? 0 : -1;
        if (m_row >= 0) m_passes->setCurrentItem(m_passes->topLevelItem(m_row));
    } else {
        m_row = -1;
    }
    m_filling = false;
    ShowSelectedPass();
}

// Sets the Enable box and the page from m_row. Only texture-shader passes get the page. For any
// other pass, or for none, the page is pointed at slot -1 and row -1 and hidden.
void MaterialEditor::ShowSelectedPass() {
    CMaterialManager* set = MaterialsOf(m_doc, m_scene);
    const CMaterial* m = set && m_slot > 0 ? set->Material(m_slot) : nullptr;
    const CShader* pass = m ? m->Pass(m_row) : nullptr;
    m_enable->setEnabled(pass != nullptr);
    m_enable->setChecked(pass && pass->Enabled());
    if (pass && pass->Kind() == kTextureShaderKind) {
        // The same pass read again keeps its stage.
        if (m_page->Shows(m_scene, m_slot, m_row))
            m_page->Refill();
        else
            m_page->ShowPass(m_scene, m_slot, m_row);
        m_page->show();
    } else {
        m_page->ShowPass(m_scene, -1, -1);
        m_page->hide();
    }
}

// Reacts only to user selection. currentItem can remain after the selection is cleared, so an
// unselected current item counts as no material. Choosing the slot already shown changes nothing.
void MaterialEditor::OnMaterialSelected() {
    if (m_filling) return;
    QTreeWidgetItem* item = m_materials->currentItem();
    const int slot = item && item->isSelected() ? item->data(0, Qt::UserRole).toInt() : -1;
    if (slot == m_slot) return;
    m_slot = slot;
    FillMaterials();
    FillPasses(true);
}

// A chosen pass also becomes the document's selection, as a material pass of the current slot.
void MaterialEditor::OnPassSelected() {
    if (m_filling) return;
    QTreeWidgetItem* item = m_passes->currentItem();
    m_row = item ? item->data(0, Qt::UserRole).toInt() : -1;
    ShowSelectedPass();
    if (m_row >= 0) m_doc.Select(Selection::MaterialPass(m_slot, m_row));
}

// A slot that the current set does not hold is ignored.
void MaterialEditor::SelectMaterial(int slot) {
    CMaterialManager* set = MaterialsOf(m_doc, m_scene);
    if (!set || !set->Material(slot)) return;
    m_slot = slot;
    FillMaterials();
    FillPasses(true);
}

// Refreshes both lists with the first pass chosen, then notifies the owner through the optional
// materialsChanged callback.
void MaterialEditor::AfterMaterialCommand() {
    FillMaterials();
    FillPasses(true);
    if (materialsChanged) materialsChanged();
}

// NewMaterial gives the new slot, or a value of 0 or less on failure; in that case the previous
// choice stays.
void MaterialEditor::InsertMaterial() {
    const int slot = NewMaterial(m_doc, m_scene);
    if (slot > 0) m_slot = slot;
    AfterMaterialCommand();
}

// m_slot is cleared before the delete so that the refills that follow do not look up the removed
// slot.
void MaterialEditor::DeleteSelectedMaterial() {
    if (m_slot <= 0) return;
    const int slot = m_slot;
    m_slot = -1;
    DeleteMaterial(m_doc, m_scene, slot);
    AfterMaterialCommand();
}

// Opens only when a material is chosen, slightly up and to the left of the click. Add and Delete
// do their own refresh. Every other choice, including a failed save or merge, falls through to
// AfterMaterialCommand; a dismissed menu does nothing.
void MaterialEditor::MaterialMenu(const QPoint& at) {
    if (m_slot <= 0) return;
    QMenu menu("Material", this);
    QAction* add = menu.addAction("Add New");
    QAction* del = menu.addAction("Delete");
    QAction* copy = menu.addAction("Make Copy");
    QAction* save = menu.addAction("Save Materials");
    QAction* merge = menu.addAction("Merge Materials");
    QAction* chosen = menu.exec(m_materials->viewport()->mapToGlobal(at) - QPoint(10, 10));
    if (!chosen) return;
    if (chosen == add) {
        InsertMaterial();
        return;
    }
    if (chosen == del) {
        DeleteSelectedMaterial();
        return;
    }
    if (chosen == copy) {
        const int slot = CopyMaterial(m_doc, m_scene, m_slot);
        if (slot > 0) m_slot = slot;
    } else if (chosen == save) {
        const std::string path = askSaveLibrary ? askSaveLibrary() : std::string();
        CMaterialManager* set = MaterialsOf(m_doc, m_scene);
        if (!path.empty() && set) {
            // Library errors are shown as a message. An unset callback or an empty path skips the
            // operation.
            if (Status s = set->SaveLibrary(path); !s.ok())
                m_doc.Ctx().messages->Show(FormatMessageText("%s", s.error().Describe().c_str()));
        }
    } else if (chosen == merge) {
        const std::string path = askOpenLibrary ? askOpenLibrary() : std::string();
        if (!path.empty()) {
            if (Status s = MergeMaterialLibrary(m_doc, m_scene, path); !s.ok())
                m_doc.Ctx().messages->Show(FormatMessageText("%s", s.error().Describe().c_str()));
        }
    }
    AfterMaterialCommand();
}

// AddPass returns the new row, or a negative value on failure. The new pass becomes the chosen one
// because FillPasses is told not to reset the row.
void MaterialEditor::InsertPass() {
    if (m_slot <= 0) return;
    const int row = AddPass(m_doc, m_scene, m_slot, m_kind->currentData().toInt());
    if (row < 0) return;
    m_row = row;
    FillPasses(false);
}

// After the removal, the first pass, if there is one, is chosen.
void MaterialEditor::DeleteSelectedPass() {
    if (m_slot <= 0 || m_row < 0) return;
    RemovePass(m_doc, m_scene, m_slot, m_row);
    FillPasses(true);
}

// Each keystroke renames the material as a merged edit, and OnNameLeft later seals the step.
void MaterialEditor::OnNameEdited() {
    if (m_slot <= 0) return;
    RenameMaterial(m_doc, m_scene, m_slot, m_name->text().toStdString(), EditMerge::kMerge);
}

// Sealing first makes the NoName fix-up a separate step from the typing. A name left empty when
// focus leaves the field is replaced with NoName.
void MaterialEditor::OnNameLeft() {
    m_doc.SealMerge();
    if (m_slot > 0 && m_name->text().isEmpty()) {
        m_name->setText("NoName");
        RenameMaterial(m_doc, m_scene, m_slot, "NoName", EditMerge::kNewStep);
    }
}

// Insert and Delete add and remove materials on the material list, and add and remove passes on
// the pass list; returning true consumes the key. Focus leaving the name field is handled here but
// is still passed on to the base filter.
bool MaterialEditor::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (watched == m_materials && key == Qt::Key_Insert) {
            InsertMaterial();
            return true;
        }
        if (watched == m_materials && key == Qt::Key_Delete) {
            DeleteSelectedMaterial();
            return true;
        }
        if (watched == m_passes && key == Qt::Key_Insert) {
            InsertPass();
            return true;
        }
        if (watched == m_passes && key == Qt::Key_Delete) {
            DeleteSelectedPass();
            return true;
        }
    }
    if (watched == m_name && e->type() == QEvent::FocusOut) OnNameLeft();
    return QWidget::eventFilter(watched, e);
}

// Keeps the lists in line with the document. Switching or opening a scene rebinds to the current
// scene, while a scene-table change rebinds only when this editor's set is gone. Material changes,
// and property changes on this scene's materials, refill both lists and keep the chosen pass row
// if it still exists.
void MaterialEditor::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kSceneSwitched:
        case ModelEventType::kDocumentOpened:
            BindMaterialSet(m_doc.CurrentSceneIndex());
            break;
        case ModelEventType::kSceneTableChanged:
            if (!MaterialsOf(m_doc, m_scene)) BindMaterialSet(m_doc.CurrentSceneIndex());
            break;
        case ModelEventType::kMaterialsChanged:
            FillMaterials();
            FillPasses(false);
            break;
        case ModelEventType::kPropertyChanged:
            if (event.item.kind == ItemKind::kMaterials && event.item.scene == m_scene) {
                FillMaterials();
                FillPasses(false);
            }
            break;
        default:
            break;
    }
}

}  // namespace scenara
