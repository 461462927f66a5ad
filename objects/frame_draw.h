// The two seams through which a frame tree draws, so that the tree itself needs neither the
// device nor the material system:
//  - FrameRenderer: what the scene's render pass offers while a tree draws (the device's world
//    transform, the scene's materials, the alpha stash);
//  - FrameMesh: what a frame needs of the mesh it owns.
// Implemented in frame_draw.cpp: the device calls FrameRenderer makes itself.
#pragma once

#include "math/types.h"

namespace scenara {

namespace gfx {
class Device;
}

struct Context;
class CFrame;
class CScene;
struct MaterialBinding;

// What a material pass reports after it applied itself.
struct PassApplyResult {
    bool notReady = false;       // a texture it needs is missing: nothing of the frame is drawn
    bool blended = false;        // it blends with what is behind: row 0 defers to the alpha stash
    bool colorsApplied = false;  // it set the device material: meshes keep their own off
};

// A material pass as the frame walk sees it.
struct PassInfo {
    bool enabled = false;
    bool usesObjectTexGen = false;  // apply the frame's texture wraps for this row first
    // Meshes draw their own textures under this pass (pass kind 199, or "default texture").
    bool meshTextures = false;
};

class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;

    virtual Context& Ctx() = 0;
    // The device drawing goes to; null while there is none (tests, loading).
    virtual gfx::Device* Device() = 0;

    // Sets the device's world transform (nothing without a device).
    virtual void SetWorldTransform(const D3DXMATRIX& world);

    // The scene whose objects are drawing (its active camera, the visibility test); null when
    // the frames draw outside a scene.
    virtual CScene* Scene() { return nullptr; }

    // The binding's material-colours override: when it exists and its use flag is set, evaluate
    // it at t, set it as the device material and return true with its diffuse alpha.
    virtual bool ApplyColours(MaterialBinding& binding, float t, float* diffuseAlpha) = 0;

    // Defers a translucent frame: the alpha stash later calls RenderFrames on it with single = 1.
    virtual void Stash(CFrame& frame, MaterialBinding* parentBinding, int materials,
                       int textures) = 0;

    // Number of passes of the scene material in `slot` (1..499); 0 when the slot is empty.
    virtual int MaterialPassCount(int slot) = 0;
    virtual PassInfo MaterialPass(int slot, int row) = 0;
    // Sets the texture-coordinate generators of the binding's wraps for pass row `row`.
    virtual void ApplyWraps(CFrame& frame, MaterialBinding& binding, int row) = 0;
    virtual PassApplyResult ApplyPass(int slot, int row, float t) = 0;
    // Puts back the render states the passes changed.
    virtual void ResetRenderStates() = 0;
};

// The mesh a frame owns (implemented by the mesh object).
class FrameMesh {
public:
    virtual ~FrameMesh() = default;
    // Before drawing: the frame's combined matrix for the mesh's matrix slots, and whether it
    // is drawn alone (from the alpha stash).
    virtual void SetDrawState(const D3DXMATRIX& combined, int single) = 0;
    virtual void DrawSubsets(FrameRenderer& renderer, float t, int materials, int textures) = 0;
    virtual void RestoreDeviceObjects() = 0;
    virtual void InvalidateDeviceObjects() = 0;
    // Releases device resources before the mesh is deleted.
    virtual void ReleaseResources() = 0;
};

}  // namespace scenara
