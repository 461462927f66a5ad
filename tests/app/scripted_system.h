// A graphics system whose adapters, modes, device types and failures are set by the test, for
// driving the render host through every path without a GPU.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/d3d_system.h"
#include "gfx/recording_device.h"

namespace scenara::testing {

struct ScriptedWindowState {
    WindowRect bounds{0, 0, 320, 240};
    bool visible = false;
    bool minimized = false;
    bool fullScreenStyle = false;
    bool cursorVisible = true;
    int closeRequests = 0;
};

class ScriptedWindow : public HostWindow {
public:
    explicit ScriptedWindow(ScriptedWindowState* s) : s_(s) {}
    void Show() override { s_->visible = true; }
    void Hide() override { s_->visible = false; }
    bool IsMinimized() const override { return s_->minimized; }
    void Restore() override { s_->minimized = false; }
    void SetFullScreenStyle(bool f) override { s_->fullScreenStyle = f; }
    WindowRect Bounds() const override { return s_->bounds; }
    WindowRect ClientRect() const override {
        return WindowRect{0, 0, s_->bounds.Width(), s_->bounds.Height()};
    }
    void ShowAt(const WindowRect& b) override {
        s_->bounds = b;
        s_->visible = true;
    }
    void SetCursorVisible(bool v) override { s_->cursorVisible = v; }
    void RequestClose() override { ++s_->closeRequests; }

private:
    ScriptedWindowState* s_;
};

struct ScriptedAdapter {
    std::string name = "Screen 0";
    DisplayMode desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<DisplayMode> modes;
};

// Everything the test scripts and everything it observes.
struct Script {
    std::vector<ScriptedAdapter> adapters{ScriptedAdapter{}};
    bool halPresent = true;
    bool refPresent = true;
    DeviceCaps halCaps{DevType::kHal, kCaps2CanRenderWindowed, kDevCapsHwTransformAndLight,
                       kVtxPCapsDirectionalLights};
    DeviceCaps refCaps{DevType::kRef, kCaps2CanRenderWindowed, 0, 0};
    std::vector<D3DFORMAT> depthFormats{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32};
    bool halHasNoDepthFormat = false;  // the hardware device can confirm no format
    bool halCreateFails = false;
    bool refCreateFails = false;
    bool resetFails = false;

    // Observed.
    int devicesCreated = 0;
    DevType lastCreatedType = DevType::kHal;
    std::uint32_t lastBehavior = 0;
    PresentParameters lastParams;
    int presents = 0;
    int resets = 0;
    HRESULT cooperativeLevel = 0;  // what the live device reports
    ScriptedWindowState frameworkWindow;
    gfx::RecordingDevice* recording = nullptr;  // the live device's call trace
};

class ScriptedDevice : public HostDevice {
public:
    ScriptedDevice(Script* s, const PresentParameters& p)
        : s_(s), params_(p), recording_(p.backBufferWidth, p.backBufferHeight) {
        s_->recording = &recording_;
    }
    ~ScriptedDevice() override { s_->recording = nullptr; }
    HRESULT TestCooperativeLevel() override { return s_->cooperativeLevel; }
    HRESULT Reset(const PresentParameters& p) override {
        ++s_->resets;
        if (s_->resetFails) return kFail;
        params_ = p;
        s_->lastParams = p;
        s_->cooperativeLevel = 0;
        return kOk;
    }
    HRESULT Present() override {
        ++s_->presents;
        return kOk;
    }
    SurfaceDesc GetBackBufferDesc() const override {
        return SurfaceDesc{params_.backBufferFormat, params_.backBufferWidth,
                           params_.backBufferHeight};
    }
    gfx::Device* Device() override { return &recording_; }

private:
    Script* s_;
    PresentParameters params_;
    gfx::RecordingDevice recording_;
};

class ScriptedSystem : public D3DSystem {
public:
    explicit ScriptedSystem(Script* s) : s_(s) {}

    int GetAdapterCount() const override { return static_cast<int>(s_->adapters.size()); }
    AdapterIdentifier GetAdapterIdentifier(int a) const override {
        AdapterIdentifier id;
        std::strncpy(id.description, s_->adapters[a].name.c_str(), sizeof id.description - 1);
        return id;
    }
    HRESULT GetAdapterDisplayMode(int a, DisplayMode* m) const override {
        *m = s_->adapters[a].desktop;
        return kOk;
    }
    int GetAdapterModeCount(int a) const override {
        return static_cast<int>(s_->adapters[a].modes.size());
    }
    HRESULT EnumAdapterModes(int a, int i, DisplayMode* m) const override {
        *m = s_->adapters[a].modes[i];
        return kOk;
    }
    HRESULT GetDeviceCaps(int, DevType t, DeviceCaps* caps) const override {
        *caps = t == DevType::kHal ? s_->halCaps : s_->refCaps;
        return kOk;
    }
    HRESULT CheckDeviceType(int, DevType t, D3DFORMAT f, D3DFORMAT, bool) const override {
        if (t == DevType::kHal && !s_->halPresent) return kNotAvailable;
        if (t == DevType::kRef && !s_->refPresent) return kNotAvailable;
        return FormatBits(f) ? kOk : kNotAvailable;
    }
    HRESULT CheckDepthStencilFormat(int, DevType t, D3DFORMAT, D3DFORMAT f) const override {
        if (t == DevType::kHal && s_->halHasNoDepthFormat) return kNotAvailable;
        const auto& d = s_->depthFormats;
        return std::find(d.begin(), d.end(), f) != d.end() ? kOk : kNotAvailable;
    }
    HRESULT CheckDepthStencilMatch(int, DevType, D3DFORMAT, D3DFORMAT, D3DFORMAT) const override {
        return kOk;
    }
    HRESULT CreateDevice(int, DevType t, HostWindow*, std::uint32_t behavior, PresentParameters* p,
                         std::unique_ptr<HostDevice>* device) override {
        if ((t == DevType::kHal && s_->halCreateFails) ||
            (t == DevType::kRef && s_->refCreateFails))
            return kOutOfVideoMemory;
        ++s_->devicesCreated;
        s_->lastCreatedType = t;
        s_->lastBehavior = behavior;
        s_->lastParams = *p;
        s_->cooperativeLevel = 0;
        *device = std::make_unique<ScriptedDevice>(s_, *p);
        return kOk;
    }
    std::unique_ptr<HostWindow> CreateFrameworkWindow(const WindowRect& b) override {
        s_->frameworkWindow.bounds = b;
        return std::make_unique<ScriptedWindow>(&s_->frameworkWindow);
    }

private:
    Script* s_;
};

}  // namespace scenara::testing
