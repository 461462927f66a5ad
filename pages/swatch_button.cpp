/*
 * Paints a fixed 28 by 20 framed box in the RGB part of its colour and calls onClick on a
 * left-button release inside the box.
 */
#include "pages/swatch_button.h"

#include <QMouseEvent>
#include <QPainter>

namespace scenara {

SwatchButton::SwatchButton(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setFixedSize(28, 20);
    setCursor(Qt::PointingHandCursor);
}

void SwatchButton::SetColour(D3DCOLOR colour) {
    if (colour == m_colour) return;
    m_colour = colour;
    update();
}

void SwatchButton::paintEvent(QPaintEvent* e) {
    {
        QPainter p(this);
        // Bits 16 to 23 are red, 8 to 15 green and 0 to 7 blue, and the top byte is dropped:
        // 0xFF336699 paints (0x33, 0x66, 0x99). The painter's scope closes before the frame is
        // drawn over the fill.
        p.fillRect(contentsRect(),
                   QColor((m_colour >> 16) & 0xFF, (m_colour >> 8) & 0xFF, m_colour & 0xFF));
    }
    QFrame::paintEvent(e);
}

void SwatchButton::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing outside the box does not count as a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
        onClick();
    QFrame::mouseReleaseEvent(e);
}

}  // namespace scenara
