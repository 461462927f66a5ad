/*
 * Builds the particle system page and ties its controls to the selected object's particle engine.
 * Each slider spans 0 to 100 and maps linearly onto its value range in kRanges through ValueAt and
 * PositionOf, while Read and Write move single values in and out of the engine. Fill copies engine
 * values into the sliders, vector fields, swatches and live count. Refresh runs on the timer,
 * updates the live count, and refills only when the document time has moved. Slider changes are
 * written only on mouse release through a deferred ApplySliders; field and colour edits go through
 * EditKind as merging edits.
 */
#include "pages/particle_page.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "document/document.h"
#include "document/kind_edits.h"
#include "objects/kinds/particle_system.h"
#include "pages/page_fields.h"

namespace scenara {
namespace {

// Period passed to RefreshEvery at the end of the constructor.
constexpr int kRefreshMs = 100;
// ValueAt's factor of 0.01 is one over this step count.
constexpr int kSliderSteps = 100;

// Ranges in the order of ParticlePage::Slider.
const ParticlePage::SliderRange kRanges[ParticlePage::kSliderCount] = {
    {1126, 0.0f, 250.0f},   // speed
    {1143, 0.01f, 180.0f},  // theta
    {1141, 1.0f, 1700.0f},  // emission
    {1150, 0.02f, 4.0f},    // size middle
    {1149, 0.02f, 4.0f},    // size end
    {1145, 0.02f, 4.0f},    // size start
    {1136, 0.01f, 10.0f},   // life
    {1146, -5.0f, 5.0f},    // gravity end magnitude
    {1144, -5.0f, 5.0f},    // gravity start magnitude
    {1166, 0.0f, 250.0f},   // speed variability
    {1163, 0.02f, 4.0f},    // size variability
    {1169, 0.01f, 10.0f},   // life variability
    {1170, -5.0f, 5.0f},    // gravity variability
    {1167, 0.0f, 1.0f},     // colour variability r, g, b
    {1165, 0.0f, 1.0f},     // colour variability alpha
};

// A 58-pixel number field showing "-" until Fill writes a value.
QLineEdit* NumberField(QWidget* parent, int id) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QString::number(id));
    f->setFixedWidth(58);
    f->setText("-");
    return f;
}

}  // namespace

const ParticlePage::SliderRange& ParticlePage::Range(Slider s) {
    return kRanges[s];
}

// Linear map from position to value. Speed at position 40 gives 0 + 40 × 0.01 × 250 = 100, and
// theta at 50 gives 0.01 + 0.5 × 179.99 = 90.005.
float ParticlePage::ValueAt(Slider s, int position) {
    const SliderRange& r = kRanges[s];
    return r.min + static_cast<float>(position) * 0.01f * (r.max - r.min);
}

// Inverse of ValueAt. Speed 123.4 gives 49.36, truncated to position 49. A gravity magnitude of −6
// gives −10 and is clamped to 0; 7 gives 120 and is clamped to 100.
int ParticlePage::PositionOf(Slider s, float value) {
    const SliderRange& r = kRanges[s];
    const float p = (value - r.min) / (r.max - r.min) * kSliderSteps;
    // Truncated towards zero, and kept inside the slider.
    return std::clamp(static_cast<int>(p), 0, kSliderSteps);
}

// The colour slider reads only the red channel of colourVariability, and an unknown slider reads
// 0.
float ParticlePage::Read(const ParticleEngine& e, Slider s) {
    const ParticleParams& p = e.Params();
    switch (s) {
        case kSpeed:
            return p.speed;
        case kTheta:
            return p.theta;
        case kEmission:
            return static_cast<float>(p.emission);
        case kSizeMiddle:
            return p.sizeMiddle;
        case kSizeEnd:
            return p.sizeEnd;
        case kSizeStart:
            return p.sizeStart;
        case kLife:
            return p.life;
        case kGravityEnd:
            return p.gravityEndMagnitude;
        case kGravityStart:
            return p.gravityStartMagnitude;
        case kSpeedVariability:
            return p.speedVariability;
        case kSizeVariability:
            return p.sizeVariability;
        case kLifeVariability:
            return p.lifeVariability;
        case kGravityVariability:
            return p.gravityVariability;
        case kColourVariability:
            return p.colourVariability.r;
        case kAlphaVariability:
            return p.colourVariability.a;
        default:
            return 0.0f;
    }
}

