/*
 * Maps the four lens flare floats onto 0..100 sliders through a per-slider scale, fills the
 * sliders from the flare's settings, and commits all controls as one new step. The kSliders table
 * is indexed by Slider, so it and ValueOf must follow the enum's order. Commits come from a click
 * on the burnout box or, through the event filter, from a mouse release on a slider. Dragging a
 * slider therefore writes nothing until it is let go.
 */
#include "pages/lens_flare_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "document/document.h"
#include "document/kind_edits.h"
#include "objects/kinds/lens_flare.h"

namespace scenara {
namespace {

constexpr int kSliderSteps = 100;

struct SliderEntry {
    const char* id;
    float scale;
};
// A fade slider at 100 stores 0.2; the other two sliders at 100 store 1.
const SliderEntry kSliders[LensFlarePage::kSliderCount] = {
    {"1147", 0.002f},      // fade in
    {"1149", 0.002f},      // fade out
    {"1145", 0.01f},       // burnout strength
    {"intensity", 0.01f},  // glow intensity
};

float& ValueOf(LensFlareSettings& s, LensFlarePage::Slider slider) {
    switch (slider) {
        case LensFlarePage::kFadeIn:
            return s.fadeIn;
        case LensFlarePage::kFadeOut:
            return s.fadeOut;
        case LensFlarePage::kBurnout:
            return s.burnoutAmount;
        default:
            return s.intensity;
    }
}

}  // namespace

float LensFlarePage::Scale(Slider s) {
    return kSliders[s].scale;
}

// Values beyond the slider's range clamp to 100, and negative values clamp to 0; for example, a
// fade in of 0.3 gives 150 and shows as 100.
int LensFlarePage::PositionOf(Slider s, float value) {
    // The stored value × 500 (or × 100), truncated; a little slack keeps 0.1 at 50.
    return std::clamp(static_cast<int>(value / kSliders[s].scale + 1e-4f), 0, kSliderSteps);
}

LensFlarePage::LensFlarePage(Document& doc, QWidget* parent)
    : KindPage(doc, kKindLensFlare, parent) {
    setObjectName("163");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* title = new QLabel("Lens Flare Settings", this);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    for (int i = 0; i < kSliderCount; ++i) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(kSliders[i].id);
        s->setRange(0, kSliderSteps);
        s->setPageStep(10);
        s->installEventFilter(this);
        m_sliders[i] = s;
    }
    m_burnout = new QCheckBox("Screen Burnout", this);
    m_burnout->setObjectName("1146");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Fade In", this), 0, 0);
    grid->addWidget(m_sliders[kFadeIn], 0, 1);
    grid->addWidget(new QLabel("Fade Out", this), 1, 0);
    grid->addWidget(m_sliders[kFadeOut], 1, 1);
    grid->addWidget(m_burnout, 2, 0, 1, 2);
    grid->addWidget(m_sliders[kBurnout], 3, 1);
    grid->addWidget(new QLabel("Intensity", this), 4, 0);
    grid->addWidget(m_sliders[kIntensity], 4, 1);
    outer->addLayout(grid);
    outer->addStretch(1);
    // clicked fires on user clicks, not on setChecked, so Fill setting the box does not commit.
    connect(m_burnout, &QCheckBox::clicked, this, [this] { Commit(); });
}

void LensFlarePage::Fill() {
    auto* flare = static_cast<CLensFlare*>(Kind());
    if (!flare) return;
    LensFlareSettings& s = flare->Settings();
    m_burnout->setChecked(s.screenBurnout != 0);
    for (int i = 0; i < kSliderCount; ++i)
        if (!m_sliders[i]->isSliderDown())
            m_sliders[i]->setValue(
                PositionOf(static_cast<Slider>(i), ValueOf(s, static_cast<Slider>(i))));
}

void LensFlarePage::Commit() {
    if (!Updating()) return;
    const bool burnout = m_burnout->isChecked();
    std::array<int, kSliderCount> positions{};
    for (int i = 0; i < kSliderCount; ++i) positions[i] = m_sliders[i]->value();
    EditKind(
        m_doc, Object(), kPropLensFlare,
        [&](CObjKind& k) {
            LensFlareSettings& s = static_cast<CLensFlare&>(k).Settings();
            s.screenBurnout = burnout ? 1 : 0;
            for (int i = 0; i < kSliderCount; ++i) {
                const auto slider = static_cast<Slider>(i);
                float& v = ValueOf(s, slider);
                // Example: a fade in stored as 0.1013 shows 50, and with the slider still at 50
                // the value stays 0.1013, while a move to 60 stores 0.12.
                if (positions[i] != PositionOf(slider, v))
                    v = static_cast<float>(positions[i]) * kSliders[i].scale;
            }
        },
        EditMerge::kNewStep, "Lens Flare");
}

bool LensFlarePage::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease &&
        std::find(m_sliders.begin(), m_sliders.end(), watched) != m_sliders.end())
        QTimer::singleShot(0, this, [this] { Commit(); });
    return KindPage::eventFilter(watched, e);
}

}  // namespace scenara
