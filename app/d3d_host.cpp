/*
 * Builds and drives a rendering device over the system object that createSystem_ returns.
 * EnumerateDevices fills the adapter, device and mode tables, and StartDevice creates a device
 * from the current entries, falling back from a failed HAL device to the REF device of adapter 0.
 * DrawFrame, ResetDevice, ToggleFullScreen and FallBackToWindow keep the device running through
 * lost devices, resizes and window changes, and they call the scene hooks in matched pairs: init
 * with delete, restore with invalidate. m_ready gates drawing, m_active tracks minimizing, and
 * m_pauseCount nests pauses. CreateHost or ChooseDevice must run first, since both create the
 * system object and enumerate.
 */
#include "app/d3d_host.h"

#include <algorithm>
#include <cstring>

#include "common/message.h"

namespace scenara {
namespace {

// The sink each host's constructor starts with.
StderrMessageSink g_stderrSink;

// Candidate depth-stencil formats, each with the largest minimum depth and stencil it meets.
struct DepthCandidate {
    D3DFORMAT format;
    int maxDepthBits;
    int maxStencilBits;
};
// Tried in this order, and the first candidate that meets m_minDepthBits and m_minStencilBits and
// passes the device checks wins. For example, depth 16 with stencil 1 skips D16 (no stencil),
// D15S1 (15 bits) and D24X8 (no stencil), and then tries D24S8.
constexpr DepthCandidate kDepthCandidates[] = {
    {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},   {D3DFMT_D24X8, 24, 0},
    {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0},
};

struct DeviceTypeEntry {
    DevType type;
    const char* description;
};
// HAL is enumerated before REF, so within an adapter a kept HAL device gets the lower index and is
// found first when a windowed device is chosen.
constexpr DeviceTypeEntry kDeviceTypes[] = {{DevType::kHal, "HAL"}, {DevType::kRef, "REF"}};

// Refresh rate is not compared, so modes that differ only in rate count as one.
bool SameMode(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.format == b.format;
}

// Makes the first mode of `device` with the configured width and height current, preferring
// one whose format has the configured colour depth. Leaves the current mode when none matches.
void PickConfiguredMode(DeviceInfo& device, int width, int height, int bits) {
    // Every size match becomes current, and the loop stops at the first whose format fits per
    // FormatFitsBits. With no fitting format, the last size match stays current; with no size
    // match, currentMode is left as it was.
    for (int m = 0; m < device.numModes; ++m) {
        const ModeInfo& mode = device.modes[m];
        if (static_cast<int>(mode.width) != width || static_cast<int>(mode.height) != height)
            continue;
        device.currentMode = m;
        if (FormatFitsBits(mode.format, bits)) break;
    }
}

}  // namespace

// R8G8B8 counts as 32 here, and any format not listed gives 0.
int FormatBits(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8:
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            return 16;
        default:
            return 0;
    }
}

// Rejects hardware or pure-device vertex processing outright, and mixed processing unless the caps
// report directional lights. Software processing passes.
HRESULT AcceptDeviceForScenes(const DeviceCaps& caps, std::uint32_t behavior) {
    if (behavior & (kCreateHardwareVertexProcessing | kCreatePureDevice)) return kFail;
    if ((behavior & kCreateMixedVertexProcessing) &&
        !(caps.vertexProcessingCaps & kVtxPCapsDirectionalLights))
        return kFail;
    return kOk;
}

// The system object is not made here; CreateHost or ChooseDevice creates it later.
CD3DHost::CD3DHost(SystemFactory createSystem)
    : m_messages(&g_stderrSink),
      m_timer(&ProcessFrameTimer()),
      createSystem_(std::move(createSystem)) {}

CD3DHost::~CD3DHost() = default;

// ---------------------------------------------------------------------------------------------
// Hooks

HRESULT CD3DHost::SwitchDeviceWindow() {
    if (m_deviceWindow) m_deviceWindow->SetFullScreenStyle(!m_windowed);
    return kOk;
}

