#include "objects/kinds/kind_factory.h"

#include "objects/kinds/lens_flare.h"
#include "objects/kinds/particle_system.h"
#include "scene/context.h"

namespace scenara {

std::unique_ptr<CObjKind> MakeObjKind(Context& ctx, int kind) {
    (void)ctx;
    switch (kind) {
        // One case per kind: return std::make_unique<TheKind>(ctx, ...);
        case kKindParticleSystem:
            return std::make_unique<CParticleSystem>(ctx);
        case kKindLensFlare:
            return std::make_unique<CLensFlare>(ctx);
        default:
            return nullptr;
    }
}

}  // namespace scenara
