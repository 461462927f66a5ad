/*
 * Makes the hidden box that stands in for an object and draws it as a wireframe outline.
 * MakePlaceholderBox creates the box through D3DX, wraps it in a CMeshObj kept out of normal
 * drawing, gives ownership to the owner and recomputes the owner's boxes. DrawPlaceholderWireframe
 * makes that hidden mesh visible only for its own draw, with fill, cull and texture-stage states
 * overridden and then restored.
 */
#include "objects/kinds/targets_placeholder.h"

#include <memory>

#include "common/message.h"
#include "d3dx/mesh.h"
#include "objects/load_x.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "scene/context.h"

namespace scenara {
namespace targets {

CMeshObj* MakePlaceholderBox(Context& ctx, gfx::Device* device, CObj& owner, float width,
                             float height, float depth, const std::string& name, bool restore) {
    // The owner's existing mesh is never replaced, and without a device there is nothing to create
    // the box on.
    if (owner.Mesh() || !device) return nullptr;
    std::unique_ptr<d3dx::Mesh> box;
    if (gfx::Failed(d3dx::D3DXCreateBox(device, width, height, depth, &box)) || !box) {
        ctx.messages->Show(FormatMessageText("errfdsfds"));
        return nullptr;
    }
    auto mesh = std::make_unique<CMeshObj>();
    mesh->SetSystemMesh(device, std::move(box));
    mesh->SetName(name);
    mesh->SetMaterialCount(1);
    // Visibility 0 keeps the box out of the scene's ordinary drawing; DrawPlaceholderWireframe
    // switches it on only around its own draw.
    mesh->SetVisible(0);
    if (restore && device) mesh->RestoreDeviceObjects(device);
    // The pointer is taken before the move, because `mesh` is empty after SetMesh; it stays valid
    // only while the owner keeps this mesh.
    CMeshObj* raw = mesh.get();
    owner.SetMesh(std::move(mesh));
    // Run after SetMesh so the owner's bounding boxes cover the new box.
    ComputeObjectBoxes(owner);
    return raw;
}

void DrawPlaceholderWireframe(gfx::Device& device, CMeshObj& mesh) {
    using namespace gfx;
    // Each state changed below is read first so it can be put back exactly; only stages 0 and 1
    // are touched.
    DWORD fill = 0, cull = 0;
    DWORD colourOp[2] = {}, alphaOp[2] = {};
    device.GetRenderState(D3DRS_FILLMODE, &fill);
    device.GetRenderState(D3DRS_CULLMODE, &cull);
    for (DWORD s = 0; s < 2; ++s) {
        device.GetTextureStageState(s, D3DTSS_COLOROP, &colourOp[s]);
        device.GetTextureStageState(s, D3DTSS_ALPHAOP, &alphaOp[s]);
    }
    device.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (DWORD s = 0; s < 2; ++s) {
        device.SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device.SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // The mesh is made visible just for this call and hidden again, so normal drawing still skips
    // it.
    mesh.SetVisible(1);
    mesh.DrawSubsets(&device, nullptr, 0.0f, 1, 0);
    mesh.SetVisible(0);
    device.SetRenderState(D3DRS_FILLMODE, fill);
    device.SetRenderState(D3DRS_CULLMODE, cull);
    for (DWORD s = 0; s < 2; ++s) {
        device.SetTextureStageState(s, D3DTSS_COLOROP, colourOp[s]);
        device.SetTextureStageState(s, D3DTSS_ALPHAOP, alphaOp[s]);
    }
}

}  // namespace targets
}  // namespace scenara
