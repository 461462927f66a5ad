/*
 * Builds the skinned mesh page's controls and ties them to edits of the selected skinned mesh
 * through KindPage. Selected lists the current element's animation sets and sets the play switch.
 * Fill shows the player's position and speed. The timer calls Refresh every kRefreshMs, which
 * refills only while an object is selected. Typing in the position or speed field writes merged
 * edits, the spin button steps the position and commits it, and each click on a play radio button
 * is a separate undo step.
 */
#include "pages/skinned_mesh_page.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "document/document.h"
#include "document/kind_edits.h"
#include "objects/kinds/skinned_mesh.h"
#include "pages/page_fields.h"

namespace scenara {
namespace {

constexpr int kRefreshMs = 102;
// The step size handed to StepValue for each spin of the position field.
constexpr float kPositionStep = 0.5f;

}  // namespace

SkinnedMeshPage::SkinnedMeshPage(Document& doc, QWidget* parent)
    : KindPage(doc, kKindSkinnedMesh, parent) {
    setObjectName("14401");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel("Skinned Mesh Settings", this);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);

    outer->addWidget(new QLabel("Animation Sets", this));
    m_sets = new QListWidget(this);
    m_sets->setObjectName("animation sets");
    // The list only displays the sets, so nothing in it can be selected.
    m_sets->setSelectionMode(QAbstractItemView::NoSelection);
    m_sets->setMaximumHeight(90);
    outer->addWidget(m_sets);

    auto* grid = new QGridLayout;
    m_position = new QLineEdit(this);
    m_position->setObjectName("1168");
    // "-" is what Fill also shows when no skinned mesh is selected.
    m_position->setText("-");
    m_spin = new SpinButton(this);
    m_spin->setObjectName("1152");
    m_speed = new QLineEdit(this);
    m_speed->setObjectName("1126");
    grid->addWidget(new QLabel("Position [sec]", this), 0, 0);
    grid->addWidget(m_position, 0, 1);
    grid->addWidget(m_spin, 0, 2);
    grid->addWidget(new QLabel("Speed Index", this), 1, 0);
    grid->addWidget(m_speed, 1, 1);
    outer->addLayout(grid);

    m_sequential = new QRadioButton("Sequential Play", this);
    m_sequential->setObjectName("1192");
    m_continuous = new QRadioButton("Continuous Play", this);
    m_continuous->setObjectName("1193");
    // The group makes the two play buttons exclusive, so exactly one shows as checked after
    // Selected or Fill.
    auto* playGroup = new QButtonGroup(this);
    playGroup->addButton(m_sequential);
    playGroup->addButton(m_continuous);
    outer->addWidget(m_sequential);
    outer->addWidget(m_continuous);

    // Kept with the page but without effect, and never shown.
    auto* how = new QGroupBox("How to play", this);
    auto* howLayout = new QVBoxLayout(how);
    const char* modes[] = {"Once", "Loop", "Ping Pong"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(modes[i], how);
        r->setObjectName(QString::number(1220 + i));
        howLayout->addWidget(r);
    }
    how->hide();

    auto* play = new QPushButton("Play", this);
    play->setObjectName("1175");
    outer->addWidget(play);
    outer->addStretch(1);

    // textEdited fires only on the user's typing, not on setText, so Fill's updates never write
    // edits back.
    connect(m_position, &QLineEdit::textEdited, this, [this] { CommitPosition(); });
    connect(m_speed, &QLineEdit::textEdited, this, [this] { CommitSpeed(); });
    for (QLineEdit* f : {m_position, m_speed})
        connect(f, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    m_spin->onStep = [this](int delta) {
        // Spin steps are ignored unless Updating() holds, the same guard CommitPlay uses.
        if (!Updating()) return;
        StepValue(m_position, delta, kPositionStep);
        CommitPosition();
    };
    connect(m_sequential, &QRadioButton::clicked, this, [this] { CommitPlay(); });
    connect(m_continuous, &QRadioButton::clicked, this, [this] { CommitPlay(); });

    RefreshEvery(kRefreshMs);
}

void SkinnedMeshPage::Selected() {
    auto* skin = static_cast<CSkinnedMesh*>(Kind());
    m_sets->clear();
    if (!skin) return;
    (skin->Continuous() == 0 ? m_sequential : m_continuous)->setChecked(true);
    // Without a current element the list stays empty. Each entry's seconds are lastKeyTime divided
    // by kSkinTicksPerSecond to two places: a set whose last key is at 2.5 times
    // kSkinTicksPerSecond shows as "name (2.50 s)".
    if (SkinElement* e = skin->CurrentElement())
        for (const SkinElement::AnimationSet& set : e->animationSets)
            m_sets->addItem(
                QString("%1 (%2 s)")
                    .arg(QString::fromStdString(set.name))
                    .arg(static_cast<double>(set.lastKeyTime) / kSkinTicksPerSecond, 0, 'f', 2));
}

void SkinnedMeshPage::Fill() {
    auto* skin = static_cast<CSkinnedMesh*>(Kind());
    if (!skin) {
        // The speed field keeps its last text. The position field is spared while the user is
        // typing in it.
        if (!m_position->hasFocus()) m_position->setText("-");
        return;
    }
    ShowValue(m_position, skin->Player().Current());
    ShowValue(m_speed, skin->Player().Speed());
    // Undo may have changed the play switch.
    (skin->Continuous() == 0 ? m_sequential : m_continuous)->setChecked(true);
}

void SkinnedMeshPage::Refresh() {
    // With nothing selected, a timer tick does nothing.
    if (Object().kind == ItemKind::kNone) return;
    Refill();
}

void SkinnedMeshPage::CommitPosition() {
    const float v = ReadValue(m_position);
    // With kMerge, successive keystrokes fold into one "Position" undo step until SealMerge runs.
    EditAs<CSkinnedMesh>(kPropSkinPosition, EditMerge::kMerge, "Position",
                         [v](CSkinnedMesh& skin) { skin.SetKey(v); });
}

void SkinnedMeshPage::CommitSpeed() {
    const float v = ReadValue(m_speed);
    EditAs<CSkinnedMesh>(kPropSkinSpeed, EditMerge::kMerge, "Speed Index",
                         [v](CSkinnedMesh& skin) { skin.SetSpeed(v); });
}

void SkinnedMeshPage::CommitPlay() {
    if (!Updating()) return;
    const bool sequential = m_sequential->isChecked();
    EditKind(
        m_doc, Object(), kPropSkinPlay,
        [sequential](CObjKind& k) {
            auto& skin = static_cast<CSkinnedMesh&>(k);
            // Both modes set the player to loop. Continuous play also resets the direction to 1
            // and the position to 0, so it starts from the beginning going forward.
            skin.Player().SetMode(kPlayLoop);
            if (sequential) {
                skin.SetContinuous(0);
            } else {
                skin.SetContinuous(1);
                skin.Player().SetDirection(1);
                skin.Player().SetCurrent(0.0f);
            }
        },
        EditMerge::kNewStep, sequential ? "Sequential Play" : "Continuous Play");
}

}  // namespace scenara
