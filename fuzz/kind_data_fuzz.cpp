// The object kinds' stored data: the first byte picks the kind, the rest is its data block,
// loaded and saved back.
#include "objects/kinds/kind_factory.h"
#include "objects/obj_kind.h"
#include "scene/context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    if (size < 1) return 0;
    static constexpr int kKinds[] = {kKindText3D,    kKindPlaneMirror, kKindParticleSystem,
                                     kKindLensFlare, kKindSkinnedMesh, kKindSceneObject};
    const int kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
    Context ctx;
    std::unique_ptr<CObjKind> k = MakeObjKind(ctx, kind);
    if (!k) return 0;
    if (k->LoadBlob(ByteSpan(data + 1, size - 1)).ok()) (void)k->SaveBlob();
    return 0;
}
