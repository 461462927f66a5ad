/*
 * CObj draws its frame tree only in its own render pass, and CreateKindObject builds, places and
 * first draws a new object for a kind.
 */
#include "objects/obj.h"

#include "scene/context.h"

namespace scenara {

CObj::CObj() {
    SetName("CObj");
}

CObj::~CObj() = default;

void CObj::RenderPass(FrameRenderer& renderer, float t, int pass) {
    // Every other pass returns without touching the device.
    if (pass != m_renderOrder) return;
    renderer.SetWorldTransform(Transform().Combined());
    RenderFrames(renderer, t, DrawBinding(), 1, 1, 0);
}

std::unique_ptr<CObj> CreateKindObject(FrameRenderer& renderer, std::unique_ptr<CObjKind> kind,
                                       const D3DXMATRIX* cameraWorld) {
    Context& ctx = renderer.Ctx();
    auto obj = std::make_unique<CObj>();
    CObjKind* k = kind.get();
    obj->SetKind(std::move(kind));
    // The kind is attached only when one was given; a null kind leaves a plain object.
    if (k) k->Attach(obj.get());

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    obj->UpdateFrames(ctx, 0.0f, identity, true);

    CTransform& tr = obj->Transform();
    if (cameraWorld) {
        tr.SetPositionRelative(*cameraWorld, 0, 0, kNewObjectDistance);
    } else {
        tr.SetPosition(ctx, 0, 0, kNewObjectDistance);
    }
    tr.SetOrientation(ctx, {0, 0, 1}, {0, 1, 0});
    // Passing its own render order means this draw always runs.
    obj->RenderPass(renderer, 0.0f, obj->GetRenderOrder());
    return obj;
}

}  // namespace scenara
