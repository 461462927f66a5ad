// The lens flare page (dialog 163, "Lens Flare Settings"): fade in and fade out (0..0.2), the
// screen burnout switch and its strength (0..1), and the glow's intensity (0..1), as sliders
// of 0..100. A mouse release on a slider or a click on the switch writes them as one step;
// sliders whose position still shows their value are left alone, so their stored values are
// not rounded to the slider's steps.
#pragma once

#include <array>

#include "pages/kind_page.h"

class QCheckBox;
class QSlider;

namespace scenara {

class LensFlarePage : public KindPage {
public:
    enum Slider { kFadeIn, kFadeOut, kBurnout, kIntensity, kSliderCount };
    // Value per slider step.
    static float Scale(Slider s);
    static int PositionOf(Slider s, float value);

    LensFlarePage(Document& doc, QWidget* parent);
    QSlider* SliderOf(Slider s) const { return m_sliders[s]; }
    QCheckBox* Burnout() const { return m_burnout; }
    // What a slider release or a click on the switch does.
    void Commit();

protected:
    void Fill() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::array<QSlider*, kSliderCount> m_sliders{};
    QCheckBox* m_burnout = nullptr;
};

}  // namespace scenara
