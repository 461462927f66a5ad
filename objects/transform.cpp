#include "objects/transform.h"

#include "objects/anim_player.h"
#include "scene/context.h"

namespace scenara {

namespace {

float SceneTime(const Context& ctx) {
    return ctx.scenePlayer ? ctx.scenePlayer->Current() : 0.0f;
}

bool AnyNonZero(float x, float y, float z) {
    return x != 0.0f || y != 0.0f || z != 0.0f;
}

// v turned into the frame of `reference` (its translation row left out).
D3DXVECTOR3 InFrameOf(const D3DXVECTOR3& v, const D3DXMATRIX& reference) {
    D3DXMATRIX m = reference;
    m._41 = m._42 = m._43 = 0.0f;
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &m);
    return r;
}

D3DXVECTOR3 TranslationOf(const D3DXMATRIX& m) {
    return {m._41, m._42, m._43};
}
void SetTranslation(D3DXMATRIX& m, const D3DXVECTOR3& t) {
    m._41 = t.x;
    m._42 = t.y;
    m._43 = t.z;
}

}  // namespace

CTransform::CTransform() {
    m_directionTrack.SetLinkedTrack(&m_upTrack);
}

void CTransform::KeyIfRecording(Context& ctx, AnimTrack& track, const D3DXVECTOR3& value) {
    if (m_r.animate) RecordKey(ctx, track, SceneTime(ctx), m_r.keyRate, &value.x);
}

void CTransform::SetPosition(Context& ctx, float x, float y, float z) {
    m_r.position = {x, y, z};
    m_r.dirty = 1.0f;
    KeyIfRecording(ctx, m_positionTrack, m_r.position);
}

void CTransform::SetScale(Context& ctx, float x, float y, float z) {
    m_r.scale = {x == 0.0f ? 1.0f : x, y == 0.0f ? 1.0f : y, z == 0.0f ? 1.0f : z};
    m_r.dirty = 1.0f;
    KeyIfRecording(ctx, m_scaleTrack, m_r.scale);
}

void CTransform::SetOrientation(Context& ctx, const D3DXVECTOR3& direction, const D3DXVECTOR3& up) {
    m_r.direction = direction;
    m_r.up = up;
    m_r.dirty = 1.0f;
    KeyIfRecording(ctx, m_directionTrack, m_r.direction);
    KeyIfRecording(ctx, m_upTrack, m_r.up);
}

void CTransform::SetDirectionAngles(Context& ctx, float yaw, float pitch, float roll) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    SetOrientation(ctx, {m._31, m._32, m._33}, {m._21, m._22, m._23});
}

void CTransform::SetPositionRelative(const D3DXMATRIX& m, float x, float y, float z) {
    D3DXVECTOR3 local(x, y, z);
    D3DXVec3TransformCoord(&m_r.position, &local, &m);
}

void CTransform::SetWorldSpin(float x, float y, float z) {
    m_r.worldSpin = {x, y, z};
    m_r.worldSpinOn = AnyNonZero(x, y, z) ? 1 : 0;
    m_worldSpinRef = nullptr;
}

void CTransform::SetWorldSpin(const D3DXMATRIX* reference, float x, float y, float z) {
    SetWorldSpin(x, y, z);
    m_worldSpinRef = m_r.worldSpinOn ? reference : nullptr;
}

void CTransform::SetObjectSpin(float x, float y, float z) {
    m_r.objectSpin = {x, y, z};
    m_r.objectSpinOn = AnyNonZero(x, y, z) ? 1 : 0;
}

void CTransform::SetVelocity(float x, float y, float z) {
    m_r.velocity = {x, y, z};
    m_r.velocityOn = AnyNonZero(x, y, z) ? 1 : 0;
}

void CTransform::SetVelocity(const D3DXMATRIX* reference, float x, float y, float z) {
    SetVelocity(x, y, z);
    m_velocityRef = m_r.velocityOn ? reference : nullptr;
}

void CTransform::KeyPosition(Context& ctx) {
    KeyIfRecording(ctx, m_positionTrack, m_r.position);
    m_positionTrack.MarkDirty();
}

void CTransform::KeyScale(Context& ctx) {
    KeyIfRecording(ctx, m_scaleTrack, m_r.scale);
    m_scaleTrack.MarkDirty();
}

void CTransform::KeyOrientation(Context& ctx) {
    KeyIfRecording(ctx, m_directionTrack, m_r.direction);
    KeyIfRecording(ctx, m_upTrack, m_r.up);
    m_directionTrack.MarkDirty();
    m_upTrack.MarkDirty();
}