// Windowed, it hides a separate full-screen window and makes the windowed window the device
// window. Otherwise it restores a minimized full-screen window, styles it and shows it.
// m_deviceWindow becomes null when the window it takes is null.
HRESULT CD3DHost::SwitchBetweenWindows() {
    if (m_windowed) {
        if (m_fullScreenWindow && m_fullScreenWindow != m_windowedWindow)
            m_fullScreenWindow->Hide();
        m_deviceWindow = m_windowedWindow;
        if (m_deviceWindow) m_deviceWindow->SetFullScreenStyle(false);
    } else {
        if (m_fullScreenWindow) {
            if (m_fullScreenWindow->IsMinimized()) m_fullScreenWindow->Restore();
            m_fullScreenWindow->SetFullScreenStyle(true);
            m_fullScreenWindow->Show();
        }
        m_deviceWindow = m_fullScreenWindow;
    }
    return kOk;
}

// Accepts every behaviour, so EnumerateDevices confirms each supported format with the first
// behaviour it tries.
HRESULT CD3DHost::AcceptDevice(const DeviceCaps&, std::uint32_t, D3DFORMAT) {
    return kOk;
}

// The kind is not used here and the text goes to m_messages.
void CD3DHost::ShowErrorBox(const std::string& text, ErrorKind) {
    m_messages->Show(text);
}

// ---------------------------------------------------------------------------------------------
// Device tables

HRESULT CD3DHost::PickDepthStencilFormat(int adapter, DevType type, D3DFORMAT adapterFormat,
                                         D3DFORMAT* format) {
    for (const DepthCandidate& c : kDepthCandidates) {
        if (m_minDepthBits > c.maxDepthBits || m_minStencilBits > c.maxStencilBits) continue;
        // The format must work as a depth-stencil on the adapter format and match a render target
        // of that same format.
        if (Failed(m_d3d->CheckDepthStencilFormat(adapter, type, adapterFormat, c.format)))
            continue;
        if (Failed(m_d3d->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat,
                                                 c.format)))
            continue;
        *format = c.format;
        return kOk;
    }
    // Without a candidate, EnumerateDevices marks the format unconfirmed when a depth buffer is
    // wanted.
    return kNotAvailable;
}

