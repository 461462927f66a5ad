/*
 * Builds the property page for a scene light and keeps it in step with the document. The page
 * shows the light named by m_item, which Select sets and Light() resolves through the document's
 * scene on every call. Because of that, each use sees the light as it is now, or null when the
 * item is not a light or its scene is gone. Refresh copies type, cone angles, range, attenuation,
 * the animate flag and both colours into the controls. Every user change goes through EditLight or
 * a palette callback, and both end in Document::Edit. ContextMenu and DeleteLight serve the tree's
 * light items and act on the document directly.
 */
#include "pages/light_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "document/document.h"
#include "objects/light.h"
#include "pages/color_palette.h"
#include "pages/page_controls.h"
#include "pages/page_fields.h"
#include "pages/properties_panel.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// Handed to the SelectedItemPage base as this page's refresh period.
constexpr int kRefreshMs = 100;
// Limit of the name field: both its maxLength and the cut made before the name is stored.
constexpr int kMaxNameChars = 254;

// Commands of the light menu (141).
constexpr int kDeleteLight = 32814;
// Like kDeleteLight, each command is nonzero, because PopUpMenu reports a dismissed menu as 0.
constexpr int kAddDirectional = 32791;
constexpr int kAddPoint = 32792;
constexpr int kAddSpot = 32793;

// Merge keys of the page's edits.
enum LightPageProperty : int {
    kPropLightColours = kFirstPageProperty + 300,  // + the palette channel
    // Starts ten above kPropLightColours, so that key's channel offsets (+1 for the light colour,
    // +2 for specular) never collide with it.
    kPropRange = kFirstPageProperty + 310,
    kPropAttenuation,
    kPropTheta,
    kPropPhi,
};

// The picture beside the cone angles: the inner cone (theta) inside the outer one (phi).
QPixmap ConePicture() {
    // The 64 by 48 transparent pixmap has dashed grey outer edges from the tip at (32, 4) out to x
    // 4 and 60. Its orange inner edges reach only x 20 and 44, so the theta lines sit inside the
    // phi lines.
    QPixmap pm(64, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF tip(32, 4);
    p.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
    p.drawLine(tip, QPointF(4, 44));
    p.drawLine(tip, QPointF(60, 44));
    p.setPen(QPen(QColor(220, 160, 0), 2));
    p.drawLine(tip, QPointF(20, 44));
    p.drawLine(tip, QPointF(44, 44));
    p.setPen(Qt::black);
    p.drawText(QRectF(22, 28, 20, 14), Qt::AlignCenter, QString::fromUtf8("\u03b8"));
    p.drawText(QRectF(2, 14, 16, 14), Qt::AlignCenter, QString::fromUtf8("\u03c6"));
    return pm;
}

}  // namespace

