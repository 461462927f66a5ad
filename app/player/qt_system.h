// The graphics system on the desktop, through Qt: adapters are the screens, each offering its
// current size and the common sizes that fit on it; devices draw with an OpenGL 3.3 core
// context into a QWindow.
#pragma once

#include <memory>
#include <string>

#include "app/d3d_system.h"

class QWindow;

namespace scenara {

// Wraps a QWindow for the render host.
std::unique_ptr<HostWindow> MakeQtHostWindow(QWindow* window);

// The Qt system, or null (with the reason in `error`) when no OpenGL 3.3 core context can be
// made. Needs a running QGuiApplication.
std::unique_ptr<D3DSystem> CreateQtSystem(std::string* error = nullptr);

}  // namespace scenara
