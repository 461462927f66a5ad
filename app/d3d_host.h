// CD3DHost: the render host between the windowing system and the scene. It builds the device
// tables, creates the device in the window it renders into, switches between windowed and
// full-screen presentation, recovers lost devices, times frames, runs the per-frame call
// sequence and reports failures with fixed messages.
//
// An application derives from it and overrides the hooks to build, draw and release its scene.
// Device objects are invalidated before every reset or re-creation of the device and restored
// after it: InvalidateDeviceObjects / RestoreDeviceObjects for objects tied to the back buffer,
// DeleteDeviceObjects / InitDeviceObjects for everything created on the device.
//
// The host is driven from outside: the application's idle loop calls Idle() (or DrawFrame())
// whenever the previous frame has been presented, and window events arrive through
// HandleMessage().
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/d3d_system.h"
#include "app/device_tables.h"
#include "app/error_messages.h"
#include "app/frame_timer.h"

namespace scenara {

class MessageSink;

// Window events the host reacts to.
enum class HostMessage {
    kPaint,
    kSizeRestored,   // shown normally or maximised
    kSizeMinimized,  // minimised or hidden by another window's maximising
    kSetCursor,
    kClose,
    kKeyUp,
    kButtonUp,  // left or right mouse button released
    kMouseMove,
    kExitCommand,  // the "exit" menu command of the framework window
    kEnterMenuLoop,
    kExitMenuLoop,
    kEnterSizeMove,
    kExitSizeMove,
};

class CD3DHost {
public:
    using SystemFactory = std::function<std::unique_ptr<D3DSystem>()>;

    explicit CD3DHost(SystemFactory createSystem);
    virtual ~CD3DHost();

    CD3DHost(const CD3DHost&) = delete;
    CD3DHost& operator=(const CD3DHost&) = delete;

    // --- hooks, in slot order ------------------------------------------------------------
    // Puts the device window into the style of the current presentation (windowed or not).
    virtual HRESULT SwitchDeviceWindow();
    // Whether a device with these capabilities may be created with `behavior` for `format`.
    virtual HRESULT AcceptDevice(const DeviceCaps& caps, std::uint32_t behavior, D3DFORMAT format);
    virtual HRESULT OneTimeSceneInit() { return kOk; }
    virtual HRESULT InitDeviceObjects() { return kOk; }
    virtual HRESULT RestoreDeviceObjects() { return kOk; }
    virtual HRESULT AnimateScene() { return kOk; }
    virtual HRESULT RenderScene() { return kOk; }
    virtual HRESULT InvalidateDeviceObjects() { return kOk; }
    virtual HRESULT DeleteDeviceObjects() { return kOk; }
    virtual HRESULT FinalCleanup() { return kOk; }
    // Creates the graphics system, enumerates devices, makes the framework window when the
    // application supplied none, and creates the device. Failures are shown (must-exit) and
    // returned.
    virtual HRESULT CreateHost();
    virtual long HandleMessage(HostMessage message, int x = 0, int y = 0);
    // Pause requests nest: the host is ready again only when every pause has been resumed.
    virtual void SetPaused(bool pause);

    // The device dialog used by ChooseDevice; writes the choice into the tables. Returns true
    // when the user confirmed a change. The default has no dialog and changes nothing.
    virtual bool RunDeviceDialog() { return false; }
    // Shows the text of an error box; the default sends it to the message sink.
    virtual void ShowErrorBox(const std::string& text, ErrorKind kind);
    // The window system's quit request, posted when the framework window closes.
    virtual void PostQuit() { m_quitPosted = true; }

    // --- operations ----------------------------------------------------------------------
    HRESULT StartDevice();
    HRESULT ResetDevice();
    HRESULT DrawFrame();
    HRESULT ToggleFullScreen();
    HRESULT FallBackToWindow();
    HRESULT StopDevice();
    HRESULT ResizeBackBuffer(int width, int height);
    HRESULT ShowError(HRESULT code, ErrorKind kind);
    HRESULT ChooseDevice();
    // One idle step: while ready, a lost full-screen device drops to a window; then a frame
    // is drawn. Failures are ignored (the next idle call tries again).
    void Idle();

    HRESULT EnumerateDevices();
    // The first depth-stencil format that satisfies the minimum depth and stencil bits and
    // works with `adapterFormat`; kNotAvailable when none does.
    HRESULT PickDepthStencilFormat(int adapter, DevType type, D3DFORMAT adapterFormat,
                                   D3DFORMAT* format);

    // --- state ---------------------------------------------------------------------------
    // Screen-saver configuration, filled in by the application before CreateHost.
    bool m_saverMode = false;
    bool m_fullScreenWanted = true;
    int m_fullScreenWidth = 1280;
    int m_fullScreenHeight = 1024;
    int m_fullScreenBits = 32;
    bool m_useChosenDevice = false;
    int m_chosenAdapter = 0;
    int m_chosenDevice = 0;

    std::array<AdapterInfo, kMaxAdapters> m_adapters{};
    int m_numAdapters = 0;
    int m_currentAdapter = 0;

    bool m_windowed = false;
    bool m_active = false;
    bool m_ready = false;
    bool m_frameMoving = true;
    bool m_singleStep = false;

    PresentParameters m_presentParams;

    HostWindow* m_deviceWindow = nullptr;
    HostWindow* m_focusWindow = nullptr;
    // Windows supplied by an application that renders into one window while windowed and
    // another while full screen (see SwitchBetweenWindows).
    HostWindow* m_windowedWindow = nullptr;
    HostWindow* m_fullScreenWindow = nullptr;

    std::unique_ptr<D3DSystem> m_d3d;
    std::unique_ptr<HostDevice> m_device;
    DeviceCaps m_caps;
    std::uint32_t m_behavior = 0;
    SurfaceDesc m_backBufferDesc;

    WindowRect m_windowBounds;
    WindowRect m_clientRect;

    float m_time = 0;
    float m_elapsedTime = 0;

    std::string m_windowTitle = "Scenara";
    bool m_useDepthBuffer = true;
    int m_minDepthBits = 16;
    int m_minStencilBits = 0;
    int m_creationWidth = 1600;
    int m_creationHeight = 1200;
    bool m_showCursorWhenFullscreen = false;

    int m_pauseCount = 0;
    bool m_quitPosted = false;

    // Where error boxes go; never null.
    MessageSink* m_messages;
    // The frame timer the host starts, stops and reads; the process-wide one by default.
    FrameTimerState* m_timer;

protected:
    // The window switch of an application with separate windowed and full-screen windows:
    // while windowed the full-screen window is hidden and the windowed one renders; while full
    // screen the full-screen window is restored, shown and rendered into.
    HRESULT SwitchBetweenWindows();

private:
    DeviceInfo* CurrentDevice();
    // Back-buffer size and format for the current presentation (windowed: the saved client
    // area and the desktop format; full screen: the mode's).
    void FillBackBuffer(const AdapterInfo& adapter, const ModeInfo& mode);
    void ApplyCursor();

    SystemFactory createSystem_;
    std::unique_ptr<HostWindow> frameworkWindow_;
};

// The application's device acceptance for scene rendering: no pure or hardware-only vertex
// processing, and mixed processing only where the hardware lights directional lights.
HRESULT AcceptDeviceForScenes(const DeviceCaps& caps, std::uint32_t behavior);

}  // namespace scenara
