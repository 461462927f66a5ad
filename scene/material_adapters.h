// The scene's material set and alpha stash as the scene's render pass sees them: the material
// manager and the stash of the materials and objects modules behind the scene's two seams
// (SceneMaterials, DeferredFrames). Before every pass the manager is told the scene's device,
// key rate and fog switch, so the passes always apply to what the scene is drawing now.
#pragma once

#include "materials/material.h"
#include "objects/alpha_stash.h"
#include "scene/scene.h"

namespace scenara {

class SceneMaterialSet : public SceneMaterials {
public:
    SceneMaterialSet(Context& ctx, const CScene& scene);

    CMaterialManager& Manager() { return m_manager; }

    bool ApplyColours(MaterialBinding& binding, float t, float* diffuseAlpha) override;
    int PassCount(int slot) override { return m_manager.MaterialPassCount(slot); }
    PassInfo Pass(int slot, int row) override { return m_manager.MaterialPass(slot, row); }
    void ApplyWraps(CFrame& frame, MaterialBinding& binding, int row) override;
    PassApplyResult ApplyPass(int slot, int row, float t) override;
    void ResetRenderStates() override;
    void Reset() override { m_manager.Clear(); }

private:
    void SyncEnvironment();

    const CScene& m_scene;
    CMaterialManager m_manager;
};

class SceneAlphaStash : public DeferredFrames {
public:
    void Clear() override { m_stash.Clear(); }
    void Add(CFrame& frame, MaterialBinding* parentBinding, int materials, int textures) override {
        m_stash.Add(frame, parentBinding, materials, textures);
    }
    // Farthest from the camera's position first.
    void Flush(FrameRenderer& renderer, float t, const CCamera* camera) override;

    const CAlphaStash& Stash() const { return m_stash; }

private:
    CAlphaStash m_stash;
};

// A scene drawing with its own material set and the given stash (owned by the caller and
// shared by the scenes of a project, as one list is drawn per frame).
void UseSceneMaterials(Context& ctx, CScene& scene, SceneAlphaStash* stash);

class MeshIconDrawer;

// Gives `scene` what the program gives every scene it makes: the mesh module's services (with
// `icons` drawing the markers; null for none), its own material set drawing through `stash`,
// and `device` when there is one.
void WireScene(Context& ctx, CScene& scene, SceneAlphaStash* stash, gfx::Device* device,
               MeshIconDrawer* icons = nullptr);

}  // namespace scenara
