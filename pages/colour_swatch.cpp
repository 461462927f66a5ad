/*
 * Paints a framed box filled with the red, green and blue bytes of an A<<24|R<<16|G<<8|B colour,
 * or leaves it empty when not shown. onClick runs when a left-button release lands inside it.
 */
#include "pages/colour_swatch.h"

#include <QMouseEvent>
#include <QPainter>

namespace scenara {

ColourSwatch::ColourSwatch(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setMinimumSize(28, 16);
    setCursor(Qt::PointingHandCursor);
}

void ColourSwatch::SetColour(std::uint32_t colour, bool shown) {
    // An unchanged colour and visibility skip the repaint.
    if (colour == m_colour && shown == m_shown) return;
    m_colour = colour;
    m_shown = shown;
    update();
}

void ColourSwatch::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    if (!m_shown) return;
    QPainter p(this);
    // The fill is inset one pixel inside the contents rectangle, so the frame stays visible; alpha
    // is ignored.
    p.fillRect(contentsRect().adjusted(1, 1, -1, -1),
               QColor((m_colour >> 16) & 0xFF, (m_colour >> 8) & 0xFF, m_colour & 0xFF));
}

void ColourSwatch::mouseReleaseEvent(QMouseEvent* e) {
    // Pressing and then releasing outside the swatch does not count as a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
        onClick();
    QFrame::mouseReleaseEvent(e);
}

}  // namespace scenara
