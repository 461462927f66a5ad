/*
 * Converts between packed 24-bit colours and hue, lightness and saturation, and draws a picker.
 * The picker has a field with saturation across and hue down at lightness 0.5, a lightness strip
 * on the right, and a preview band below. The colour is kept both as m_hls and as m_gdi, with the
 * marker m_x, m_y derived from saturation and hue. SetColor, SetHls, drags and resizes recompute
 * the other forms. Changed re-renders only the strip, because the field image depends only on size
 * and is rebuilt in resizeEvent.
 */
#include "pages/color_field.h"

#include <qdrawutil.h>

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace scenara {
namespace {

constexpr int kStripWidth = 20;
constexpr int kPreviewHeight = 20;
constexpr int kMarkSize = 6;

// First wraps t into 0..1, then reads the channel off a piecewise-linear ramp between m1 and m2.
double Channel(double m1, double m2, double t) {
    if (t > 1) t -= 1;
    if (t < 0) t += 1;
    if (6 * t < 1) return m1 + (m2 - m1) * 6 * t;
    if (2 * t < 1) return m2;
    if (3 * t < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - t) * 6;
    return m1;
}

// Red goes in the low byte, green in the next, blue in the third.
std::uint32_t Gdi(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b) << 16;
}

QRgb ToRgb(std::uint32_t gdi) {
    return qRgb(gdi & 0xFF, (gdi >> 8) & 0xFF, (gdi >> 16) & 0xFF);
}

// Returns 0 for a zero or negative extent instead of dividing by it.
double Fraction(int v, int of) {
    return of > 0 ? static_cast<double>(v) / of : 0.0;
}

}  // namespace

// For h 0, l 0.5, s 1: m2 is 1 and m1 is 0. Red (t = 1/3) gets m2 = 255, green (t = 0) gets 0, and
// blue (t wraps to 2/3) gets m1 = 0, giving 0x0000FF.
std::uint32_t HlsToGdi(const Hls& c) {
    if (c.s == 0) {
        const int v = static_cast<int>(c.l * 255);
        return Gdi(v, v, v);
    }
    const double m2 = c.l <= 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const double m1 = 2 * c.l - m2;
    auto channel = [&](double t) {
        return std::clamp(static_cast<int>(Channel(m1, m2, t) * 255), 0, 255);
    };
    return Gdi(channel(c.h + 1.0 / 3.0), channel(c.h), channel(c.h - 1.0 / 3.0));
}

// For 0x00FF00: l is 0.5 and d is 1. Saturation is 1 / (2 - 1 - 0) = 1, and with green as maximum
// h = (0 + 2) / 6 = 1/3.
Hls GdiToHls(std::uint32_t gdi) {
    const double r = (gdi & 0xFF) / 255.0;
    const double g = ((gdi >> 8) & 0xFF) / 255.0;
    const double b = ((gdi >> 16) & 0xFF) / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    Hls out;
    out.l = (mx + mn) / 2;
    if (mx == mn) return out;  // grey: hue 0, saturation 0
    const double d = mx - mn;
    out.s = out.l >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (r == mx)
        out.h = (g - b) / d;
    else if (g == mx)
        out.h = (b - r) / d + 2;
    else
        out.h = (r - g) / d + 4;
    out.h /= 6;
    // Magenta gives (0 - 1) / 6 = -1/6, which wraps to 5/6.
    if (out.h < 0) out.h += 1;
    return out;
}

// For 120 by 100: the field is 100 by 80, the strip sits at x 100 and is 20 wide, and the preview
// starts at y 80. Widths under 20 give a field of width 0.
FieldGeometry GeometryFor(int w, int h) {
    FieldGeometry g;
    g.width = w;
    g.height = h;
    g.fieldWidth = std::max(0, w - kStripWidth);
    g.fieldHeight = std::max(0, h - kPreviewHeight);
    g.stripX = g.fieldWidth;
    g.stripWidth = std::min(kStripWidth, w);
    g.previewY = g.fieldHeight;
    return g;
}

CColorField::CColorField(QWidget* parent) : QWidget(parent) {
    setObjectName("color");
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_geo = GeometryFor(width(), height());
}

// The top byte is dropped. The marker is then placed from saturation and hue.
void CColorField::SetColor(std::uint32_t gdi) {
    m_gdi = gdi & 0xFFFFFF;
    m_hls = GdiToHls(m_gdi);
    m_x = static_cast<int>(m_hls.s * m_geo.fieldWidth);
    m_y = static_cast<int>(m_hls.h * m_geo.fieldHeight);
    Changed();
}

