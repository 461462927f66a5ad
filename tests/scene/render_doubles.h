// Stand-ins for the modules the render pass calls into (the material set's state reset, the
// deferred list, a mesh), shared by the render-pass tests.
#pragma once

#include <string>
#include <vector>

#include "gfx/device.h"
#include "scene/scene.h"

namespace scenara::test {

// Stands in for the material set: the state reset as the material module makes it (the scene's
// own fog switch included), no passes.
class ResetOnlyMaterials : public SceneMaterials {
public:
    // Keeps a reference to the scene, which must outlive this object; the device is looked up from
    // it at each reset.
    explicit ResetOnlyMaterials(CScene& scene) : m_scene(scene) {}
    // Only the slot named by translucentSlot gets colours, with alpha 0.5; every other slot
    // returns false. At the default of -1, only a binding whose slot is -1 matches.
    bool ApplyColours(MaterialBinding& binding, float, float* alpha) override {
        if (binding.materialSlot != translucentSlot) return false;
        *alpha = 0.5f;
        return true;
    }
    int PassCount(int) override { return 0; }
    PassInfo Pass(int, int) override { return {}; }
    void ApplyWraps(CFrame&, MaterialBinding&, int) override {}
    PassApplyResult ApplyPass(int, int, float) override { return {}; }
    void Reset() override {}
    // Does nothing while the scene has no device. Otherwise it marks the reset in the device log,
    // sets the fixed render states, clears and resets texture stages 0 to 3, and then overrides
    // stage 0's colour op.
    void ResetRenderStates() override {
        gfx::Device* d = m_scene.Device();
        if (!d) return;
        d->DebugMarker("ResetRenderStates");
        using namespace gfx;
        const DWORD states[][2] = {
            {D3DRS_LIGHTING, 1},     {D3DRS_DITHERENABLE, 1},   {D3DRS_FILLMODE, 3},
            {D3DRS_CULLMODE, 3},     {D3DRS_SPECULARENABLE, 1}, {D3DRS_ALPHABLENDENABLE, 0},
            {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ZVISIBLE, 1},       {D3DRS_ZFUNC, 4}};
        for (const auto& s : states) d->SetRenderState(s[0], s[1]);
        const DWORD stage[][2] = {{D3DTSS_TEXCOORDINDEX, 0}, {D3DTSS_COLORARG1, 2},
                                  {D3DTSS_COLORARG2, 1},     {D3DTSS_ALPHAARG1, 2},
                                  {D3DTSS_ALPHAARG2, 1},     {D3DTSS_COLOROP, 1},
                                  {D3DTSS_ALPHAOP, 1},       {D3DTSS_MAGFILTER, 2},
                                  {D3DTSS_MINFILTER, 2},     {D3DTSS_MIPFILTER, 0}};
        const D3DMATRIX identity = IdentityMatrix();
        // Each of the four stages loses its texture and gets an identity texture transform with
        // transform flags off, before the shared stage states are applied.
        for (DWORD i = 0; i < 4; ++i) {
            d->SetTexture(i, nullptr);
            d->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
            d->SetTransform(D3DTS_TEXTURE0 + i, &identity);
            for (const auto& s : stage) d->SetTextureStageState(i, s[0], s[1]);
        }
        d->SetTextureStageState(0, D3DTSS_COLOROP, 4);
        // Fog follows the scene's own switch instead of a fixed value.
        d->SetRenderState(D3DRS_FOGENABLE, m_scene.FogEnabled() ? 1 : 0);
        // The depth states are set again after the stage loop, so they are the last calls in the
        // log.
        d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        d->SetRenderState(D3DRS_ZVISIBLE, 1);
        d->SetRenderState(D3DRS_ZFUNC, 4);
    }
    int translucentSlot = -1;

private:
    CScene& m_scene;
};

// Stands in for the alpha stash: keeps the frames in order and draws them alone when flushed.
class ListStash : public DeferredFrames {
public:
    void Clear() override { entries.clear(); }
    // Stores pointers to the frame and the binding as given; both must live until Flush or Clear.
    void Add(CFrame& frame, MaterialBinding* binding, int materials, int textures) override {
        entries.push_back({&frame, binding, materials, textures});
    }
    // Marks the flush with its entry count and turns on source-alpha blending. It then draws the
    // entries in the order they were added, even without a device. The list is emptied afterwards,
    // so each entry is drawn once.
    void Flush(FrameRenderer& renderer, float t, const CCamera*) override {
        gfx::Device* d = renderer.Device();
        if (d) {
            d->DebugMarker("alpha stash flush: " + std::to_string(entries.size()) + " entries");
            d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
            d->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
            d->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
        }
        for (const Entry& e : entries)
            e.frame->RenderFrames(renderer, t, e.binding, e.materials, e.textures, 1);
        entries.clear();
    }
    struct Entry {
        CFrame* frame;
        MaterialBinding* binding;
        int materials;
        int textures;
    };
    std::vector<Entry> entries;
};

// A mesh that only says when it is drawn.
class MarkerMesh : public FrameMesh {
public:
    explicit MarkerMesh(std::string name) : m_name(std::move(name)) {}
    // Only the single flag is kept; the matrix is ignored.
    void SetDrawState(const D3DXMATRIX&, int single) override { m_single = single; }
    // Writes a marker such as "DrawSubsets materials 1 textures 0 wall single", which tests search
    // for to learn the draw order.
    void DrawSubsets(FrameRenderer& renderer, float, int materials, int textures) override {
        if (gfx::Device* d = renderer.Device())
            d->DebugMarker("DrawSubsets materials " + std::to_string(materials) + " textures " +
                           std::to_string(textures) + (m_name.empty() ? "" : " " + m_name) +
                           (m_single ? " single" : ""));
    }
    void RestoreDeviceObjects() override {}
    void InvalidateDeviceObjects() override {}
    void ReleaseResources() override {}

private:
    std::string m_name;
    int m_single = 0;
};

}  // namespace scenara::test