// Adapters and devices that end with no usable mode are not counted, so their slot is reused by
// the next one. Afterwards each of m_adapters[0..m_numAdapters) has at least one device, and each
// device has at least one mode.
HRESULT CD3DHost::EnumerateDevices() {
    bool halExists = false;
    bool halIsWindowedCompatible = false;
    bool halIsDesktopCompatible = false;
    bool halIsSampleCompatible = false;

    m_numAdapters = 0;
    const int systemAdapters = m_d3d->GetAdapterCount();
    // Adapters beyond kMaxAdapters are skipped.
    for (int a = 0; a < systemAdapters && m_numAdapters < kMaxAdapters; ++a) {
        AdapterInfo& adapter = m_adapters[m_numAdapters];
        // Cleared because a dropped adapter may have left the slot filled.
        adapter = AdapterInfo{};
        adapter.identifier = m_d3d->GetAdapterIdentifier(a);
        m_d3d->GetAdapterDisplayMode(a, &adapter.desktopMode);

        // Distinct modes of at least 640x400; refresh rates collapse into one entry.
        std::vector<DisplayMode> modes;
        // formats[0] is always the desktop format. The halIsDesktopCompatible and canDoWindowed
        // tests rely on index 0.
        std::vector<D3DFORMAT> formats{adapter.desktopMode.format};
        const int modeCount = m_d3d->GetAdapterModeCount(a);
        for (int i = 0; i < modeCount; ++i) {
            DisplayMode mode;
            if (Failed(m_d3d->EnumAdapterModes(a, i, &mode))) continue;
            if (mode.width < kMinModeWidth || mode.height < kMinModeHeight) continue;
            if (std::any_of(modes.begin(), modes.end(),
                            [&](const DisplayMode& m) { return SameMode(m, mode); }))
                continue;
            // The cap is checked after the duplicate test, so duplicates take no slots. Once the
            // cap is full, later modes and their formats are skipped.
            if (static_cast<int>(modes.size()) >= kMaxCollectedModes) continue;
            mode.refreshRate = 0;
            modes.push_back(mode);
            // Only formats of kept modes are added, up to kMaxCollectedFormats. A kept mode whose
            // format did not fit is later skipped, because find returns end.
            if (std::find(formats.begin(), formats.end(), mode.format) == formats.end() &&
                static_cast<int>(formats.size()) < kMaxCollectedFormats)
                formats.push_back(mode.format);
        }
        // Sorted by format value descending, then by width and height ascending. The sort is
        // stable, so ties keep their enumeration order, and PickConfiguredMode meets a size's
        // higher-valued formats first.
        std::stable_sort(modes.begin(), modes.end(),
                         [](const DisplayMode& x, const DisplayMode& y) {
                             if (x.format != y.format) return x.format > y.format;
                             if (x.width != y.width) return x.width < y.width;
                             return x.height < y.height;
                         });

        for (const DeviceTypeEntry& type : kDeviceTypes) {
            if (adapter.numDevices >= kMaxDevicesPerAdapter) break;
            DeviceInfo& device = adapter.devices[adapter.numDevices];
            device = DeviceInfo{};
            device.deviceType = type.type;
            device.description = type.description;
            m_d3d->GetDeviceCaps(a, type.type, &device.caps);

            // Confirm each format: the device type supports it, a behaviour is accepted and,
            // with a depth buffer, a depth-stencil format goes with it.
            std::vector<bool> confirmed(formats.size(), false);
            std::vector<std::uint32_t> behaviors(formats.size(), 0);
            std::vector<D3DFORMAT> depthFormats(formats.size(), D3DFMT_UNKNOWN);
            for (std::size_t f = 0; f < formats.size(); ++f) {
                // The same format is used for display and back buffer, full screen.
                if (Failed(m_d3d->CheckDeviceType(a, type.type, formats[f], formats[f], false)))
                    continue;
                // These HAL flags only choose the explanation given later, if REF becomes current.
                if (type.type == DevType::kHal) {
                    halExists = true;
                    if (device.caps.caps2 & kCaps2CanRenderWindowed) {
                        halIsWindowedCompatible = true;
                        if (f == 0) halIsDesktopCompatible = true;
                    }
                }
                // Behaviours go from most to least hardware: pure hardware (only with pure-device
                // caps), hardware, mixed, then software. The first one AcceptDevice takes is
                // stored.
                std::vector<std::uint32_t> tries;
                if (device.caps.devCaps & kDevCapsHwTransformAndLight) {
                    if (device.caps.devCaps & kDevCapsPureDevice)
                        tries.push_back(kCreateHardwareVertexProcessing | kCreatePureDevice);
                    tries.push_back(kCreateHardwareVertexProcessing);
                    tries.push_back(kCreateMixedVertexProcessing);
                }
                tries.push_back(kCreateSoftwareVertexProcessing);
                for (std::uint32_t behavior : tries) {
                    if (Succeeded(AcceptDevice(device.caps, behavior, formats[f]))) {
                        behaviors[f] = behavior;
                        confirmed[f] = true;
                        break;
                    }
                }
                // When a depth buffer is wanted, a format with no matching depth-stencil format is
                // dropped.
                if (confirmed[f] && m_useDepthBuffer &&
                    Failed(PickDepthStencilFormat(a, type.type, formats[f], &depthFormats[f])))
                    confirmed[f] = false;
            }

            // Each kept mode takes its format's behaviour and depth-stencil format, up to
            // kMaxModesPerDevice.
            for (const DisplayMode& mode : modes) {
                if (device.numModes >= kMaxModesPerDevice) break;
                const auto f = static_cast<std::size_t>(
                    std::find(formats.begin(), formats.end(), mode.format) - formats.begin());
                if (f >= formats.size() || !confirmed[f]) continue;
                ModeInfo& info = device.modes[device.numModes++];
                info.width = mode.width;
                info.height = mode.height;
                info.format = mode.format;
                info.behavior = behaviors[f];
                info.depthStencilFormat = depthFormats[f];
                if (type.type == DevType::kHal) halIsSampleCompatible = true;
            }

            PickConfiguredMode(device, m_fullScreenWidth, m_fullScreenHeight, m_fullScreenBits);

            // A device can be windowed only if the desktop format is confirmed and the caps allow
            // windowed rendering, and such a device starts windowed.
            if (confirmed[0] && (device.caps.caps2 & kCaps2CanRenderWindowed)) {
                device.canDoWindowed = true;
                device.windowed = true;
            }
            if (device.numModes > 0) ++adapter.numDevices;
        }
        if (adapter.numDevices > 0) ++m_numAdapters;
    }

    if (m_numAdapters == 0) return kErrNoCompatibleDevices;

    // Makes the first windowed device, adapter by adapter, current and windowed. If that device is
    // REF, the first missing HAL flag in this order names the reason. For example, a HAL that runs
    // modes and can render windowed but not on the desktop format gives kErrNoDesktopHal, and all
    // flags true gives kErrNoHalThisMode.
    for (int a = 0; a < m_numAdapters; ++a) {
        AdapterInfo& adapter = m_adapters[a];
        for (int d = 0; d < adapter.numDevices; ++d) {
            if (!adapter.devices[d].windowed) continue;
            adapter.currentDevice = d;
            m_currentAdapter = a;
            m_windowed = true;
            if (adapter.devices[d].deviceType == DevType::kRef) {
                HRESULT why = kErrNoHalThisMode;
                if (!halExists)
                    why = kErrNoHardwareDevice;
                else if (!halIsSampleCompatible)
                    why = kErrHalNotCompatible;
                else if (!halIsWindowedCompatible)
                    why = kErrNoWindowedHal;
                else if (!halIsDesktopCompatible)
                    why = kErrNoDesktopHal;
                ShowError(why, ErrorKind::kSwitchedToReference);
            }
            return kOk;
        }
    }
    // Devices exist, but none can render windowed.
    return kErrNoWindowableDevices;
}

