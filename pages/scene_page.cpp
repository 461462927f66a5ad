/*
 * Builds the scene page, which edits the scene at index m_scene (none when negative) and commits
 * each control as an undoable document edit on that scene. Colour swatches open the shared
 * palette, and its picks return as merged edits. Number fields commit on every keystroke or spin
 * step and merge until editing finishes. Checkboxes and the size list each make a new step.
 * Refresh copies the scene back into the controls, every 100 ms while the page is shown and on
 * model events. Apply sets up the render target on the document's device.
 */
#include "pages/scene_page.h"

#include <QAbstractItemView>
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
#include "objects/kinds/render_targets.h"
#include "pages/color_palette.h"
#include "pages/page_controls.h"
#include "pages/page_fields.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

constexpr int kRefreshMs = 100;
// The upper bound, in frames, that CommitField clamps a typed interval to.
constexpr int kMaxInterval = 50;

// Merge keys of the page's edits.
enum ScenePageProperty : int {
    // Adding the channel gives scene, ambient and fog colour picks separate merge keys, so picks
    // on one channel never merge into another's step.
    kPropSceneColours = kFirstPageProperty + 100,  // + the palette channel
    kPropSpeed = kFirstPageProperty + 110,
    kPropFogStart,
    kPropFogEnd,
    kPropInterval,
    kPropFogOn,
    kPropMotionBlur,
    kPropRenderToTexture,
    kPropTargetSize,
};

// The colour of the scene's palette channel (scene, ambient or fog), as stored.
D3DCOLOR ChannelColour(const CScene& s, int channel) {
    // Any channel other than scene or ambient reads the fog colour. ChannelText below falls back
    // to "Fog Color" the same way.
    return ColorValueToD3D(channel == kChannelScene     ? s.SceneColour()
                           : channel == kChannelAmbient ? s.AmbientColour()
                                                        : s.FogColour());
}

const char* ChannelText(int channel) {
    switch (channel) {
        case kChannelScene:
            return "Scene Color";
        case kChannelAmbient:
            return "Ambient Light";
        default:
            return "Fog Color";
    }
}

}  // namespace

