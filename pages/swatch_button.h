// A colour swatch of a page: a small framed box filled with a colour (the alpha is not shown)
// that tells its page when it is clicked. The page opens the palette for it.
#pragma once

#include <QFrame>
#include <functional>

#include "common/colour.h"

namespace scenara {

class SwatchButton : public QFrame {
public:
    explicit SwatchButton(QWidget* parent);
    // The colour painted, as a D3DCOLOR; black when the page has nothing to show.
    void SetColour(D3DCOLOR colour);
    D3DCOLOR Colour() const { return m_colour; }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    D3DCOLOR m_colour = 0;
};

// What a page asks of the palette when a swatch is clicked: open for `swatch` (which it
// repaints on every change) on `channel`, starting at `colour`, and hand each new colour to
// `setColor` with the channel.
struct PaletteRequest {
    SwatchButton* swatch = nullptr;
    int channel = 0;
    D3DCOLOR colour = 0;
    std::function<void(int channel, D3DCOLOR colour)> setColor;
};
using OpenPalette = std::function<void(const PaletteRequest&)>;

}  // namespace scenara
