/*
 * Reads old scene files into plain object records, and either prints them as JSON or rebuilds the
 * current scene from them. DecodeOldScene rejects files with the foreign mark, parses the outer
 * flat container, then parses its objects block as a second container; each in-use entry of that
 * holds a third container with the object record. Damaged entries or a damaged objects block are
 * skipped rather than failing the file. ImportOldScene clears the scene, then adds each decoded
 * object scaled down to today's units, stopping at the first object the scene has no slot for.
 */
#include "persist/old_scene.h"

#include <cmath>

#include "common/block_container.h"
#include "common/bytes.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/message.h"
#include "objects/record_fields.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

namespace {

// Start of files of another kind that share the extension.
constexpr std::uint8_t kForeignMark[3] = {0x44, 0x40, 0x5F};
// Enough steps to take any factor to 0 or infinity in single precision; a corrupt step count
// (huge or not a number) must not keep the import busy for ever.
constexpr double kMaxSizeSteps = 10000.0;

// The text goes through a "%s" format, so a percent sign in it is printed, not interpreted.
void Tell(Context& ctx, const char* text) {
    ctx.messages->Show(FormatMessageText("%s", text));
}

// Input shorter than three bytes is not foreign and goes on to the container parse.
bool StartsWithForeignMark(ByteSpan bytes) {
    return bytes.size() >= 3 && bytes[0] == kForeignMark[0] && bytes[1] == kForeignMark[1] &&
           bytes[2] == kForeignMark[2];
}

// False when the entry is damaged.
bool DecodeObject(ByteSpan entry, OldSceneObject* out) {
    BlockContainer object;
    if (!object.Parse(entry).ok()) return false;
    const Bytes* record = object.GetBlock(kOldObjectRecordBlock);
    // A record that reaches the path offset also holds the three vectors and the size-step float
    // in full.
    if (!record || record->size() < kOldObjectPathOffset) return false;
    ByteReader r(*record);
    // Direction, up and size steps follow the position back to back, so they are read in sequence
    // without seeking.
    r.Seek(kOldObjectPositionOffset);
    out->position = ReadVec3(r);
    out->direction = ReadVec3(r);
    out->up = ReadVec3(r);
    out->sizeSteps = r.F32();
    // The path takes all remaining bytes of the record.
    out->path = r.FixedString(r.remaining());
    // A short read anywhere makes the whole entry count as damaged.
    return r.ok();
}

// Adds one object; false when the scene has no free slot left.
bool ImportObject(Context& ctx, CScene& scene, const OldSceneObject& o) {
    const int slot = scene.AddObject(o.path, -1);
    if (slot < 0) return false;
    CTransform& tr = scene.Object(slot)->Transform();
    tr.SetScale(ctx, kOldSceneUnit, kOldSceneUnit, kOldSceneUnit);
    tr.SetOrientation(ctx, o.direction, o.up);
    // A stored position of (50, 0, -20) lands at (5, 0, -2).
    tr.SetPosition(ctx, o.position.x * kOldSceneUnit, o.position.y * kOldSceneUnit,
                   o.position.z * kOldSceneUnit);
    // With sizeSteps 2, the scale is 0.1 x 1.02 x 1.02, about 0.104, which replaces the unit scale
    // set above.
    const float s = kOldSceneUnit * OldSizeFactor(o.sizeSteps);
    tr.SetScale(ctx, s, s, s);
    return true;
}

void WriteVector(JsonWriter& w, const char* name, const D3DXVECTOR3& v) {
    w.Key(name).BeginArray().Double(v.x).Double(v.y).Double(v.z).EndArray();
}

}  // namespace

float OldSizeFactor(float sizeSteps) {
    float f = 1.0f;
    // NaN compares unequal to itself, so it gives a factor of 1.
    if (!(sizeSteps == sizeSteps)) return f;  // not a number
    if (sizeSteps < 0.0f) {
        // ceil counts fractional steps up in magnitude: -1.5 is two steps down, giving 0.98 x 0.98
        // = 0.9604. The cap holds a huge or infinite count to 10000 multiplications.
        const double n = std::min(std::ceil(-static_cast<double>(sizeSteps)), kMaxSizeSteps);
        for (int i = 0; i < static_cast<int>(n); ++i) f *= kOldSizeStepDown;
    } else if (sizeSteps > 0.0f) {
        const double n = std::min(std::ceil(static_cast<double>(sizeSteps)), kMaxSizeSteps);
        for (int i = 0; i < static_cast<int>(n); ++i) f *= kOldSizeStepUp;
    }
    return f;
}

Result<std::vector<OldSceneObject>> DecodeOldScene(ByteSpan bytes, const std::string& file) {
    if (StartsWithForeignMark(bytes)) return Error{file, "not an importable scene"};
    BlockContainer container;
    if (Status s = container.Parse(bytes, file); !s.ok()) return s.error();
    std::vector<OldSceneObject> objects;
    const Bytes* block = container.GetBlock(kOldSceneObjectsBlock);
    // A missing or empty objects block is a scene with no objects, not an error.
    if (!block || block->empty()) return objects;
    BlockContainer list;
    // A damaged objects block likewise yields an empty list.
    if (!list.Parse(*block, file).ok()) return objects;
    for (const auto& entry : list.Entries()) {
        // Entries are kept only when DecodeObject succeeds, so a damaged one just drops out.
        if (entry.key == kFreeBlockKey) continue;
        OldSceneObject o;
        if (DecodeObject(entry.data, &o)) objects.push_back(std::move(o));
    }
    return objects;
}

Result<std::string> InspectOldSceneFile(const std::string& path) {
    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) return data.error();
    Result<std::vector<OldSceneObject>> objects = DecodeOldScene(*data, path);
    if (!objects.ok()) return objects.error();
    JsonWriter w;
    w.BeginObject().Field("type", "qzs").Key("objects").BeginArray();
    for (const OldSceneObject& o : *objects) {
        w.BeginObject().Field("path", o.path);
        WriteVector(w, "position", o.position);
        WriteVector(w, "direction", o.direction);
        WriteVector(w, "up", o.up);
        // The raw step count is printed, not the scale factor.
        w.Field("size_steps", static_cast<double>(o.sizeSteps)).EndObject();
    }
    w.EndArray().EndObject();
    return w.str();
}

int ImportOldScene(Context& ctx, const std::string& path) {
    CScene* scene = ctx.currentScene;
    if (!scene) return 0;
    // Cleared before the file is read, so a missing or bad file leaves the scene empty.
    scene->NewScene();

    Result<Bytes> data = ReadWholeFile(path);
    if (!data.ok()) {
        Tell(ctx, "Scene not found");
        return 0;
    }
    // Files that are not scenes (the foreign mark, or no container at all) say "ERR".
    Result<std::vector<OldSceneObject>> objects = DecodeOldScene(*data, path);
    if (!objects.ok()) {
        Tell(ctx, "ERR");
        return 0;
    }
    for (const OldSceneObject& o : *objects)
        if (!ImportObject(ctx, *scene, o)) break;
    return 1;
}

}  // namespace scenara