void CColorField::SetHls(const Hls& c) {
    // Each component is clamped to 0..1 before conversion.
    m_hls = {std::clamp(c.h, 0.0, 1.0), std::clamp(c.l, 0.0, 1.0), std::clamp(c.s, 0.0, 1.0)};
    m_gdi = HlsToGdi(m_hls);
    m_x = static_cast<int>(m_hls.s * m_geo.fieldWidth);
    m_y = static_cast<int>(m_hls.h * m_geo.fieldHeight);
    Changed();
}

void CColorField::Changed() {
    RenderStrip();
    if (onChange) onChange();
    update();
}

// The image is at least 1 by 1, so it stays valid at zero size.
void CColorField::RenderField() {
    m_field =
        QImage(std::max(1, m_geo.fieldWidth), std::max(1, m_geo.fieldHeight), QImage::Format_RGB32);
    for (int j = 0; j < m_field.height(); ++j) {
        auto* line = reinterpret_cast<QRgb*>(m_field.scanLine(j));
        const double h = Fraction(j, m_geo.fieldHeight);
        for (int i = 0; i < m_field.width(); ++i)
            line[i] = ToRgb(HlsToGdi({h, 0.5, Fraction(i, m_geo.fieldWidth)}));
    }
}

void CColorField::RenderStrip() {
    m_strip =
        QImage(std::max(1, m_geo.stripWidth), std::max(1, m_geo.fieldHeight), QImage::Format_RGB32);
    for (int i = 0; i < m_strip.height(); ++i) {
        const QRgb c = ToRgb(HlsToGdi({m_hls.h, Fraction(i, m_geo.fieldHeight), m_hls.s}));
        auto* line = reinterpret_cast<QRgb*>(m_strip.scanLine(i));
        std::fill(line, line + m_strip.width(), c);
    }
}

// The marker is rescaled to the new size from the stored colour.
void CColorField::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_geo = GeometryFor(width(), height());
    m_x = static_cast<int>(m_hls.s * m_geo.fieldWidth);
    m_y = static_cast<int>(m_hls.h * m_geo.fieldHeight);
    RenderField();
    RenderStrip();
}

void CColorField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!m_field.isNull()) p.drawImage(0, 0, m_field);
    if (!m_strip.isNull()) p.drawImage(m_geo.stripX, 0, m_strip);
    p.fillRect(0, m_geo.previewY, m_geo.width, m_geo.height - m_geo.previewY, QColor(ToRgb(m_gdi)));
    // Raised marks: the marker in the field, the lightness on the strip's centre line.
    auto mark = [&](int cx, int cy) {
        const QRect r(cx - kMarkSize / 2, cy - kMarkSize / 2, kMarkSize, kMarkSize);
        const QBrush face = palette().button();
        qDrawShadePanel(&p, r, palette(), false, 1, &face);
    };
    mark(m_x, m_y);
    // The lightness mark sits at l times the field height.
    mark(m_geo.stripX + m_geo.stripWidth / 2, static_cast<int>(m_hls.l * m_geo.fieldHeight));
}

void CColorField::FieldAt(QPoint at, Qt::KeyboardModifiers mods) {
    // Ctrl holds the saturation (x), Shift the hue (y).
    if (!(mods & Qt::ControlModifier)) m_x = std::clamp(at.x(), 0, m_geo.fieldWidth);
    if (!(mods & Qt::ShiftModifier)) m_y = std::clamp(at.y(), 0, m_geo.fieldHeight);
    m_hls.s = Fraction(m_x, m_geo.fieldWidth);
    m_hls.h = Fraction(m_y, m_geo.fieldHeight);
    m_gdi = HlsToGdi(m_hls);
    Changed();
}

void CColorField::StripAt(int y) {
    m_hls.l = Fraction(std::clamp(y, 0, m_geo.fieldHeight), m_geo.fieldHeight);
    m_gdi = HlsToGdi(m_hls);
    Changed();
}

// A press on the strip column picks lightness, and x equal to fieldWidth still counts as the
// field. The part pressed is remembered so the drag stays on it.
void CColorField::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    if (at.y() >= m_geo.fieldHeight) return;  // the preview band picks nothing
    if (onDragStart) onDragStart();
    if (at.x() > m_geo.fieldWidth) {
        m_drag = Drag::kStrip;
        StripAt(at.y());
    } else {
        m_drag = Drag::kField;
        FieldAt(at, e->modifiers());
    }
}

void CColorField::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint at = e->position().toPoint();
    if (m_drag == Drag::kStrip)
        StripAt(at.y());
    else if (m_drag == Drag::kField)
        FieldAt(at, e->modifiers());
}

// Only a release that ends a drag begun in mousePressEvent calls onDragEnd.
void CColorField::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || m_drag == Drag::kNone) return;
    m_drag = Drag::kNone;
    if (onDragEnd) onDragEnd();
}

}  // namespace scenara
