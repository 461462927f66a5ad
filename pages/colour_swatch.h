// A colour swatch of a page: a small field filled with a Direct3D colour (alpha not shown)
// that asks its owner for a colour when clicked. The owner opens the palette on it and writes
// what the palette picks through its own edit.
#pragma once

#include <QFrame>
#include <cstdint>
#include <functional>

#include "common/colour.h"

namespace scenara {

class ColourSwatch : public QFrame {
public:
    explicit ColourSwatch(QWidget* parent);
    // The colour shown (A<<24 | R<<16 | G<<8 | B); `shown` false paints the swatch empty.
    void SetColour(std::uint32_t colour, bool shown = true);
    std::uint32_t Colour() const { return m_colour; }
    bool Shown() const { return m_shown; }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::uint32_t m_colour = 0;
    bool m_shown = false;
};

}  // namespace scenara

namespace scenara {

// Opens a colour picker (the palette) for `swatch` on palette channel `channel`, starting from
// `colour`; every colour picked goes to `apply`. Set by the editor's glue.
using ColourPicker = std::function<void(ColourSwatch* swatch, int channel, std::uint32_t colour,
                                        std::function<void(std::uint32_t)> apply)>;

// What a kind page asks of the palette when a swatch is clicked: open for `swatch` (which it
// repaints on every change) on `channel`, starting at `colour`, and hand each new colour to
// `setColor` with the channel.
struct PaletteRequest {
    ColourSwatch* swatch = nullptr;
    int channel = 0;
    D3DCOLOR colour = 0;
    std::function<void(int channel, D3DCOLOR colour)> setColor;
};
using OpenPalette = std::function<void(const PaletteRequest&)>;

}  // namespace scenara
