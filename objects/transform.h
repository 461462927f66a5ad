// CTransform: where a thing sits. Position, scale and orientation (a direction and an up
// vector), continuous spins and a velocity integrated every frame, key tracks for position,
// scale and orientation, and the local-to-parent world matrix computed from all of it for a
// given time (cached until the time changes, a setter marks it dirty or a spin or velocity
// runs). Lights and cameras are transforms with more data; every frame of an object owns one.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "math/d3dx_math.h"
#include "objects/anim_track.h"

namespace scenara {

struct Context;

// The fix-to-camera byte: 100 follows the parent frame; any other value (101 from "Fix 2 Cam")
// follows the active camera.
inline constexpr std::uint8_t kFixToParent = 100;
inline constexpr std::uint8_t kFixToCamera = 101;

inline constexpr float kDefaultKeyRate = 6.0f;

// The stored state of a transform, without its tracks and its frame-of-reference pointers:
// what scene files read and write field by field.
struct TransformRecord {
    // Time of the last world-matrix computation; NaN until the first one.
    float lastTime = std::numeric_limits<float>::quiet_NaN();
    // Non-zero forces the next ComputeWorld to recompute.
    float dirty = 1.0f;
    float keyRate = kDefaultKeyRate;
    // 0: tracks are neither recorded nor played ("Animate").
    int animate = 1;
    std::string name;
    // Size (maximum − minimum) of the mesh last loaded into the owning frame.
    D3DXVECTOR3 meshSize{0, 0, 0};
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 scale{1, 1, 1};
    D3DXVECTOR3 direction{0, 0, 1};  // local z axis in parent space
    D3DXVECTOR3 up{0, 1, 0};         // local y axis in parent space
    D3DXMATRIX world{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Local-to-world matrix of the owning frame, written by CFrame::UpdateFrames.
    D3DXMATRIX combined{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::uint8_t fixToCamera = kFixToParent;
    int velocityOn = 0;
    int worldSpinOn = 0;
    int objectSpinOn = 0;
    D3DXVECTOR3 velocity{0, 0, 0};    // units per second
    D3DXVECTOR3 worldSpin{0, 0, 0};   // radians per second about the parent's x, y, z ("Rot (W)")
    D3DXVECTOR3 objectSpin{0, 0, 0};  // radians per second about the own x, y, z ("Rot (O)")
    // Offset applied before the orientation ("Pivot", "Rot.Around").
    D3DXVECTOR3 pivot{0, 0, 0};
};

class CTransform {
public:
    CTransform();
    // The tracks link to each other, so a transform stays where it was made.
    CTransform(const CTransform&) = delete;
    CTransform& operator=(const CTransform&) = delete;

    // --- editing. The four setters below mark the transform dirty and, while ctx.recording is
    // on and this transform is animated, write a key at the integer part of (scene time × key
    // rate), the scene time being the position of ctx.scenePlayer.
    void SetPosition(Context& ctx, float x, float y, float z);
    // A component equal to 0 becomes 1.
    void SetScale(Context& ctx, float x, float y, float z);
    // Keys the direction and up tracks at the same key number.
    void SetOrientation(Context& ctx, const D3DXVECTOR3& direction, const D3DXVECTOR3& up);
    // Direction and up from rows 3 and 2 of RotationYawPitchRoll(yaw, pitch, roll).
    void SetDirectionAngles(Context& ctx, float yaw, float pitch, float roll);
    // position := (x, y, z) transformed by m, translation included. Writes no key and leaves
    // the dirty flag alone, so a cached world matrix stays until the time changes.
    void SetPositionRelative(const D3DXMATRIX& m, float x, float y, float z);

    // Spins and velocity need no dirty flag: while one runs, every ComputeWorld recomputes.
    // The reference (not owned; it must outlive its use here) turns the rates into its frame;
    // it is dropped again when all three rates are zero.
    void SetWorldSpin(float x, float y, float z);  // also drops the reference
    void SetWorldSpin(const D3DXMATRIX* reference, float x, float y, float z);
    void SetObjectSpin(float x, float y, float z);
    void SetVelocity(float x, float y, float z);  // keeps the reference
    void SetVelocity(const D3DXMATRIX* reference, float x, float y, float z);

    // Key the current value (when recording and animated); the track searches its keys again.
    void KeyPosition(Context& ctx);
    void KeyScale(Context& ctx);
    void KeyOrientation(Context& ctx);

    // --- evaluation
    // The local-to-parent matrix at time t (seconds). Plays the tracks when the time changed,
    // builds an orthonormal basis from direction and up, applies pivot, spins (rates × the
    // context's frame delta, accumulated into direction and up) and velocity (accumulated into
    // the position). See transform.cpp for the steps.
    const D3DXMATRIX& ComputeWorld(const Context& ctx, float t);

    // "Transformation": "Position", "Direction", "Scale".
    int ListTracks(TrackListing& out);

    // --- state
    const TransformRecord& Record() const { return m_r; }
    // Replaces the stored state (loading); the tracks and references are kept.
    void SetRecord(const TransformRecord& record) { m_r = record; }

    const std::string& Name() const { return m_r.name; }
    void SetName(std::string name) { m_r.name = std::move(name); }
    const D3DXVECTOR3& Position() const { return m_r.position; }
    const D3DXVECTOR3& Scale() const { return m_r.scale; }
    const D3DXVECTOR3& Direction() const { return m_r.direction; }
    const D3DXVECTOR3& Up() const { return m_r.up; }
    const D3DXVECTOR3& Pivot() const { return m_r.pivot; }
    // The pivot is not keyed; it takes effect at the next recomputation.
    void SetPivot(const D3DXVECTOR3& pivot) {
        m_r.pivot = pivot;
        m_r.dirty = 1.0f;
    }
    const D3DXVECTOR3& Velocity() const { return m_r.velocity; }
    const D3DXVECTOR3& WorldSpin() const { return m_r.worldSpin; }
    const D3DXVECTOR3& ObjectSpin() const { return m_r.objectSpin; }
    const D3DXMATRIX* WorldSpinReference() const { return m_worldSpinRef; }
    const D3DXMATRIX* VelocityReference() const { return m_velocityRef; }
    float KeyRate() const { return m_r.keyRate; }
    void SetKeyRate(float rate) { m_r.keyRate = rate; }
    bool Animate() const { return m_r.animate != 0; }
    void SetAnimate(bool on) { m_r.animate = on ? 1 : 0; }
    std::uint8_t FixToCamera() const { return m_r.fixToCamera; }
    void SetFixToCamera(std::uint8_t value) { m_r.fixToCamera = value; }
    bool IsDirty() const { return m_r.dirty != 0.0f; }
    void MarkDirty() { m_r.dirty = 1.0f; }
    // The matrix of the last ComputeWorld.
    const D3DXMATRIX& World() const { return m_r.world; }
    const D3DXMATRIX& Combined() const { return m_r.combined; }
    void SetCombined(const D3DXMATRIX& m) { m_r.combined = m; }

    AnimTrack& PositionTrack() { return m_positionTrack; }
    AnimTrack& ScaleTrack() { return m_scaleTrack; }
    // Deleting keys from it deletes the same keys from the up track.
    AnimTrack& DirectionTrack() { return m_directionTrack; }
    AnimTrack& UpTrack() { return m_upTrack; }

private:
    // Writes `value` into `track` at the current scene key number when recording and animated.
    void KeyIfRecording(Context& ctx, AnimTrack& track, const D3DXVECTOR3& value);

    TransformRecord m_r;
    const D3DXMATRIX* m_worldSpinRef = nullptr;
    const D3DXMATRIX* m_velocityRef = nullptr;
    AnimTrack m_positionTrack{TrackType::kVector3};
    AnimTrack m_scaleTrack{TrackType::kVector3};
    AnimTrack m_directionTrack{TrackType::kVector3};
    AnimTrack m_upTrack{TrackType::kVector3};
};

}  // namespace scenara
