/*
 * Builds the camera page's controls and turns each user change into a document edit on the camera
 * in m_item. That camera is looked up again by scene and slot on every use, so one that no longer
 * exists reads as none. Number fields commit on every keystroke and spin step as merging edits,
 * while check boxes and the size box each record a new step. Refresh copies the camera's values
 * into most controls; Select additionally sets the name and the size, which Refresh leaves alone.
 * Tree commands work on the current scene's camera slots instead of m_item.
 */
#include "pages/camera_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "document/document.h"
#include "objects/camera.h"
#include "objects/kinds/render_targets.h"
#include "pages/page_controls.h"
#include "pages/page_fields.h"
#include "pages/properties_panel.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// Passed to SelectedItemPage as the page's refresh period in milliseconds.
constexpr int kRefreshMs = 102;
// Upper bound that CommitField clamps the interval to.
constexpr int kMaxInterval = 50;
constexpr int kMaxNameChars = 254;

// Commands of the camera menu (140).
constexpr int kSetActiveCamera = 32813;
constexpr int kDeleteCamera = 32814;
constexpr int kAddNewCamera = 32799;

// Merge keys of the page's edits.
enum CameraPageProperty : int {
    // The three target check boxes all share kPropTargetFlags, while each number field has a key
    // of its own.
    kPropNear = kFirstPageProperty + 200,
    kPropFar,
    kPropAspect,
    kPropFov,
    kPropInterval,
    kPropTargetSize,
    kPropTargetFlags,
    kPropActiveCamera,
};

}  // namespace

CCameraPage::CCameraPage(Document& doc, PropertiesPanel& panel, QWidget* parent)
    : SelectedItemPage(doc, ItemKind::kCamera, kRefreshMs, parent), m_panel(panel) {
    setObjectName("14400");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    m_name = new QLineEdit(this);
    m_name->setObjectName("1065");
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setMaxLength(kMaxNameChars);
    outer->addWidget(m_name);

    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    grid->setVerticalSpacing(3);
    int row = 0;
    // Check boxes span three grid columns on a row of their own.
    auto check = [&](int id, const char* label) {
        auto* box = new QCheckBox(label, this);
        box->setObjectName(QString::number(id));
        grid->addWidget(box, row++, 0, 1, 3);
        return box;
    };
    // Each number row commits both on typing and on spin steps. `step` is handed to StepValue with
    // the spin's delta.
    auto numberRow = [&](const char* label, int fieldId, int spinId, float step) {
        NumberRow r = AddNumberRow(grid, row++, label, fieldId, spinId);
        QLineEdit* field = r.field;
        connect(field, &QLineEdit::textEdited, this, [this, field] { CommitField(field); });
        connect(field, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
        r.spin->onStep = [this, field, step](int delta) {
            CCamera* c = Camera();
            if (!c) return;
            // The interval never steps below 1.
            if (field == m_interval && c->Target().interval - delta <= 0) return;
            StepValue(field, delta, step);
            CommitField(field);
        };
        return field;
    };
    m_animate = check(1182, "Animate");
    m_near = numberRow("Near Plane", 1024, 1151, 0.1f);
    m_far = numberRow("Far Plane", 1021, 1150, 0.5f);
    m_aspect = numberRow("Aspect (4:3)", 1022, 1148, 0.1f);
    m_fov = numberRow("Field of View", 1023, 1149, 0.2f);
    m_renderToTexture = check(1071, "Render To Texture");
    m_interval = numberRow("Interval", 1254, 1255, 1.0f);
    m_size = AddTargetSizeRow(grid, row++);
    m_doubleBuffered = check(1256, "Camera is recording what was recorded");
    m_excludeSelf = check(1257, "Render object with this texture on this texture");
    auto* apply = new QPushButton("Apply", this);
    apply->setObjectName("1106");
    grid->addWidget(apply, row++, 1);
    grid->setColumnStretch(3, 1);
    outer->addStretch(1);

    // Name edits merge into one step while typing, and the step is closed on editingFinished.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string name = text.left(kMaxNameChars).toStdString();
        EditCamera(kPropName, "Name", true, [&](CCamera& c, EditAccess&) { c.SetName(name); });
    });
    connect(m_name, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    connect(m_animate, &QCheckBox::clicked, this, [this](bool on) {
        EditCamera(kPropAnimate, "Animate", false,
                   [on](CCamera& c, EditAccess&) { c.SetAnimateLens(on); });
    });
    // Each target check box writes 1 or 0 through its own setter under the shared key, as a new
    // step.
    auto flag = [this](QCheckBox* box, void (CCamera::*set)(int), const char* text) {
        connect(box, &QCheckBox::clicked, this, [this, set, text](bool on) {
            EditCamera(kPropTargetFlags, text, false,
                       [&](CCamera& c, EditAccess&) { (c.*set)(on ? 1 : 0); });
        });
    };
    flag(m_renderToTexture, &CCamera::SetTargetEnabled, "Render To Texture");
    flag(m_doubleBuffered, &CCamera::SetTargetDoubleBuffered, "Double Buffered");
    flag(m_excludeSelf, &CCamera::SetTargetExcludeSelf, "Exclude Self");
    // activated fires only on a user choice, so setCurrentIndex in Select records no edit.
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        const int size = m_size->itemData(index).toInt();
        EditCamera(kPropTargetSize, "Size", false,
                   [size](CCamera& c, EditAccess&) { c.SetTargetSize(size); });
    });
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
}

// Returns none unless m_item is a camera item whose scene and slot still exist.
CCamera* CCameraPage::Camera() const {
    if (m_item.kind != ItemKind::kCamera) return nullptr;
    CScene* scene = m_doc.Scene(m_item.scene);
    return scene ? scene->Camera(m_item.slot) : nullptr;
}

