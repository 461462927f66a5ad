// Values the render host and the device tables work with: the framework's own result codes,
// device types, capability bits, vertex-processing behaviours, display modes and the
// presentation parameters of a device. Numbers follow Direct3D 8 where it defines them, so the
// tables read the same as on the platform the saver format came from.
#pragma once

#include <cstdint>

#include "gfx/d3d8.h"

namespace scenara {

using gfx::D3DFMT_A1R5G5B5;
using gfx::D3DFMT_A8R8G8B8;
using gfx::D3DFMT_D15S1;
using gfx::D3DFMT_D16;
using gfx::D3DFMT_D24S8;
using gfx::D3DFMT_D24X4S4;
using gfx::D3DFMT_D24X8;
using gfx::D3DFMT_D32;
using gfx::D3DFMT_R5G6B5;
using gfx::D3DFMT_R8G8B8;
using gfx::D3DFMT_UNKNOWN;
using gfx::D3DFMT_X1R5G5B5;
using gfx::D3DFMT_X8R8G8B8;
using gfx::D3DFORMAT;
using gfx::Failed;
using gfx::HRESULT;
using gfx::Succeeded;

constexpr HRESULT kOk = gfx::D3D_OK;
constexpr HRESULT kFail = gfx::E_FAIL;
constexpr HRESULT kOutOfMemory = gfx::E_OUTOFMEMORY;
constexpr HRESULT kNotAvailable = gfx::D3DERR_NOTAVAILABLE;
constexpr HRESULT kDeviceLost = gfx::D3DERR_DEVICELOST;
constexpr HRESULT kDeviceNotReset = gfx::D3DERR_DEVICENOTRESET;
constexpr HRESULT kOutOfVideoMemory = gfx::D3DERR_OUTOFVIDEOMEMORY;

// The framework's own failure codes; each has a fixed message (see ErrorMessageText).
constexpr HRESULT kErrNoDirect3D = static_cast<HRESULT>(0x82000001u);
constexpr HRESULT kErrNoWindow = static_cast<HRESULT>(0x82000002u);
constexpr HRESULT kErrNoCompatibleDevices = static_cast<HRESULT>(0x82000003u);
constexpr HRESULT kErrNoWindowableDevices = static_cast<HRESULT>(0x82000004u);
constexpr HRESULT kErrNoHardwareDevice = static_cast<HRESULT>(0x82000005u);
constexpr HRESULT kErrHalNotCompatible = static_cast<HRESULT>(0x82000006u);
constexpr HRESULT kErrNoWindowedHal = static_cast<HRESULT>(0x82000007u);
constexpr HRESULT kErrNoDesktopHal = static_cast<HRESULT>(0x82000008u);
constexpr HRESULT kErrNoHalThisMode = static_cast<HRESULT>(0x82000009u);
constexpr HRESULT kErrNonZeroRefCount = static_cast<HRESULT>(0x8200000Au);
constexpr HRESULT kErrMediaNotFound = static_cast<HRESULT>(0x8200000Bu);
constexpr HRESULT kErrResetFailed = static_cast<HRESULT>(0x8200000Cu);

enum class DevType : std::uint32_t {
    kHal = 1,  // the GL driver's own renderer
    kRef = 2,  // Mesa's software rasterizer
};

// Capability bits the tables look at.
constexpr std::uint32_t kCaps2CanRenderWindowed = 0x00080000;
constexpr std::uint32_t kDevCapsHwTransformAndLight = 0x00010000;
constexpr std::uint32_t kDevCapsPureDevice = 0x00100000;
constexpr std::uint32_t kVtxPCapsDirectionalLights = 0x00000008;

struct DeviceCaps {
    DevType deviceType = DevType::kHal;
    std::uint32_t caps2 = 0;
    std::uint32_t devCaps = 0;
    std::uint32_t vertexProcessingCaps = 0;
};

// Vertex-processing behaviours of device creation.
constexpr std::uint32_t kCreatePureDevice = gfx::D3DCREATE_PUREDEVICE;
constexpr std::uint32_t kCreateSoftwareVertexProcessing = gfx::D3DCREATE_SOFTWARE_VERTEXPROCESSING;
constexpr std::uint32_t kCreateHardwareVertexProcessing = gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING;
constexpr std::uint32_t kCreateMixedVertexProcessing = gfx::D3DCREATE_MIXED_VERTEXPROCESSING;

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshRate = 0;
    D3DFORMAT format = 0;
};

struct AdapterIdentifier {
    char description[512] = {};  // names the adapter in the device dialog
};

struct SurfaceDesc {
    D3DFORMAT format = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};

class HostWindow;

constexpr std::uint32_t kMultisampleNone = 0;
constexpr std::uint32_t kSwapEffectDiscard = 1;

struct PresentParameters {
    std::uint32_t backBufferWidth = 0;
    std::uint32_t backBufferHeight = 0;
    D3DFORMAT backBufferFormat = 0;
    std::uint32_t backBufferCount = 0;
    std::uint32_t multiSampleType = kMultisampleNone;
    std::uint32_t swapEffect = 0;
    HostWindow* deviceWindow = nullptr;
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    D3DFORMAT autoDepthStencilFormat = 0;
    // Draw at the back buffer's size and format and scale the frame into the window when it is
    // presented, its aspect kept (full screen, and a screen saver in any window), rather than
    // into a back buffer that is the window's.
    bool scaleToWindow = false;
};

// 32 for the 24/32-bit formats, 16 for the 16-bit ones, 0 for anything else.
int FormatBits(D3DFORMAT format);
// True when `format` is one of the formats of that colour depth (16 or 32).
inline bool FormatFitsBits(D3DFORMAT format, int bits) {
    return FormatBits(format) != 0 && FormatBits(format) == bits;
}

}  // namespace scenara
