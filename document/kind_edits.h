// Edits of an object's kind settings (particle system, 3D text, lens flare, skinned mesh, scene
// object) as undo steps. The settings are the kind's saved data; a step keeps how that data
// changed and puts it back into the same kind object on undo, so that what the kind holds
// beyond its data (a loaded model, live particles, device buffers) stays.
//
//   EditKind(doc, ItemRef::Object(scene, slot), kPropLensFlare, [](CObjKind& k) {
//       static_cast<CLensFlare&>(k).Settings().fadeIn = 0.1f;
//   });
#pragma once

#include <functional>
#include <string>

#include "document/document.h"

namespace scenara {

class CObjKind;

// Property ids of kind edits (merge keys and event properties).
enum KindProperty : int {
    kPropKindFirst = kFirstPageProperty + 800,
    kPropParticleSliders = kPropKindFirst,
    kPropParticleGravity,
    kPropParticleBox,
    kPropParticleColour,  // + palette channel (1..3)
    kPropText3D = kPropKindFirst + 10,
    kPropLensFlare,
    kPropSkinPosition,
    kPropSkinSpeed,
    kPropSkinPlay,
    kPropSceneObjScene,
    kPropSceneObjOnline,
    kPropSceneObjKey,
    kPropSceneObjSpeed,
    kPropSceneObjPlay,
    kPropKindLast = kPropSceneObjPlay,
};

// The kind of the object `object` names (an object or its root frame); null when there is
// none. For reading only: changes go through EditKind.
CObjKind* KindOf(Document& doc, const ItemRef& object);

// Runs `change` on the object's kind and makes what changed in the kind's saved data one undo
// step (or, with kMerge, joins the open step of the same object and property). False when the
// object has no kind or nothing changed. The views hear kPropertyChanged for
// ItemRef::Object(scene, slot) with `property`.
bool EditKind(Document& doc, const ItemRef& object, int property,
              const std::function<void(CObjKind&)>& change, EditMerge merge = EditMerge::kNewStep,
              const std::string& text = "");

// True when `event` may concern the object at `object`'s scene and slot.
bool EventTouchesObject(const ModelEvent& event, const ItemRef& object);

}  // namespace scenara
