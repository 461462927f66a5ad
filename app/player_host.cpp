/*
 * Implements the player's render host around a device it may or may not have. Device acceptance is
 * handed to the scene check, and RestoreDeviceObjects sets fixed render states, an identity world
 * and a perspective projection from the back buffer's aspect, then clears. RenderScene either
 * hands the whole frame to m_renderFrame or clears and calls m_drawScene between BeginScene and
 * EndScene. The steps that draw skip their work when there is no device.
 */
#include "app/player_host.h"

#include <cmath>

#include "gfx/device.h"

namespace scenara {

namespace {
// A vertical field of 45 degrees; the near and far planes bound the view depths that the
// projection below maps to 0..1.
constexpr float kFieldOfView = 0.7853982f;  // pi / 4
constexpr float kNearPlane = 1.0f;
constexpr float kFarPlane = 100.0f;
constexpr gfx::DWORD kAmbient = 0x444444;

// Left-handed perspective projection with a vertical field of view, row-vector convention.
gfx::D3DMATRIX PerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    gfx::D3DMATRIX m{};
    // With fovY = pi/4, tan(pi/8) is about 0.4142, so yScale is about 2.414; at a 640x480 aspect
    // of 1.333, xScale is about 1.811.
    const float yScale = 1.0f / std::tan(fovY / 2);
    const float xScale = yScale / aspect;
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    // Together with m[3][2], depth z becomes z*zf/(zf-zn) - zn*zf/(zf-zn), and m[2][3] copies z
    // into w. After the divide, z = 1 gives depth 0 and z = 100 gives depth 1.
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

gfx::D3DMATRIX Identity() {
    gfx::D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}
}  // namespace

// The back-buffer format is ignored; only the caps and the behaviour flags decide.
HRESULT PlayerHost::AcceptDevice(const DeviceCaps& caps, std::uint32_t behavior, D3DFORMAT) {
    return AcceptDeviceForScenes(caps, behavior);
}

gfx::Device* PlayerHost::Device() {
    return m_device ? m_device->Device() : nullptr;
}

void PlayerHost::ClearToSceneColour() {
    if (gfx::Device* d = Device())
        d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, m_sceneColour, 1.0f, 0);
}

HRESULT PlayerHost::InitDeviceObjects() {
    m_framesDrawn = 0;
    ClearToSceneColour();
    return kOk;
}

HRESULT PlayerHost::RestoreDeviceObjects() {
    gfx::Device* d = Device();
    if (!d) return kOk;
    d->SetRenderState(gfx::D3DRS_DITHERENABLE, 1);
    d->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
    d->SetRenderState(gfx::D3DRS_ZENABLE, 1);
    d->SetRenderState(gfx::D3DRS_AMBIENT, kAmbient);
    const gfx::D3DMATRIX world = Identity();
    d->SetTransform(gfx::D3DTS_WORLD, &world);
    // A zero height would divide by zero, so the aspect falls back to 1.
    const float aspect = m_backBufferDesc.height
                             ? float(m_backBufferDesc.width) / float(m_backBufferDesc.height)
                             : 1.0f;
    const gfx::D3DMATRIX projection = PerspectiveFovLH(kFieldOfView, aspect, kNearPlane, kFarPlane);
    d->SetTransform(gfx::D3DTS_PROJECTION, &projection);
    d->SetRenderState(gfx::D3DRS_SOFTWAREVERTEXPROCESSING, 0);
    ClearToSceneColour();
    return kOk;
}

HRESULT PlayerHost::InvalidateDeviceObjects() {
    // Without an installed callback nothing is released here.
    if (m_releaseDeviceObjects) m_releaseDeviceObjects();
    return kOk;
}

HRESULT PlayerHost::RenderScene() {
    gfx::Device* d = Device();
    if (!d) return kOk;
    // With m_renderFrame set, the frame is counted but neither cleared nor bracketed here; the
    // callback does both itself.
    if (m_renderFrame) {
        m_renderFrame(*d);
        ++m_framesDrawn;
        return kOk;
    }
    ClearToSceneColour();
    // m_drawScene runs, and EndScene is called, only when BeginScene succeeds; the frame is
    // counted either way.
    if (gfx::Succeeded(d->BeginScene())) {
        if (m_drawScene) m_drawScene(*d);
        d->EndScene();
    }
    ++m_framesDrawn;
    return kOk;
}

}  // namespace scenara
