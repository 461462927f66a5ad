/*
 * Builds the scene object page and turns each control into an undoable document edit on the
 * selected CSceneObj. Selected fills the scene list and the sequential/continuous radios. Fill
 * shows the key, the speed and "Online", and Refresh, run every 102 ms, refills them while an
 * object is selected. Typed fields merge keystrokes into one step that is sealed when editing
 * finishes. The checkbox, the radios, "Apply" and "Play" each make a new step.
 */
#include "pages/scene_obj_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "document/document.h"
#include "document/kind_edits.h"
#include "objects/kinds/scene_obj.h"
#include "pages/page_fields.h"
#include "scene/scene.h"

namespace scenara {
namespace {

constexpr int kRefreshMs = 102;
constexpr const char* kNoScene = "None";

}  // namespace

SceneObjPage::SceneObjPage(Document& doc, QWidget* parent)
    : KindPage(doc, kKindSceneObject, parent) {
    setObjectName("14402");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel("Scene Object Settings", this);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);

    auto* sceneBox = new QGroupBox("Scene", this);
    auto* sceneRow = new QHBoxLayout(sceneBox);
    m_scenes = new QComboBox(sceneBox);
    m_scenes->setObjectName("1190");
    auto* apply = new QPushButton("Apply", sceneBox);
    apply->setObjectName("1106");
    sceneRow->addWidget(m_scenes, 1);
    sceneRow->addWidget(apply);
    outer->addWidget(sceneBox);

    m_online = new QCheckBox("Online", this);
    m_online->setObjectName("1191");
    outer->addWidget(m_online);

    auto* grid = new QGridLayout;
    m_key = new QLineEdit(this);
    m_key->setObjectName("1168");
    // "-" shows until an object fills the field. Fill puts it back when no object is selected.
    m_key->setText("-");
    m_speed = new QLineEdit(this);
    m_speed->setObjectName("1126");
    grid->addWidget(new QLabel("Obj. Anim. Key", this), 0, 0);
    grid->addWidget(m_key, 0, 1);
    grid->addWidget(new QLabel("Speed Index", this), 1, 0);
    grid->addWidget(m_speed, 1, 1);
    outer->addLayout(grid);

    m_sequential = new QRadioButton("Sequential Play", this);
    m_sequential->setObjectName("1192");
    m_continuous = new QRadioButton("Continuous Play", this);
    m_continuous->setObjectName("1193");
    auto* playGroup = new QButtonGroup(this);
    playGroup->addButton(m_sequential);
    playGroup->addButton(m_continuous);
    outer->addWidget(m_sequential);
    outer->addWidget(m_continuous);

    auto* how = new QGroupBox("How to play", this);
    auto* howLayout = new QVBoxLayout(how);
    auto* modeGroup = new QButtonGroup(this);
    const char* modes[] = {"Once", "Loop", "Ping Pong"};
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(modes[i], how);
        m_modes[i]->setObjectName(QString::number(1220 + i));
        modeGroup->addButton(m_modes[i]);
        howLayout->addWidget(m_modes[i]);
        connect(m_modes[i], &QRadioButton::clicked, this, [this] { CommitPlay(); });
    }
    outer->addWidget(how);

    auto* play = new QPushButton("Play", this);
    play->setObjectName("1175");
    outer->addWidget(play);
    outer->addStretch(1);

    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_online, &QCheckBox::clicked, this, [this] { CommitOnline(); });
    connect(m_key, &QLineEdit::textEdited, this, [this] { CommitKey(); });
    connect(m_speed, &QLineEdit::textEdited, this, [this] { CommitSpeed(); });
    for (QLineEdit* f : {m_key, m_speed})
        connect(f, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    connect(m_sequential, &QRadioButton::clicked, this, [this] { CommitPlay(); });
    connect(m_continuous, &QRadioButton::clicked, this, [this] { CommitPlay(); });
    connect(play, &QPushButton::clicked, this, [this] { Restart(); });

    RefreshEvery(kRefreshMs);
}

