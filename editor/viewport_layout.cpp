/*
 * Pure arithmetic: CutToAspect trims a size to 4:3, and ViewportInPane takes off the margins,
 * enforces the minimum and centres. Example: a pane of 800 x 600 keeps 4:3, loses margins to 787 x
 * 590, and sits at (6, 5).
 */
#include "editor/viewport_layout.h"

namespace scenara {

ViewRect CutToAspect(int width, int height) {
    float w = static_cast<float>(width);
    float h = static_cast<float>(height);
    if (h > 0 && w / h > kViewAspect) w = h * kViewAspect;
    if (h > 0 && w / h < kViewAspect) h = w * 0.75f;
    return {0, 0, static_cast<int>(w), static_cast<int>(h)};
}

ViewRect ViewportInPane(int paneWidth, int paneHeight) {
    ViewRect r = CutToAspect(paneWidth, paneHeight);
    r.width -= kViewMarginX;
    r.height -= kViewMarginY;
    // A pane smaller than the minimum still gets 40 x 30, so x or y comes out negative.
    if (r.width < kMinViewWidth || r.height < kMinViewHeight) {
        r.width = kMinViewWidth;
        r.height = kMinViewHeight;
    }
    r.x = (paneWidth - r.width) / 2;
    r.y = (paneHeight - r.height) / 2;
    return r;
}

}  // namespace scenara