// Sets the name only when the field lacks focus. If the camera's size is not in the list, findData
// gives -1 and the box shows no choice.
void CCameraPage::Select(const ItemRef& item) {
    m_item = OwnKind(item);
    Refresh();
    if (CCamera* c = Camera()) {
        if (!m_name->hasFocus()) m_name->setText(QString::fromStdString(c->Name()));
        m_size->setCurrentIndex(m_size->findData(c->Target().size));
    }
}

// Without a camera only these three fields show "-"; the other controls keep their previous
// values.
void CCameraPage::Refresh() {
    CCamera* c = Camera();
    if (!c) {
        for (QLineEdit* f : {m_aspect, m_far, m_near})
            if (!f->hasFocus()) f->setText("-");
        return;
    }
    ShowValue(m_fov, c->Fov());
    ShowValue(m_aspect, c->Aspect());
    ShowValue(m_near, c->Near());
    ShowValue(m_far, c->Far());
    m_animate->setChecked(c->AnimateLens());
    // The target flags are ints, and any nonzero value counts as on.
    m_doubleBuffered->setChecked(c->Target().doubleBuffered != 0);
    m_excludeSelf->setChecked(c->Target().excludeSelf != 0);
    m_renderToTexture->setChecked(c->Target().enabled != 0);
    ShowValue(m_interval, static_cast<float>(c->Target().interval));
}

// Does nothing without a camera. Otherwise it records one edit on m_item under `property`, merging
// with earlier edits when `merge` is set. The change is skipped if the edit access provides no
// camera.
void CCameraPage::EditCamera(int property, const char* text, bool merge,
                             const std::function<void(CCamera&, EditAccess&)>& change) {
    if (!Camera()) return;
    m_doc.Edit(
        m_item, property,
        [&](EditAccess& a) {
            if (CCamera* c = a.Camera()) change(*c, a);
        },
        merge ? EditMerge::kMerge : EditMerge::kNewStep, text);
}

void CCameraPage::CommitField(QLineEdit* field) {
    if (!Camera()) return;
    const float v = ReadValue(field);
    if (field == m_aspect) {
        // Every projection setter is followed by RebuildProjection so the projection reflects the
        // new value.
        EditCamera(kPropAspect, "Aspect", true, [v](CCamera& c, EditAccess& a) {
            c.SetAspect(a.Ctx(), v);
            c.RebuildProjection();
        });
    } else if (field == m_fov) {
        EditCamera(kPropFov, "Field of View", true, [v](CCamera& c, EditAccess& a) {
            c.SetFov(a.Ctx(), v);
            c.RebuildProjection();
        });
    } else if (field == m_far) {
        EditCamera(kPropFar, "Far Plane", true, [v](CCamera& c, EditAccess&) {
            c.SetFar(v);
            c.RebuildProjection();
        });
    } else if (field == m_near) {
        EditCamera(kPropNear, "Near Plane", true, [v](CCamera& c, EditAccess&) {
            c.SetNear(v);
            c.RebuildProjection();
        });
    } else if (field == m_interval) {
        // Truncated, then clamped: 75.9 becomes 50 and -3 becomes 0.
        const int frames = std::clamp(static_cast<int>(v), 0, kMaxInterval);
        EditCamera(kPropInterval, "Interval", true,
                   [frames](CCamera& c, EditAccess&) { c.SetTargetInterval(frames); });
    }
}

// Does nothing without a camera or scene. The hook runs before any device work, and the target is
// set up only when the document has a device.
void CCameraPage::Apply() {
    CCamera* c = Camera();
    CScene* scene = m_doc.Scene(m_item.scene);
    if (!c || !scene) return;
    if (beforeDeviceWork) beforeDeviceWork();
    if (gfx::Device* device = m_doc.Device())
        SetUpCameraTarget(m_doc.Ctx(), *scene, m_item.slot, *device);
}

// Works on the current scene rather than m_item's. It refuses an empty slot and records a new step
// on the scene item.
void CCameraPage::SetActive(int slot) {
    const int scene = m_doc.CurrentSceneIndex();
    CScene* s = m_doc.Scene(scene);
    if (!s || !s->Camera(slot)) return;
    m_doc.Edit(
        ItemRef::Scene(scene), kPropActiveCamera,
        [slot](EditAccess& a) {
            if (CScene* target = a.Scene()) target->SetActiveCamera(slot);
        },
        EditMerge::kNewStep, "Set Active");
}

void CCameraPage::Activate(int slot) {
    SetActive(slot);
}

// Returns false for an empty slot, for the active camera, or when deletion fails. DeleteSelected
// acts on the selection, so the camera is selected first. The panel then drops the page because
// its camera is gone.
bool CCameraPage::DeleteCamera(int slot) {
    CScene* s = m_doc.CurrentScene();
    if (!s || !s->Camera(slot) || slot == s->ActiveCamera()) return false;
    m_doc.Select(Selection::Camera(slot));
    if (!m_doc.DeleteSelected()) return false;
    m_panel.ShowPage(nullptr);
    return true;
}

// PopUpMenu returns the chosen command id; a dismissed menu falls to default. Add New Camera
// ignores `slot`.
void CCameraPage::ContextMenu(int slot, const QPoint& at) {
    switch (PopUpMenu(this, "140", "Camera",
                      {{"Set Active", kSetActiveCamera},
                       {"Delete", kDeleteCamera},
                       {"Add New Camera", kAddNewCamera}},
                      at)) {
        case kSetActiveCamera:
            SetActive(slot);
            break;
        case kDeleteCamera:
            DeleteCamera(slot);
            break;
        case kAddNewCamera:
            m_doc.AddCamera();
            break;
        default:
            break;
    }
}

}  // namespace scenara
