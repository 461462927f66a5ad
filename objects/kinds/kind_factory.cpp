#include "objects/kinds/kind_factory.h"

#include "objects/kinds/skinned_mesh.h"
#include "objects/kinds/text3d.h"
#include "scene/context.h"

namespace scenara {

std::unique_ptr<CObjKind> MakeObjKind(Context& ctx, int kind) {
    (void)ctx;
    switch (kind) {
        // One case per kind: return std::make_unique<TheKind>(ctx, ...);
        case kKindText3D:
            return std::make_unique<CText3D>(ctx);
        case kKindSkinnedMesh:
            return std::make_unique<CSkinnedMesh>(ctx);
        default:
            return nullptr;
    }
}

}  // namespace scenara
