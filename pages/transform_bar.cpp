/*
 * Builds the bar as a grid of six labelled groups of three line edits plus one spin button, and
 * moves values between those fields and the target's transform. Reads go through Refresh, which
 * SetTarget, the show event, the 100 ms timer and document events all call. Writes go through
 * Commit, which each keystroke or spin click triggers and which sends the whole group's three
 * values to the document as a merging edit. The run of merged changes is sealed, so the next
 * change starts a new step, when editing finishes or a field loses focus.
 */
#include "pages/transform_bar.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "document/document.h"
#include "objects/transform.h"
#include "pages/page_fields.h"

namespace scenara {
namespace {

// One row of kGroups: the group's caption, the object names given to its x, y and z fields, and
// the step size OnStep hands to StepFocusedValue for that group.
struct GroupEntry {
    const char* label;
    int ids[3];
    float step;
};

// Field numbers, labels and spin steps of the six groups.
const GroupEntry kGroups[TransformBar::kGroupCount] = {
    {"Position", {1003, 1004, 1005}, 0.5f}, {"Scale", {1009, 1010, 1011}, 0.1f},
    {"Set Dir.", {1030, 1031, 1032}, 0.1f}, {"Rot (W)", {1015, 1016, 1017}, 0.1f},
    {"Rot (O)", {1018, 1019, 1020}, 0.1f},  {"Pivot", {1036, 1037, 1038}, 0.5f},
};

// Period of the refresh timer, which runs only between showEvent and hideEvent.
constexpr int kRefreshMs = 100;

// SetTarget turns any other kind into an empty target.
bool IsTransformItem(const ItemRef& item) {
    return item.kind == ItemKind::kFrame || item.kind == ItemKind::kCamera ||
           item.kind == ItemKind::kLight;
}

}  // namespace

TransformBar::TransformBar(Document& doc, QWidget* parent) : QWidget(parent), m_doc(doc) {
    setObjectName("14406");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    // Two rows of three groups.
    for (int g = 0; g < kGroupCount; ++g) {
        // Groups 0..2 go on row 0 and groups 3..5 on row 1. Each group takes four columns (label
        // plus three fields), so group 4 ("Rot (O)") has its label at row 1, column 4 and its
        // fields at columns 5..7.
        const int row = g / 3;
        const int col = (g % 3) * 4;
        auto* label = new QLabel(kGroups[g].label, this);
        grid->addWidget(label, row, col);
        for (int a = 0; a < 3; ++a) {
            auto* field = new QLineEdit(this);
            field->setObjectName(QString::number(kGroups[g].ids[a]));
            field->setFixedWidth(64);
            field->setText("-");
            field->installEventFilter(this);
            const Group group = static_cast<Group>(g);
            // Each user keystroke commits the group's three current values at once, and the merge
            // flag folds the run into one step.
            connect(field, &QLineEdit::textEdited, this, [this, group] { Commit(group); });
            connect(field, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
            grid->addWidget(field, row, col + 1 + a);
            m_fields[g][a] = field;
        }
    }
    m_spin = new SpinButton(this);
    m_spin->setObjectName("1196");
    m_spin->onStep = [this](int delta) { OnStep(delta); };
    // The spin button spans both rows at column 12; column 13 takes all spare width, so the groups
    // stay packed to the left.
    grid->addWidget(m_spin, 0, 12, 2, 1);
    grid->setColumnStretch(13, 1);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
    // Registered until the destructor removes it, so the document must outlive the bar.
    m_doc.Events().AddObserver(this);
}

TransformBar::~TransformBar() {
    m_doc.Events().RemoveObserver(this);
}

void TransformBar::SetTarget(const ItemRef& item) {
    // Refresh runs first and skips the direction group, so that group is then set to zero by hand;
    // for an empty target Refresh has already shown "-" everywhere.
    m_target = IsTransformItem(item) ? item : ItemRef{};
    Refresh();
    // The direction angles are not kept by the transform: a new target starts them at 0.
    if (m_target.kind != ItemKind::kNone) {
        // Cleared so that no change signal from ShowValue reaches Commit and writes the zero
        // angles as an edit.
        m_updating = false;
        for (QLineEdit* f : m_fields[kDirection]) ShowValue(f, 0.0f);
        m_updating = true;
    }
}

void TransformBar::Refresh() {
    CScene* scene = m_doc.Scene(m_target.scene);
    const CTransform* t = nullptr;
    if (scene && m_target.kind != ItemKind::kNone) {
        EditAccess access(m_doc.Ctx(), m_target);
        t = access.Transform();
    }
    m_updating = false;
    if (!t) {
        for (auto& group : m_fields)
            for (QLineEdit* f : group)
                if (!f->hasFocus()) f->setText("-");
        m_updating = true;
        return;
    }
    // Index g of this array matches Group; the direction entry is never read, because the loop
    // skips that group.
    const D3DXVECTOR3 values[kGroupCount] = {t->Position(),  t->Scale(),      {0, 0, 0},
                                             t->WorldSpin(), t->ObjectSpin(), t->Pivot()};
    for (int g = 0; g < kGroupCount; ++g) {
        if (g == kDirection) continue;
        ShowValue(m_fields[g][0], values[g].x);
        ShowValue(m_fields[g][1], values[g].y);
        ShowValue(m_fields[g][2], values[g].z);
    }
    m_updating = true;
}

void TransformBar::Commit(Group group) {
    // Ignored while the bar fills its own fields or has no target.
    if (!m_updating || m_target.kind == ItemKind::kNone) return;
    // All three axes are read even when only one was edited, so each edit sets the full vector.
    const D3DXVECTOR3 v(ReadValue(m_fields[group][0]), ReadValue(m_fields[group][1]),
                        ReadValue(m_fields[group][2]));
    switch (group) {
        case kPosition:
            m_doc.SetPosition(m_target, v, EditMerge::kMerge);
            break;
        case kScale:
            m_doc.SetScale(m_target, v, EditMerge::kMerge);
            break;
        case kDirection:
            m_doc.SetDirectionAngles(m_target, v.x, v.y, v.z, EditMerge::kMerge);
            break;
        case kWorldSpin:
            m_doc.Edit(
                m_target, kPropWorldSpin,
                [v](EditAccess& a) {
                    if (CTransform* t = a.Transform()) t->SetWorldSpin(v.x, v.y, v.z);
                },
                EditMerge::kMerge, "Rot (W)");
            break;
        case kObjectSpin:
            m_doc.Edit(
                m_target, kPropObjectSpin,
                [v](EditAccess& a) {
                    if (CTransform* t = a.Transform()) t->SetObjectSpin(v.x, v.y, v.z);
                },
                EditMerge::kMerge, "Rot (O)");
            break;
        case kPivot:
            m_doc.SetPivot(m_target, v, EditMerge::kMerge);
            break;
        default:
            break;
    }
}

// Commits only the first group whose field StepFocusedValue reports as stepped, then stops, so one
// click writes at most one group.
void TransformBar::OnStep(int delta) {
    for (int g = 0; g < kGroupCount; ++g)
        for (QLineEdit* f : m_fields[g])
            if (StepFocusedValue(f, delta, kGroups[g].step)) {
                Commit(static_cast<Group>(g));
                return;
            }
}

void TransformBar::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kPropertyChanged:
            // A kPropSeveral change refreshes even when it names another item.
            if (event.item == m_target || event.property == kPropSeveral) Refresh();
            break;
        case ModelEventType::kItemRemoved:
        case ModelEventType::kSceneSwitched:
        case ModelEventType::kDocumentOpened:
            // The thing may be gone; an empty slot shows "-".
            Refresh();
            break;
        default:
            break;
    }
}

void TransformBar::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Refresh is also called at once, so the fields are current without waiting for the first
    // tick.
    m_refresh->start();
    Refresh();
}

void TransformBar::hideEvent(QHideEvent* e) {
    m_refresh->stop();
    QWidget::hideEvent(e);
}

bool TransformBar::eventFilter(QObject* watched, QEvent* e) {
    // Leaving a field ends its typing run: the next change is a new step.
    if (e->type() == QEvent::FocusOut) m_doc.SealMerge();
    // The event is passed on, not swallowed, so the field still handles its focus-out.
    return QWidget::eventFilter(watched, e);
}

}  // namespace scenara
