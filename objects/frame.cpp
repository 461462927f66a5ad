#include "objects/frame.h"

#include "objects/texture_wrap.h"
#include "scene/context.h"

namespace scenara {

std::shared_ptr<TextureWrap>& MaterialBinding::Wrap(int row, int stage) {
    auto& wrapRow = wraps.at(static_cast<std::size_t>(row));
    if (!wrapRow) wrapRow = std::make_unique<WrapRow>();
    return wrapRow->at(static_cast<std::size_t>(stage));
}

CFrame::CFrame() = default;

// Siblings are unlinked one by one so that a long sibling list does not recurse through the
// destructors; only the depth of the tree recurses.
CFrame::~CFrame() {
    std::unique_ptr<CFrame> next = std::move(m_next);
    while (next) next = std::move(next->m_next);
}

CFrame* CFrame::AddChild(std::unique_ptr<CFrame> child) {
    std::unique_ptr<CFrame>* slot = &m_firstChild;
    while (*slot) slot = &(*slot)->m_next;
    *slot = std::move(child);
    return slot->get();
}

MaterialBinding& CFrame::EnsureBinding() {
    if (!m_binding) m_binding = std::make_unique<MaterialBinding>();
    return *m_binding;
}

void CFrame::SetMaterialSlot(int slot) {
    EnsureBinding().materialSlot = slot;
}

void CFrame::SetMaterialEnabled(int on) {
    EnsureBinding().enabled = on;
}

void CFrame::SetColourOverride(std::shared_ptr<CMaterialColors> colours) {
    EnsureBinding().colours = std::move(colours);
}

void CFrame::RemoveWrap(int row, int stage) {
    if (!m_binding) return;
    const auto& wrapRow = m_binding->wraps.at(static_cast<std::size_t>(row));
    if (wrapRow) wrapRow->at(static_cast<std::size_t>(stage)).reset();
}

TextureWrap& CFrame::Wrap(int row, int stage) {
    std::shared_ptr<TextureWrap>& slot = EnsureBinding().Wrap(row, stage);
    if (!slot) slot = std::make_shared<TextureWrap>(&m_box.size);
    return *slot;
}

// For each frame: compute its world matrix, hang it from its parent (or from the active camera
// when it is fixed to the camera), then its children hang from it; siblings hang from the same
// parent.
void CFrame::UpdateFrames(const Context& ctx, float t, const D3DXMATRIX& parent, bool compute,
                          const D3DXMATRIX* cameraWorld) {
    for (CFrame* frame = this; frame; frame = frame->m_next.get()) {
        CTransform& tr = frame->m_transform;
        if (compute) tr.ComputeWorld(ctx, t);
        const D3DXMATRIX& p =
            (tr.FixToCamera() != kFixToParent && cameraWorld) ? *cameraWorld : parent;
        tr.SetCombined(tr.World() * p);
        if (frame->m_firstChild)
            frame->m_firstChild->UpdateFrames(ctx, t, tr.Combined(), compute, cameraWorld);
    }
}

void CFrame::RenderFrames(FrameRenderer& renderer, float t, MaterialBinding* parentBinding,
                          int materials, int textures, int single) {
    RenderOne(renderer, t, parentBinding, materials, textures, single);
    if (single) return;
    for (CFrame* frame = m_next.get(); frame; frame = frame->m_next.get())
        frame->RenderOne(renderer, t, parentBinding, materials, textures, 0);
}

// One frame:
//  1. the device's world transform := combined; the mesh gets combined and `single`;
//  2. with a binding:
//     a. a material-colours override in use replaces the mesh materials; a translucent one
//        (diffuse alpha below 1) defers the frame to the alpha stash unless drawn alone;
//     b. with an enabled binding to an existing material (and textures on), every enabled pass
//        applies itself and draws kind, mesh and children; row 0 may defer a blended frame;
//        a pass that is not ready stops the frame; after the passes the states are reset;
//  3. otherwise the kind, the mesh and the children draw with the flags as given.
void CFrame::RenderOne(FrameRenderer& renderer, float t, MaterialBinding* parentBinding,
                       int materials, int textures, int single) {
    const D3DXMATRIX& combined = m_transform.Combined();
    renderer.SetWorldTransform(combined);
    if (m_mesh) m_mesh->SetDrawState(combined, single);

    int effectiveMaterials = materials;
    if (MaterialBinding* binding = m_binding.get()) {
        float alpha = 1.0f;
        if (materials && renderer.ApplyColours(*binding, t, &alpha)) {
            effectiveMaterials = 0;
            if (!single && alpha < 1.0f) {
                renderer.Stash(*this, parentBinding, materials, textures);
                return;
            }
        }
        const int slot = binding->materialSlot;
        const int passes =
            (slot > 0 && binding->enabled && textures) ? renderer.MaterialPassCount(slot) : 0;
        if (passes > 0) {
            for (int row = 0; row < passes; ++row) {
                const PassInfo pass = renderer.MaterialPass(slot, row);
                if (pass.usesObjectTexGen) renderer.ApplyWraps(*this, *binding, row);
                if (!pass.enabled) continue;
                const PassApplyResult applied = renderer.ApplyPass(slot, row, t);
                if (applied.notReady) return;
                if (row == 0) {
                    if (!single && applied.blended) {
                        renderer.Stash(*this, parentBinding, materials, textures);
                        return;
                    }
                    if (applied.colorsApplied) effectiveMaterials = 0;
                }
                const int passTextures = pass.meshTextures ? 1 : 0;
                if (m_kind) m_kind->Render(renderer, t, row, effectiveMaterials, passTextures);
                if (m_mesh) m_mesh->DrawSubsets(renderer, t, effectiveMaterials, passTextures);
                if (m_firstChild)
                    m_firstChild->RenderFrames(renderer, t, binding, effectiveMaterials,
                                               passTextures, 0);
            }
            renderer.ResetRenderStates();
            return;
        }
    }

    if (m_kind) m_kind->Render(renderer, t, 0, effectiveMaterials, textures);
    if (m_mesh) m_mesh->DrawSubsets(renderer, t, effectiveMaterials, textures);
    if (m_firstChild)
        m_firstChild->RenderFrames(renderer, t, parentBinding, effectiveMaterials, textures, 0);
}

void CFrame::RestoreDeviceObjects() {
    ForEachFrame([](CFrame& frame) {
        if (frame.m_kind) frame.m_kind->RestoreDeviceObjects();
        if (frame.m_mesh) frame.m_mesh->RestoreDeviceObjects();
    });
}

void CFrame::InvalidateDeviceObjects() {
    ForEachFrame([](CFrame& frame) {
        if (frame.m_kind) frame.m_kind->InvalidateDeviceObjects();
        if (frame.m_mesh) frame.m_mesh->InvalidateDeviceObjects();
    });
}

// Per frame, in tree order: release the mesh's resources, tear down the children, tell the
// kind and drop it, delete the mesh; then the children and siblings are deleted.
void CFrame::Destroy() {
    for (CFrame* frame = this; frame; frame = frame->m_next.get()) {
        if (frame->m_mesh) frame->m_mesh->ReleaseResources();
        if (frame->m_firstChild) frame->m_firstChild->Destroy();
        if (frame->m_kind) frame->m_kind->ReleaseKind();
        frame->m_kind.reset();
        frame->m_mesh.reset();
        frame->m_firstChild.reset();
    }
    std::unique_ptr<CFrame> next = std::move(m_next);
    while (next) next = std::move(next->m_next);
}

}  // namespace scenara
