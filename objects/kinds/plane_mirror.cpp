#include "objects/kinds/plane_mirror.h"

#include <cmath>

#include "gfx/device.h"
#include "objects/device_matrix.h"
#include "objects/kinds/targets_placeholder.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

namespace {

using namespace gfx;

constexpr float kPanelEdge = 2.0f;
constexpr DWORD kMirrorStencilRef = 1;
// Planes 0..3: the pyramid through the mirror's edges; plane 4: the mirror's own plane.
constexpr DWORD kMirrorClipPlanes =
    D3DCLIPPLANE0 | D3DCLIPPLANE1 | D3DCLIPPLANE2 | D3DCLIPPLANE3 | D3DCLIPPLANE4;
// Closer than this to a plane through it, the camera sees the mirror edge-on.
constexpr float kEdgeOnDistance = 1e-4f;

// Render states the mirror changes, put back as they were.
constexpr D3DRENDERSTATETYPE kSavedStates[] = {
    D3DRS_STENCILENABLE, D3DRS_STENCILFUNC,     D3DRS_STENCILREF,       D3DRS_STENCILMASK,
    D3DRS_STENCILPASS,   D3DRS_STENCILFAIL,     D3DRS_STENCILZFAIL,     D3DRS_STENCILWRITEMASK,
    D3DRS_ZWRITEENABLE,  D3DRS_ZFUNC,           D3DRS_COLORWRITEENABLE, D3DRS_CULLMODE,
    D3DRS_LIGHTING,      D3DRS_CLIPPLANEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE,
    D3DRS_TEXTUREFACTOR};
// Stage states the background fill changes.
constexpr D3DTEXTURESTAGESTATETYPE kSavedStageStates[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1,
                                                          D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1};

class SavedStates {
public:
    explicit SavedStates(Device& d) : d_(d) {
        for (std::size_t i = 0; i < std::size(kSavedStates); ++i)
            d.GetRenderState(kSavedStates[i], &values_[i]);
        for (std::size_t i = 0; i < std::size(kSavedStageStates); ++i)
            d.GetTextureStageState(0, kSavedStageStates[i], &stage_[i]);
        d.GetTextureStageState(1, D3DTSS_COLOROP, &stage1Colour_);
        d.GetTexture(0, &texture_);
    }
    ~SavedStates() {
        for (std::size_t i = 0; i < std::size(kSavedStates); ++i)
            d_.SetRenderState(kSavedStates[i], values_[i]);
        RestoreStages();
    }
    void RestoreStages() {
        for (std::size_t i = 0; i < std::size(kSavedStageStates); ++i)
            d_.SetTextureStageState(0, kSavedStageStates[i], stage_[i]);
        d_.SetTextureStageState(1, D3DTSS_COLOROP, stage1Colour_);
        d_.SetTexture(0, texture_);
    }

private:
    Device& d_;
    DWORD values_[std::size(kSavedStates)] = {};
    DWORD stage_[std::size(kSavedStageStates)] = {};
    DWORD stage1Colour_ = 0;
    BaseTexture* texture_ = nullptr;
};

// The plane through a, b, c turned so that `inside` lies on its kept (non-negative) side.
D3DXPLANE PlaneKeeping(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                       const D3DXVECTOR3& inside) {
    D3DXPLANE p;
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    D3DXPlaneNormalize(&p, &p);
    if (D3DXPlaneDotCoord(&p, &inside) < 0.0f) p = D3DXPLANE(-p.a, -p.b, -p.c, -p.d);
    return p;
}

bool Degenerate(const D3DXPLANE& p) {
    return !(std::isfinite(p.a) && std::isfinite(p.b) && std::isfinite(p.c) &&
             std::isfinite(p.d)) ||
           (p.a == 0.0f && p.b == 0.0f && p.c == 0.0f);
}

// The mirror's quad (corners in world space) with the world at identity.
void DrawPanel(Device& d, const D3DXVECTOR3 corners[4]) {
    const D3DMATRIX identity = IdentityMatrix();
    d.SetTransform(D3DTS_WORLD, &identity);
    d.SetTexture(0, nullptr);
    d.SetVertexShader(D3DFVF_XYZ);
    d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(D3DXVECTOR3));
}

}  // namespace

void CPlaneMirror::Build(gfx::Device* device) {
    if (!m_owner) return;
    if (targets::MakePlaceholderBox(m_ctx, device, *m_owner, kPanelEdge, kPanelEdge, 0.0f,
                                    "Mesh Object", false))
        m_built = 1;
}

void CPlaneMirror::Render(FrameRenderer& renderer, float t, int row, int, int) {
    CScene* scene = m_ctx.currentScene;
    if (!scene || scene->IsReflecting() || m_busy || row != 0) return;
    Device* d = renderer.Device();
    if (!m_built) Build(d);
    if (!d || !m_owner) return;
    m_busy = 1;
    DrawReflection(*scene, *d, t);
    m_busy = 0;
}

