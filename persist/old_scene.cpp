#include "persist/old_scene.h"

#include <cmath>

#include "common/bytes.h"
#include "common/file_io.h"
#include "common/message.h"
#include "persist/block_container.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

namespace {

// Start of files of another kind that share the extension.
constexpr std::uint8_t kForeignMark[3] = {0x44, 0x40, 0x5F};
// Enough steps to take any factor to 0 or infinity in single precision; a corrupt step count
// (huge or not a number) must not keep the import busy for ever.
constexpr double kMaxSizeSteps = 10000.0;

void Tell(Context& ctx, const char* text) {
    ctx.messages->Show(FormatMessageText("%s", text));
}

D3DXVECTOR3 ReadVector(ByteReader& r) {
    D3DXVECTOR3 v;
    v.x = r.F32();
    v.y = r.F32();
    v.z = r.F32();
    return v;
}

// Adds one object entry; false when the scene has no free slot left.
bool ImportObject(Context& ctx, CScene& scene, ByteSpan entry) {
    BlockContainer object;
    if (!object.Parse(entry).ok()) return true;
    const Bytes* record = object.GetBlock(kOldObjectRecordBlock);
    if (!record || record->size() < kOldObjectPathOffset) return true;

    ByteReader r(*record);
    r.Seek(kOldObjectPositionOffset);
    const D3DXVECTOR3 position = ReadVector(r);
    const D3DXVECTOR3 direction = ReadVector(r);
    const D3DXVECTOR3 up = ReadVector(r);
    const float steps = r.F32();
    const std::string path = r.FixedString(r.remaining());

    const int slot = scene.AddObject(path, -1);
    if (slot < 0) return false;
    CTransform& tr = scene.Object(slot)->Transform();
    tr.SetScale(ctx, kOldSceneUnit, kOldSceneUnit, kOldSceneUnit);
    tr.SetOrientation(ctx, direction, up);
    tr.SetPosition(ctx, position.x * kOldSceneUnit, position.y * kOldSceneUnit,
                   position.z * kOldSceneUnit);
    const float s = kOldSceneUnit * OldSizeFactor(steps);
    tr.SetScale(ctx, s, s, s);
    return true;
}

}  // namespace

float OldSizeFactor(float sizeSteps) {
    float f = 1.0f;
    if (!(sizeSteps == sizeSteps)) return f;  // not a number
    if (sizeSteps < 0.0f) {
        const double n = std::min(std::ceil(-static_cast<double>(sizeSteps)), kMaxSizeSteps);
        for (int i = 0; i < static_cast<int>(n); ++i) f *= kOldSizeStepDown;
    } else if (sizeSteps > 0.0f) {
        const double n = std::min(std::ceil(static_cast<double>(sizeSteps)), kMaxSizeSteps);
        for (int i = 0; i < static_cast<int>(n); ++i) f *= kOldSizeStepUp;
    }
    return f;
}

int ImportOldScene(Context& ctx, const std::string& path) {
    CScene* scene = ctx.currentScene;
    if (!scene) return 0;
    scene->NewScene();

    if (!FileExists(path)) {
        Tell(ctx, "Scene not found");
        return 0;
    }
    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) {
        Tell(ctx, "Scene not found");
        return 0;
    }
    const Bytes& bytes = *data;
    if (bytes.size() >= 3 && bytes[0] == kForeignMark[0] && bytes[1] == kForeignMark[1] &&
        bytes[2] == kForeignMark[2]) {
        Tell(ctx, "ERR");
        return 0;
    }

    BlockContainer file;
    if (!file.Parse(bytes, path).ok()) {
        Tell(ctx, "ERR");
        return 0;
    }
    const Bytes* objects = file.GetBlock(kOldSceneObjectsBlock);
    if (!objects || objects->empty()) return 1;
    BlockContainer list;
    if (!list.Parse(*objects, path).ok()) return 1;
    for (const auto& entry : list.Entries()) {
        if (entry.key == kFreeBlockKey) continue;
        if (!ImportObject(ctx, *scene, entry.data)) break;
    }
    return 1;
}

}  // namespace scenara
