// What the editor has selected, kept apart from the scene: a value naming the thing by slot,
// never by pointer. The scene-level meanings (the selected kind code, the selected transform,
// the picked sub-mesh, the move target, the box drawn around the selection) are computed from
// it and the scene on demand.
#pragma once

#include "scene/model_events.h"
#include "scene/scene.h"

namespace scenara {

class CTransform;
class CFrame;
class TextureWrap;

struct Selection {
    enum class What : std::uint8_t {
        kNone,
        kObject,        // slot; frame = the picked sub-mesh (tree-order number) or -1
        kLight,         // slot
        kCamera,        // slot
        kTexture,       // slot = texture id
        kMaterialPass,  // slot = material slot, row = pass row
        kWrap,          // a texture wrap being placed: slot, frame, row, stage
    };
    What what = What::kNone;
    int slot = -1;
    int frame = -1;
    int row = -1;
    int stage = -1;
    float pickDistance = 0.0f;

    static Selection None() { return {}; }
    static Selection Object(int slot, int frame = -1) { return {What::kObject, slot, frame}; }
    static Selection Light(int slot) { return {What::kLight, slot}; }
    static Selection Camera(int slot) { return {What::kCamera, slot}; }
    static Selection Texture(int id) { return {What::kTexture, id}; }
    static Selection MaterialPass(int slot, int row) {
        return {What::kMaterialPass, slot, -1, row};
    }
    static Selection Wrap(int slot, int frame, int row, int stage) {
        return {What::kWrap, slot, frame, row, stage};
    }
    // The selection a pick hit gives.
    static Selection FromPick(const PickHit& hit);
    bool operator==(const Selection&) const = default;
};

// The selected kind code: 0 none, 1 mesh object, 2 camera, 4 light, an object's kind code
// (> 100) for other objects.
int SelectedKindCode(const CScene& scene, const Selection& sel);
// The selected object's, camera's or light's transform; null otherwise.
CTransform* SelectedTransform(CScene& scene, const Selection& sel);
// The picked sub-mesh's frame; null when none was picked.
CFrame* PickedFrame(CScene& scene, const Selection& sel);
// What viewport drags and keys move: the picked sub-mesh's frame while `subMeshMode` (Caps
// Lock) is on and one was picked, else the selected transform.
CTransform* ManipulatedTransform(CScene& scene, const Selection& sel, bool subMeshMode);
// The item of ManipulatedTransform, for commands.
ItemRef ManipulatedItem(int scene, const CScene& sceneRef, const Selection& sel, bool subMeshMode);
// The texture wrap being placed (the move target); null when none.
TextureWrap* MoveTarget(CScene& scene, const Selection& sel);
// The frame whose box the scene draws: the object, or its picked sub-mesh in sub-mesh mode;
// only for mesh objects.
CFrame* SelectionBox(CScene& scene, const Selection& sel, bool subMeshMode);
// The tree-order frame `number` of `obj`; null when it has fewer frames.
CFrame* FrameByNumber(CObj& obj, int number);

}  // namespace scenara