// Each slider writes through its own engine setter; an unknown slider writes nothing.
void ParticlePage::Write(ParticleEngine& e, Slider s, float v) {
    switch (s) {
        case kSpeed:
            e.SetSpeed(v);
            break;
        case kTheta:
            e.SetTheta(v);
            break;
        case kEmission:
            e.SetEmission(v);
            break;
        case kSizeMiddle:
            e.SetSizeMiddle(v);
            break;
        case kSizeEnd:
            e.SetSizeEnd(v);
            break;
        case kSizeStart:
            e.SetSizeStart(v);
            break;
        case kLife:
            e.SetLife(v);
            break;
        case kGravityEnd:
            e.SetGravityEndMagnitude(v);
            break;
        case kGravityStart:
            e.SetGravityStartMagnitude(v);
            break;
        case kSpeedVariability:
            e.SetSpeedVariability(v);
            break;
        case kSizeVariability:
            e.SetSizeVariability(v);
            break;
        case kLifeVariability:
            e.SetLifeVariability(v);
            break;
        case kGravityVariability:
            e.SetGravityVariability(v);
            break;
        case kColourVariability:
            e.SetColourVariability(v);
            break;
        case kAlphaVariability:
            e.SetAlphaVariability(v);
            break;
        default:
            break;
    }
}

