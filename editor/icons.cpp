/*
 * Paints the editor's icons into transparent pixmaps with QPainter at run time: 16-pixel
 * scene-tree images, 24-pixel animation toolbar images and an emblem of any size. Each public
 * function makes a blank pixmap, switches on the image index and draws antialiased shapes. An
 * index with no case returns the blank pixmap unchanged. The indices follow the TreeImage enum and
 * the toolbar constants in the header, and the main frame relies on the toolbar indices when it
 * builds the animation toolbar and swaps the Record icon.
 */
#include "editor/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace scenara {
namespace {

// A new QPixmap holds undefined pixels, so it is filled transparent first; every pixel a picture
// does not paint stays see-through.
QPixmap Blank(int size) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    return p;
}

// Fills with the painter's current brush and outlines with its current pen.
void Triangle(QPainter& g, QPointF a, QPointF b, QPointF c) {
    g.drawPolygon(QPolygonF({a, b, c}));
}

}  // namespace

QPixmap TreeImagePixmap(int image) {
    QPixmap pix = Blank(16);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    // One dark 1-pixel outline shared by the tree pictures; the frame axes replace it with their
    // own pens and the scene picture drops it for its hills.
    const QPen outline(QColor(40, 40, 48), 1.0);
    g.setPen(outline);
    switch (image) {
    // Top, left and right faces of an isometric cube, each a darker blue, so the cube looks lit
    // from above.
    case kTreeObject: {  // a cube
        g.setBrush(QColor(120, 170, 230));
        g.drawPolygon(QPolygonF({{2, 5}, {8, 2}, {14, 5}, {8, 8}}));
        g.setBrush(QColor(80, 130, 200));
        g.drawPolygon(QPolygonF({{2, 5}, {8, 8}, {8, 14}, {2, 11}}));
        g.setBrush(QColor(50, 95, 160));
        g.drawPolygon(QPolygonF({{8, 8}, {14, 5}, {14, 11}, {8, 14}}));
        break;
    }
    case kTreeMesh:  // a wire triangle fan
        g.setBrush(QColor(170, 220, 170));
        Triangle(g, {2, 14}, {8, 2}, {14, 14});
        // The line from the apex to the base splits the triangle in two, giving the fan look.
        g.drawLine(QPointF(8, 2), QPointF(8, 14));
        break;
    case kTreeLight:  // a bulb with rays
        g.setBrush(QColor(255, 220, 80));
        g.drawEllipse(QRectF(4, 2, 8, 8));
        g.setBrush(QColor(150, 150, 150));
        g.drawRect(QRectF(6, 10, 4, 4));
        break;
    case kTreeFrame:  // three axes
        // Red, green and blue 1.5-pixel strokes from a shared origin at (4,12): one to the right,
        // one up and one diagonal.
        g.setPen(QPen(QColor(200, 50, 50), 1.5));
        g.drawLine(QPointF(4, 12), QPointF(14, 12));
        g.setPen(QPen(QColor(50, 160, 50), 1.5));
        g.drawLine(QPointF(4, 12), QPointF(4, 2));
        g.setPen(QPen(QColor(50, 80, 200), 1.5));
        g.drawLine(QPointF(4, 12), QPointF(10, 6));
        break;
    case kTreeGroup:  // a folder
        g.setBrush(QColor(230, 190, 90));
        // The .5 coordinates put the 1-pixel outline on pixel centres, so antialiasing draws it
        // crisp instead of smearing it over two pixel rows; the second rectangle is the folder's
        // tab.
        g.drawRect(QRectF(1.5, 4.5, 13, 9));
        g.drawRect(QRectF(1.5, 2.5, 6, 2));
        break;
    case kTreeMaterial: {  // a shaded ball
        // The gradient's centre (6,6) sits up and left of the ball's centre (8,8), so the white
        // highlight falls to the upper left and fades to purple at radius 8.
        QRadialGradient grad(QPointF(6, 6), 8);
        grad.setColorAt(0, Qt::white);
        grad.setColorAt(1, QColor(180, 60, 140));
        g.setBrush(grad);
        g.drawEllipse(QRectF(2, 2, 12, 12));
        break;
    }
    case kTreeCamera:  // a body and a lens
        g.setBrush(QColor(90, 90, 100));
        g.drawRect(QRectF(1.5, 5.5, 9, 7));
        g.setBrush(QColor(140, 140, 150));
        Triangle(g, {10.5, 9}, {14.5, 5.5}, {14.5, 12.5});
        break;
    case kTreeScene: {  // sky over hills
        g.setBrush(QColor(150, 200, 255));
        g.drawRect(QRectF(1.5, 1.5, 13, 13));
        // The hills get no outline so they blend into the sky's lower border.
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(70, 150, 70));
        g.drawPolygon(QPolygonF({{2, 14}, {2, 10}, {6, 6}, {10, 10}, {12, 8}, {14, 10}, {14, 14}}));
        break;
    }
    case kTreeTexture:  // a checker
    case kTreeCubeTexture:
        // A 4 x 4 board of 3-pixel cells from (2,2) to (14,14); (x + y) % 2 alternates the shades,
        // so cell (0,0) is light, (1,0) dark and (1,1) light again. fillRect ignores the pen, so
        // the cells have no outline.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                g.fillRect(QRectF(2 + x * 3, 2 + y * 3, 3, 3),
                           (x + y) % 2 ? QColor(60, 60, 60) : QColor(235, 235, 235));
        // With no brush, the frame drawn next outlines the checker instead of covering it.
        g.setBrush(Qt::NoBrush);
        g.drawRect(QRectF(1.5, 1.5, 12, 12));
        if (image == kTreeCubeTexture) {
            // Two short strokes off the right corners suggest the depth of a cube.
            g.drawLine(QPointF(13.5, 1.5), QPointF(15, 0.5));
            g.drawLine(QPointF(13.5, 13.5), QPointF(15, 12.5));
        }
        break;
    // Unknown indices, kTreeImageCount included, leave the 16 x 16 pixmap blank.
    default:
        break;
    }
    return pix;
}

