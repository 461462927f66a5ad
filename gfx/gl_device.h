// The OpenGL 3.3 core backend of gfx::Device, created on a GL context that is current on the
// calling thread. Hosts: egl_host.h (headless) and the Qt window of the player and editor.
// The context must stay current on this thread for the device's whole life, and the device's
// objects must be dropped before the device.
#pragma once

#include <functional>
#include <memory>

#include "common/status.h"
#include "gfx/device.h"

namespace scenara::gfx {

struct GlDeviceOptions {
    UINT width = 0;  // back-buffer size in pixels
    UINT height = 0;
    // false: the device makes its own back buffer (an offscreen framebuffer with depth and
    // stencil). true: it draws into the host's framebuffer object `hostFramebuffer` (0 is the
    // window's default framebuffer), which must have depth and stencil.
    bool useHostFramebuffer = false;
    unsigned hostFramebuffer = 0;
    // The colour format of the device's own back buffer: D3DFMT_R5G6B5 makes a 16-bit one,
    // anything else a 32-bit one (D3DFMT_X8R8G8B8).
    D3DFORMAT backBufferFormat = D3DFMT_X8R8G8B8;
    // Makes the device's context current again (used before the device deletes its GL objects,
    // and by MakeDeviceCurrent); may be empty when the host keeps its context current.
    std::function<bool()> makeCurrent;
    // Released after the device's GL objects are gone (a headless host keeps its context here).
    std::shared_ptr<void> keepAlive;
};

// nullptr, with `error` filled, when the context is not OpenGL 3.3 core or lacks what the device
// needs.
std::unique_ptr<Device> CreateGlDevice(const GlDeviceOptions& options, Error* error);

// The current context's renderer, as a device on it would report it: its name (GL_RENDERER)
// and D3DDEVTYPE_REF on a software rasterizer, else D3DDEVTYPE_HAL. False, with `error` filled,
// when the context is not OpenGL 3.3 or later. For probing a context without making a device.
struct GlRenderer {
    std::string name;
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
};
bool QueryGlRenderer(GlRenderer* renderer, Error* error);

// Window hosts: the host's framebuffer object or its size changed (Qt makes a new one when the
// widget is resized). Does nothing for devices with their own back buffer.
void SetHostFramebuffer(Device& device, unsigned framebuffer, UINT width, UINT height);

// Window hosts: from the next Reset on, the device draws into a back buffer of its own in
// `format` (see GlDeviceOptions::backBufferFormat), shown with BlitBackBuffer, when `own`;
// otherwise into the host's framebuffer `framebuffer`.
void SetBackBufferSource(Device& device, bool own, D3DFORMAT format, unsigned framebuffer);

// Where a back buffer of srcWidth × srcHeight lands when scaled into dstWidth × dstHeight with
// its aspect kept: centred, touching two opposite edges, in whole pixels.
struct BlitRect {
    int x = 0, y = 0, width = 0, height = 0;
};
BlitRect FitKeepingAspect(UINT srcWidth, UINT srcHeight, UINT dstWidth, UINT dstHeight);

// Copies the device's own back buffer into the framebuffer `framebuffer` of dstWidth ×
// dstHeight (0: a window's default framebuffer), scaled by FitKeepingAspect and filtered, the
// rest cleared to black. Does nothing for a device drawing into its host's framebuffer. GL
// state the device caches is changed: the host calls InvalidateStateCache before drawing again.
void BlitBackBuffer(Device& device, unsigned framebuffer, UINT dstWidth, UINT dstHeight);

// Compiles and links a program of the two GLSL sources in the current context. 0 when a shader
// does not compile or the program does not link, with the driver's words in `log` (when given)
// and on stderr; the device's draws that need such a program fail with D3DERR_INVALIDCALL.
unsigned LinkGlProgram(const std::string& vertexSource, const std::string& fragmentSource,
                       std::string* log = nullptr);

// Several GL devices on one thread: makes this device's context current before using it.
// False when the host gave no way to do so or it failed.
bool MakeDeviceCurrent(Device& device);

}  // namespace scenara::gfx
