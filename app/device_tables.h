// The device tables the render host builds before it creates a device: adapters (screens), the
// device types each offers ("HAL", the GL driver's own renderer, and "REF", the software
// rasterizer) and the full-screen display modes each device can run.
#pragma once

#include <array>
#include <cstdint>

#include "app/host_types.h"

namespace scenara {

constexpr int kMaxAdapters = 10;
constexpr int kMaxDevicesPerAdapter = 5;
constexpr int kMaxModesPerDevice = 150;
constexpr int kMaxCollectedModes = 100;   // distinct modes gathered per adapter
constexpr int kMaxCollectedFormats = 20;  // distinct formats gathered per adapter
constexpr int kMinModeWidth = 640;
constexpr int kMinModeHeight = 400;

struct ModeInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::uint32_t behavior = 0;  // the vertex-processing behaviour accepted for this format
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

struct DeviceInfo {
    DevType deviceType = DevType::kHal;
    DeviceCaps caps;
    const char* description = "";  // "HAL" or "REF"
    bool canDoWindowed = false;
    int numModes = 0;
    std::array<ModeInfo, kMaxModesPerDevice> modes{};
    int currentMode = 0;
    bool windowed = false;
    std::uint32_t multiSampleType = kMultisampleNone;
};

struct AdapterInfo {
    AdapterIdentifier identifier;
    DisplayMode desktopMode;
    int numDevices = 0;
    std::array<DeviceInfo, kMaxDevicesPerAdapter> devices{};
    int currentDevice = 0;
};

}  // namespace scenara
