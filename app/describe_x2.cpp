/*
 * Turns a packed scene file (.X2) or a material library (.qzM) into one JSON object that describes
 * its blocks and records as stored, and sends `scenara inspect` to the right inspector.
 * InspectX2Json reads the top-level BlockContainer and then hands nested blocks to helpers that
 * each append keys to the same JsonWriter, so the order of those calls is the order of the output
 * keys. A helper reads a record only when it is at least its fixed size, so a short or absent
 * record leaves its fields out instead of failing the inspect. RunInspect picks the reader by the
 * file's first four bytes, then by extension, and prints through PrintInspectResult.
 */
#include "app/describe_x2.h"

#include <cstdio>
#include <cstring>

#include "app/build_command.h"
#include "app/describe_x.h"
#include "common/block_container.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/paths.h"
#include "materials/material.h"
#include "objects/anim_key_list.h"
#include "objects/anim_track.h"
#include "objects/frame.h"
#include "persist/old_scene.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "saver/saver_file.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {
namespace {

// Record size of each camera-cut key list entry; the JSON gives the entry's last byte (index 8)
// beside its key.
constexpr int kCameraCutRecord = 9;
// Material library (".qzM") blocks: the texture list and the materials blob.
constexpr std::int32_t kQzmTexturesKey = 0;
constexpr std::int32_t kQzmMaterialsKey = 1;
// Two fixed name fields (name, path), two skipped bytes, the colour key and its on flag, in the
// order Textures reads them; shorter records are skipped.
constexpr std::size_t kTextureRecordSize = 2 * kTextureNameField + 2 + 4 + 4;

// Always 0x plus eight upper-case hex digits, e.g. 255 gives "0x000000FF"; the 16-byte buffer
// holds those ten characters and the terminator.
std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Reads n consecutive 32-bit floats and advances r, so callers must call it in the record's field
// order; n is 3 for vectors and 4 for colours.
void Vec(JsonWriter& w, std::string_view name, ByteReader& r, int n = 3) {
    w.Key(name).BeginArray();
    for (int i = 0; i < n; ++i) w.Double(r.F32());
    w.EndArray();
}

// The parse status is discarded, and a null block gives an empty container, so later GetBlock
// calls on it find nothing.
BlockContainer Nested(const Bytes* b) {
    BlockContainer c;
    if (b) (void)c.Parse(*b);
    return c;
}

// The key numbers of a track block (any record size: only the keys are listed).
void TrackKeys(JsonWriter& w, std::string_view name, const Bytes* block) {
    w.Key(name).BeginArray();
    if (block) {
        BlockContainer c = Nested(block);
        if (const Bytes* list = c.GetBlock(kTrackKeyListBlock)) {
            ByteReader r(*list);
            const std::int32_t n = r.I32();
            // The count comes from the file, so the loop also stops when the reader fails or fewer
            // than four bytes remain; a zero or negative count lists nothing.
            for (std::int32_t i = 0; i < n && r.ok() && r.remaining() >= 4; ++i) w.Int(r.I32());
        }
    }
    w.EndArray();
}

void Transform(JsonWriter& w, const Bytes* block) {
    BlockContainer c = Nested(block);
    w.Key("transform").BeginObject();
    if (const Bytes* rec = c.GetBlock(kTransformRecordKey);
        rec && rec->size() >= kTransformRecordSize) {
        ByteReader r(*rec);
        // Eight three-float vectors, read in stored order before the flags, name, key rate and
        // animate fields that follow them.
        for (const char* n : {"position", "scale", "direction", "up", "velocity", "world_spin",
                              "object_spin", "pivot"})
            Vec(w, n, r);
        w.Field("velocity_on", r.I32());
        w.Field("world_spin_on", r.I32());
        w.Field("name", r.FixedString(kTransformNameSize));
        w.Field("key_rate", static_cast<double>(r.F32()));
        w.Field("animate", r.I32());
    }
    int lock = kFixToParent;
    // When the extra block is missing or too short to reach the lock field, camera_lock keeps the
    // kFixToParent default.
    if (const Bytes* x = c.GetBlock(kTransformExtraKey); x && x->size() >= kCameraLockOffset + 4)
        lock = static_cast<int>(DecodeU32(x->data() + kCameraLockOffset));
    w.Field("camera_lock", lock);
    w.Key("tracks").BeginObject();
    TrackKeys(w, "position", c.GetBlock(kPositionTrackKey));
    TrackKeys(w, "direction", c.GetBlock(kDirectionTrackKey));
    TrackKeys(w, "up", c.GetBlock(kUpTrackKey));
    TrackKeys(w, "scale", c.GetBlock(kScaleTrackKey));
    w.EndObject();
    w.EndObject();
}

void Scene(JsonWriter& w, const Bytes& rec) {
    ByteReader r(rec);
    w.Key("scene").BeginObject();
    w.Field("scene_colour", Hex(r.U32()));
    w.Field("ambient_colour", Hex(r.U32()));
    w.Field("fog_colour", Hex(r.U32()));
    w.Field("fog_enabled", r.I32());
    for (const char* n : {"fog_start", "fog_end", "player_position", "player_last_stamp",
                          "player_length", "key_rate", "speed"})
        w.Field(n, static_cast<double>(r.F32()));
    w.Field("play_mode", r.I32());
    w.Field("direction", r.I32());
    w.Field("active_camera_index", r.I32());
    // Jumps to the last four bytes of the record for motion_blur and skips whatever lies between;
    // the caller has already checked that the record is at least kSceneRecordSize long.
    r.Seek(kSceneRecordSize - 4);
    w.Field("motion_blur", r.I32());
    w.EndObject();
}

void Textures(JsonWriter& w, const Bytes* blob) {
    w.Key("textures").BeginArray();
    BlockContainer c = Nested(blob);
    for (const BlockContainer::Entry& e : c.Entries()) {
        // Only keys at or above kTextureListRecordKeyBase are texture records, and the reported id
        // is the key minus that base, e.g. base+3 gives id 3.
        if (e.key < kTextureListRecordKeyBase || e.data.size() < kTextureRecordSize) continue;
        ByteReader r(e.data);
        w.BeginObject().Field("id", e.key - kTextureListRecordKeyBase);
        w.Field("name", r.FixedString(kTextureNameField));
        w.Field("path", r.FixedString(kTextureNameField));
        r.Skip(2);
        w.Field("colour_key", Hex(r.U32()));
        w.Field("colour_key_on", r.I32());
        w.EndObject();
    }
    w.EndArray();
}

void Materials(JsonWriter& w, const Bytes* blob) {
    w.Key("materials").BeginArray();
    if (blob) {
        // Loads the blob through a real material manager, with its messages sent to a sink that is
        // never read here, so load warnings stay out of the output.
        Context ctx;
        RecordingMessageSink quiet;
        ctx.messages = &quiet;
        CMaterialManager set(ctx);
        set.LoadAll(*blob, false);
        // Slot 0 is never listed, and slots that return null are skipped.
        for (int slot = 1; slot < kMaterialSlots; ++slot) {
            const CMaterial* m = set.Material(slot);
            if (!m) continue;
            w.BeginObject().Field("slot", slot).Field("name", m->Name());
            w.Key("passes").BeginArray();
            for (const auto& pass : m->Passes()) {
                w.BeginObject().Field("kind", static_cast<int>(pass->Kind()));
                w.Field("enabled", pass->Enabled());
                // Only texture-shader passes carry blend, raster and stage fields; other pass
                // kinds list just kind and enabled.
                if (const auto* ts = dynamic_cast<const CTextureShader*>(pass.get())) {
                    w.Field("alpha_blend", ts->alphaBlend);
                    w.Field("src_blend", ts->srcBlend);
                    w.Field("dest_blend", ts->destBlend);
                    w.Field("texture_factor", Hex(ts->textureFactor));
                    w.Field("fill_mode", ts->fillMode);
                    w.Field("cull_mode", ts->cullMode);
                    w.Field("z_write", ts->zWrite);
                    w.Field("z_test", ts->zTest);
                    w.Field("lighting", ts->lighting);
                    w.Field("no_fog", ts->noFog);
                    w.Key("stages").BeginArray();
                    for (std::size_t s = 0; s < ts->stages.size(); ++s) {
                        const TextureStage& st = ts->stages[s];
                        w.BeginObject().Field("stage", static_cast<int>(s));
                        w.Field("enabled", st.enabled).Field("texture_id", st.textureId);
                        w.Field("color_op", st.colorOp).Field("alpha_op", st.alphaOp);
                        w.Field("color_arg1", st.colorArg1).Field("color_arg2", st.colorArg2);
                        w.Field("alpha_arg1", st.alphaArg1).Field("alpha_arg2", st.alphaArg2);
                        w.EndObject();
                    }
                    w.EndArray();
                }
                w.EndObject();
            }
            w.EndArray();
            w.EndObject();
        }
    }
    w.EndArray();
}

void Frame(JsonWriter& w, int number, const BlockContainer& c, std::size_t* kindBytes) {
    w.BeginObject().Field("number", number);
    // The current frame record is preferred. The older layout is read only when the current record
    // is absent or short, and its output is marked with older_record.
    if (const Bytes* rec = c.GetBlock(kFrameRecordKey); rec && rec->size() >= kFrameRecordSize) {
        ByteReader r(*rec);
        w.Field("name", r.FixedString(kFrameNameSize));
        w.Field("binding_enabled", r.I32());
        w.Field("material_slot", r.I32());
        w.Field("render_order", r.I32());
        w.Field("kind", r.I32());
    } else if (const Bytes* old = c.GetBlock(kOlderFrameRecordKey);
               old && old->size() >= kOlderFrameRecordSize) {
        ByteReader r(*old);
        r.Seek(kOlderFrameNameOffset);
        w.Field("name", r.FixedString(kFrameNameSize));
        r.Seek(kOlderBindingOffset);
        // Any non-zero binding value in the older layout is reported as 1.
        w.Field("binding_enabled", r.I32() != 0 ? 1 : 0);
        w.Field("material_slot", r.I32());
        w.Field("render_order", r.I32());
        w.Field("kind", r.I32());
        w.Field("older_record", true);
    }
    Transform(w, c.GetBlock(kFrameTransformKey));
    w.Field("colour_override", c.HasBlock(kColourOverrideKey));
    w.Key("wraps").BeginArray();
    for (const BlockContainer::Entry& e : c.Entries()) {
        // Wrap blocks are keyed base + 10*row + stage, e.g. base+23 is row 2, stage 3; keys at or
        // past kBindingPassRows rows are not wraps.
        if (e.key >= kWrapKeyBase && e.key < kWrapKeyBase + 10 * kBindingPassRows) {
            const int row = (e.key - kWrapKeyBase) / 10, stage = (e.key - kWrapKeyBase) % 10;
            w.BeginObject().Field("row", row).Field("stage", stage);
            BlockContainer wc = Nested(&e.data);
            // mode and option are two 16-bit values in the wrap's block 0, and they are given only
            // when that block holds at least four bytes.
            if (const Bytes* rec = wc.GetBlock(0); rec && rec->size() >= 4) {
                ByteReader r(*rec);
                w.Field("mode", static_cast<int>(r.I16()));
                w.Field("option", static_cast<int>(r.I16()));
            }
            w.EndObject();
        }
    }
    w.EndArray();
    // Only the size of the kind data is reported; if several frames hold it, the last one seen
    // sets the value.
    if (const Bytes* k = c.GetBlock(kKindDataKey)) *kindBytes = k->size();
    w.EndObject();
}

void Objects(JsonWriter& w, const BlockContainer& top) {
    w.Key("objects").BeginArray();
    // Objects sit at top-level keys kObjectKeyBase + slot, and missing slots are skipped, so the
    // slot numbers in the output can have gaps.
    for (int i = 0; i < kMaxObjects; ++i) {
        const Bytes* b = top.GetBlock(kObjectKeyBase + i);
        if (!b) continue;
        BlockContainer c = Nested(b);
        w.BeginObject().Field("slot", i);
        std::string path;
        if (const Bytes* p = c.GetBlock(kObjectPathKey)) {
            ByteReader r(*p);
            // Reads at most kObjectPathSize bytes, or the whole block if it is shorter.
            path = r.FixedString(std::min(p->size(), kObjectPathSize));
        }
        w.Field("path", path);
        std::size_t kindBytes = 0;
        w.Key("frames").BeginArray();
        for (const BlockContainer::Entry& e : c.Entries()) {
            // Every non-negative key other than the path block is taken as a frame and numbered by
            // its key.
            if (e.key < 0 || e.key == kObjectPathKey) continue;
            Frame(w, e.key, Nested(&e.data), &kindBytes);
        }
        w.EndArray();
        w.Field("kind_data_bytes", static_cast<std::uint64_t>(kindBytes));
        w.EndObject();
    }
    w.EndArray();
}

void Cameras(JsonWriter& w, const BlockContainer& top) {
    w.Key("cameras").BeginArray();
    for (int i = 0; i < kMaxCameras; ++i) {
        const Bytes* b = top.GetBlock(kCameraKeyBase + i);
        if (!b) continue;
        BlockContainer c = Nested(b);
        w.BeginObject().Field("slot", i);
        // Camera fields are written only when the record is full size; the transform and tracks
        // below are always written, empty if their blocks are missing.
        if (const Bytes* rec = c.GetBlock(kCameraRecordKey);
            rec && rec->size() >= kCameraRecordSize) {
            ByteReader r(*rec);
            for (const char* n : {"field_of_view", "aspect", "near_plane", "far_plane"})
                w.Field(n, static_cast<double>(r.F32()));
            w.Field("marker_colour", Hex(r.U32()));
            w.Field("key_rate", static_cast<double>(r.F32()));
            w.Field("animate", r.I32());
        }
        if (const Bytes* t = c.GetBlock(kCameraTargetKey);
            t && t->size() >= kCameraTargetRecordSize) {
            ByteReader r(*t);
            w.Key("target").BeginObject();
            for (const char* n : {"interval", "size", "frame_counter", "double_buffered",
                                  "exclude_self", "enabled"})
                w.Field(n, r.I32());
            w.EndObject();
        }
        Transform(w, c.GetBlock(kCameraTransformKey));
        w.Key("tracks").BeginObject();
        TrackKeys(w, "fov", c.GetBlock(kFovTrackKey));
        TrackKeys(w, "aspect", c.GetBlock(kAspectTrackKey));
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
}

void ColourValue(JsonWriter& w, std::string_view name, ByteReader& r) {
    Vec(w, name, r, 4);
}

void Lights(JsonWriter& w, const BlockContainer& top) {
    w.Key("lights").BeginArray();
    // Only the first kLightSlotsDrawn light slots are examined.
    for (int i = 0; i < kLightSlotsDrawn; ++i) {
        const Bytes* b = top.GetBlock(kLightKeyBase + i);
        if (!b) continue;
        BlockContainer c = Nested(b);
        w.BeginObject().Field("slot", i);
        if (const Bytes* rec = c.GetBlock(kLightRecordKey);
            rec && rec->size() >= kLightRecordSize) {
            // Type, three four-float colours, position and direction vectors, seven floats, two
            // flags, three more vectors, a packed colour, key rate and animate, read strictly in
            // this order.
            ByteReader r(*rec);
            w.Field("type", r.I32());
            ColourValue(w, "diffuse", r);
            ColourValue(w, "specular", r);
            ColourValue(w, "ambient", r);
            Vec(w, "light_position", r);
            Vec(w, "light_direction", r);
            for (const char* n : {"range", "falloff", "attenuation0", "attenuation1",
                                  "attenuation2", "theta", "phi"})
                w.Field(n, static_cast<double>(r.F32()));
            w.Field("enabled", r.I32());
            w.Field("world_spin_on", r.I32());
            Vec(w, "position", r);
            Vec(w, "direction", r);
            Vec(w, "world_spin", r);
            w.Field("diffuse_colour", Hex(r.U32()));
            w.Field("key_rate", static_cast<double>(r.F32()));
            w.Field("animate", r.I32());
        }
        if (const Bytes* s = c.GetBlock(kLightSpecularKey); s && s->size() >= 4)
            w.Field("specular_colour", Hex(DecodeU32(s->data())));
        Transform(w, c.GetBlock(kLightTransformKey));
        w.Key("tracks").BeginObject();
        TrackKeys(w, "diffuse", c.GetBlock(kLightDiffuseTrackKey));
        TrackKeys(w, "specular", c.GetBlock(kLightSpecularTrackKey));
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
}

}  // namespace

// Fails when the packed file cannot be read, or when the scene record is missing or short; that
// record is what marks a file as a scene.
Result<std::string> InspectX2Json(const std::string& path) {
    BlockContainer top;
    if (Status s = top.ReadPackedFile(path); !s.ok()) return s.error();
    const Bytes* record = top.GetBlock(kSceneRecordKey);
    if (!record || record->size() < kSceneRecordSize)
        return Error{path, "not a scene file (no scene record)"};

    JsonWriter w;
    w.BeginObject().Field("type", "x2");
    w.Key("blocks").BeginArray();
    for (const BlockContainer::Entry& e : top.Entries())
        if (e.key >= 0) w.Int(e.key);
    w.EndArray();
    Scene(w, *record);
    w.Key("target").BeginObject();
    // With no target block, or one that is too short, "target" is an empty object.
    if (const Bytes* t = top.GetBlock(kSceneTargetKey); t && t->size() >= kSceneTargetRecordSize) {
        ByteReader r(*t);
        w.Field("render_to_texture_enabled", r.I32());
        w.Field("interval", r.I32());
        w.Field("size", r.I32());
    }
    w.EndObject();
    w.Key("tracks").BeginObject();
    TrackKeys(w, "fog_start", top.GetBlock(kFogStartTrackKey));
    TrackKeys(w, "fog_end", top.GetBlock(kFogEndTrackKey));
    TrackKeys(w, "scene_colour", top.GetBlock(kSceneColourTrackKey));
    TrackKeys(w, "ambient_colour", top.GetBlock(kAmbientTrackKey));
    TrackKeys(w, "fog_colour", top.GetBlock(kFogColourTrackKey));
    w.EndObject();
    w.Key("camera_cuts").BeginArray();
    if (const Bytes* cuts = top.GetBlock(kCameraCutKey)) {
        KeyList list(kCameraCutRecord);
        // A camera-cut list that fails to deserialize gives an empty camera_cuts array, not an
        // error.
        if (list.Deserialize(*cuts).ok()) {
            for (const KeyList::Entry& e : list.Entries()) {
                // Free entries and short records are skipped, and each cut is written as [key,
                // last record byte].
                if (e.key == kFreeKey || e.record.size() < kCameraCutRecord) continue;
                w.BeginArray().Int(e.key).Int(e.record[kCameraCutRecord - 1]).EndArray();
            }
        }
    }
    w.EndArray();
    w.Field("older_material_set", top.HasBlock(kOlderMaterialSetKey));
    Textures(w, top.GetBlock(kTextureListKey));
    Materials(w, top.GetBlock(kMaterialsKey));
    Objects(w, top);
    Cameras(w, top);
    Lights(w, top);
    w.EndObject();
    return w.str();
}

Result<std::string> InspectQzmJson(const std::string& path) {
    BlockContainer top;
    if (Status s = top.ReadPackedFile(path); !s.ok()) return s.error();
    // A library needs at least one of its two blocks; when only one is present, the other is
    // listed as an empty array.
    if (!top.HasBlock(kQzmTexturesKey) && !top.HasBlock(kQzmMaterialsKey))
        return Error{path, "not a material library (no texture list and no materials)"};
    JsonWriter w;
    w.BeginObject().Field("type", "qzm");
    w.Key("blocks").BeginArray();
    for (const BlockContainer::Entry& e : top.Entries())
        if (e.key >= 0) w.Int(e.key);
    w.EndArray();
    Textures(w, top.GetBlock(kQzmTexturesKey));
    Materials(w, top.GetBlock(kQzmMaterialsKey));
    w.EndObject();
    return w.str();
}

int RunInspect(const std::vector<std::string>& args) {
    // Usage errors return 2, which keeps them apart from the 1 that PrintInspectResult returns for
    // a file it cannot inspect.
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: scenara inspect FILE\n");
        return 2;
    }
    const std::string& path = args[0];
    // .X files are known by their header whatever their name; other files by extension.
    bool isX = ToLower(ExtensionOf(path)) == ".x";
    // When the file can be read and has four bytes, the header alone decides: any file starting
    // with "xof " goes to the X inspector, and a .x name without it falls through to the extension
    // dispatch.
    if (Result<Bytes> head = ReadWholeFile(path); head.ok() && head->size() >= 4)
        isX = std::memcmp(head->data(), "xof ", 4) == 0;
    if (isX) return RunInspectX(args);

    const std::string ext = ToLower(ExtensionOf(path));
    Result<std::string> json = Error{path, "not a file scenara can inspect"};
    // IsThisScr is checked before the extension, and an extension that matches nothing keeps the
    // default error.
    if (IsThisScr(path))
        json = InspectSaverFile(path);
    else if (ext == ".x2")
        json = InspectX2Json(path);
    else if (ext == ".p3")
        json = InspectProjectFile(path);
    else if (ext == ".qzs")
        json = InspectOldSceneFile(path);
    else if (ext == ".qzm")
        json = InspectQzmJson(path);
    return PrintInspectResult(path, json);
}

}  // namespace scenara
