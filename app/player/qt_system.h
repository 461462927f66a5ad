// The graphics system on the desktop, through Qt: adapters are the screens, each offering its
// current size and the common sizes that fit on it; devices draw with an OpenGL 3.3 core
// context into a QWindow.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/d3d_system.h"

class QWindow;

namespace scenara {

// Wraps a QWindow for the render host.
std::unique_ptr<HostWindow> MakeQtHostWindow(QWindow* window);

// What the Qt system tells its caller besides the system itself.
struct QtSystemInfo {
    // The desktop OpenGL's renderer name (GL_RENDERER), e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    std::string renderer;
    // Runs just before the process starts itself again on the software rasterizer (the
    // process image is replaced, so nothing after this point cleans up).
    std::function<void()> beforeRestart;
};

// The Qt system, or null (with the reason in `error`) when no OpenGL 3.3 core context can be
// made. Needs a running QGuiApplication. `info` (optional) receives the renderer's name; its
// `beforeRestart` is kept and called by the system.
std::unique_ptr<D3DSystem> CreateQtSystem(std::string* error = nullptr,
                                          QtSystemInfo* info = nullptr);

}  // namespace scenara
