/*
 * Supplies a graphics system with no display: one adapter that reports a fixed desktop mode and a
 * mode list built from ten sizes in two formats. CreateHeadlessSystem makes a 1x1 EGL device once
 * to learn whether the renderer is a reference one. From then on, only that device type passes
 * CheckDeviceType and CreateDevice. Each created device wraps a gfx::Device, and the HostDevice
 * calls forward to it.
 */
#include "app/headless_system.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/gl_system_caps.h"
#include "common/message.h"
#include "gfx/device.h"
#include "gfx/egl_host.h"
#include "gfx/gl_device.h"

namespace scenara {
namespace {

// This is reported as the current mode for any adapter index.
constexpr DisplayMode kDesktop{1024, 768, 60, D3DFMT_X8R8G8B8};
constexpr std::uint32_t kCommonSizes[][2] = {
    {640, 480},   {800, 600},  {1024, 768}, {1152, 864},  {1280, 720},
    {1280, 1024}, {1366, 768}, {1600, 900}, {1600, 1200}, {1920, 1080},
};

class HeadlessDevice : public HostDevice {
public:
    explicit HeadlessDevice(std::unique_ptr<gfx::Device> device) : device_(std::move(device)) {}

    void MakeCurrent() override { gfx::MakeDeviceCurrent(*device_); }
    HRESULT TestCooperativeLevel() override { return device_->TestCooperativeLevel(); }
    HRESULT Reset(const PresentParameters& p) override {
        // Only the size is passed on; the format, buffer count and windowed flag of the parameters
        // go unused here.
        return device_->Reset(p.backBufferWidth, p.backBufferHeight);
    }
    HRESULT Present() override { return device_->Present(); }
    SurfaceDesc GetBackBufferDesc() const override {
        return SurfaceDesc{device_->BackBufferFormat(), device_->BackBufferWidth(),
                           device_->BackBufferHeight()};
    }
    gfx::Device* Device() override { return device_.get(); }

private:
    std::unique_ptr<gfx::Device> device_;
};

class HeadlessSystem : public D3DSystem {
public:
    explicit HeadlessSystem(DevType renderer) : renderer_(renderer) {}

    int GetAdapterCount() const override { return 1; }
    AdapterIdentifier GetAdapterIdentifier(int) const override {
        AdapterIdentifier id;
        // Copying at most size - 1 bytes into the zero-filled array leaves its last byte 0, so the
        // text stays terminated.
        std::strncpy(id.description, "Headless (EGL)", sizeof id.description - 1);
        return id;
    }
    HRESULT GetAdapterDisplayMode(int, DisplayMode* mode) const override {
        *mode = kDesktop;
        return kOk;
    }
    int GetAdapterModeCount(int) const override { return static_cast<int>(modes_.size()); }
    HRESULT EnumAdapterModes(int, int index, DisplayMode* mode) const override {
        // An index outside the list gives kFail and leaves `mode` untouched.
        if (index < 0 || index >= static_cast<int>(modes_.size())) return kFail;
        *mode = modes_[static_cast<std::size_t>(index)];
        return kOk;
    }
    HRESULT GetDeviceCaps(int, DevType type, DeviceCaps* caps) const override {
        *caps = GlDeviceCaps(type);
        return kOk;
    }
    HRESULT CheckDeviceType(int, DevType type, D3DFORMAT displayFormat, D3DFORMAT,
                            bool) const override {
        if (type != renderer_) return kNotAvailable;
        // X8R8G8B8 gives 32 bits and passes; D3DFMT_UNKNOWN gives 0 and is refused.
        return FormatBits(displayFormat) ? kOk : kNotAvailable;
    }
    HRESULT CheckDepthStencilFormat(int, DevType, D3DFORMAT, D3DFORMAT format) const override {
        return CheckGlDepthStencilFormat(format);
    }
    HRESULT CheckDepthStencilMatch(int, DevType, D3DFORMAT, D3DFORMAT, D3DFORMAT) const override {
        // Every combination of depth-stencil and render-target format is accepted.
        return kOk;
    }
    HRESULT CreateDevice(int, DevType type, HostWindow*, std::uint32_t, PresentParameters* p,
                         std::unique_ptr<HostDevice>* device) override {
        if (type != renderer_) return kNotAvailable;
        Error error;
        // A zero back-buffer size in the parameters becomes 1, so EGL is always asked for at least
        // 1x1.
        auto gl = gfx::CreateHeadlessDevice(std::max(p->backBufferWidth, 1u),
                                            std::max(p->backBufferHeight, 1u), &error);
        if (!gl) {
            // The reason goes only to the debug log; the caller sees kNotAvailable.
            DebugLog("headless device: %s", error.Describe().c_str());
            return kNotAvailable;
        }
        *device = std::make_unique<HeadlessDevice>(std::move(gl));
        return kOk;
    }
    std::unique_ptr<HostWindow> CreateFrameworkWindow(const WindowRect& bounds) override {
        return std::make_unique<HeadlessWindow>(bounds);
    }

private:
    DevType renderer_;
    std::vector<DisplayMode> modes_ = CommonDisplayModes();
};

}  // namespace

std::vector<DisplayMode> CommonDisplayModes() {
    std::vector<DisplayMode> modes;
    // All ten 32-bit sizes come first and then the 16-bit ones, giving 20 modes; index 10 is
    // 640x480 in R5G6B5.
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (const auto& size : kCommonSizes) modes.push_back({size[0], size[1], 60, format});
    return modes;
}

std::unique_ptr<D3DSystem> CreateHeadlessSystem(std::string* error) {
    // Which renderer EGL gives decides whether this system offers "HAL" or "REF".
    Error e;
    auto probe = gfx::CreateHeadlessDevice(1, 1, &e);
    if (!probe) {
        if (error) *error = e.Describe();
        return nullptr;
    }
    // A REF device means kRef; any other device type counts as kHal.
    const DevType type =
        probe->GetDeviceType() == gfx::D3DDEVTYPE_REF ? DevType::kRef : DevType::kHal;
    // The probe is released before the system is returned, so it does not stay alive beside the
    // devices made later.
    probe.reset();
    return std::make_unique<HeadlessSystem>(type);
}

}  // namespace scenara
