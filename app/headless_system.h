// The graphics system without a display: one adapter whose modes are a fixed list of common
// screen sizes, devices drawn by EGL into an offscreen back buffer, and windows that exist only
// as rectangles. Used by the headless commands and by tests of the render host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/d3d_system.h"

namespace scenara {

// The common display modes a headless adapter offers, in 32 and 16 bits.
std::vector<DisplayMode> CommonDisplayModes();

// A window that is only a rectangle: it records what the host asks of it.
class HeadlessWindow : public HostWindow {
public:
    explicit HeadlessWindow(const WindowRect& bounds) : bounds_(bounds) {}

    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    bool IsMinimized() const override { return false; }
    void Restore() override {}
    void SetFullScreenStyle(bool fullScreen) override { fullScreen_ = fullScreen; }
    WindowRect Bounds() const override { return bounds_; }
    WindowRect ClientRect() const override {
        return WindowRect{0, 0, bounds_.Width(), bounds_.Height()};
    }
    void ShowAt(const WindowRect& bounds) override {
        bounds_ = bounds;
        visible_ = true;
    }
    void SetCursorVisible(bool) override {}
    void RequestClose() override { closeRequested_ = true; }

    bool visible() const { return visible_; }
    bool fullScreen() const { return fullScreen_; }
    bool closeRequested() const { return closeRequested_; }

private:
    WindowRect bounds_;
    bool visible_ = false;
    bool fullScreen_ = false;
    bool closeRequested_ = false;
};

// The EGL system, or null (with the reason in `error` when given) when no OpenGL 3.3 core
// context can be made.
std::unique_ptr<D3DSystem> CreateHeadlessSystem(std::string* error = nullptr);

}  // namespace scenara
