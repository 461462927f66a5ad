// The particle system page (dialog 162, "Particle System Params"): fifteen sliders over fixed
// ranges, the two gravity directions and the emitter box typed, three colour swatches that
// open the palette, "Reset", "Default" and the number of live particles. It is taller than the
// panel, which scrolls it.
//
// A slider position p (0..100) stands for min + p / 100 × (max − min); a value shows as the
// position (value − min) / (max − min) × 100, truncated. Sliders commit when the mouse lets go
// of any of them: every slider whose position no longer shows its parameter's value is written
// (one step), so that the positions of the sliders left alone, which only approximate their
// values, never overwrite them.
#pragma once

#include <array>

#include "pages/colour_swatch.h"
#include "pages/kind_page.h"

class QLineEdit;
class QSlider;

namespace scenara {

class ParticleEngine;

class ParticlePage : public KindPage {
public:
    // The sliders in the order their values are written.
    enum Slider {
        kSpeed,
        kTheta,
        kEmission,
        kSizeMiddle,
        kSizeEnd,
        kSizeStart,
        kLife,
        kGravityEnd,
        kGravityStart,
        kSpeedVariability,
        kSizeVariability,
        kLifeVariability,
        kGravityVariability,
        kColourVariability,
        kAlphaVariability,
        kSliderCount
    };
    struct SliderRange {
        int id;
        float min;
        float max;
    };
    static const SliderRange& Range(Slider s);
    // The value a position stands for, and the position a value shows.
    static float ValueAt(Slider s, int position);
    static int PositionOf(Slider s, float value);

    ParticlePage(Document& doc, QWidget* parent);

    // Opens the palette for a swatch; set by the editor.
    OpenPalette openPalette;

    QSlider* SliderOf(Slider s) const { return m_sliders[s]; }
    // Writes the sliders (what a mouse release on one does).
    void ApplySliders();
    // The timer's work: the live count, and the values when the scene's time moved.
    void Refresh() override;

protected:
    void Fill() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    ParticleEngine* Engine() const;
    static float Read(const ParticleEngine& e, Slider s);
    static void Write(ParticleEngine& e, Slider s, float v);
    void CommitGravity();
    void CommitBox();
    void OpenSwatch(int channel);

    std::array<QSlider*, kSliderCount> m_sliders{};
    std::array<QLineEdit*, 3> m_gravityStart{};
    std::array<QLineEdit*, 3> m_gravityEnd{};
    std::array<QLineEdit*, 3> m_box{};
    QLineEdit* m_live = nullptr;
    std::array<ColourSwatch*, 3> m_swatches{};
    float m_lastTime = 0.0f;
    // True while the timer fills the page.
    bool m_timerFill = false;
};

}  // namespace scenara
