// CCamera: a transform with a perspective projection and a view matrix. Field of view and
// aspect are keyable; the scene updates its cameras every frame and sets the active one's view
// and projection on the device.
#pragma once

#include <memory>

#include "common/colour.h"
#include "gfx/d3d8.h"
#include "math/d3dx_math.h"
#include "objects/anim_track.h"
#include "objects/transform.h"

namespace scenara {

namespace gfx {
class Device;
class Texture;
class Surface;
}  // namespace gfx
class IconDrawer;

inline constexpr float kCameraDefaultFov = 0.785398f;  // pi / 4
inline constexpr float kCameraDefaultAspect = 1.33f;   // "Aspect (4:3)"
inline constexpr float kCameraDefaultNear = 1.0f;
inline constexpr float kCameraDefaultFar = 1000.0f;
inline constexpr int kCameraDefaultTargetSize = 512;

// What rendering the scene into a texture from this camera uses.
struct CameraTargetRecord {
    int slot = 0;
    int enabled = 0;
    int size = kCameraDefaultTargetSize;
    int interval = 1;
    int counter = 0;
    int excludeSelf = 1;
    int doubleBuffered = 0;
    // Set when a material looked the target up since its last update.
    int updateRequested = 0;
    // The buffer drawn last (0 or 1); double buffering alternates between the two.
    int buffer = 0;
    // Device objects of the two buffers; absent until first used, released with the scene's
    // device objects.
    std::shared_ptr<gfx::Texture> textures[2];
    std::shared_ptr<gfx::Surface> depth[2];
};

class CCamera : public CTransform, public TrackOwner {
public:
    explicit CCamera(int slot = 0);

    void SetProjection(float fov, float aspect, float nearPlane, float farPlane);
    void RebuildProjection();
    // Store; keyed with (v, 0) at the integer part of (key rate x scene time) while recording
    // and animate is set.
    void SetFov(Context& ctx, float v);
    void SetAspect(Context& ctx, float v);

    // Plays the fov and aspect tracks when the key time changed (rebuilding the projection if
    // either had a key in effect), computes the world matrix at t, the view (its inverse) and
    // the rotation (the world without translation). Returns the world matrix.
    const D3DXMATRIX& Update(const Context& ctx, float t);

    // Removes roll: keeps the direction, makes up the world y axis perpendicular to it.
    void Level();

    // The camera marker in the icon colour under the camera's world matrix.
    void DrawIcon(gfx::Device& device, IconDrawer* icons);

    // "Camera": "Fov", "Asp".
    int ListTracks(TrackListing& out) override;

    float Fov() const { return m_fov; }
    float Aspect() const { return m_aspect; }
    float Near() const { return m_near; }
    float Far() const { return m_far; }
    void SetNear(float v) { m_near = v; }
    void SetFar(float v) { m_far = v; }
    const D3DXMATRIX& Projection() const { return m_projection; }
    const D3DXMATRIX& View() const { return m_view; }
    const D3DXMATRIX& Rotation() const { return m_rotation; }
    D3DCOLOR Colour() const { return m_colour; }
    void SetColour(D3DCOLOR c) { m_colour = c; }
    bool AnimateLens() const { return m_animate != 0; }
    void SetAnimateLens(bool on) { m_animate = on ? 1 : 0; }
    float LensKeyRate() const { return m_keyRate; }
    void SetLensKeyRate(float rate) { m_keyRate = rate; }
    gfx::D3DMATERIAL8& IconMaterial() { return m_iconMaterial; }
    // Rendering the scene into a texture from this camera: the stored settings.
    const CameraTargetRecord& Target() const { return m_target; }
    void SetTargetEnabled(int on) { m_target.enabled = on; }
    void SetTargetSize(int size) { m_target.size = size; }
    void SetTargetInterval(int frames) { m_target.interval = frames; }
    void SetTargetCounter(int frames) { m_target.counter = frames; }
    void SetTargetDoubleBuffered(int on) { m_target.doubleBuffered = on; }
    void SetTargetExcludeSelf(int on) { m_target.excludeSelf = on; }
    // The target's run-time state (counter, buffers, device textures), kept up by the
    // render-target module (objects/kinds/render_targets.cpp) alone.
    CameraTargetRecord& TargetState() { return m_target; }
    // Drops the target's textures and depth surfaces (device loss, scene teardown).
    void ReleaseTarget();
    AnimTrack& FovTrack() { return m_fovTrack; }
    AnimTrack& AspectTrack() { return m_aspectTrack; }

private:
    gfx::D3DMATERIAL8 m_iconMaterial{{}, {1, 1, 1, 1}, {}, {}, 0};
    float m_keyRate = kDefaultKeyRate;
    int m_animate = 0;
    float m_lastKeyTime = -1.0f;
    AnimTrack m_fovTrack{TrackType::kVector2};
    AnimTrack m_aspectTrack{TrackType::kVector2};
    D3DCOLOR m_colour = 0xFFFFFFFF;
    D3DXMATRIX m_view;
    D3DXMATRIX m_rotation;
    float m_fov = kCameraDefaultFov;
    float m_aspect = kCameraDefaultAspect;
    float m_near = kCameraDefaultNear;
    float m_far = kCameraDefaultFar;
    D3DXMATRIX m_projection;
    CameraTargetRecord m_target;
};

}  // namespace scenara
