// The palette (dialog 151, caption "Palette   "): the one place where every colour of the
// editor is picked. An owner opens it for one of its colours; from then on every change is
// pushed into the owner at once, while the mouse moves, and the owner's swatch is repainted.
// There is no OK: it edits live until it is hidden or opened for something else.
//
// Controls: the colour field inside "1063"; edits "1060" "1061" "1062" red, green, blue
// (0..255), "1025" alpha (0..255), "1026" "1027" "1028" hue, saturation, lightness (0..1);
// the alpha slider "1125" (0..255). Typed values outside a field's range count as its nearest
// end and the field is corrected.
//
// Undo: the owner's push writes through a merging document edit; the palette tells
// `onStepEnd` when a drag, a typed run or a slider move ends, so each makes one step.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "common/colour.h"

class QLineEdit;
class QSlider;

namespace scenara {

class CColorField;

class CColorPalette : public QWidget {
public:
    // Fills `parent` (the palette window).
    explicit CColorPalette(QWidget* parent);

    // The owner's SetColor (channel, D3DCOLOR).
    using ColorTarget = std::function<void(int channel, D3DCOLOR colour)>;
    // Stores a D3DCOLOR into the bound variable (channel 0), through the owner's own command.
    using ColorStore = std::function<void(D3DCOLOR colour)>;

    // The swatch repainted on every change; the owner names it before opening.
    void SetOwnerSwatch(QWidget* swatch) { m_swatch = swatch; }
    // Edits colour `channel` of `target`, starting from `colour`, and shows the palette.
    void OpenForTarget(int channel, ColorTarget target, D3DCOLOR colour);
    // Edits a colour kept as a D3DCOLOR by its owner (channel 0) and shows the palette.
    void OpenForVariable(D3DCOLOR colour, ColorStore store, QWidget* swatch);
    // Forgets the target (its owner is going away); the palette then pushes nothing.
    void Unbind();

    int Channel() const { return m_channel; }
    bool Bound() const { return static_cast<bool>(m_target) || static_cast<bool>(m_store); }
    // The colour last packed (alpha from the alpha field).
    D3DCOLOR Colour() const { return m_colour; }
    CColorField* Field() const { return m_field; }
    QLineEdit* Edit(int id) const;
    QSlider* AlphaSlider() const { return m_slider; }

    // Closes the owner's open undo step (a drag, a typed run or a slider move ended).
    std::function<void()> onStepEnd;

private:
    void Bind(D3DCOLOR colour);
    void OnFieldChanged();
    void OnRgbTyped();
    void OnHlsTyped();
    void OnAlphaChanged();
    void EndStep();
    int AlphaValue();

    CColorField* m_field = nullptr;
    QLineEdit* m_r = nullptr;
    QLineEdit* m_g = nullptr;
    QLineEdit* m_b = nullptr;
    QLineEdit* m_a = nullptr;
    QLineEdit* m_h = nullptr;
    QLineEdit* m_s = nullptr;
    QLineEdit* m_l = nullptr;
    QSlider* m_slider = nullptr;
    QWidget* m_swatch = nullptr;
    int m_channel = 0;
    ColorTarget m_target;
    ColorStore m_store;
    D3DCOLOR m_colour = 0;
    // Clear while a colour is being bound: the field's changes then reach no owner.
    bool m_guard = true;
};

}  // namespace scenara
