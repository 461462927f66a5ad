// Rendering into textures that materials then use like any other texture:
//  - scene targets (texture ids 2001..2049): scene n of the scene table drawn into its own
//    square texture;
//  - camera targets (ids 2100..2119): the current scene seen from camera c, optionally into two
//    alternating textures so that the image can show its own previous update;
//  - cube textures (ids 1001..1029): the current scene seen from a point along the six axes.
//    A cube entry's first value is its interval in frames (0: drawn only when asked), its
//    second value the frames counted since it was last drawn.
//
// Targets are drawn on demand only: the registry's Lookup of a target id marks it requested,
// and UpdateRenderTargets (run at the start of every frame, before the frame is cleared) redraws
// each requested target whose frame interval has passed. The current scene never draws into
// its own target. Creation failures leave the target absent; the next request tries again.
#pragma once

#include "math/d3dx_math.h"

namespace scenara {

namespace gfx {
class BaseTexture;
class Device;
}  // namespace gfx

struct Context;
class CScene;

// Edge lengths a target may have; stored sizes outside this range make no target.
inline constexpr int kMinTargetSize = 1;
inline constexpr int kMaxTargetSize = 4096;
inline constexpr int kDefaultCubeEdge = 128;

// (Re)creates the scene's target at its size when enabled and draws it once.
void SetUpSceneTarget(Context& ctx, CScene& scene, gfx::Device& device);
// Draws `scene` (which the caller made current) into its target, creating the target first.
void RenderSceneToTexture(Context& ctx, CScene& scene, gfx::Device& device);
// (Re)creates the target textures of camera `slot` of `scene` and draws it once.
void SetUpCameraTarget(Context& ctx, CScene& scene, int slot, gfx::Device& device);
// Draws `scene` (the current scene) as seen by camera `slot` into the camera's next buffer.
void RenderCameraToTexture(Context& ctx, CScene& scene, int slot, gfx::Device& device);
// Draws the current scene into the six faces of cube texture `id` (1001..1029) from `centre`,
// making the cube (kDefaultCubeEdge, or the entry's edge) when it does not exist.
void RenderCubeTexture(Context& ctx, int id, const D3DXVECTOR3& centre, gfx::Device& device);

// The frame's scheduling step: other scenes' targets, then the current scene's cameras, then
// the cube textures whose interval has passed (seen from the active camera's position).
void UpdateRenderTargets(Context& ctx, gfx::Device& device);

// The registry's answer for ids 2001..2049 and 2100..2119: marks the target requested and
// returns the texture a material draws with (the older buffer of a double-buffered camera).
// Null when there is none, and for a texture that is being drawn into right now.
gfx::BaseTexture* LookupRenderTarget(Context& ctx, int id);
// Whether a material may use camera slot `slot` of the current scene: false while the camera
// has no texture to offer or draws its own image with exclude-self set. An enabled camera
// without a texture is marked requested, so that the next frame makes it.
bool CameraTargetReady(Context& ctx, int slot);

// Routes the target ids of ctx.textures to LookupRenderTarget.
void UseRenderTargets(Context& ctx);

}  // namespace scenara
