/*
 * Shows and edits one frame of an object: its flags, the object's render order, the material
 * binding with its colour override, and a grid of texture wraps with fields for the wrap being
 * edited. Every write goes through EditFrame with a property id and either a new undo step or a
 * merge. Typed runs merge until the field finishes editing or loses focus, when SealMerge closes
 * them. m_frame is the frame shown, while m_wrapFrame, m_wrapRow and m_wrapStage name the wrap
 * being edited, which can belong to another frame. m_updating is cleared while controls are filled
 * so the write handlers ignore those updates, and a timer re-reads values while the page is
 * visible.
 */
#include "pages/frame_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "common/colour.h"
#include "common/message.h"
#include "document/material_edits.h"
#include "document/selection.h"
#include "materials/material.h"
#include "objects/frame.h"
#include "objects/obj.h"
#include "objects/texture_wrap.h"
#include "pages/page_fields.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

constexpr int kRefreshMs = 100;

// The wrap field groups: first field, count, the spin that steps them and its step.
struct WrapGroup {
    int first;
    int count;
};
// Indices into m_wrapFields: tile 0–1, origin 2–3, velocity 4–5, direction 6–8, rotation 9–11. A
// group's index is also WriteWrap's case and its offset from kPropWrapFields.
const WrapGroup kWrapGroups[] = {{0, 2}, {2, 2}, {4, 2}, {6, 3}, {9, 3}};
// These are in the same order as the values ShowWrap reads, so field i shows values[i].
const char* const kWrapFieldIds[12] = {"1023", "1025", "1026", "1027", "1028", "1029",
                                       "1030", "1031", "1032", "1015", "1016", "1017"};
// Mode radios 1101..1105 and the modes they stand for.
const std::int16_t kModeOfRadio[5] = {kWrapOriginal, kWrapProjected, kWrapEnvironment, kWrapCamera,
                                      kWrapCubeMapping};
const char* const kModeNames[5] = {"Original", "Projected", "Environment", "Camera",
                                   "Cube mapping"};

// Turns a wrap mode into its radio's index. Any mode not listed, kWrapProjected included, ticks
// radio 1.
int RadioOfMode(int mode) {
    switch (mode) {
        case kWrapOriginal:
            return 0;
        case kWrapEnvironment:
            return 2;
        case kWrapCamera:
            return 3;
        case kWrapCubeMapping:
            return 4;
        default:
            return 1;
    }
}

QLineEdit* Field(const char* id, QWidget* parent, int width = 52) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(id);
    f->setFixedWidth(width);
    return f;
}

// The grid headings are narrow, read-only and never take focus, since only FillGrid writes them.
QLineEdit* Head(const char* id, QWidget* parent) {
    QLineEdit* f = Field(id, parent, 36);
    f->setReadOnly(true);
    f->setFocusPolicy(Qt::NoFocus);
    return f;
}

const TextureWrap* WrapOf(const CFrame& frame, int row, int stage) {
    const MaterialBinding* b = frame.Binding();
    // A null result covers no binding, a row or stage out of range, a row without a wrap table,
    // and an empty stage.
    if (!b || row < 0 || row >= kBindingPassRows || stage < 0 || stage >= kBindingWrapStages ||
        !b->wraps[row])
        return nullptr;
    return (*b->wraps[row])[stage].get();
}

}  // namespace