// The world matrix, in twelve steps. With k = t × key rate and dt = the context's frame delta:
//  1. same time, nothing running, not dirty: the cached matrix;
//  2-3. on a new time (and when animated) the tracks with a key in effect replace position,
//       scale, and direction with up;
//  4-5. direction d and up u are normalised; rows r = u' × d, u' = normalise(u − d (u·d)), d;
//  6. the pivot offset goes first;
//  7. the object spin turns about the own axes (before the basis);
//  8. the world spin turns about the parent's axes (after it), optionally in a reference frame;
//  9. the turned axes are written back into direction and up so spins accumulate, and the
//     scale goes in front;
//  10-11. the velocity (optionally in a reference frame) is added to the stored position, and
//       the translation becomes pivot · R · W + position;
//  12. the result is cached.
// In 3×3 and translation parts: Scaling · ObjectSpin · R(d, u) · WorldSpin, and
// pivot · R · WorldSpin + position; the pivot is neither scaled nor turned by the object spin.
const D3DXMATRIX& CTransform::ComputeWorld(const Context& ctx, float t) {
    const bool running = m_r.velocityOn || m_r.worldSpinOn || m_r.objectSpinOn;
    if (t == m_r.lastTime && !running && m_r.dirty == 0.0f) return m_r.world;

    const float dt = ctx.frameDelta;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);

    // Playback writes into the record the user authors: keyed position, scale, direction and
    // up replace the stored values here, and spins and velocity accumulate into direction, up
    // and position below. These played values are what a save after Stop stores, as the
    // scene files expect; undo restores only the words an edit itself changed, so it never
    // brings back a value that was only played.
    if (t != m_r.lastTime && m_r.animate) {
        const float k = t * m_r.keyRate;
        const float* scale = m_scaleTrack.Evaluate(k);
        const float* position = m_positionTrack.Evaluate(k);
        const float* direction = m_directionTrack.Evaluate(k);
        if (m_positionTrack.HasKeyInEffect()) m_r.position = D3DXVECTOR3(position);
        if (m_scaleTrack.HasKeyInEffect()) m_r.scale = D3DXVECTOR3(scale);
        if (m_directionTrack.HasKeyInEffect()) {
            // An up track without keys (possible in files) keeps the current up rather than
            // collapsing the basis to zero.
            const float* up = m_upTrack.Evaluate(k);
            if (m_upTrack.HasKeyInEffect()) m_r.up = D3DXVECTOR3(up);
            m_r.direction = D3DXVECTOR3(direction);
        }
    }

    m_r.lastTime = t;
    D3DXVec3Normalize(&m_r.direction, &m_r.direction);
    D3DXVec3Normalize(&m_r.up, &m_r.up);

    const D3DXVECTOR3& d = m_r.direction;
    D3DXVECTOR3 u = m_r.up - d * D3DXVec3Dot(&m_r.up, &d), r;
    D3DXVec3Normalize(&u, &u);
    D3DXVec3Cross(&r, &u, &d);
    m._11 = r.x;
    m._12 = r.y;
    m._13 = r.z;
    m._21 = u.x;
    m._22 = u.y;
    m._23 = u.z;
    m._31 = d.x;
    m._32 = d.y;
    m._33 = d.z;

    if (AnyNonZero(m_r.pivot.x, m_r.pivot.y, m_r.pivot.z)) {
        D3DXMATRIX pivot;
        D3DXMatrixTranslation(&pivot, m_r.pivot.x, m_r.pivot.y, m_r.pivot.z);
        m = pivot * m;
    }

    if (m_r.objectSpinOn) {
        const D3DXVECTOR3& s = m_r.objectSpin;
        D3DXMATRIX spin;
        D3DXMatrixRotationYawPitchRoll(&spin, dt * s.y, dt * s.x, dt * s.z);
        m = spin * m;
    }

    if (m_r.worldSpinOn) {
        D3DXVECTOR3 s = m_r.worldSpin;
        if (m_worldSpinRef) s = InFrameOf(s, *m_worldSpinRef);
        D3DXMATRIX spin;
        D3DXMatrixRotationYawPitchRoll(&spin, dt * s.y, dt * s.x, dt * s.z);
        m = m * spin;
    }

    const D3DXVECTOR3 p0 = TranslationOf(m);
    SetTranslation(m, m_r.position);
    m_r.direction = {m._31, m._32, m._33};
    m_r.up = {m._21, m._22, m._23};
    D3DXVec3Normalize(&m_r.direction, &m_r.direction);
    D3DXVec3Normalize(&m_r.up, &m_r.up);
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, m_r.scale.x, m_r.scale.y, m_r.scale.z);
    m = scaling * m;

    if (m_r.velocityOn) {
        D3DXVECTOR3 v = m_r.velocity;
        if (m_r.fixToCamera == kFixToParent && m_velocityRef) v = InFrameOf(v, *m_velocityRef);
        D3DXMATRIX move;
        D3DXMatrixTranslation(&move, dt * v.x, dt * v.y, dt * v.z);
        m = m * move;
    }

    m_r.position = TranslationOf(m);
    SetTranslation(m, p0);
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, m_r.position.x, m_r.position.y, m_r.position.z);
    m = m * place;

    m_r.dirty = 0.0f;
    m_r.world = m;
    return m_r.world;
}

int CTransform::ListTracks(TrackListing& out) {
    out.title = "Transformation";
    out.Add("Position", &m_positionTrack);
    out.Add("Direction", &m_directionTrack);
    out.Add("Scale", &m_scaleTrack);
    return out.Count();
}

}  // namespace scenara