void CPlaneMirror::DrawReflection(CScene& scene, Device& d, float t) {
    const D3DXMATRIX& m = m_owner->Transform().Combined();
    const float w = m_size[0], h = m_size[1];
    const D3DXVECTOR3 local[4] = {{-w, h, 0}, {w, h, 0}, {-w, -h, 0}, {w, -h, 0}};
    D3DXVECTOR3 corner[4];  // A, B, D, F
    for (int i = 0; i < 4; ++i) D3DXVec3TransformCoord(&corner[i], &local[i], &m);
    const D3DXVECTOR3& a = corner[0];
    const D3DXVECTOR3& b = corner[1];
    const D3DXVECTOR3& dd = corner[2];
    const D3DXVECTOR3& f = corner[3];
    const D3DXVECTOR3 eye = scene.CameraPosition();
    const D3DXVECTOR3 centre = (a + f) * 0.5f;

    D3DXPLANE mirror;
    D3DXPlaneFromPoints(&mirror, &a, &b, &dd);
    D3DXPlaneNormalize(&mirror, &mirror);
    if (Degenerate(mirror)) return;
    // Keep only what lies behind the mirror as the camera sees it: the reflection of what is
    // in front. A camera in the mirror's plane sees nothing of it.
    const float eyeSide = D3DXPlaneDotCoord(&mirror, &eye);
    if (std::fabs(eyeSide) < kEdgeOnDistance) return;
    const D3DXPLANE behind =
        eyeSide > 0.0f ? D3DXPLANE(-mirror.a, -mirror.b, -mirror.c, -mirror.d) : mirror;
    const D3DXPLANE edges[4] = {PlaneKeeping(b, a, eye, centre), PlaneKeeping(f, b, eye, centre),
                                PlaneKeeping(dd, f, eye, centre), PlaneKeeping(a, dd, eye, centre)};
    for (const D3DXPLANE& p : edges)
        if (Degenerate(p)) return;

    D3DMATRIX saved;
    d.GetTransform(D3DTS_WORLD, &saved);
    {
        SavedStates states(d);

        // 1. Mark the mirror's visible pixels in the stencil buffer.
        d.Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
        d.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
        d.SetRenderState(D3DRS_LIGHTING, 0);
        d.SetRenderState(D3DRS_FOGENABLE, 0);
        d.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d.SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
        d.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d.SetRenderState(D3DRS_STENCILENABLE, 1);
        d.SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        d.SetRenderState(D3DRS_STENCILREF, kMirrorStencilRef);
        d.SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
        d.SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
        d.SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        d.SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        d.SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        DrawPanel(d, corner);

        // 2. Inside the mark, paint the scene colour and push the depth back to the far plane,
        //    so that what was drawn behind the (undrawn) panel neither shows through nor hides
        //    the reflection.
        D3DVIEWPORT8 viewport{};
        d.GetViewport(&viewport);
        D3DVIEWPORT8 far = viewport;
        far.MinZ = 1.0f;
        far.MaxZ = 1.0f;
        d.SetViewport(&far);
        d.SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        d.SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        d.SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        d.SetRenderState(D3DRS_ZWRITEENABLE, 1);
        d.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        d.SetRenderState(D3DRS_TEXTUREFACTOR, ColorValueToD3D(scene.SceneColour()));
        d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        DrawPanel(d, corner);
        d.SetViewport(&viewport);
        // The stage states go back now: the reflection's meshes start from them.
        states.RestoreStages();

        // 3. The scene, reflected, only on the mark and inside the clip planes.
        d.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d.SetRenderState(D3DRS_LIGHTING, 1);
        // The reflection turns the winding around: front faces now wind clockwise.
        d.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        d.SetRenderState(D3DRS_FOGENABLE, scene.FogEnabled() ? 1 : 0);
        for (DWORD i = 0; i < 4; ++i) d.SetClipPlane(i, &edges[i].a);
        d.SetClipPlane(4, &behind.a);
        d.SetRenderState(D3DRS_CLIPPLANEENABLE, kMirrorClipPlanes);

        D3DXMATRIX reflect;
        D3DXMatrixReflect(&reflect, &mirror);
        const D3DMATRIX r = ToDeviceMatrix(reflect);
        d.SetTransform(D3DTS_WORLD, &r);

        DeferredFrames* stash = scene.Services().stash;
        if (stash) scene.Services().stash = &m_stash;
        scene.SetReflecting(true);
        // Drawn as part of this frame: the objects keep their animation and hang from the
        // reflection; no editor overlays.
        scene.DrawScene(1, 1, &scene);
        scene.SetReflecting(false);
        scene.Services().stash = stash;
    }
    // The rest of the frame draws the objects where they really are.
    const D3DXMATRIX* cameraWorld = scene.Active() ? &scene.CameraWorld() : nullptr;
    for (int i = 0; i < kMaxObjects; ++i)
        if (CObj* obj = scene.Object(i))
            obj->UpdateFrames(m_ctx, t, scene.DrawParent(), false, cameraWorld);
    d.SetTransform(D3DTS_WORLD, &saved);
}

}  // namespace scenara
