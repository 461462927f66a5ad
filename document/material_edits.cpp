/*
 * Wraps changes to a scene's material set, to a frame and to the cube texture table in
 * Document::Edit, so each becomes one undo step. Each public function first checks the live model
 * for the target it names (and, for new entries, for a free slot, showing a message when there is
 * none). It then hands Edit a lambda that looks the target up again by scene, slot and row through
 * EditAccess and changes it there. Results such as a new slot or pass row are written into a local
 * by the lambda and returned after Edit.
 */
#include "document/material_edits.h"

#include "common/message.h"
#include "materials/material.h"
#include "objects/frame.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {

// Null when the scene entry is missing or its material set is not a SceneMaterialSet.
CMaterialManager* MaterialsOf(Document& doc, int scene) {
    CScene* s = doc.Scene(scene);
    auto* set = s ? dynamic_cast<SceneMaterialSet*>(s->Materials()) : nullptr;
    return set ? &set->Manager() : nullptr;
}

namespace {

// All set edits use ItemRef::Materials(scene) as the item, and Edit's result is passed through.
// Inside the lambda the set is looked up again, and the change is skipped if the lookup gives
// null.
bool EditSet(Document& doc, int scene, int property,
             const std::function<void(CMaterialManager&)>& change, EditMerge merge,
             const std::string& text) {
    if (!MaterialsOf(doc, scene)) return false;
    return doc.Edit(
        ItemRef::Materials(scene), property,
        [&](EditAccess& a) {
            // The lookup is repeated through EditAccess rather than reusing the earlier pointer.
            if (CMaterialManager* m = a.Materials()) change(*m);
        },
        merge, text);
}

}  // namespace

// The returned slot is whatever NewMaterial wrote; it stays -1 if nothing was written. EditSet's
// result is not used.
int NewMaterial(Document& doc, int scene) {
    CMaterialManager* set = MaterialsOf(doc, scene);
    if (!set) return -1;
    // The full-set check runs before Edit, so the message is shown and Edit never runs.
    if (set->FirstFreeSlot() < 0) {
        doc.Ctx().messages->Show(FormatMessageText("%s", kMaterialsFullMessage));
        return -1;
    }
    int slot = -1;
    EditSet(
        doc, scene, kPropMaterials, [&](CMaterialManager& m) { m.NewMaterial(&slot); },
        EditMerge::kNewStep, "New Material");
    return slot;
}

bool DeleteMaterial(Document& doc, int scene, int slot) {
    CMaterialManager* set = MaterialsOf(doc, scene);
    // A missing slot returns false before any step is attempted.
    if (!set || !set->Material(slot)) return false;
    return EditSet(
        doc, scene, kPropMaterials, [&](CMaterialManager& m) { m.DeleteMaterial(slot); },
        EditMerge::kNewStep, "Delete Material");
}

// Needs both an existing source and a free slot. As with NewMaterial, the copy's slot comes from
// what the lambda wrote.
int CopyMaterial(Document& doc, int scene, int slot) {
    CMaterialManager* set = MaterialsOf(doc, scene);
    if (!set || !set->Material(slot)) return -1;
    if (set->FirstFreeSlot() < 0) {
        doc.Ctx().messages->Show(FormatMessageText("%s", kMaterialsFullMessage));
        return -1;
    }
    int copy = -1;
    EditSet(
        doc, scene, kPropMaterials, [&](CMaterialManager& m) { m.CopyMaterial(slot, &copy); },
        EditMerge::kNewStep, "Make Copy");
    return copy;
}

// Every call uses kPropMaterialName, so with the header's default kMerge, successive names join
// one step.
bool RenameMaterial(Document& doc, int scene, int slot, const std::string& name, EditMerge merge) {
    CMaterialManager* set = MaterialsOf(doc, scene);
    if (!set || !set->Material(slot)) return false;
    return EditSet(
        doc, scene, kPropMaterialName,
        [&](CMaterialManager& m) {
            if (CMaterial* mat = m.Material(slot)) mat->SetName(name);
        },
        merge, "Material Name");
}

