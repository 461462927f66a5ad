#include "objects/kinds/kind_factory.h"

#include "scene/context.h"

namespace scenara {

std::unique_ptr<CObjKind> MakeObjKind(Context& ctx, int kind) {
    (void)ctx;
    switch (kind) {
        // One case per kind: return std::make_unique<TheKind>(ctx, ...);
        default:
            return nullptr;
    }
}

}  // namespace scenara