ParticlePage::ParticlePage(Document& doc, QWidget* parent)
    : KindPage(doc, kKindParticleSystem, parent) {
    setObjectName("162");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);
    auto* title = new QLabel("Particle System Params", this);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);

    // Every slider gets this page as its event filter, which is how eventFilter sees their mouse
    // releases. A page step of 10 moves a tenth of the range.
    auto makeSlider = [this](Slider s) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::number(kRanges[s].id));
        slider->setRange(0, kSliderSteps);
        slider->setPageStep(10);
        slider->installEventFilter(this);
        m_sliders[s] = slider;
        return slider;
    };
    // Lays label and slider pairs into a new grid on box, one row per pair, in the order given.
    auto addRows = [&](QGroupBox* box, std::initializer_list<std::pair<const char*, Slider>> rows) {
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(4, 4, 4, 4);
        int row = 0;
        for (const auto& [label, s] : rows) {
            grid->addWidget(new QLabel(label, box), row, 0);
            grid->addWidget(makeSlider(s), row, 1);
            ++row;
        }
        return grid;
    };

    auto* main = new QGroupBox(this);
    addRows(main,
            {{"Speed", kSpeed}, {"Lifetime", kLife}, {"Emmision", kEmission}, {"Spread", kTheta}});
    outer->addWidget(main);

    auto* size = new QGroupBox("Size", this);
    addRows(size, {{"Begin", kSizeStart}, {"", kSizeMiddle}, {"End", kSizeEnd}});
    outer->addWidget(size);

    // The magnitude slider spans the box's six columns on row 0. Below it, axis labels take the
    // even columns and the three direction fields the odd ones.
    auto gravityBox = [&](const char* label, Slider s, std::array<QLineEdit*, 3>& fields,
                          std::array<int, 3> ids) {
        auto* box = new QGroupBox(label, this);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(4, 4, 4, 4);
        grid->addWidget(makeSlider(s), 0, 0, 1, 6);
        const char* axes[] = {"X", "Y", "Z"};
        for (int a = 0; a < 3; ++a) {
            grid->addWidget(new QLabel(axes[a], box), 1, 2 * a);
            fields[a] = NumberField(box, ids[a]);
            grid->addWidget(fields[a], 1, 2 * a + 1);
        }
        outer->addWidget(box);
    };
    gravityBox("Gravity Start", kGravityStart, m_gravityStart, {1137, 1138, 1139});
    gravityBox("Gravity End", kGravityEnd, m_gravityEnd, {1148, 1151, 1152});

    auto* colours = new QGroupBox(this);
    auto* colourRow = new QHBoxLayout(colours);
    const int swatchIds[3] = {1128, 1132, 1065};
    colourRow->addWidget(new QLabel("Start Color", colours));
    // Swatch i opens the palette on channel i + 1: 1 is the start colour, 2 the middle and 3 the
    // end, matching OpenSwatch.
    for (int i = 0; i < 3; ++i) {
        m_swatches[i] = new ColourSwatch(colours);
        m_swatches[i]->setFixedSize(28, 20);
        m_swatches[i]->setObjectName(QString::number(swatchIds[i]));
        const int channel = i + 1;
        m_swatches[i]->onClick = [this, channel] { OpenSwatch(channel); };
        colourRow->addWidget(m_swatches[i]);
    }
    colourRow->addWidget(new QLabel("End Color", colours));
    colourRow->addStretch(1);
    outer->addWidget(colours);

    auto* variability = new QGroupBox("Variability", this);
    addRows(variability, {{"Speed", kSpeedVariability},
                          {"Lifetime", kLifeVariability},
                          {"Size", kSizeVariability},
                          {"Color", kColourVariability},
                          {"Alpha ", kAlphaVariability},
                          {"Gravity", kGravityVariability}});
    outer->addWidget(variability);

    auto* boxGroup = new QGroupBox("Emmiter Box Size", this);
    auto* boxGrid = new QGridLayout(boxGroup);
    boxGrid->setContentsMargins(4, 4, 4, 4);
    const char* axes[] = {"X", "Y", "Z"};
    const int boxIds[3] = {1129, 1130, 1131};
    for (int a = 0; a < 3; ++a) {
        boxGrid->addWidget(new QLabel(axes[a], boxGroup), 0, 2 * a);
        m_box[a] = NumberField(boxGroup, boxIds[a]);
        boxGrid->addWidget(m_box[a], 0, 2 * a + 1);
    }
    outer->addWidget(boxGroup);

    auto* bottom = new QGridLayout;
    bottom->addWidget(new QLabel("Live Particles", this), 0, 0);
    // The live count is display only: read-only and never focused, so Fill and Refresh overwrite
    // it directly.
    m_live = NumberField(this, 1153);
    m_live->setReadOnly(true);
    m_live->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(m_live, 0, 1);
    auto* reset = new QPushButton("Reset", this);
    reset->setObjectName("1134");
    auto* defaults = new QPushButton("Default", this);
    defaults->setObjectName("1133");
    bottom->addWidget(reset, 1, 0);
    bottom->addWidget(defaults, 1, 1);
    outer->addLayout(bottom);
    outer->addStretch(1);

    // Any keystroke in any gravity field commits both vectors; finishing an edit seals the merge.
    for (QLineEdit* f : m_gravityStart) {
        connect(f, &QLineEdit::textEdited, this, [this] { CommitGravity(); });
        connect(f, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    }
    for (QLineEdit* f : m_gravityEnd) {
        connect(f, &QLineEdit::textEdited, this, [this] { CommitGravity(); });
        connect(f, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    }
    for (QLineEdit* f : m_box) {
        connect(f, &QLineEdit::textEdited, this, [this] { CommitBox(); });
        connect(f, &QLineEdit::editingFinished, this, [this] { m_doc.SealMerge(); });
    }
    connect(reset, &QPushButton::clicked, this, [this] {
        if (!Kind()) return;
        // Not a step: only the living particles go, no setting changes.
        EditKind(m_doc, Object(), kPropParticleSliders,
                 [](CObjKind& k) { static_cast<CParticleSystem&>(k).Engine().ResetParticles(); });
        // Re-shows the live count after the particles are cleared, subject to Refresh's own
        // guards.
        Refresh();
    });
    connect(defaults, &QPushButton::clicked, this, [this] {
        // Zeroes both gravity directions as one new step, then Refill shows the zeros in the
        // fields.
        if (!Kind()) return;
        EditKind(
            m_doc, Object(), kPropParticleGravity,
            [](CObjKind& k) {
                ParticleEngine& e = static_cast<CParticleSystem&>(k).Engine();
                e.SetGravityStartDirection({0, 0, 0});
                e.SetGravityEndDirection({0, 0, 0});
            },
            EditMerge::kNewStep, "Default Gravity");
        Refill();
    });

    RefreshEvery(kRefreshMs);
}

// Null when there is no kind object; Kind() is treated as a particle system, the kind given to
// KindPage in the constructor.
ParticleEngine* ParticlePage::Engine() const {
    auto* system = static_cast<CParticleSystem*>(Kind());
    return system ? &system->Engine() : nullptr;
}

void ParticlePage::Fill() {
    ParticleEngine* e = Engine();
    // Playback leaves the slider with the focus alone (keyboard moves wait for the next
    // release); a change of the document moves every slider but the one being dragged.
    QWidget* focus = m_timerFill ? QApplication::focusWidget() : nullptr;
    for (int s = 0; s < kSliderCount; ++s) {
        QSlider* slider = m_sliders[s];
        // Without an engine every slider is skipped and keeps its last position.
        if (!e || slider == focus || slider->isSliderDown()) continue;
        slider->setValue(PositionOf(static_cast<Slider>(s), Read(*e, static_cast<Slider>(s))));
    }
    if (!e) {
        // Focused fields keep their text; the other fields, the live count and the swatches are
        // blanked.
        for (auto* group : {&m_gravityStart, &m_gravityEnd, &m_box})
            for (QLineEdit* f : *group)
                if (!f->hasFocus()) f->setText("-");
        m_live->setText("-");
        for (ColourSwatch* s : m_swatches) s->SetColour(0);
        return;
    }
    const ParticleParams& p = e->Params();
    // vectors and groups line up by index: gravity start, gravity end, emitter box.
    const D3DXVECTOR3* vectors[3] = {&p.gravityStartDirection, &p.gravityEndDirection, &p.box};
    std::array<QLineEdit*, 3>* groups[3] = {&m_gravityStart, &m_gravityEnd, &m_box};
    for (int g = 0; g < 3; ++g) {
        ShowValue((*groups[g])[0], vectors[g]->x);
        ShowValue((*groups[g])[1], vectors[g]->y);
        ShowValue((*groups[g])[2], vectors[g]->z);
    }
    m_swatches[0]->SetColour(ColorValueToD3D(p.colourStart));
    m_swatches[1]->SetColour(ColorValueToD3D(p.colourMiddle));
    m_swatches[2]->SetColour(ColorValueToD3D(p.colourEnd));
    m_live->setText(QString::number(e->LiveCount()));
}

void ParticlePage::Refresh() {
    ParticleEngine* e = Engine();
    // Nothing happens without an engine or while Updating() is false.
    if (!e || !Updating()) return;
    m_live->setText(QString::number(e->LiveCount()));
    const float t = m_doc.Time();
    // The live count changes every tick, but sliders and fields are refilled only when the
    // document time moves. m_timerFill marks that refill so Fill spares the focused slider.
    if (t != m_lastTime) {
        m_lastTime = t;
        m_timerFill = true;
        Refill();
        m_timerFill = false;
    }
}

// Writes the sliders in one new step, but only those whose position differs from the engine
// value's own position. For example, speed at 123.4 sits at position 49, so an untouched speed
// slider is not rewritten to ValueAt(49) = 122.5 and keeps its exact value.
void ParticlePage::ApplySliders() {
    if (!Updating()) return;
    EditKind(
        m_doc, Object(), kPropParticleSliders,
        [this](CObjKind& k) {
            ParticleEngine& e = static_cast<CParticleSystem&>(k).Engine();
            for (int i = 0; i < kSliderCount; ++i) {
                const auto s = static_cast<Slider>(i);
                const int position = m_sliders[i]->value();
                if (position != PositionOf(s, Read(e, s))) Write(e, s, ValueAt(s, position));
            }
        },
        EditMerge::kNewStep, "Particle Settings");
}

// Reads all six gravity fields on each keystroke and writes both directions in one merging edit
// under kPropParticleGravity, the key that Default also uses, there as a new step.
void ParticlePage::CommitGravity() {
    if (!Updating()) return;
    const D3DXVECTOR3 start(ReadValue(m_gravityStart[0]), ReadValue(m_gravityStart[1]),
                            ReadValue(m_gravityStart[2]));
    const D3DXVECTOR3 end(ReadValue(m_gravityEnd[0]), ReadValue(m_gravityEnd[1]),
                          ReadValue(m_gravityEnd[2]));
    EditKind(
        m_doc, Object(), kPropParticleGravity,
        [&](CObjKind& k) {
            ParticleEngine& e = static_cast<CParticleSystem&>(k).Engine();
            e.SetGravityStartDirection(start);
            e.SetGravityEndDirection(end);
        },
        EditMerge::kMerge, "Gravity");
}

// The three box fields commit together as one merging edit; an axis whose text ReadValue cannot
// parse becomes 0.
void ParticlePage::CommitBox() {
    if (!Updating()) return;
    const D3DXVECTOR3 box(ReadValue(m_box[0]), ReadValue(m_box[1]), ReadValue(m_box[2]));
    EditKind(
        m_doc, Object(), kPropParticleBox,
        [&](CObjKind& k) { static_cast<CParticleSystem&>(k).Engine().SetEmitterBox(box); },
        EditMerge::kMerge, "Emitter Box");
}

// Needs an engine, Updating() and an openPalette handler set by the page's owner. Channels 1, 2
// and 3 pick the start, middle and end colour, and the swatch at index channel − 1.
void ParticlePage::OpenSwatch(int channel) {
    ParticleEngine* e = Engine();
    if (!e || !Updating() || !openPalette) return;
    const ParticleParams& p = e->Params();
    const ColorValue& c = channel == 1   ? p.colourStart
                          : channel == 2 ? p.colourMiddle
                                         : p.colourEnd;
    PaletteRequest request;
    request.swatch = m_swatches[channel - 1];
    request.channel = channel;
    request.colour = ColorValueToD3D(c);
    const ItemRef object = Object();
    // Captures the object chosen now, so the palette's later picks edit that object. The kind is
    // checked again inside the edit before the cast, and the key is kPropParticleColour plus the
    // channel.
    request.setColor = [this, object](int ch, D3DCOLOR colour) {
        EditKind(
            m_doc, object, kPropParticleColour + ch,
            [&](CObjKind& k) {
                if (k.GetKind() == kKindParticleSystem)
                    static_cast<CParticleSystem&>(k).Engine().SetColor(ch, colour);
            },
            EditMerge::kMerge, "Particle Color");
    };
    openPalette(request);
}

bool ParticlePage::eventFilter(QObject* watched, QEvent* e) {
    // A mouse release on any slider writes them all (the position is already where the press
    // or the drag put it).
    if (e->type() == QEvent::MouseButtonRelease)
        for (QSlider* s : m_sliders)
            if (s == watched) {
                // Deferred to the event loop, so the slider handles the release first and then one
                // ApplySliders reads every position. The event still goes on to KindPage.
                QTimer::singleShot(0, this, [this] { ApplySliders(); });
                break;
            }
    return KindPage::eventFilter(watched, e);
}

}  // namespace scenara
