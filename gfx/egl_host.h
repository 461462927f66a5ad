// Headless device: an OpenGL 3.3 core context through EGL on Mesa's surfaceless platform (no X
// server, no window) with an offscreen back buffer. Used by tests, benchmarks and the `render`
// command. On machines without a GPU Mesa's llvmpipe draws, deterministically.
#pragma once

#include <memory>

#include "common/status.h"
#include "gfx/device.h"

namespace scenara::gfx {

// A device whose back buffer is width x height (X8R8G8B8 with a D24S8 depth-stencil surface).
// The context is current on the calling thread until the device is destroyed; use the device
// from this thread only. Creating a second device makes its context current: call
// MakeDeviceCurrent (gl_device.h) before going back to the first. nullptr, with `error`
// filled, when EGL or GL 3.3 core is unavailable.
// software: draw with Mesa's software rasterizer (llvmpipe, the "REF" device) even where a GPU
// exists, through EGL's software device; tests and benchmarks use it so that images are the
// same on every machine.
std::unique_ptr<Device> CreateHeadlessDevice(UINT width, UINT height, Error* error,
                                             bool software = false);

}  // namespace scenara::gfx