void SceneObjPage::Selected() {
    auto* obj = static_cast<CSceneObj*>(Kind());
    if (!obj) return;
    (obj->Continuous() == 0 ? m_sequential : m_continuous)->setChecked(true);
    // "None", then every other scene of the project; the list is sorted.
    m_scenes->clear();
    m_scenes->addItem(kNoScene);
    const CScene* current = m_doc.CurrentScene();
    const QString currentName = current ? QString::fromStdString(current->Name()) : QString();
    // Walks every scene slot, skipping empty slots and the current scene. Names are compared
    // ignoring case.
    for (int i = 0; i < kMaxScenes; ++i) {
        const CScene* s = m_doc.Scene(i);
        if (!s) continue;
        const QString name = QString::fromStdString(s->Name());
        if (name.compare(currentName, Qt::CaseInsensitive) != 0) m_scenes->addItem(name);
    }
    // Sorting also moves "None", so its index is looked up after the sort rather than assumed to
    // be 0.
    m_scenes->model()->sort(0);
    int chosen = m_scenes->findText(kNoScene, Qt::MatchExactly);
    const QString referenced = QString::fromStdString(obj->SceneName());
    // The first item in sorted order that starts with the referenced name, ignoring case, is
    // chosen. With no match, or no reference, "None" stays chosen.
    if (!referenced.isEmpty())
        for (int i = 0; i < m_scenes->count(); ++i)
            if (m_scenes->itemText(i).startsWith(referenced, Qt::CaseInsensitive)) {
                chosen = i;
                break;
            }
    m_scenes->setCurrentIndex(chosen);
}

void SceneObjPage::Fill() {
    auto* obj = static_cast<CSceneObj*>(Kind());
    if (!obj) {
        // The key field is not overwritten while it has focus, so typing in it is not disturbed.
        if (!m_key->hasFocus()) m_key->setText("-");
        return;
    }
    ShowValue(m_key, obj->Player().Current());
    ShowValue(m_speed, obj->Player().Speed());
    m_online->setChecked(obj->Online() != 0);
}

void SceneObjPage::Refresh() {
    // Refills only while an object is selected. With nothing selected, the fields keep what they
    // show.
    if (Object().kind != ItemKind::kNone) Refill();
}

void SceneObjPage::Apply() {
    auto* obj = static_cast<CSceneObj*>(Kind());
    if (!obj) return;
    const QString text = m_scenes->currentText();
    // The index is below 0 when the list is empty, which is treated like "None".
    const bool none = m_scenes->currentIndex() < 0 || text == kNoScene;
    // "None" drops whatever scene is referenced, found or not.
    if (none && obj->SceneName().empty()) return;
    // The name is copied out of the combo box before the edit, and the lambda uses that copy.
    const std::string name = text.toStdString();
    EditKind(
        m_doc, Object(), kPropSceneObjScene,
        [&](CObjKind& k) {
            auto& o = static_cast<CSceneObj&>(k);
            if (none)
                o.ClearScene();
            else
                o.SetSceneName(name);
        },
        EditMerge::kNewStep, "Scene");
}

void SceneObjPage::CommitKey() {
    const float v = ReadValue(m_key);
    // kMerge under this property's key joins each keystroke in the field into the current step
    // until SealMerge runs.
    EditAs<CSceneObj>(kPropSceneObjKey, EditMerge::kMerge, "Obj. Anim. Key",
                      [v](CSceneObj& o) { o.KeyPosition(v); });
}

void SceneObjPage::CommitSpeed() {
    const float v = ReadValue(m_speed);
    EditAs<CSceneObj>(kPropSceneObjSpeed, EditMerge::kMerge, "Speed Index",
                      [v](CSceneObj& o) { o.SetSpeed(v); });
}

void SceneObjPage::CommitOnline() {
    const int online = m_online->isChecked() ? 1 : 0;
    EditAs<CSceneObj>(kPropSceneObjOnline, EditMerge::kNewStep, "Online",
                      [online](CSceneObj& o) { o.SetOnline(online); });
}

void SceneObjPage::CommitPlay() {
    // Returns at once when Updating() is false.
    if (!Updating()) return;
    int mode = 0;
    // mode stays 0 when no mode radio is checked. The edit then leaves the player's mode alone but
    // still writes continuous. For example, "Loop" gives kPlayOnce + 1.
    for (int i = 0; i < 3; ++i)
        if (m_modes[i]->isChecked()) mode = kPlayOnce + i;
    const int continuous = m_sequential->isChecked() ? 0 : 1;
    EditKind(
        m_doc, Object(), kPropSceneObjPlay,
        [mode, continuous](CObjKind& k) {
            auto& o = static_cast<CSceneObj&>(k);
            if (mode != 0) o.Player().SetMode(mode);
            o.SetContinuous(continuous);
        },
        EditMerge::kNewStep, "Play Mode");
}

// Uses the same property key as the play mode but always makes a new step. It sets the player's
// direction to 1 and its current position to 0.
void SceneObjPage::Restart() {
    if (!Updating()) return;
    EditKind(
        m_doc, Object(), kPropSceneObjPlay,
        [](CObjKind& k) {
            auto& o = static_cast<CSceneObj&>(k);
            o.Player().SetDirection(1);
            o.Player().SetCurrent(0.0f);
        },
        EditMerge::kNewStep, "Play");
}

}  // namespace scenara