CScenePage::CScenePage(Document& doc, CColorPalette& palette, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_palette(palette) {
    setObjectName("152");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    m_title = new QLabel("Scene #1", this);
    m_title->setObjectName("1065");
    m_title->setAlignment(Qt::AlignCenter);
    outer->addWidget(m_title);

    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    grid->setVerticalSpacing(3);
    int row = 0;
    // row is captured by reference and advanced by every row helper, so grid rows follow the order
    // of the calls below.
    auto swatchRow = [&](int id, const char* label, int channel) {
        ColourSwatch* swatch = AddSwatchRow(grid, row++, label, id);
        swatch->onClick = [this, channel, swatch] { OpenPalette(channel, swatch); };
        return swatch;
    };
    auto numberRow = [&](const char* label, int fieldId, int spinId, float step) {
        NumberRow r = AddNumberRow(grid, row++, label, fieldId, spinId);
        QLineEdit* field = r.field;
        connect(field, &QLineEdit::textEdited, this, [this, field] { CommitField(field); });
        connect(field, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
        r.spin->onStep = [this, field, step](int delta) {
            // Spin steps do nothing while no scene is bound.
            if (!Scene()) return;
            // The interval never steps below 1.
            if (field == m_interval && Scene()->RenderTarget().interval - delta <= 0) return;
            StepValue(field, delta, step);
            CommitField(field);
        };
        return field;
    };
    auto check = [&](int id, const char* label) {
        auto* box = new QCheckBox(label, this);
        box->setObjectName(QString::number(id));
        grid->addWidget(box, row++, 0, 1, 3);
        return box;
    };
    m_sceneColour = swatchRow(1066, "Scene Color", kChannelScene);
    m_ambient = swatchRow(1060, "Ambient Light", kChannelAmbient);
    m_speed = numberRow("Speed ", 1070, 1154, 0.5f);
    m_motionBlur = check(1136, "Scene Motion Blur");
    m_fog = check(1067, "Apply Fog");
    m_fogColour = swatchRow(1061, "Fog Color", kChannelFog);
    m_fogBegin = numberRow("Fog Begin", 1068, 1161, 1.0f);
    m_fogEnd = numberRow("Fog End", 1069, 1153, 1.0f);
    m_renderToTexture = check(1071, "Render To Texture");
    m_interval = numberRow("Interval", 1074, 1163, 1.0f);
    m_size = AddTargetSizeRow(grid, row++);
    m_apply = new QPushButton("Apply", this);
    m_apply->setObjectName("1106");
    grid->addWidget(m_apply, row++, 1);
    grid->setColumnStretch(3, 1);
    outer->addStretch(1);

    connect(m_motionBlur, &QCheckBox::clicked, this, [this](bool on) {
        EditScene(kPropMotionBlur, "Scene Motion Blur", false,
                  [on](CScene& s) { s.SetMotionBlur(on); });
    });
    connect(m_fog, &QCheckBox::clicked, this, [this](bool on) {
        EditScene(kPropFogOn, "Apply Fog", false, [on](CScene& s) { s.SetFogEnabled(on); });
    });
    connect(m_renderToTexture, &QCheckBox::clicked, this, [this](bool on) {
        EditScene(kPropRenderToTexture, "Render To Texture", false,
                  [on](CScene& s) { s.SetRenderTargetEnabled(on ? 1 : 0); });
    });
    // activated fires only on a user choice, not on the setCurrentIndex calls in Refresh, so
    // refreshing makes no edit.
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        const int size = m_size->itemData(index).toInt();
        EditScene(kPropTargetSize, "Size", false,
                  [size](CScene& s) { s.SetRenderTargetSize(size); });
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { Refresh(); });
    // The page observes the document from here until the destructor removes it.
    m_doc.Events().AddObserver(this);
}

CScenePage::~CScenePage() {
    m_doc.Events().RemoveObserver(this);
}

CScene* CScenePage::Scene() const {
    return m_scene >= 0 ? m_doc.Scene(m_scene) : nullptr;
}

void CScenePage::SetScene(int index) {
    m_scene = index;
    CScene* s = Scene();
    m_title->setText(s ? QString::fromStdString(s->Name()) : QString("Scene #1"));
    Refresh();
}

void CScenePage::Refresh() {
    CScene* s = Scene();
    if (!s) {
        // Fields that have focus keep their text, so typing is not overwritten by the timer.
        for (QLineEdit* f : {m_fogEnd, m_fogBegin})
            if (!f->hasFocus()) f->setText("-");
        for (ColourSwatch* w : {m_sceneColour, m_ambient, m_fogColour}) w->SetColour(0);
        return;
    }
    ShowValue(m_fogEnd, s->FogEnd());
    ShowValue(m_fogBegin, s->FogStart());
    m_fog->setChecked(s->FogEnabled());
    ShowValue(m_speed, s->SceneSpeed());
    m_renderToTexture->setChecked(s->RenderTarget().enabled != 0);
    ShowValue(m_interval, static_cast<float>(s->RenderTarget().interval));
    // Not keyed and not moved by playback, but shown so that a reselect shows what is stored.
    m_motionBlur->setChecked(s->MotionBlur());
    // The size list is left alone while its popup is open, so the 100 ms refresh does not change a
    // choice being made.
    if (!m_size->view()->isVisible())
        m_size->setCurrentIndex(m_size->findData(s->RenderTarget().size));
    m_sceneColour->SetColour(ChannelColour(*s, kChannelScene));
    m_ambient->SetColour(ChannelColour(*s, kChannelAmbient));
    m_fogColour->SetColour(ChannelColour(*s, kChannelFog));
}

void CScenePage::EditScene(int property, const char* text, bool merge,
                           const std::function<void(CScene&)>& change) {
    if (!Scene()) return;
    m_doc.Edit(
        ItemRef::Scene(m_scene), property,
        [&](EditAccess& a) {
            // The edit changes nothing if the scene cannot be reached through the edit access.
            if (CScene* s = a.Scene()) change(*s);
        },
        merge ? EditMerge::kMerge : EditMerge::kNewStep, text);
}

void CScenePage::CommitField(QLineEdit* field) {
    if (!Scene()) return;
    const float v = ReadValue(field);
    if (field == m_fogBegin) {
        EditScene(kPropFogStart, "Fog Begin", true, [v](CScene& s) { s.SetFogStart(v); });
    } else if (field == m_fogEnd) {
        EditScene(kPropFogEnd, "Fog End", true, [v](CScene& s) { s.SetFogEnd(v); });
    } else if (field == m_speed) {
        EditScene(kPropSpeed, "Speed", true, [v](CScene& s) { s.SetSceneSpeed(v); });
    } else if (field == m_interval) {
        // Truncates and clamps the value. For example, a typed 72.9 gives 72, which is clamped to
        // 50, and -3 gives 0.
        const int frames = std::clamp(static_cast<int>(v), 0, kMaxInterval);
        EditScene(kPropInterval, "Interval", true,
                  [frames](CScene& s) { s.SetRenderTargetInterval(frames); });
    }
}

void CScenePage::OpenPalette(int channel, ColourSwatch* swatch) {
    CScene* s = Scene();
    if (!s) return;
    // The palette callback captures the document pointer and the scene index by value, not the
    // page or the scene pointer, so a later pick edits the scene found by index at that time.
    const int scene = m_scene;
    Document* doc = &m_doc;
    m_palette.SetOwnerSwatch(swatch);
    m_palette.OpenForTarget(
        channel,
        [doc, scene](int ch, D3DCOLOR colour) {
            doc->Edit(
                ItemRef::Scene(scene), kPropSceneColours + ch,
                [&](EditAccess& a) {
                    if (CScene* target = a.Scene()) target->SetColor(ch, colour);
                },
                EditMerge::kMerge, ChannelText(ch));
        },
        ChannelColour(*s, channel));
}

void CScenePage::Apply() {
    CScene* s = Scene();
    if (!s) return;
    // The beforeDeviceWork hook runs first when it is set. Without a device, the render target is
    // not set up.
    if (beforeDeviceWork) beforeDeviceWork();
    if (gfx::Device* device = m_doc.Device()) SetUpSceneTarget(m_doc.Ctx(), *s, *device);
}

void CScenePage::OnModelEvent(const ModelEvent& event) {
    switch (event.type) {
        case ModelEventType::kSceneSwitched:
        case ModelEventType::kDocumentOpened:
        case ModelEventType::kSceneTableChanged:
            // The page edits the scene the tree's "Scene" item stands for: the current one.
            if (isVisible() || m_scene >= 0) SetScene(m_doc.CurrentSceneIndex());
            break;
        case ModelEventType::kPropertyChanged:
        case ModelEventType::kKeyAdded:
        case ModelEventType::kKeyRemoved:
        case ModelEventType::kTimeChanged:
            // Hidden pages skip the refresh, and showEvent refreshes them when they appear.
            if (isVisible()) Refresh();
            break;
        default:
            break;
    }
}

void CScenePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Each show rebinds the page to the current scene, which also refreshes it, and starts the
    // timer. hideEvent stops the timer.
    SetScene(m_doc.CurrentSceneIndex());
    m_refresh->start();
}

void CScenePage::hideEvent(QHideEvent* e) {
    m_refresh->stop();
    QWidget::hideEvent(e);
}

}  // namespace scenara
