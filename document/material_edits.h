// Edits of a scene's material set and of a frame's binding, each one undo step through
// Document::Edit: the material editor and the frame page change the model only through these.
// Materials and passes are named by place (scene entry, material slot, pass row), never by
// pointer, because undo rebuilds the set.
#pragma once

#include <functional>
#include <string>

#include "common/status.h"
#include "document/document.h"

namespace scenara {

class CShader;
class CFrame;
class CObj;
class CScene;

// Property ids of these edits (merge keys of typed runs).
enum MaterialEditProperty : int {
    kPropMaterialName = kFirstPageProperty + 170,
    kPropPassSettings,
    kPropPassStage,
    kPropPassColours,
    kPropPassPower,
    kPropPassEnabled,
    kPropPasses,
    kPropBinding,
    kPropColourOverride,
    kPropOverridePower,
    kPropRenderOrder,
    kPropFrameFlags,
    kPropWraps,
    kPropWrapFields,  // five: tile, origin, velocity, direction, rotation
    kPropTexture = kFirstPageProperty + 190,
    kPropCubeTexture,
};

// The material set of scene entry `scene`, or null.
CMaterialManager* MaterialsOf(Document& doc, int scene);

// A new material in the first free slot ("Material #<slot>"); its slot, or -1 when the set is
// full (the message is shown) or there is no set.
int NewMaterial(Document& doc, int scene);
bool DeleteMaterial(Document& doc, int scene, int slot);
// "Make Copy": the copy's slot, or -1.
int CopyMaterial(Document& doc, int scene, int slot);
// Typed names merge into one step until SealMerge.
bool RenameMaterial(Document& doc, int scene, int slot, const std::string& name,
                    EditMerge merge = EditMerge::kMerge);
// Appends a pass of `kind` (101 or 199); its row, or -1.
int AddPass(Document& doc, int scene, int slot, int kind);
bool RemovePass(Document& doc, int scene, int slot, int row);
// Changes pass `row` of material `slot`; false when there is no such pass or nothing changed.
bool EditPass(Document& doc, int scene, int slot, int row, int property,
              const std::function<void(CShader& pass, Context& ctx)>& change,
              EditMerge merge = EditMerge::kNewStep, const std::string& text = "");
// Merges a material library into the set as one step (the textures it brings stay loaded).
Status MergeMaterialLibrary(Document& doc, int scene, const std::string& path);

// Changes frame `item` (ItemRef::Frame) with its object at hand.
bool EditFrame(
    Document& doc, const ItemRef& item, int property,
    const std::function<void(CFrame& frame, CObj& obj, CScene& scene, Context& ctx)>& change,
    EditMerge merge = EditMerge::kNewStep, const std::string& text = "");

// Cube textures (entries 1..29, texture ids 1001..1029): edge 0 means not made. Sets the edge
// and frame interval of entry `index` as one step; the device objects are made again at the
// new edge when the entry is next drawn. False when nothing changed.
bool SetCubeTexture(Document& doc, int index, int edge, int interval, const std::string& text);
// Makes the first free entry with `edge` and an interval of 1 (one step); its texture id, or 0
// when all are in use.
int NewCubeTexture(Document& doc, int edge);

}  // namespace scenara