// ---------------------------------------------------------------------------------------------
// Creation and the device's life

HRESULT CD3DHost::CreateHost() {
    // A missing factory or a null result ends with kErrNoDirect3D and a close request.
    m_d3d = createSystem_ ? createSystem_() : nullptr;
    if (!m_d3d) return ShowError(kErrNoDirect3D, ErrorKind::kMustExit);

    HRESULT hr = EnumerateDevices();
    if (Succeeded(hr)) {
        // A window set before this call is kept. Otherwise the host creates and owns one at the
        // creation size.
        if (!m_deviceWindow) {
            frameworkWindow_ =
                m_d3d->CreateFrameworkWindow(WindowRect{0, 0, m_creationWidth, m_creationHeight});
            m_deviceWindow = frameworkWindow_.get();
        }
        if (!m_deviceWindow) hr = kErrNoWindow;
    }
    if (Succeeded(hr)) {
        if (!m_focusWindow) m_focusWindow = m_deviceWindow;
        // Saved so that StartDevice and ToggleFullScreen can put a windowed device window back at
        // these bounds.
        m_windowBounds = m_deviceWindow->Bounds();
        m_clientRect = m_deviceWindow->ClientRect();
        hr = OneTimeSceneInit();
        if (Succeeded(hr)) hr = StartDevice();
        if (Succeeded(hr)) {
            // The timer starts and drawing opens only once the scene and the device are both up.
            m_timer->Run(TimerCommand::kStart);
            m_ready = true;
            return kOk;
        }
    }
    // On any failure the system object is dropped, so a later ChooseDevice creates it again and
    // re-enumerates.
    m_d3d.reset();
    return ShowError(hr, ErrorKind::kMustExit);
}

// Null when the indices are out of range, for example before enumeration, when m_numAdapters is 0.
DeviceInfo* CD3DHost::CurrentDevice() {
    if (m_currentAdapter < 0 || m_currentAdapter >= m_numAdapters) return nullptr;
    AdapterInfo& adapter = m_adapters[m_currentAdapter];
    if (adapter.currentDevice < 0 || adapter.currentDevice >= adapter.numDevices) return nullptr;
    return &adapter.devices[adapter.currentDevice];
}

