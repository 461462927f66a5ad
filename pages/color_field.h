// The palette's colour field (window class "color"): a field of hue (down) against saturation
// (across) at lightness 0.5, a lightness strip for the current hue and saturation on the right,
// and a preview band of the current colour along the bottom. The program paints all three.
//
// The arithmetic (colour conversions, where things lie for a given size, which colour a mouse
// position picks) is in plain functions so that it can be checked without pixels.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace scenara {

// A colour as hue, lightness and saturation, each 0..1.
struct Hls {
    double h = 0;
    double l = 0;
    double s = 0;
};

// GDI colour (R | G<<8 | B<<16) from hue, lightness and saturation; channels are truncated.
std::uint32_t HlsToGdi(const Hls& c);
// Hue, lightness and saturation of a GDI colour; a grey has hue 0 and saturation 0.
Hls GdiToHls(std::uint32_t gdi);

// Where the parts lie in a client area of w x h pixels.
struct FieldGeometry {
    int fieldWidth = 0;   // the field: (w - 20) x (h - 20) at the top left
    int fieldHeight = 0;  // also the strip's height
    int stripX = 0;       // the strip: 20 wide, right of the field
    int stripWidth = 0;
    int previewY = 0;  // the preview band: the bottom 20 pixels
    int width = 0;
    int height = 0;
};
FieldGeometry GeometryFor(int w, int h);

class CColorField : public QWidget {
public:
    explicit CColorField(QWidget* parent);

    // Shows `gdi` (no alpha): the marker moves to its saturation and hue, then the change is
    // told.
    void SetColor(std::uint32_t gdi);
    // Shows a colour given by hue, lightness and saturation (each clamped to 0..1), then tells.
    void SetHls(const Hls& c);
    std::uint32_t Color() const { return m_gdi; }
    const Hls& Current() const { return m_hls; }
    QPoint Marker() const { return QPoint(m_x, m_y); }
    const FieldGeometry& Geometry() const { return m_geo; }

    // Told on every change of the colour.
    std::function<void()> onChange;
    // Told when the left button goes down (a drag starts) and when it comes up.
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    enum class Drag { kNone, kField, kStrip };
    void RenderField();
    void RenderStrip();
    void FieldAt(QPoint at, Qt::KeyboardModifiers mods);
    void StripAt(int y);
    void Changed();

    FieldGeometry m_geo;
    Hls m_hls;
    std::uint32_t m_gdi = 0;
    int m_x = 0;
    int m_y = 0;
    Drag m_drag = Drag::kNone;
    QImage m_field;
    QImage m_strip;
};

}  // namespace scenara
