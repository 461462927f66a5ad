/*
 * Turns a kind number into a newly made extension bound to the context, one switch case per kind.
 */
#include "objects/kinds/kind_factory.h"

#include "objects/kinds/plane_mirror.h"
#include "objects/kinds/scene_obj.h"
#include "objects/kinds/skinned_mesh.h"
#include "objects/kinds/text3d.h"
#include "scene/context.h"

namespace scenara {

std::unique_ptr<CObjKind> MakeObjKind(Context& ctx, int kind) {
    switch (kind) {
        // One case per kind: return std::make_unique<TheKind>(ctx, ...);
        case kKindText3D:
            return std::make_unique<CText3D>(ctx);
        case kKindPlaneMirror:
            return std::make_unique<CPlaneMirror>(ctx);
        case kKindSkinnedMesh:
            return std::make_unique<CSkinnedMesh>(ctx);
        case kKindSceneObject:
            return std::make_unique<CSceneObj>(ctx);
        // Any number without a case gives null, and callers must handle it.
        default:
            return nullptr;
    }
}

}  // namespace scenara
