// The platform seam of the render host: the graphics system (adapters, their display modes and
// device creation), the devices it creates and the windows they present into. The headless EGL
// system, the Qt player and the tests' scripted system implement it; the host's state machine
// (CD3DHost) is written only against these interfaces.
#pragma once

#include <cstdint>
#include <memory>

#include "app/host_types.h"

namespace scenara {

namespace gfx {
class Device;
}

// A top-level window the device can present into.
class HostWindow {
public:
    virtual ~HostWindow() = default;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsMinimized() const = 0;
    virtual void Restore() = 0;
    // Full-screen style (a borderless popup covering the screen) or the saved windowed style.
    virtual void SetFullScreenStyle(bool fullScreen) = 0;
    virtual WindowRect Bounds() const = 0;
    // The client area, origin 0,0.
    virtual WindowRect ClientRect() const = 0;
    // Moves the window to `bounds` and shows it (not top-most).
    virtual void ShowAt(const WindowRect& bounds) = 0;
    virtual void SetCursorVisible(bool visible) = 0;
    // Asks the window to close (its owner decides what closing ends).
    virtual void RequestClose() = 0;
    // The window system's own window object (a QWindow for the Qt system), or null.
    virtual void* PlatformWindow() const { return nullptr; }
};

// The framework's handle on a created device: presentation, loss and reset. Drawing goes through
// the gfx::Device it exposes.
class HostDevice {
public:
    virtual ~HostDevice() = default;

    // Makes the device's context current on this thread before the host uses it; window
    // toolkits may have switched contexts between frames.
    virtual void MakeCurrent() {}

    // 0 while usable; kDeviceLost while it cannot be used; kDeviceNotReset when it can be reset.
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT Reset(const PresentParameters& params) = 0;
    virtual HRESULT Present() = 0;
    virtual SurfaceDesc GetBackBufferDesc() const = 0;
    virtual void SetCursorPosition(int x, int y) {}
    virtual void ShowCursor(bool show) {}
    // The drawing interface; null in systems that only script the host's states.
    virtual gfx::Device* Device() = 0;
};

// The graphics system: what Direct3DCreate8 returns on the original platform.
class D3DSystem {
public:
    virtual ~D3DSystem() = default;

    virtual int GetAdapterCount() const = 0;
    virtual AdapterIdentifier GetAdapterIdentifier(int adapter) const = 0;
    virtual HRESULT GetAdapterDisplayMode(int adapter, DisplayMode* mode) const = 0;
    virtual int GetAdapterModeCount(int adapter) const = 0;
    virtual HRESULT EnumAdapterModes(int adapter, int index, DisplayMode* mode) const = 0;
    virtual HRESULT GetDeviceCaps(int adapter, DevType type, DeviceCaps* caps) const = 0;
    virtual HRESULT CheckDeviceType(int adapter, DevType type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, bool windowed) const = 0;
    // Whether `format` can be a depth-stencil surface with that adapter format.
    virtual HRESULT CheckDepthStencilFormat(int adapter, DevType type, D3DFORMAT adapterFormat,
                                            D3DFORMAT format) const = 0;
    virtual HRESULT CheckDepthStencilMatch(int adapter, DevType type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat,
                                           D3DFORMAT depthStencilFormat) const = 0;
    virtual HRESULT CreateDevice(int adapter, DevType type, HostWindow* focusWindow,
                                 std::uint32_t behaviour, PresentParameters* params,
                                 std::unique_ptr<HostDevice>* device) = 0;
    // The framework's own window, made when the application supplies none.
    virtual std::unique_ptr<HostWindow> CreateFrameworkWindow(const WindowRect& bounds) = 0;
};

}  // namespace scenara