// Builds the widgets top to bottom in one vertical layout and wires each one to an edit. It reads
// no light here; that is left to Select and Refresh.
CLightPage::CLightPage(Document& doc, CColorPalette& palette, PropertiesPanel& panel,
                       QWidget* parent)
    : SelectedItemPage(doc, ItemKind::kLight, kRefreshMs, parent),
      m_palette(palette),
      m_panel(panel) {
    setObjectName("145");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    m_name = new QLineEdit(this);
    m_name->setObjectName("1065");
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setMaxLength(kMaxNameChars);
    outer->addWidget(m_name);
    m_animate = new QCheckBox("Animate", this);
    m_animate->setObjectName("1182");
    outer->addWidget(m_animate);

    auto* typeBox = new QGroupBox("Light Type", this);
    auto* typeLayout = new QVBoxLayout(typeBox);
    auto* types = new QButtonGroup(this);
    // Each radio button calls SetType with its own light type. Adding them to one QButtonGroup
    // makes them exclusive, which Refresh has to lift to clear them all.
    auto radio = [&](int id, const char* label, int type) {
        auto* r = new QRadioButton(label, typeBox);
        r->setObjectName(QString::number(id));
        typeLayout->addWidget(r);
        types->addButton(r);
        // clicked fires only on user clicks, not on Refresh's setChecked, so showing a light's
        // type never issues SetType.
        connect(r, &QRadioButton::clicked, this, [this, type] { SetType(type); });
        return r;
    };
    m_directional = radio(1016, "Directional", gfx::D3DLIGHT_DIRECTIONAL);
    m_point = radio(1017, "Point", gfx::D3DLIGHT_POINT);
    m_spot = radio(1018, "Spot", gfx::D3DLIGHT_SPOT);
    outer->addWidget(typeBox);

    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    grid->setVerticalSpacing(3);
    int row = 0;
    // Shares the row counter with the numberRow calls on the same grid, so the swatches take rows
    // 0 and 1 and range and attenuation take rows 2 and 3.
    auto swatchRow = [&](int id, const char* label, int channel) {
        ColourSwatch* swatch = AddSwatchRow(grid, row++, label, id);
        swatch->onClick = [this, channel, swatch] { OpenPalette(channel, swatch); };
        return swatch;
    };
    // Takes the grid and its row counter as arguments, so the same wiring serves the main grid and
    // the spot box grid. Each keystroke commits the field at once as a merging edit, and finishing
    // the edit seals the merge.
    auto numberRow = [&](QGridLayout* g, int& r, const char* label, int fieldId, int spinId,
                         float step) {
        NumberRow nr = AddNumberRow(g, r++, label, fieldId, spinId);
        QLineEdit* field = nr.field;
        connect(field, &QLineEdit::textEdited, this, [this, field] { CommitField(field); });
        connect(field, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
        // StepValue subtracts delta times step. With range showing 5.000, an up click (delta −1)
        // writes 6.000 and then commits it. Without a light the click is ignored entirely.
        nr.spin->onStep = [this, field, step](int delta) {
            if (!Light()) return;
            StepValue(field, delta, step);
            CommitField(field);
        };
        return field;
    };
    m_colour = swatchRow(1059, "Color of Light", 1);
    m_specular = swatchRow(1060, "Specular", 2);
    m_range = numberRow(grid, row, "Range", 1049, 1151, 1.0f);
    m_attenuation = numberRow(grid, row, "Attenuation", 1050, 1152, 0.00125f);
    // Column 3 takes the spare width, keeping label, field and spin packed to the left.
    grid->setColumnStretch(3, 1);

    auto* spotBox = new QGroupBox("Spot Light params", this);
    auto* spotGrid = new QGridLayout(spotBox);
    int spotRow = 0;
    m_theta = numberRow(spotGrid, spotRow, "Theta", 1051, 1155, 0.05f);
    m_phi = numberRow(spotGrid, spotRow, "Phi", 1052, 1154, 0.05f);
    auto* picture = new QLabel(spotBox);
    picture->setObjectName("picture");
    picture->setPixmap(ConePicture());
    // The cone picture spans both spot rows in column 3, beside the theta and phi spins.
    spotGrid->addWidget(picture, 0, 3, 2, 1);
    outer->addWidget(spotBox);
    outer->addStretch(1);

    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Cut to kMaxNameChars characters before conversion; toStdString encodes the text as
        // UTF-8.
        const std::string name = text.left(kMaxNameChars).toStdString();
        // The tree follows: a name change makes it show the new display name.
        EditLight(kPropName, "Name", true, [&](CLight& l, EditAccess&) { l.SetName(name); });
    });
    connect(m_name, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    // clicked rather than toggled, so Refresh's setChecked never echoes back as an Animate edit.
    connect(m_animate, &QCheckBox::clicked, this, [this](bool on) {
        EditLight(kPropAnimate, "Animate", false,
                  [on](CLight& l, EditAccess&) { l.SetAnimateColours(on); });
    });
}

// Returns null unless m_item is a light item whose scene the document still has; otherwise returns
// whatever that scene holds for the slot.
CLight* CLightPage::Light() const {
    if (m_item.kind != ItemKind::kLight) return nullptr;
    CScene* scene = m_doc.Scene(m_item.scene);
    return scene ? scene->Light(m_item.slot) : nullptr;
}

// The name is written only here, not in Refresh, so the timed reread never rewrites it. A focused
// name field is left alone even on a new selection.
void CLightPage::Select(const ItemRef& item) {
    m_item = OwnKind(item);
    Refresh();
    if (CLight* l = Light())
        if (!m_name->hasFocus()) m_name->setText(QString::fromStdString(l->Name()));
}

// With no light, focused fields keep their text while the others show "-", and both swatches show
// colour 0.
void CLightPage::Refresh() {
    CLight* l = Light();
    if (!l) {
        for (QLineEdit* f : {m_range, m_theta, m_phi, m_attenuation})
            if (!f->hasFocus()) f->setText("-");
        for (ColourSwatch* w : {m_colour, m_specular}) w->SetColour(0);
        return;
    }
    // Maps the light's type to its radio button; any value other than the three known types gives
    // null.
    QRadioButton* type = l->Light().Type == gfx::D3DLIGHT_POINT         ? m_point
                         : l->Light().Type == gfx::D3DLIGHT_SPOT        ? m_spot
                         : l->Light().Type == gfx::D3DLIGHT_DIRECTIONAL ? m_directional
                                                                        : nullptr;
    if (type) {
        type->setChecked(true);
    } else if (QButtonGroup* group = m_point->group()) {
        // Any other type selects none.
        group->setExclusive(false);
        // Unchecking every button works only because exclusivity was dropped just above; it is
        // restored right after.
        for (QAbstractButton* b : group->buttons()) b->setChecked(false);
        group->setExclusive(true);
    }
    // ShowValue leaves a focused field and an unchanged text alone, so the periodic reread does
    // not disturb typing. Attenuation shows only the first attenuation term.
    ShowValue(m_range, l->Light().Range);
    ShowValue(m_theta, l->Light().Theta);
    ShowValue(m_phi, l->Light().Phi);
    ShowValue(m_attenuation, l->Light().Attenuation0);
    m_animate->setChecked(l->AnimateColours());
    m_colour->SetColour(l->Diffuse());
    m_specular->SetColour(l->Specular());
}