// Windowed, the back buffer takes the client area's size and the desktop format; full screen, it
// takes the mode.
void CD3DHost::FillBackBuffer(const AdapterInfo& adapter, const ModeInfo& mode) {
    if (m_windowed) {
        m_presentParams.backBufferWidth = static_cast<std::uint32_t>(m_clientRect.Width());
        m_presentParams.backBufferHeight = static_cast<std::uint32_t>(m_clientRect.Height());
        m_presentParams.backBufferFormat = adapter.desktopMode.format;
    } else {
        m_presentParams.backBufferWidth = mode.width;
        m_presentParams.backBufferHeight = mode.height;
        m_presentParams.backBufferFormat = mode.format;
    }
    // The chosen mode takes effect without changing the desktop's: the frame is drawn at its
    // size and depth and scaled to the screen, or to the window a screen saver is given.
    m_presentParams.scaleToWindow = !m_presentParams.windowed || m_saverMode;
}

void CD3DHost::ApplyCursor() {
    // Only full screen and only with a device.
    if (m_showCursorWhenFullscreen && !m_windowed && m_device) m_device->ShowCursor(true);
}

HRESULT CD3DHost::StartDevice() {
    int adapterIndex = m_currentAdapter;
    // A chosen device comes from a settings file: indices outside the tables are ignored.
    if (m_useChosenDevice && m_chosenAdapter >= 0 && m_chosenAdapter < m_numAdapters &&
        m_chosenDevice >= 0 && m_chosenDevice < m_adapters[m_chosenAdapter].numDevices) {
        adapterIndex = m_chosenAdapter;
        m_adapters[adapterIndex].currentDevice = m_chosenDevice;
        m_currentAdapter = adapterIndex;
    }
    DeviceInfo* devicePtr = CurrentDevice();
    if (!devicePtr) return kErrNoCompatibleDevices;
    DebugLog("host: starting the %s device of adapter %d (chosen: %d, adapter %d device %d of %d)",
             devicePtr->deviceType == DevType::kRef ? "software" : "hardware", adapterIndex,
             int(m_useChosenDevice), m_chosenAdapter, m_chosenDevice,
             m_adapters[adapterIndex].numDevices);
    AdapterInfo& adapter = m_adapters[adapterIndex];
    DeviceInfo& device = *devicePtr;

    // Restyled first, because m_deviceWindow goes into the present parameters below.
    SwitchDeviceWindow();

    m_presentParams = PresentParameters{};
    m_presentParams.windowed = device.windowed;
    m_presentParams.backBufferCount = 1;
    m_presentParams.multiSampleType = device.multiSampleType;
    m_presentParams.swapEffect = kSwapEffectDiscard;
    m_presentParams.enableAutoDepthStencil = m_useDepthBuffer;
    m_presentParams.deviceWindow = m_deviceWindow;

    // In saver mode, windowed or full screen comes from m_fullScreenWanted, and the configured
    // mode is picked again because a chosen device may differ from the enumerated default.
    if (m_saverMode) {
        m_presentParams.windowed = !m_fullScreenWanted;
        PickConfiguredMode(device, m_fullScreenWidth, m_fullScreenHeight, m_fullScreenBits);
    }
    const ModeInfo& mode = device.modes[device.currentMode];
    m_presentParams.autoDepthStencilFormat = mode.depthStencilFormat;
    FillBackBuffer(adapter, mode);
    // Saver mode keeps the back buffer at the mode's size even when windowed (scaleToWindow is
    // true there) and writes the size used back. If 1024x768 is configured but not offered, the
    // current mode's size is stored instead.
    if (m_saverMode) {
        m_presentParams.backBufferWidth = mode.width;
        m_presentParams.backBufferHeight = mode.height;
        m_presentParams.backBufferFormat = mode.format;
        m_fullScreenWidth = static_cast<int>(mode.width);
        m_fullScreenHeight = static_cast<int>(mode.height);
    }

    HRESULT hr = m_d3d->CreateDevice(adapterIndex, device.deviceType, m_focusWindow, mode.behavior,
                                     &m_presentParams, &m_device);
    // A success that yields no device is turned into kFail.
    if (Succeeded(hr) && m_device) {
        if (m_windowed && m_deviceWindow) m_deviceWindow->ShowAt(m_windowBounds);
        m_d3d->GetDeviceCaps(adapterIndex, device.deviceType, &m_caps);
        m_behavior = mode.behavior;
        m_backBufferDesc = m_device->GetBackBufferDesc();
        ApplyCursor();
        hr = InitDeviceObjects();
        if (Succeeded(hr)) hr = RestoreDeviceObjects();
        if (Succeeded(hr)) {
            m_active = true;
            return kOk;
        }
        // Undone in reverse order of the init and restore calls above before the device is
        // released.
        InvalidateDeviceObjects();
        DeleteDeviceObjects();
        m_device.reset();
    } else if (Succeeded(hr)) {
        hr = kFail;
    }

    // Only a HAL failure falls back, and a REF failure is returned. The recursion below therefore
    // happens at most once.
    if (device.deviceType != DevType::kHal) return hr;

    // The hardware device failed: warn and go on with the software device of adapter 0. The
    // chosen device is forgotten, or the next attempt would pick the failing one again.
    ShowError(hr, ErrorKind::kSwitchedToReference);
    m_useChosenDevice = false;
    m_currentAdapter = 0;
    AdapterInfo& first = m_adapters[0];
    // Only adapter 0 is searched, and windowed or full screen follows that REF device's own flag.
    for (int d = 0; d < first.numDevices; ++d) {
        if (first.devices[d].deviceType != DevType::kRef) continue;
        first.currentDevice = d;
        m_windowed = first.devices[d].windowed;
        return StartDevice();
    }
    return hr;
}

