/*
 * Sets the device's world transform, the one device call FrameRenderer makes itself.
 */
#include "objects/frame_draw.h"

#include "gfx/device.h"
#include "objects/device_matrix.h"

namespace scenara {

void FrameRenderer::SetWorldTransform(const D3DXMATRIX& world) {
    if (gfx::Device* device = Device()) {
        const gfx::D3DMATRIX m = ToDeviceMatrix(world);
        device->SetTransform(gfx::D3DTS_WORLD, &m);
    }
}

}  // namespace scenara