// Does nothing without a current light. Otherwise it wraps change in one Document::Edit keyed by
// property: merge true folds into the running step, and false opens a new step labelled text. The
// light is fetched again through EditAccess inside the edit, and change runs only if that yields
// one.
void CLightPage::EditLight(int property, const char* text, bool merge,
                           const std::function<void(CLight&, EditAccess&)>& change) {
    if (!Light()) return;
    m_doc.Edit(
        m_item, property,
        [&](EditAccess& a) {
            if (CLight* l = a.Light()) change(*l, a);
        },
        merge ? EditMerge::kMerge : EditMerge::kNewStep, text);
}

// Picks the property from which field changed; any other field is ignored. The value comes from
// ReadValue, so "12.5x" commits 12.5 and text without a leading number commits 0.
void CLightPage::CommitField(QLineEdit* field) {
    CLight* l = Light();
    if (!l) return;
    const float v = ReadValue(field);
    if (field == m_range) {
        EditLight(kPropRange, "Range", true, [v](CLight& t, EditAccess&) { t.SetRange(v); });
    } else if (field == m_attenuation) {
        // One field drives all three attenuation terms: typing 0.5 sets them to 0.5, 0.5 and 0.5.
        EditLight(kPropAttenuation, "Attenuation", true,
                  [v](CLight& t, EditAccess&) { t.SetAttenuation(v, v, v); });
    } else if (field == m_theta) {
        // Each cone field changes only its own angle. The other angle and the falloff are read
        // from the light inside the edit, so typing theta 0.4 with phi at 1.2 calls
        // SetSpotCone(0.4, 1.2, falloff).
        EditLight(kPropTheta, "Theta", true, [v](CLight& t, EditAccess&) {
            t.SetSpotCone(v, t.Light().Phi, t.Light().Falloff);
        });
    } else if (field == m_phi) {
        EditLight(kPropPhi, "Phi", true, [v](CLight& t, EditAccess&) {
            t.SetSpotCone(t.Light().Theta, v, t.Light().Falloff);
        });
    }
}

void CLightPage::SetType(int type) {
    // The tree shows the type after the name, so the step is told as a name change.
    EditLight(kPropName, "Light Type", false,
              [type](CLight& l, EditAccess&) { l.SetType(static_cast<gfx::D3DLIGHTTYPE>(type)); });
}

// Copies the item and a document pointer into the callback, so colours picked later still edit the
// light selected when the palette opened, even after the page moves on. Channel 1 edits under
// kPropLightColours + 1 and starts from the diffuse colour; channel 2 uses + 2 and starts from
// specular.
void CLightPage::OpenPalette(int channel, ColourSwatch* swatch) {
    CLight* light = Light();
    if (!light) return;
    const ItemRef item = m_item;
    Document* doc = &m_doc;
    m_palette.SetOwnerSwatch(swatch);
    m_palette.OpenForTarget(
        channel,
        [doc, item](int ch, D3DCOLOR colour) {
            doc->Edit(
                item, kPropLightColours + ch,
                [&](EditAccess& a) {
                    if (CLight* l = a.Light()) l->SetColor(a.Ctx(), ch, colour);
                },
                EditMerge::kMerge, ch == 1 ? "Color of Light" : "Specular");
        },
        channel == 1 ? light->Diffuse() : light->Specular());
}

// The light is selected first because DeleteSelected acts on the document's selection. Returns
// false without a current scene, without a light in slot, or when the deletion fails; on success
// the panel shows no page.
bool CLightPage::DeleteLight(int slot) {
    CScene* s = m_doc.CurrentScene();
    if (!s || !s->Light(slot)) return false;
    m_doc.Select(Selection::Light(slot));
    if (!m_doc.DeleteSelected()) return false;
    m_panel.ShowPage(nullptr);
    return true;
}

// Each add command goes to the document whatever slot was clicked. A dismissed menu returns 0 and
// falls to default. DeleteLight's result is not used here.
void CLightPage::ContextMenu(int slot, const QPoint& at) {
    switch (PopUpMenu(this, "141", "Light",
                      {{"Delete", kDeleteLight},
                       {"Add Directional Light", kAddDirectional},
                       {"Add Point Light", kAddPoint},
                       {"Add Spot Light", kAddSpot}},
                      at)) {
        case kDeleteLight:
            DeleteLight(slot);
            break;
        case kAddDirectional:
            m_doc.AddLight(gfx::D3DLIGHT_DIRECTIONAL);
            break;
        case kAddPoint:
            m_doc.AddLight(gfx::D3DLIGHT_POINT);
            break;
        case kAddSpot:
            m_doc.AddLight(gfx::D3DLIGHT_SPOT);
            break;
        default:
            break;
    }
}

}  // namespace scenara