// Objects are invalidated before Reset and restored after it. With frame movement off,
// m_singleStep makes the next DrawFrame call AnimateScene once, and the timer is run through start
// and stop first.
HRESULT CD3DHost::ResetDevice() {
    if (!m_device) return kFail;
    m_device->MakeCurrent();
    InvalidateDeviceObjects();
    HRESULT hr = m_device->Reset(m_presentParams);
    if (Failed(hr)) return hr;
    m_backBufferDesc = m_device->GetBackBufferDesc();
    ApplyCursor();
    hr = RestoreDeviceObjects();
    if (Failed(hr)) return hr;
    if (!m_frameMoving) {
        m_singleStep = true;
        m_timer->Run(TimerCommand::kStart);
        m_timer->Run(TimerCommand::kStop);
    }
    return kOk;
}

HRESULT CD3DHost::DrawFrame() {
    if (!m_device) return kFail;
    m_device->MakeCurrent();
    HRESULT hr = m_device->TestCooperativeLevel();
    if (Failed(hr)) {
        // A lost device skips the frame without error. One that needs a reset gets the current
        // desktop format first when windowed, since the desktop mode may have changed.
        if (hr == kDeviceLost) return kOk;
        if (hr == kDeviceNotReset) {
            if (m_windowed) {
                DisplayMode desktop;
                m_d3d->GetAdapterDisplayMode(m_currentAdapter, &desktop);
                m_adapters[m_currentAdapter].desktopMode = desktop;
                m_presentParams.backBufferFormat = desktop.format;
            }
            return ResetDevice();
        }
        return hr;
    }

    const float appTime = m_timer->Run(TimerCommand::kAppTime);
    const float elapsed = m_timer->Run(TimerCommand::kElapsedTime);
    // With time running, zero elapsed time skips the frame.
    if (elapsed == 0.0f && m_frameMoving) return kOk;

    // While paused, the scene animates only on a single step.
    if (m_frameMoving || m_singleStep) {
        m_time = appTime;
        m_elapsedTime = elapsed;
        hr = AnimateScene();
        if (Failed(hr)) return hr;
        m_singleStep = false;
    }
    hr = RenderScene();
    if (Failed(hr)) return hr;
    m_device->Present();
    return kOk;
}