FramePage::FramePage(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setObjectName("154");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(4);

    // Title, flags and render order.
    auto* top = new QGridLayout;
    m_title = new QLabel("Frame 1", this);
    m_title->setObjectName("1065");
    m_animate = new QCheckBox("Animate", this);
    m_animate->setObjectName("1182");
    m_fixToCamera = new QCheckBox("Fix 2 Cam", this);
    m_fixToCamera->setObjectName("1183");
    top->addWidget(m_title, 0, 0, 1, 2);
    top->addWidget(m_animate, 1, 0);
    top->addWidget(m_fixToCamera, 1, 1);
    auto* orderBox = new QGroupBox("Rend.Order", this);
    auto* ol = new QHBoxLayout(orderBox);
    ol->setContentsMargins(4, 2, 4, 2);
    const char* orderIds[3] = {"1121", "1123", "1122"};
    const char* orderTexts[3] = {"First", "Middle", "Last"};
    const int orderValues[3] = {kRenderFirst, kRenderMiddle, kRenderLast};
    for (int i = 0; i < 3; ++i) {
        m_order[i] = new QRadioButton(orderTexts[i], orderBox);
        m_order[i]->setObjectName(orderIds[i]);
        // Not auto-exclusive: a click only asks for the order, and ShowRenderOrder then ticks
        // whatever the object really has.
        m_order[i]->setAutoExclusive(false);
        ol->addWidget(m_order[i]);
        const int value = orderValues[i];
        connect(m_order[i], &QRadioButton::clicked, this,
                [this, value] { WriteRenderOrder(value); });
    }
    top->addWidget(orderBox, 0, 2, 2, 1);
    col->addLayout(top);

    // Material binding and colour override.
    auto* binding = new QGroupBox("Material", this);
    auto* bg = new QGridLayout(binding);
    bg->setContentsMargins(4, 4, 4, 4);
    bg->setSpacing(3);
    m_use = new QCheckBox("Use", binding);
    m_use->setObjectName("1089");
    m_material = new QComboBox(binding);
    m_material->setObjectName("1093");
    m_material->setMinimumContentsLength(12);
    m_edit = new QPushButton("Edit", binding);
    m_edit->setObjectName("1095");
    bg->addWidget(m_use, 0, 0);
    bg->addWidget(new QLabel("Material Name", binding), 0, 1);
    bg->addWidget(m_material, 1, 0, 1, 3);
    bg->addWidget(m_edit, 1, 3);
    m_overrideUse = new QCheckBox("Use", binding);
    m_overrideUse->setObjectName("1090");
    m_diffuse = new ColourSwatch(binding);
    m_diffuse->setObjectName("1091");
    m_emissive = new ColourSwatch(binding);
    m_emissive->setObjectName("1066");
    m_specular = new ColourSwatch(binding);
    m_specular->setObjectName("1067");
    m_power = Field("1092", binding);
    bg->addWidget(m_overrideUse, 2, 0);
    bg->addWidget(new QLabel("Diffuse", binding), 2, 1);
    bg->addWidget(new QLabel("Emissive", binding), 2, 2);
    bg->addWidget(new QLabel("Specular", binding), 2, 3);
    bg->addWidget(new QLabel("Power", binding), 3, 0);
    bg->addWidget(m_power, 4, 0);
    bg->addWidget(m_diffuse, 3, 1, 2, 1);
    bg->addWidget(m_emissive, 3, 2, 2, 1);
    bg->addWidget(m_specular, 3, 3, 2, 1);
    col->addWidget(binding);

    // The wrap grid: three passes by two stages.
    auto* wraps = new QGroupBox("Texture Wraps", this);
    auto* wg = new QGridLayout(wraps);
    wg->setContentsMargins(4, 4, 4, 4);
    wg->setSpacing(2);
    const char* columnIds[3] = {"1250", "1251", "1115"};
    for (int c = 0; c < 3; ++c) {
        m_columnHeads[c] = Head(columnIds[c], wraps);
        wg->addWidget(m_columnHeads[c], 0, 1 + 2 * c, 1, 2);
    }
    m_rowHeads = {Head("1073", wraps), Head("1074", wraps)};
    // Cell k sits in column k/2 and row k%2; for example k=3 is column 1, second row, at grid
    // columns 3 (check) and 4 (radio).
    for (int k = 0; k < kCells; ++k) {
        m_cellChecks[k] = new QCheckBox(wraps);
        m_cellChecks[k]->setObjectName(QString::number(1200 + k));
        m_cellRadios[k] = new QRadioButton(wraps);
        m_cellRadios[k]->setObjectName(QString::number(1210 + k));
        // FillGrid ticks only the cell of the wrap being edited, so the radios do not exclude each
        // other by themselves.
        m_cellRadios[k]->setAutoExclusive(false);
        const int c = k / 2, r = k % 2;
        wg->addWidget(m_cellChecks[k], 1 + r, 1 + 2 * c);
        wg->addWidget(m_cellRadios[k], 1 + r, 2 + 2 * c);
        connect(m_cellChecks[k], &QCheckBox::clicked, this, [this] { OnCellCheck(); });
        connect(m_cellRadios[k], &QRadioButton::clicked, this, [this, k] { OnCellRadio(k); });
    }
    wg->addWidget(m_rowHeads[0], 1, 0);
    wg->addWidget(m_rowHeads[1], 2, 0);
    m_passSpin = new SpinButton(wraps);
    m_passSpin->setObjectName("1249");
    m_stageSpin = new SpinButton(wraps);
    m_stageSpin->setObjectName("1196");
    wg->addWidget(m_passSpin, 1, 7, 2, 1);
    wg->addWidget(m_stageSpin, 0, 7);
    m_passSpin->onStep = [this](int delta) {
        // The delta is subtracted and clamped to 0..kMaxFirstPass; from m_first 2, a delta of +1
        // gives 1, and the headings then read 2, 3, 4.
        m_first = std::clamp(m_first - delta, 0, kMaxFirstPass);
        FillGrid();
    };
    m_stageSpin->onStep = [this](int delta) {
        // Any non-negative step shows stages 3 and 4 (pair 1), and a negative step shows stages 1
        // and 2.
        m_pair = delta >= 0 ? 1 : 0;
        FillGrid();
    };
    col->addWidget(wraps);

    // The wrap being edited.
    auto* wrap = new QGroupBox(this);
    auto* fg = new QGridLayout(wrap);
    fg->setContentsMargins(4, 4, 4, 4);
    fg->setSpacing(2);
    for (int i = 0; i < 12; ++i) {
        m_wrapFields[i] = Field(kWrapFieldIds[i], wrap);
        // The filter seals the typing run when a field loses focus.
        m_wrapFields[i]->installEventFilter(this);
    }
    auto* caption = new QLabel("Wrap 1", wrap);
    caption->setObjectName("1097");
    fg->addWidget(caption, 0, 0, 1, 2);
    for (int i = 0; i < 5; ++i) {
        m_modes[i] = new QRadioButton(kModeNames[i], wrap);
        m_modes[i]->setObjectName(QString::number(1101 + i));
        fg->addWidget(m_modes[i], 1 + i / 2, i % 2 * 2, 1, 2);
        const std::int16_t mode = kModeOfRadio[i];
        connect(m_modes[i], &QRadioButton::clicked, this, [this, mode] {
            // The radio writes to m_wrapFrame, not m_frame, since the wrap being edited may belong
            // to a frame that is no longer shown.
            if (!m_updating || !EditedWrap()) return;
            EditFrame(
                m_doc, m_wrapFrame, kPropWrapFields,
                [this, mode](CFrame& f, CObj&, CScene&, Context&) {
                    f.Wrap(m_wrapRow, m_wrapStage).SetMode(mode);
                },
                EditMerge::kNewStep, "Wrap Mode");
        });
    }
    // The cube-mapping radio is hidden but can still be ticked by ShowWrap for a wrap in that
    // mode.
    m_modes[4]->hide();
    struct Row {
        const char* label;
        int first, count;
        const char* spin;
        float step;
    };
    const Row rows[] = {{"Tile", 0, 2, "1152", 0.1f},
                        {"Origin", 2, 2, nullptr, 0.1f},
                        {"Velocity", 4, 2, "1153", 0.01f},
                        {"Set Direction (x,y,z in Radians)", 6, 3, "1150", 0.1f},
                        {"Rotation (x,y,z in Radians)", 9, 3, "1149", 1.0f / 300.0f}};
    // Rows 0 to 3 hold the caption and the mode radios (row 1+i/2 for radio i), so the field rows
    // start at 4.
    int line = 4;
    for (const Row& r : rows) {
        // A three-field row puts its label on its own line across four columns, with the fields on
        // the next line.
        const bool wide = r.count == 3;
        fg->addWidget(new QLabel(r.label, wrap), line, 0, 1, wide ? 4 : 1);
        if (wide) ++line;
        for (int i = 0; i < r.count; ++i) fg->addWidget(m_wrapFields[r.first + i], line, 1 + i);
        if (r.spin) {
            auto* spin = new SpinButton(wrap);
            spin->setObjectName(r.spin);
            // 1152 steps the tile and the origin fields.
            const int first = r.first, count = std::string(r.spin) == "1152" ? 4 : r.count;
            const float step = r.step;
            spin->onStep = [this, first, count, step](int delta) {
                // The first field in the range for which StepFocusedValue returns true decides the
                // write. Only the group holding that field is written; for example, field 3 under
                // spin 1152 writes group 1 (origin).
                for (int i = first; i < first + count; ++i)
                    if (StepFocusedValue(m_wrapFields[i], delta, step)) {
                        for (int g = 0; g < 5; ++g)
                            if (i >= kWrapGroups[g].first &&
                                i < kWrapGroups[g].first + kWrapGroups[g].count)
                                WriteWrap(g);
                        return;
                    }
            };
            // The tile spin spans three grid rows, reaching down past the origin row.
            fg->addWidget(spin, line, 4, r.first == 0 ? 3 : 1, 1);
        }
        ++line;
    }
    for (int g = 0; g < 5; ++g)
        for (int i = kWrapGroups[g].first; i < kWrapGroups[g].first + kWrapGroups[g].count; ++i) {
            // Each keystroke writes its whole group as a merging edit, and finishing the edit
            // seals the run.
            connect(m_wrapFields[i], &QLineEdit::textEdited, this, [this, g] { WriteWrap(g); });
            connect(m_wrapFields[i], &QLineEdit::editingFinished, this,
                    [this] { m_doc.SealMerge(); });
        }
    col->addWidget(wrap);
    col->addStretch(1);

    connect(m_animate, &QCheckBox::clicked, this, [this] { WriteFlags(); });
    connect(m_fixToCamera, &QCheckBox::clicked, this, [this] { WriteFlags(); });
    connect(m_use, &QCheckBox::clicked, this, [this] { WriteUse(); });
    connect(m_material, &QComboBox::activated, this, [this] { WriteMaterial(); });
    connect(m_edit, &QPushButton::clicked, this, [this] {
        const CFrame* f = Frame();
        // This passes the bound material's slot to the editor callback; it does nothing without a
        // binding or a callback.
        if (f && f->Binding() && editMaterial) editMaterial(f->Binding()->materialSlot);
    });
    connect(m_overrideUse, &QCheckBox::clicked, this, [this] { WriteOverrideUse(); });
    connect(m_power, &QLineEdit::textEdited, this, [this] { WritePower(); });
    connect(m_power, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    m_power->installEventFilter(this);
    const std::pair<ColourSwatch*, int> swatches[] = {
        {m_diffuse, 1091}, {m_emissive, 1066}, {m_specular, 1067}};
    // The init-capture copies the structured binding into the lambda, which C++17 does not allow
    // capturing directly.
    for (auto [swatch, id] : swatches) swatch->onClick = [this, id = id] { OnSwatch(id); };

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    // While the page is visible, this re-reads the frame and the edited wrap every kRefreshMs
    // milliseconds.
    connect(m_refresh, &QTimer::timeout, this, [this] {
        Refresh();
        // The viewport moves the wrap being placed by itself.
        ShowWrap();
    });
    // The destructor removes the page as an observer.
    m_doc.Events().AddObserver(this);
    FillGrid();
    ShowWrap();
}

FramePage::~FramePage() {
    m_doc.Events().RemoveObserver(this);
}

CFrame* FramePage::Frame() const {
    // The frame is looked up again through the document on each call, so no pointer outlives an
    // edit. Null comes back for a non-frame ref or a missing scene, object or frame.
    if (m_frame.kind != ItemKind::kFrame) return nullptr;
    CScene* scene = m_doc.Scene(m_frame.scene);
    CObj* obj = scene ? scene->Object(m_frame.slot) : nullptr;
    return obj ? FrameByNumber(*obj, m_frame.frame) : nullptr;
}

TextureWrap* FramePage::EditedWrap() const {
    // A row of -1 marks that no wrap is being edited.
    if (m_wrapRow < 0 || m_wrapFrame.kind != ItemKind::kFrame) return nullptr;
    CScene* scene = m_doc.Scene(m_wrapFrame.scene);
    CObj* obj = scene ? scene->Object(m_wrapFrame.slot) : nullptr;
    CFrame* frame = obj ? FrameByNumber(*obj, m_wrapFrame.frame) : nullptr;
    // WrapOf gives a const pointer; this page edits the wrap only through EditFrame.
    return frame ? const_cast<TextureWrap*>(WrapOf(*frame, m_wrapRow, m_wrapStage)) : nullptr;
}

void FramePage::Select(const ItemRef& item) {
    // Any non-frame item clears the ref, which disables the whole page.
    m_frame = item.kind == ItemKind::kFrame ? item : ItemRef{};
    CFrame* f = Frame();
    setEnabled(f != nullptr);
    if (!f) return;
    Refresh();
    m_title->setText(QString::fromStdString(f->Name()));
    FillMaterials();
    FillGrid();
    ShowRenderOrder();
    ShowWrap();
}

void FramePage::Refresh() {
    CFrame* f = Frame();
    if (!f) return;
    // Write handlers check m_updating, so they ignore these programmatic updates.
    m_updating = false;
    // The override check is cleared first, so a binding without override colours shows unchecked.
    // The power field then keeps its last text.
    m_overrideUse->setChecked(false);
    const MaterialBinding* b = f->Binding();
    if (b) {
        if (b->colours) {
            m_overrideUse->setChecked(b->colours->Use() != 0);
            ShowValue(m_power, b->colours->Power());
        }
        m_use->setChecked(b->enabled != 0);
    } else {
        m_use->setChecked(false);
    }
    // Without override colours, all three swatches are painted empty.
    const bool shown = b && b->colours;
    m_diffuse->SetColour(shown ? ColorValueToD3D(b->colours->Diffuse()) : 0, shown);
    m_emissive->SetColour(shown ? ColorValueToD3D(b->colours->Emissive()) : 0, shown);
    m_specular->SetColour(shown ? ColorValueToD3D(b->colours->Specular()) : 0, shown);
    m_animate->setChecked(f->Transform().Animate());
    m_fixToCamera->setChecked(f->Transform().FixToCamera() == kFixToCamera);
    m_updating = true;
}

void FramePage::RefreshMaterials() {
    if (!Frame()) return;
    FillMaterials();
    FillGrid();
}

void FramePage::FillMaterials() {
    CFrame* f = Frame();
    m_updating = false;
    m_material->clear();
    // "None" carries slot 0; the other entries are only the slots 1..kMaterialSlots-1 that hold a
    // material.
    m_material->addItem("None", 0);
    if (CMaterialManager* set = MaterialsOf(m_doc, m_frame.scene))
        for (int slot = 1; slot < kMaterialSlots; ++slot)
            if (const CMaterial* m = set->Material(slot))
                m_material->addItem(QString::fromStdString(m->Name()), slot);
    // With no binding, nothing is selected. A bound slot missing from the list also gives -1 from
    // findData and no selection.
    m_material->setCurrentIndex(-1);
    if (f && f->Binding())
        m_material->setCurrentIndex(m_material->findData(f->Binding()->materialSlot));
    m_updating = true;
}

void FramePage::FillGrid() {
    // The headings are one-based: m_first 0 shows 1, 2, 3.
    for (int c = 0; c < 3; ++c) m_columnHeads[c]->setText(QString::number(m_first + c + 1));
    m_rowHeads[0]->setText(m_pair == 0 ? "Tex 1" : "Tex 3");
    m_rowHeads[1]->setText(m_pair == 0 ? "Tex 2" : "Tex 4");
    const CFrame* f = Frame();
    for (int k = 0; k < kCells; ++k) {
        const bool exists = f && WrapOf(*f, CellRow(k), CellStage(k));
        m_cellChecks[k]->setChecked(exists);
        m_cellRadios[k]->setEnabled(exists);
        // The radio of the wrap being edited stays ticked while the grid shows it.
        m_cellRadios[k]->setChecked(exists && m_wrapFrame == m_frame && m_wrapRow == CellRow(k) &&
                                    m_wrapStage == CellStage(k));
    }
}

void FramePage::ShowRenderOrder() {
    const CFrame* f = Frame();
    CScene* scene = m_doc.Scene(m_frame.scene);
    const CObj* obj = scene ? scene->Object(m_frame.slot) : nullptr;
    for (QRadioButton* r : m_order) r->setChecked(false);
    // Render order belongs to the object, so only frame 0 ticks a radio. An order outside the
    // three shows a message through the context's message sink.
    if (!f || !obj || m_frame.frame != 0) return;
    switch (obj->GetRenderOrder()) {
        case kRenderFirst:
            m_order[0]->setChecked(true);
            break;
        case kRenderMiddle:
            m_order[1]->setChecked(true);
            break;
        case kRenderLast:
            m_order[2]->setChecked(true);
            break;
        default:
            m_doc.Ctx().messages->Show(FormatMessageText("s333"));
            break;
    }
}

void FramePage::ShowWrap() {
    const TextureWrap* w = EditedWrap();
    m_updating = false;
    // With no wrap being edited, the fields and radios are disabled but keep their last text.
    for (QLineEdit* f : m_wrapFields) f->setEnabled(w != nullptr);
    for (QRadioButton* r : m_modes) r->setEnabled(w != nullptr);
    if (w) {
        const float values[12] = {w->Tile().x,      w->Tile().y,      w->Origin().x,
                                  w->Origin().y,    w->Velocity().x,  w->Velocity().y,
                                  w->Direction().x, w->Direction().y, w->Direction().z,
                                  w->Rotation().x,  w->Rotation().y,  w->Rotation().z};
        for (int i = 0; i < 12; ++i) ShowValue(m_wrapFields[i], values[i]);
        m_modes[RadioOfMode(w->Mode())]->setChecked(true);
    }
    m_updating = true;
}

void FramePage::OnCellCheck() {
    if (!Frame()) return;
    bool editedGone = false;
    // All ticks are applied as one new step: Wrap is called for every ticked cell and RemoveWrap
    // for every unticked cell that has a wrap.
    EditFrame(
        m_doc, m_frame, kPropWraps,
        [&](CFrame& f, CObj&, CScene&, Context&) {
            for (int k = 0; k < kCells; ++k) {
                const int row = CellRow(k), stage = CellStage(k);
                if (m_cellChecks[k]->isChecked()) {
                    f.Wrap(row, stage);
                } else if (WrapOf(f, row, stage)) {
                    f.RemoveWrap(row, stage);
                    if (m_wrapFrame == m_frame && m_wrapRow == row && m_wrapStage == stage)
                        editedGone = true;
                }
            }
        },
        EditMerge::kNewStep, "Texture Wraps");
    // When the edited wrap was removed, the edited ref is cleared and the selection emptied, so
    // the viewport no longer places it.
    if (editedGone) {
        m_wrapRow = m_wrapStage = -1;
        m_wrapFrame = {};
        m_doc.Select(Selection::None());
    }
    FillGrid();
    ShowWrap();
}

void FramePage::OnCellRadio(int k) {
    if (!Frame()) return;
    const int row = CellRow(k), stage = CellStage(k);
    // Choosing an empty cell first adds its wrap as its own step, then makes it the edited wrap.
    if (!WrapOf(*Frame(), row, stage))
        EditFrame(
            m_doc, m_frame, kPropWraps,
            [&](CFrame& f, CObj&, CScene&, Context&) { f.Wrap(row, stage); }, EditMerge::kNewStep,
            "Texture Wraps");
    m_wrapFrame = m_frame;
    m_wrapRow = row;
    m_wrapStage = stage;
    // The viewport places the wrap being edited.
    m_doc.Select(Selection::Wrap(m_frame.slot, m_frame.frame, row, stage));
    FillGrid();
    ShowWrap();
}

void FramePage::WriteWrap(int group) {
    if (!m_updating || !EditedWrap()) return;
    const WrapGroup& g = kWrapGroups[group];
    // The array holds three values; two-field groups leave v[2] unused at 0.
    float v[3] = {};
    for (int i = 0; i < g.count; ++i) v[i] = ReadValue(m_wrapFields[g.first + i]);
    // The property id is kPropWrapFields plus the group, so each group has its own id; kMerge lets
    // a typing run form one step.
    EditFrame(
        m_doc, m_wrapFrame, kPropWrapFields + group,
        [&](CFrame& f, CObj&, CScene&, Context&) {
            TextureWrap& w = f.Wrap(m_wrapRow, m_wrapStage);
            switch (group) {
                case 0:
                    w.SetTile(v[0], v[1]);
                    break;
                case 1:
                    w.SetOrigin(v[0], v[1]);
                    break;
                case 2:
                    w.SetWrapVelocity(v[0], v[1]);
                    break;
                case 3:
                    w.SetDirection(v[0], v[1], v[2]);
                    break;
                default:
                    w.SetRotation(v[0], v[1], v[2]);
                    break;
            }
        },
        EditMerge::kMerge, "Texture Wrap");
}

void FramePage::WriteMaterial() {
    // Index -1 means no selection; "None" writes slot 0.
    if (!m_updating || !Frame() || m_material->currentIndex() < 0) return;
    const int slot = m_material->currentData().toInt();
    EditFrame(
        m_doc, m_frame, kPropBinding,
        [slot](CFrame& f, CObj&, CScene&, Context&) { f.SetMaterialSlot(slot); },
        EditMerge::kNewStep, "Material");
}

void FramePage::WriteUse() {
    if (!m_updating || !Frame()) return;
    const int on = m_use->isChecked() ? 1 : 0;
    EditFrame(
        m_doc, m_frame, kPropBinding,
        [on](CFrame& f, CObj&, CScene&, Context&) { f.SetMaterialEnabled(on); },
        EditMerge::kNewStep, "Use Material");
}

void FramePage::WriteOverrideUse() {
    // There is no m_updating check here, since this runs only from a user's click.
    if (!Frame()) return;
    const int on = m_overrideUse->isChecked() ? 1 : 0;
    EditFrame(
        m_doc, m_frame, kPropColourOverride,
        [on](CFrame& f, CObj&, CScene& scene, Context&) {
            const MaterialBinding* b = f.Binding();
            if (!b || !b->colours) {
                // A missing override is created inside the same step, taking its key rate from the
                // scene, before its use flag is set.
                auto colours = std::make_shared<CMaterialColors>(1);
                colours->SetKeyRate(scene.KeyRateSource());
                f.SetColourOverride(std::move(colours));
            }
            f.Binding()->colours->SetUse(on);
        },
        EditMerge::kNewStep, "Colour Override");
    // Refresh shows the new state of the swatches and the power field.
    Refresh();
}

void FramePage::WritePower() {
    const CFrame* f = Frame();
    // Power exists only on override colours, so without them nothing is written.
    if (!m_updating || !f || !f->Binding() || !f->Binding()->colours) return;
    const float power = ReadValue(m_power);
    EditFrame(
        m_doc, m_frame, kPropOverridePower,
        [power](CFrame& fr, CObj&, CScene&, Context& ctx) {
            if (fr.Binding() && fr.Binding()->colours) fr.Binding()->colours->SetPower(ctx, power);
        },
        EditMerge::kMerge, "Power");
}

void FramePage::SetSwatchColour(int id, std::uint32_t colour) {
    const CFrame* f = Frame();
    if (!f || !f->Binding() || !f->Binding()->colours) return;
    // Control 1066 maps to channel 2, 1067 to channel 3, and any other id, 1091 included, to
    // channel 1.
    const int channel = id == 1066 ? 2 : id == 1067 ? 3 : 1;
    EditFrame(
        m_doc, m_frame, kPropColourOverride,
        [channel, colour](CFrame& fr, CObj&, CScene&, Context& ctx) {
            if (fr.Binding() && fr.Binding()->colours)
                fr.Binding()->colours->SetColor(ctx, channel, colour);
        },
        EditMerge::kMerge, "Colour");
}

void FramePage::OnSwatch(int id) {
    const CFrame* f = Frame();
    if (!f || !f->Binding() || !f->Binding()->colours || !pickColour) return;
    ColourSwatch* swatch = findChild<ColourSwatch*>(QString::number(id));
    const int channel = id == 1066 ? 2 : id == 1067 ? 3 : 1;
    // Sealing first keeps the picker's colour changes from merging into a preceding typed power
    // run.
    m_doc.SealMerge();
    pickColour(swatch, channel, swatch->Colour(),
               [this, id](std::uint32_t colour) { SetSwatchColour(id, colour); });
}

void FramePage::WriteRenderOrder(int order) {
    // Only the object as a whole has a render order: a deeper frame changes nothing.
    if (Frame() && m_frame.frame == 0)
        EditFrame(
            m_doc, m_frame, kPropRenderOrder,
            [order](CFrame&, CObj& obj, CScene&, Context&) { obj.SetRenderOrder(order); },
            EditMerge::kNewStep, "Rend.Order");
    // This always runs, so a click on a deeper frame or an unchanged order leaves the radios
    // matching the object.
    ShowRenderOrder();
}

void FramePage::WriteFlags() {
    if (!m_updating || !Frame()) return;
    const bool animate = m_animate->isChecked();
    const bool fix = m_fixToCamera->isChecked();
    EditFrame(
        m_doc, m_frame, kPropFrameFlags,
        [animate, fix](CFrame& f, CObj&, CScene&, Context&) {
            f.Transform().SetAnimate(animate);
            // Unticking Fix 2 Cam sets kFixToParent.
            f.Transform().SetFixToCamera(fix ? kFixToCamera : kFixToParent);
        },
        EditMerge::kNewStep, "Frame Flags");
}

void FramePage::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kPropertyChanged:
            // A materials change in this frame's scene rebuilds the material list and grid; any
            // frame or object change, or kPropSeveral, refills everything.
            if (event.item.kind == ItemKind::kMaterials && event.item.scene == m_frame.scene) {
                RefreshMaterials();
            } else if (event.item.kind == ItemKind::kFrame ||
                       event.item.kind == ItemKind::kObject || event.property == kPropSeveral) {
                // An event while no frame is shown refreshes nothing.
                if (!Frame()) break;
                Refresh();
                FillMaterials();
                FillGrid();
                ShowWrap();
            }
            break;
        case ModelEventType::kMaterialsChanged:
            RefreshMaterials();
            break;
        case ModelEventType::kItemRemoved:
        case ModelEventType::kSceneSwitched:
        case ModelEventType::kDocumentOpened:
            // Refs that no longer resolve after a removal, scene switch or new document are
            // dropped; refs that still resolve are kept.
            if (!Frame()) {
                m_frame = {};
                setEnabled(false);
            }
            if (!EditedWrap()) {
                m_wrapRow = m_wrapStage = -1;
                m_wrapFrame = {};
            }
            ShowWrap();
            break;
        default:
            break;
    }
}

void FramePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    m_refresh->start();
    // Refreshing at once avoids showing stale values until the first tick.
    Refresh();
}

void FramePage::hideEvent(QHideEvent* e) {
    m_refresh->stop();
    QWidget::hideEvent(e);
}

bool FramePage::eventFilter(QObject* watched, QEvent* e) {
    // Leaving a field ends its typing run: the next change is a new step.
    if (e->type() == QEvent::FocusOut) m_doc.SealMerge();
    // The base filter returns false, so the focus-out still reaches the field.
    return QWidget::eventFilter(watched, e);
}

}  // namespace scenara
