// Where the viewport sits in the view pane: the largest 4:3 rectangle the pane holds, less a
// margin, centred; never smaller than 40 x 30. Plain arithmetic so that tests check it without
// windows.
#pragma once

namespace scenara {

struct ViewRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ViewRect&) const = default;
};

inline constexpr float kViewAspect = 1.3333334f;
inline constexpr int kViewMarginX = 13;
inline constexpr int kViewMarginY = 10;
inline constexpr int kMinViewWidth = 40;
inline constexpr int kMinViewHeight = 30;

// The viewport's rectangle inside a pane of paneWidth x paneHeight pixels.
ViewRect ViewportInPane(int paneWidth, int paneHeight);

// The 4:3 part of a viewport of width x height (no margins): the back-buffer size.
ViewRect CutToAspect(int width, int height);

}  // namespace scenara