HRESULT CD3DHost::ResizeBackBuffer(int width, int height) {
    // Does nothing while scaling to the window, full screen, inactive or without a device. Sizes
    // are clamped to at least 1, so 0x0 becomes 1x1.
    if (!m_active || !m_windowed || !m_device || m_presentParams.scaleToWindow) return kOk;
    m_ready = false;
    m_presentParams.backBufferWidth = static_cast<std::uint32_t>(std::max(width, 1));
    m_presentParams.backBufferHeight = static_cast<std::uint32_t>(std::max(height, 1));
    HRESULT hr = ResetDevice();
    // A failed reset here is reported with kMustExit.
    if (Failed(hr)) return ShowError(kErrResetFailed, ErrorKind::kMustExit);
    m_ready = true;
    return kOk;
}

HRESULT CD3DHost::ToggleFullScreen() {
    DeviceInfo* device = CurrentDevice();
    if (!device) return kFail;
    // A full-screen device that cannot render windowed cannot toggle, so another device is found.
    if (!m_windowed && !device->canDoWindowed) return FallBackToWindow();

    m_ready = false;
    m_windowed = !m_windowed;
    device->windowed = m_windowed;
    SwitchDeviceWindow();

    // The current mode is reused, and the back buffer is recomputed for the new windowed state.
    const ModeInfo& mode = device->modes[device->currentMode];
    m_presentParams.windowed = device->windowed;
    m_presentParams.multiSampleType = device->multiSampleType;
    m_presentParams.autoDepthStencilFormat = mode.depthStencilFormat;
    m_presentParams.deviceWindow = m_deviceWindow;
    FillBackBuffer(m_adapters[m_currentAdapter], mode);

    // A failed reset into a window rebuilds the device. A failed reset into full screen returns
    // kFail with m_ready left false.
    if (Failed(ResetDevice())) {
        if (m_windowed) return FallBackToWindow();
        return kFail;
    }
    if (m_windowed && m_deviceWindow) m_deviceWindow->ShowAt(m_windowBounds);
    m_ready = true;
    return kOk;
}

HRESULT CD3DHost::FallBackToWindow() {
    DeviceInfo* device = CurrentDevice();
    if (!device) return kFail;
    // When the current device cannot render windowed, the first device that can, adapter by
    // adapter, becomes current. With none, kFail is returned and nothing is torn down.
    if (!device->canDoWindowed) {
        bool found = false;
        for (int a = 0; a < m_numAdapters && !found; ++a) {
            for (int d = 0; d < m_adapters[a].numDevices; ++d) {
                if (!m_adapters[a].devices[d].canDoWindowed) continue;
                m_currentAdapter = a;
                m_adapters[a].currentDevice = d;
                found = true;
                break;
            }
        }
        if (!found) return kFail;
        device = CurrentDevice();
    }
    device->windowed = true;
    m_ready = false;
    m_windowed = true;
    if (m_device) m_device->MakeCurrent();
    InvalidateDeviceObjects();
    DeleteDeviceObjects();
    m_device.reset();
    // A failed restart is reported with kMustExit.
    HRESULT hr = StartDevice();
    if (Failed(hr)) return ShowError(hr, ErrorKind::kMustExit);
    m_ready = true;
    return kOk;
}

HRESULT CD3DHost::StopDevice() {
    m_active = false;
    m_ready = false;
    // The device and the system object are released together, and only when a device exists, while
    // FinalCleanup runs in every case.
    if (m_device) {
        m_device->MakeCurrent();
        InvalidateDeviceObjects();
        DeleteDeviceObjects();
        m_device.reset();
        m_d3d.reset();
    }
    FinalCleanup();
    return kOk;
}

// Pauses nest: pause, pause, resume leaves the count at 1 and stays paused. The timer stops on 0→1
// and restarts on →0, but only while frames move. Without a device, m_ready stays false.
void CD3DHost::SetPaused(bool pause) {
    const int before = m_pauseCount;
    m_pauseCount += pause ? 1 : -1;
    if (m_pauseCount < 0) m_pauseCount = 0;  // an unmatched resume
    m_ready = m_pauseCount == 0 && m_device != nullptr;
    if (before == 0 && m_pauseCount == 1 && m_frameMoving) m_timer->Run(TimerCommand::kStop);
    if (before > 0 && m_pauseCount == 0 && m_frameMoving) m_timer->Run(TimerCommand::kStart);
}

