/*
 * A camera: the projection follows fov, aspect and clip planes, and Update plays the fov and
 * aspect tracks before deriving the view and rotation from the transform's world matrix. While
 * animate is on, setting fov or aspect records a key at the scene player's time. Level rewrites
 * the stored record to remove roll.
 */
#include "objects/camera.h"

#include <cmath>

#include "gfx/device.h"
#include "objects/anim_player.h"
#include "objects/device_matrix.h"
#include "objects/icon_drawer.h"
#include "scene/context.h"

namespace scenara {

namespace {

// Time of the scene player, or 0 when the context has none, so keys recorded without a player land
// at time 0.
float SceneTime(const Context& ctx) {
    return ctx.scenePlayer ? ctx.scenePlayer->Current() : 0.0f;
}

}  // namespace

CCamera::CCamera(int slot) {
    m_target.slot = slot;
    // Starts at x = 10 looking along (1, 0.5, 0) with y up, and the record is flagged dirty.
    TransformRecord r = Record();
    r.position = {10, 0, 0};
    r.direction = {1, 0.5f, 0};
    r.up = {0, 1, 0};
    r.dirty = 1.0f;
    SetRecord(r);
    D3DXMatrixIdentity(&m_view);
    D3DXMatrixIdentity(&m_rotation);
    RebuildProjection();
}

void CCamera::ReleaseTarget() {
    for (int i = 0; i < 2; ++i) {
        m_target.textures[i].reset();
        m_target.depth[i].reset();
    }
}

void CCamera::SetProjection(float fov, float aspect, float nearPlane, float farPlane) {
    m_fov = fov;
    m_aspect = aspect;
    m_near = nearPlane;
    m_far = farPlane;
    RebuildProjection();
}

void CCamera::RebuildProjection() {
    D3DXMatrixPerspectiveFovLH(&m_projection, m_fov, m_aspect, m_near, m_far);
}

void CCamera::SetFov(Context& ctx, float v) {
    // Only stores the value; m_projection changes on the next RebuildProjection or on an Update
    // that finds a fov key in effect.
    m_fov = v;
    const float key[2] = {v, 0.0f};
    if (m_animate) RecordKey(ctx, m_fovTrack, SceneTime(ctx), m_keyRate, key);
}

void CCamera::SetAspect(Context& ctx, float v) {
    m_aspect = v;
    const float key[2] = {v, 0.0f};
    if (m_animate) RecordKey(ctx, m_aspectTrack, SceneTime(ctx), m_keyRate, key);
}

const D3DXMATRIX& CCamera::Update(const Context& ctx, float t) {
    const float k = t * m_keyRate;
    // Tracks are played only when the key time moved; m_lastKeyTime starts at -1, so the first
    // Update at t = 0 still evaluates them.
    if (k != m_lastKeyTime) {
        bool changed = false;
        const float* fov = m_fovTrack.Evaluate(k);
        if (m_fovTrack.HasKeyInEffect()) {
            m_fov = fov[0];
            changed = true;
        }
        const float* aspect = m_aspectTrack.Evaluate(k);
        if (m_aspectTrack.HasKeyInEffect()) {
            m_aspect = aspect[0];
            changed = true;
        }
        if (changed) RebuildProjection();
    }
    const D3DXMATRIX& world = ComputeWorld(ctx, t);
    D3DXMatrixInverse(&m_view, nullptr, &world);
    m_rotation = world;
    m_rotation._41 = m_rotation._42 = m_rotation._43 = 0.0f;
    m_lastKeyTime = k;
    return world;
}

void CCamera::Level() {
    TransformRecord r = Record();
    const D3DXVECTOR3 d{r.world._31, r.world._32, r.world._33};
    r.position = {r.world._41, r.world._42, r.world._43};
    r.direction = d;
    // World y with its part along d removed, (0,1,0) - d.y * d; e.g. d = (0, 0.6, 0.8) gives (0,
    // 0.64, -0.48), normalised to (0, 0.8, -0.6).
    D3DXVECTOR3 up{-d.y * d.x, 1.0f - d.y * d.y, -d.y * d.z};
    D3DXVec3Normalize(&up, &up);
    r.up = up;
    D3DXVECTOR3 right;
    // right = up x d completes the basis; the direction and position rows of world stay as they
    // were.
    D3DXVec3Cross(&right, &up, &d);
    r.world._21 = up.x;
    r.world._22 = up.y;
    r.world._23 = up.z;
    r.world._11 = right.x;
    r.world._12 = right.y;
    r.world._13 = right.z;
    r.dirty = 1.0f;
    SetRecord(r);
    D3DXMatrixInverse(&m_view, nullptr, &r.world);
}

void CCamera::DrawIcon(gfx::Device& device, IconDrawer* icons) {
    if (!icons || !icons->Loaded()) return;
    const ColorValue c = D3DToColorValue(m_colour);
    m_iconMaterial.Ambient.r = c.r;
    m_iconMaterial.Ambient.g = c.g;
    m_iconMaterial.Ambient.b = c.b;
    device.SetMaterial(&m_iconMaterial);
    const gfx::D3DMATRIX w = ToDeviceMatrix(World());
    device.SetTransform(gfx::D3DTS_WORLD, &w);
    icons->Draw(device, IconMesh::kCameraSecond);
}

int CCamera::ListTracks(TrackListing& out) {
    out.title = "Camera";
    out.Add("Fov", &m_fovTrack);
    out.Add("Asp", &m_aspectTrack);
    return out.Count();
}

}  // namespace scenara
