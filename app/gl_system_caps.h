// What every OpenGL 3.3 core device offers the device tables, whichever system made it: GL
// transforms and lights every light type in shaders and any context can draw into a window,
// and the back buffer has 24 depth and 8 stencil bits, which serve every depth-stencil format
// of at most that much.
#pragma once

#include "app/host_types.h"

namespace scenara {

inline DeviceCaps GlDeviceCaps(DevType type) {
    return DeviceCaps{type, kCaps2CanRenderWindowed, kDevCapsHwTransformAndLight,
                      kVtxPCapsDirectionalLights};
}

inline HRESULT CheckGlDepthStencilFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16:
        case D3DFMT_D15S1:
        case D3DFMT_D24X8:
        case D3DFMT_D24S8:
        case D3DFMT_D24X4S4:
            return kOk;
        default:
            return kNotAvailable;
    }
}

}  // namespace scenara