// Returns the code so that callers can write return ShowError(...).
HRESULT CD3DHost::ShowError(HRESULT code, ErrorKind kind) {
    ShowErrorBox(ErrorBoxText(code, kind), kind);
    if (kind == ErrorKind::kMustExit && m_deviceWindow) m_deviceWindow->RequestClose();
    return code;
}

HRESULT CD3DHost::ChooseDevice() {
    // On the first call this creates the system object and enumerates. A chosen device is applied
    // only when its indices fit the tables.
    if (!m_d3d) {
        m_d3d = createSystem_ ? createSystem_() : nullptr;
        if (!m_d3d) return ShowError(kErrNoDirect3D, ErrorKind::kMustExit);
        HRESULT hr = EnumerateDevices();
        if (Failed(hr)) return ShowError(hr, ErrorKind::kMustExit);
    }
    if (m_useChosenDevice && m_chosenAdapter >= 0 && m_chosenAdapter < m_numAdapters &&
        m_chosenDevice >= 0 && m_chosenDevice < m_adapters[m_chosenAdapter].numDevices) {
        m_currentAdapter = m_chosenAdapter;
        m_adapters[m_chosenAdapter].currentDevice = m_chosenDevice;
    }
    // From full screen the toggle must succeed into a window before the dialog runs, and failing
    // that gives kErrResetFailed.
    if (m_windowed || Succeeded(ToggleFullScreen())) {
        RunDeviceDialog();
        return kOk;
    }
    ShowError(kErrResetFailed, ErrorKind::kMustExit);
    return kFail;
}

void CD3DHost::Idle() {
    // Does nothing until the host is ready, so it does not run during a reset, a pause or before
    // creation.
    if (!m_ready) return;
    // A lost full-screen device drops to a window. One that only needs a reset (its window
    // was resized or moved to another screen) is reset by DrawFrame and stays full screen.
    if (!m_windowed && m_device) {
        m_device->MakeCurrent();
        const HRESULT hr = m_device->TestCooperativeLevel();
        if (Failed(hr) && hr != kDeviceNotReset) FallBackToWindow();
    }
    if (m_deviceWindow) DrawFrame();
}

// ---------------------------------------------------------------------------------------------
// Window events

long CD3DHost::HandleMessage(HostMessage message, int x, int y) {
    switch (message) {
        case HostMessage::kPaint:
            // While not ready in a window, a paint re-presents the last frame.
            if (m_device && !m_ready && m_windowed) m_device->Present();
            return 0;
        case HostMessage::kSizeMinimized:
            m_active = false;
            return 0;
        case HostMessage::kSizeRestored:
            m_active = true;
            return 0;
        case HostMessage::kSetCursor:
            // Full screen and ready, it hides the window cursor, optionally shows the device
            // cursor, and returns 1.
            if (m_active && m_ready && !m_windowed) {
                if (m_deviceWindow) m_deviceWindow->SetCursorVisible(false);
                if (m_showCursorWhenFullscreen && m_device) m_device->ShowCursor(true);
                return 1;
            }
            return 0;
        case HostMessage::kClose:
            StopDevice();
            PostQuit();
            return 0;
        case HostMessage::kKeyUp:
        // Any key or button release ends the run just as a close does.
        case HostMessage::kButtonUp:
            StopDevice();
            PostQuit();
            return 0;
        case HostMessage::kMouseMove:
            if (m_active && m_ready && m_device) m_device->SetCursorPosition(x, y);
            return 0;
        case HostMessage::kExitCommand:
            // Handled exactly like a close: the device stops and the quit is posted.
            HandleMessage(HostMessage::kClose);
            return 0;
        case HostMessage::kEnterMenuLoop:
            SetPaused(true);
            return 0;
        case HostMessage::kExitMenuLoop:
            SetPaused(false);
            return 0;
        case HostMessage::kEnterSizeMove:
            if (m_frameMoving) m_timer->Run(TimerCommand::kStop);
            return 0;
        case HostMessage::kExitSizeMove:
            if (m_frameMoving) m_timer->Run(TimerCommand::kStart);
            return 0;
    }
    return 0;
}

}  // namespace scenara
