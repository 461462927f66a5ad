/*
 * Resolves a Selection value against a scene each time it is asked. FromPick turns a pick hit into
 * a selection. Every other function looks up its object, camera, light, frame or wrap by slot on
 * each call and returns null (or the none code) when that target is gone, so a selection that
 * outlived its target gives nothing. Sub-mesh frames are named by their tree-order number, which
 * FrameByNumber counts.
 */
#include "document/selection.h"

#include "objects/camera.h"
#include "objects/frame.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "objects/obj_kind.h"
#include "objects/texture_wrap.h"

namespace scenara {

Selection Selection::FromPick(const PickHit& hit) {
    Selection s;
    // Any hit kind other than none, camera or light becomes an object selection carrying the hit's
    // frame.
    switch (hit.kind) {
        case kSelectNone:
            // A miss returns before pickDistance is set, so it stays 0.
            return s;
        case kSelectCamera:
            s = Camera(hit.index);
            break;
        case kSelectLight:
            s = Light(hit.index);
            break;
        default:
            s = Object(hit.index, hit.frame);
            break;
    }
    s.pickDistance = hit.distance;
    return s;
}

// Walks every frame in ForEachFrame's order, counting from 0, and keeps the one whose count
// matches. The walk does not stop early; a negative or too large number gives null. Number 2 gives
// the third frame visited.
CFrame* FrameByNumber(CObj& obj, int number) {
    CFrame* found = nullptr;
    int n = 0;
    obj.ForEachFrame([&](CFrame& f) {
        if (n++ == number) found = &f;
    });
    return found;
}

int SelectedKindCode(const CScene& scene, const Selection& sel) {
    switch (sel.what) {
        case Selection::What::kObject: {
            const CObj* obj = scene.Object(sel.slot);
            if (!obj) return kSelectNone;
            const CObjKind* kind = obj->Kind();
            // An object with no kind, or with a kind code of 100 or below, counts as a mesh.
            return (kind && kind->GetKind() > 100) ? kind->GetKind() : kSelectMesh;
        }
        case Selection::What::kCamera:
            return scene.Camera(sel.slot) ? kSelectCamera : kSelectNone;
        case Selection::What::kLight:
            return scene.Light(sel.slot) ? kSelectLight : kSelectNone;
        default:
            return kSelectNone;
    }
}

CTransform* SelectedTransform(CScene& scene, const Selection& sel) {
    switch (sel.what) {
        case Selection::What::kObject:
            if (CObj* obj = scene.Object(sel.slot)) return &obj->Transform();
            return nullptr;
        case Selection::What::kCamera:
            // Cameras and lights are themselves transforms; an object's transform is a member of
            // it.
            return scene.Camera(sel.slot);
        case Selection::What::kLight:
            return scene.Light(sel.slot);
        default:
            return nullptr;
    }
}

CFrame* PickedFrame(CScene& scene, const Selection& sel) {
    // Only object selections with a picked frame of 0 or more have one.
    if (sel.what != Selection::What::kObject || sel.frame < 0) return nullptr;
    CObj* obj = scene.Object(sel.slot);
    return obj ? FrameByNumber(*obj, sel.frame) : nullptr;
}

CTransform* ManipulatedTransform(CScene& scene, const Selection& sel, bool subMeshMode) {
    // In sub-mesh mode with no picked frame, this falls back to the selected transform.
    if (subMeshMode)
        if (CFrame* frame = PickedFrame(scene, sel)) return &frame->Transform();
    return SelectedTransform(scene, sel);
}

ItemRef ManipulatedItem(int sceneIndex, const CScene& scene, const Selection& sel,
                        bool subMeshMode) {
    switch (sel.what) {
        case Selection::What::kObject:
            if (!scene.Object(sel.slot)) return {};
            // Objects are always named as frame refs: frame 0 (the root) unless sub-mesh mode is
            // on and a frame was picked.
            return ItemRef::Frame(sceneIndex, sel.slot,
                                  subMeshMode && sel.frame >= 0 ? sel.frame : 0);
        case Selection::What::kCamera:
            return scene.Camera(sel.slot) ? ItemRef::Camera(sceneIndex, sel.slot) : ItemRef{};
        case Selection::What::kLight:
            return scene.Light(sel.slot) ? ItemRef::Light(sceneIndex, sel.slot) : ItemRef{};
        default:
            return {};
    }
}

TextureWrap* MoveTarget(CScene& scene, const Selection& sel) {
    // Only wrap selections whose row and stage lie inside the binding's ranges qualify.
    if (sel.what != Selection::What::kWrap || sel.row < 0 || sel.row >= kBindingPassRows ||
        sel.stage < 0 || sel.stage >= kBindingWrapStages)
        return nullptr;
    CObj* obj = scene.Object(sel.slot);
    // A frame of -1 means the root frame 0.
    CFrame* frame = obj ? FrameByNumber(*obj, sel.frame < 0 ? 0 : sel.frame) : nullptr;
    const MaterialBinding* binding = frame ? frame->Binding() : nullptr;
    // Null when the frame has no binding or that row has no wraps.
    if (!binding || !binding->wraps[sel.row]) return nullptr;
    return (*binding->wraps[sel.row])[sel.stage].get();
}

CFrame* SelectionBox(CScene& scene, const Selection& sel, bool subMeshMode) {
    // Only the mesh code gets a box. A camera, a light or an object of another kind gets null.
    if (SelectedKindCode(scene, sel) != kSelectMesh) return nullptr;
    if (subMeshMode)
        if (CFrame* frame = PickedFrame(scene, sel)) return frame;
    // The object itself serves as its frame.
    return scene.Object(sel.slot);
}

}  // namespace scenara
