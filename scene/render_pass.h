// One frame of the current scene, as the application's RenderScene hook runs it: render-target
// updates, the project's playback step, the clear (or the motion-blur layer), then BeginScene,
// PrepareScene, DrawScene(0, 0) and EndScene. The scene's own steps are CScene::PrepareScene,
// CScene::DrawScene and CScene::DrawMotionBlur (render_pass.cpp).
#pragma once

#include <functional>

#include "gfx/d3d8.h"

namespace scenara {

namespace gfx {
class Device;
}
struct Context;

// The steps of a frame that belong to other modules; empty ones are skipped.
struct FrameSteps {
    // Render-to-texture updates of other scenes and of the current scene's cameras.
    std::function<void()> updateRenderTargets;
    // The project's playback step; it may switch the current scene.
    std::function<void()> advanceProject;
};

// Draws one frame of ctx.currentScene on `device` (the scene's device becomes `device`). Sets
// the animation time to the scene's speed x the application time first. Returns D3D_OK, also
// when there is no current scene (nothing is drawn then).
gfx::HRESULT RenderSceneFrame(Context& ctx, gfx::Device& device, const FrameSteps& steps = {});

}  // namespace scenara