QPixmap ToolImagePixmap(int image) {
    QPixmap pix = Blank(24);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    // Toolbar shapes are solid ink fills with no pen by default; the hollow record dot and the
    // loop arc switch to a pen for their strokes.
    g.setPen(Qt::NoPen);
    const QColor ink(45, 60, 90);
    g.setBrush(ink);
    switch (image) {
    case 0:  // first key: bar and two left arrows
        g.drawRect(QRectF(4, 6, 2, 12));
        Triangle(g, {6, 12}, {13, 6}, {13, 18});
        Triangle(g, {12, 12}, {19, 6}, {19, 18});
        break;
    case 1:  // previous key
        g.drawRect(QRectF(6, 6, 2, 12));
        Triangle(g, {8, 12}, {17, 6}, {17, 18});
        break;
    case 2:  // play once
        g.setBrush(QColor(40, 140, 60));
        Triangle(g, {7, 5}, {19, 12}, {7, 19});
        break;
    case 3:  // stop / continue
        g.drawRect(QRectF(6, 6, 12, 12));
        break;
    case 4:  // next key
        Triangle(g, {7, 6}, {16, 12}, {7, 18});
        g.drawRect(QRectF(16, 6, 2, 12));
        break;
    case 5:  // last key
        Triangle(g, {5, 6}, {12, 12}, {5, 18});
        Triangle(g, {11, 6}, {18, 12}, {11, 18});
        g.drawRect(QRectF(18, 6, 2, 12));
        break;
    case 6:  // record, off: a hollow dot
        g.setPen(QPen(QColor(150, 40, 40), 2));
        g.setBrush(Qt::NoBrush);
        g.drawEllipse(QRectF(6, 6, 12, 12));
        break;
    case 7: {  // loop
        g.setPen(QPen(ink, 2));
        g.setBrush(Qt::NoBrush);
        // Qt measures arc angles in sixteenths of a degree: the arc starts at 30 degrees and
        // sweeps 300, leaving a 60-degree gap on the right, and the arrowhead sits at its
        // upper-right end.
        g.drawArc(QRectF(5, 6, 14, 12), 30 * 16, 300 * 16);
        g.setPen(Qt::NoPen);
        g.setBrush(ink);
        Triangle(g, {17, 4}, {21, 9}, {15, 10});
        break;
    }
    case 8: {  // record, on: a glowing red dot
        // The gradient centre (10,10) is up and left of the dot's centre (12,12), which puts the
        // glow's bright spot off-centre.
        QRadialGradient grad(QPointF(10, 10), 9);
        grad.setColorAt(0, QColor(255, 150, 150));
        grad.setColorAt(1, QColor(210, 0, 0));
        g.setBrush(grad);
        g.drawEllipse(QRectF(5, 5, 14, 14));
        break;
    }
    // Unknown indices leave the 24 x 24 pixmap blank.
    default:
        break;
    }
    return pix;
}

QPixmap EmblemPixmap(int size) {
    QPixmap pix = Blank(size);
    QPainter g(&pix);
    g.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is on a 64 x 64 grid scaled to the requested size; e.g. size 32
    // scales by 0.5, so the rounded square from 2 to 62 lands on 1 to 31.
    g.scale(size / 64.0, size / 64.0);
    // A vertical gradient, dark blue at the top to orange at the bottom.
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(30, 40, 110));
    sky.setColorAt(1, QColor(220, 120, 60));
    g.setPen(Qt::NoPen);
    g.setBrush(sky);
    g.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    g.setBrush(QColor(255, 230, 150));
    g.drawEllipse(QRectF(36, 12, 14, 14));
    g.setBrush(QColor(25, 35, 45));
    QPainterPath hills;
    // The hill outline starts and ends on the bottom edge, so closing the path fills everything
    // under the ridge line.
    hills.moveTo(2, 62);
    hills.lineTo(2, 44);
    hills.lineTo(18, 30);
    hills.lineTo(30, 42);
    hills.lineTo(44, 28);
    hills.lineTo(62, 46);
    hills.lineTo(62, 62);
    hills.closeSubpath();
    g.drawPath(hills);
    return pix;
}

}  // namespace scenara
