/*
 * Adapts the material manager and the alpha stash to the scene's seams. SceneMaterialSet forwards
 * to its CMaterialManager, first copying the scene's device, key rate, fog switch and reflecting
 * state into the manager's environment before each applied pass and each render-state reset.
 * SceneAlphaStash forwards to a CAlphaStash and hands it the camera's world position for its
 * flush. WireScene installs the mesh services, a material set and the device on a scene.
 */
#include "scene/material_adapters.h"

#include "materials/material_colors.h"
#include "objects/camera.h"
#include "objects/kinds/render_targets.h"
#include "objects/texture_wrap.h"
#include "scene/mesh_services.h"

namespace scenara {

SceneMaterialSet::SceneMaterialSet(Context& ctx, const CScene& scene)
    : m_scene(scene), m_manager(ctx) {
    // The lambda captures the context by pointer, so the context must outlive the manager.
    Context* c = &ctx;
    m_manager.Env().cameraTargetReady = [c](int n) { return CameraTargetReady(*c, n); };
}

void SceneMaterialSet::SyncEnvironment() {
    ShaderEnv& env = m_manager.Env();
    env.device = m_scene.Device();
    env.keyRate = m_scene.KeyRate();
    env.fogEnabled = m_scene.FogEnabled();
    env.reversedWinding = m_scene.IsReflecting();
}

bool SceneMaterialSet::ApplyColours(MaterialBinding& binding, float t, float* diffuseAlpha) {
    // When no colour override is bound, the result is false and the device is not touched.
    return binding.colours && binding.colours->ApplyOverride(m_scene.Device(), t, diffuseAlpha);
}

void SceneMaterialSet::ApplyWraps(CFrame&, MaterialBinding& binding, int row) {
    if (gfx::Device* device = m_scene.Device()) scenara::ApplyWraps(*device, binding, row);
}

PassApplyResult SceneMaterialSet::ApplyPass(int slot, int row, float t) {
    SyncEnvironment();
    return m_manager.ApplyPass(slot, row, t);
}

void SceneMaterialSet::ResetRenderStates() {
    SyncEnvironment();
    m_manager.ResetRenderStates();
}

void SceneAlphaStash::Flush(FrameRenderer& renderer, float t, const CCamera* camera) {
    if (!camera) {
        m_stash.Flush(renderer, t, nullptr);
        return;
    }
    // The camera's position is the translation row (_41, _42, _43) of its world matrix; without a
    // camera the stash is flushed with no position.
    const D3DXMATRIX& w = camera->World();
    const D3DXVECTOR3 position(w._41, w._42, w._43);
    m_stash.Flush(renderer, t, &position);
}

void UseSceneMaterials(Context& ctx, CScene& scene, SceneAlphaStash* stash) {
    scene.SetMaterials(std::make_unique<SceneMaterialSet>(ctx, scene));
    scene.Services().stash = stash;
}

void WireScene(Context& ctx, CScene& scene, SceneAlphaStash* stash, gfx::Device* device,
               MeshIconDrawer* icons) {
    AddMeshServices(ctx, scene.Services(), icons);
    UseSceneMaterials(ctx, scene, stash);
    // A null device leaves the scene's device as it was.
    if (device) scene.SetDevice(device);
}

}  // namespace scenara