int AddPass(Document& doc, int scene, int slot, int kind) {
    CMaterialManager* set = MaterialsOf(doc, scene);
    CMaterial* material = set ? set->Material(slot) : nullptr;
    // Only the texture and null shader kinds are accepted.
    if (!material || (kind != kTextureShaderKind && kind != kNullShaderKind)) return -1;
    // Files keep the first 20 passes of a material and bindings wrap 20 rows: a 21st pass would
    // be lost on the next save.
    if (material->PassCount() >= kBindingPassRows) {
        doc.Ctx().messages->Show(
            FormatMessageText("Maximum number of Passes is %d!", kBindingPassRows));
        return -1;
    }
    int row = -1;
    EditSet(
        doc, scene, kPropPasses,
        [&](CMaterialManager& m) {
            CMaterial* mat = m.Material(slot);
            // The row is the index of the new last pass; a material with 3 passes gets row 3. It
            // is set only when AddPass succeeds.
            if (mat && mat->AddPass(kind)) row = mat->PassCount() - 1;
        },
        EditMerge::kNewStep, "Add Pass");
    return row;
}

bool RemovePass(Document& doc, int scene, int slot, int row) {
    CMaterialManager* set = MaterialsOf(doc, scene);
    CMaterial* material = set ? set->Material(slot) : nullptr;
    // The row is checked on the live material before Edit runs.
    if (!material || !material->Pass(row)) return false;
    return EditSet(
        doc, scene, kPropPasses,
        [&](CMaterialManager& m) {
            if (CMaterial* mat = m.Material(slot)) mat->RemoveNthPass(row);
        },
        EditMerge::kNewStep, "Remove Pass");
}

// The caller picks the property, so a run of edits from one control can share a merge key. The
// change gets the pass and the material set's context.
bool EditPass(Document& doc, int scene, int slot, int row, int property,
              const std::function<void(CShader& pass, Context& ctx)>& change, EditMerge merge,
              const std::string& text) {
    CMaterialManager* set = MaterialsOf(doc, scene);
    CMaterial* material = set ? set->Material(slot) : nullptr;
    if (!material || !material->Pass(row)) return false;
    return EditSet(
        doc, scene, property,
        [&](CMaterialManager& m) {
            CMaterial* mat = m.Material(slot);
            if (CShader* pass = mat ? mat->Pass(row) : nullptr) change(*pass, m.Ctx());
        },
        merge, text);
}

// Returns the status that MergeLibrary produced inside the edit.
Status MergeMaterialLibrary(Document& doc, int scene, const std::string& path) {
    if (!MaterialsOf(doc, scene)) return Error{path, "there is no scene to merge into"};
    Status result = Status::Ok();
    EditSet(
        doc, scene, kPropMaterials, [&](CMaterialManager& m) { result = m.MergeLibrary(path); },
        EditMerge::kNewStep, "Merge Materials");
    // The textures the library brought are new entries of the registry.
    doc.Post(ModelEventType::kMaterialsChanged, ItemRef::Materials(scene));
    return result;
}

// The change runs only when the object, the frame and the scene all resolve for `item`. Otherwise
// nothing is changed.
bool EditFrame(
    Document& doc, const ItemRef& item, int property,
    const std::function<void(CFrame& frame, CObj& obj, CScene& scene, Context& ctx)>& change,
    EditMerge merge, const std::string& text) {
    return doc.Edit(
        item, property,
        [&](EditAccess& a) {
            CObj* obj = a.Object();
            CFrame* frame = a.Frame();
            if (obj && frame && a.Scene()) change(*frame, *obj, *a.Scene(), a.Ctx());
        },
        merge, text);
}

bool SetCubeTexture(Document& doc, int index, int edge, int interval, const std::string& text) {
    // The entry index is turned into a texture id, and anything outside the cube id range is
    // refused.
    const int id = kFirstCubeTextureId + index;
    if (!IsCubeTextureId(id)) return false;
    return doc.Edit(
        ItemRef{ItemKind::kTexture, -1, id, -1}, kPropCubeTexture,
        [index, edge, interval](EditAccess& a) {
            if (!a.Ctx().textures) return;
            CTextureList::CubeEntry& cube = a.Ctx().textures->Cube(index);
            cube.edge = edge;
            cube.value1 = interval;
        },
        EditMerge::kNewStep, text);
}

// Scans from entry 1, so entry 0 is never handed out. An entry is free when its edge is not above
// 0. Only the first free entry is tried; if SetCubeTexture fails, the result is 0 and no later
// entry is tried. With entries 1 and 2 made, entry 3 is used and kFirstCubeTextureId + 3 is
// returned.
int NewCubeTexture(Document& doc, int edge) {
    for (int i = 1; i < kCubeTextureSlots; ++i) {
        if (doc.Textures().Cube(i).edge > 0) continue;
        return SetCubeTexture(doc, i, edge, 1, "New Cube Texture") ? kFirstCubeTextureId + i : 0;
    }
    return 0;
}

}  // namespace scenara
