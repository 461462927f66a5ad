/*
 * Reads and writes scene files: a packed block container holding the scene record, render-target
 * record, fog and colour tracks, camera cuts, materials, the texture list, and one nested
 * container per object, camera and light slot, each object holding one container per frame in tree
 * order. LoadSceneFile refuses a file without a full scene record before touching the scene, then
 * loads block by block, collecting damaged parts in Problems and returning the first one while the
 * rest still loads. Saving mirrors this with the Save* builders and BuildSceneFile. The same
 * readers serve undo and clone state (the Load*State and Save* pairs) and the JSON inspection at
 * the end, so loading and inspection see the records alike.
 */
#include "persist/scene_file.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "common/block_container.h"
#include "common/colour.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/paths.h"
#include "gfx/device.h"
#include "materials/blob_notes.h"
#include "materials/material.h"
#include "materials/material_colors.h"
#include "objects/anim_key_list.h"
#include "objects/camera.h"
#include "objects/light.h"
#include "objects/load_x.h"
#include "objects/obj.h"
#include "objects/obj_kind.h"
#include "objects/record_fields.h"
#include "objects/texture_wrap.h"
#include "objects/transform.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {
namespace {

// IsMissingSceneFile compares against this exact text, so it must stay the reason LoadSceneFile
// gives for a missing file.
constexpr const char* kMissingReason = "scene file does not exist";
// The older frame layout keeps its wraps as 4 rows of 2 stages: wrap j goes to row j / 2, stage j
// % 2, e.g. wrap 5 to row 2, stage 1.
constexpr int kOlderWrapRows = 4;
constexpr int kOlderWrapStages = 2;

// Collects what could not be read while the rest of the file loads.
class Problems {
public:
    // out may be null; the first error is still kept for Result.
    Problems(std::string file, std::vector<Error>* out) : m_file(std::move(file)), m_out(out) {}
    // Every error is passed to the caller's list, while only the first one becomes the returned
    // status.
    void Add(const std::string& reason) {
        Error e{m_file, reason};
        if (!m_first) m_first = e;
        if (m_out) m_out->push_back(std::move(e));
    }
    void Add(const Status& s) {
        // An ok status adds nothing.
        if (!s.ok()) Add(s.error().reason);
    }
    Status Result() const { return m_first ? Status(*m_first) : Status::Ok(); }
    const std::string& File() const { return m_file; }

private:
    std::string m_file;
    std::vector<Error>* m_out;
    std::optional<Error> m_first;
};

// A block of a single int32, used for the light's specular colour and a track's last key.
Bytes I32Block(std::int32_t v) {
    ByteWriter w;
    w.I32(v);
    return std::move(w).Release();
}

// A nested container block; a damaged one is noted and read as empty.
BlockContainer ParseNested(const Bytes& block, Problems& problems, const std::string& what) {
    // The problem is named after `what`, e.g. "frame block: " followed by the parse reason; the
    // caller goes on with an empty container.
    BlockContainer c;
    Status s = c.Parse(block, problems.File());
    if (!s.ok()) problems.Add(what + ": " + s.error().reason);
    return c;
}

// An absent block leaves the track as it is and adds no problem; a damaged one is noted under the
// given name.
void LoadTrack(AnimTrack& track, const BlockContainer& c, std::int32_t key, Problems& problems,
               const std::string& what) {
    if (const Bytes* b = c.GetBlock(key)) {
        Status s = track.LoadBlob(*b, problems.File());
        if (!s.ok()) problems.Add(what + ": " + s.error().reason);
    }
}

// --- records: each stored record read into its fields, for loading and for inspection

struct SceneRecord {
    // Fields in stored order; the bytes between the active camera and the motion-blur flag are
    // reserved.
    std::uint32_t sceneColour = 0, ambientColour = 0, fogColour = 0;
    std::int32_t fogEnabled = 0;
    float fogStart = 0, fogEnd = 0, playerPosition = 0, playerLastStamp = 0, playerLength = 0;
    float keyRate = 0, speed = 0;
    std::int32_t playMode = 0, direction = 0, activeCamera = 0, motionBlur = 0;
};

// `b` holds at least kSceneRecordSize bytes.
SceneRecord ReadSceneRecord(ByteSpan b) {
    ByteReader r(b);
    SceneRecord s;
    s.sceneColour = r.U32();
    s.ambientColour = r.U32();
    s.fogColour = r.U32();
    s.fogEnabled = r.I32();
    s.fogStart = r.F32();
    s.fogEnd = r.F32();
    s.playerPosition = r.F32();
    s.playerLastStamp = r.F32();
    s.playerLength = r.F32();
    s.keyRate = r.F32();
    s.speed = r.F32();
    s.playMode = r.I32();
    s.direction = r.I32();
    s.activeCamera = r.I32();
    // The motion-blur flag is the record's last 4 bytes, whatever the reserved bytes hold.
    r.Seek(kSceneRecordSize - 4);
    s.motionBlur = r.I32();
    return s;
}

// Stored in the order enabled, interval, size.
struct SceneTargetFields {
    std::int32_t enabled = 0, interval = 0, size = 0;
};

// `b` holds at least kSceneTargetRecordSize bytes.
SceneTargetFields ReadSceneTargetRecord(ByteSpan b) {
    ByteReader r(b);
    SceneTargetFields t;
    t.enabled = r.I32();
    t.interval = r.I32();
    t.size = r.I32();
    return t;
}

// Filled from either frame record layout; LoadFrameBlock treats binding and render order
// differently per layout.
struct FrameRecord {
    std::string name;
    std::int32_t bindingEnabled = 0, materialSlot = 0, renderOrder = 0, kind = 0;
};

// `b` holds at least kFrameRecordSize bytes.
FrameRecord ReadFrameRecord(ByteSpan b) {
    ByteReader r(b);
    FrameRecord f;
    f.name = r.FixedString(kFrameNameSize);
    f.bindingEnabled = r.I32();
    f.materialSlot = r.I32();
    f.renderOrder = r.I32();
    f.kind = r.I32();
    return f;
}

// `b` holds at least kOlderFrameRecordSize bytes. The binding field is a flag: any non-zero
// value binds.
FrameRecord ReadOlderFrameRecord(ByteSpan b) {
    ByteReader r(b);
    FrameRecord f;
    // In the older layout the name and the binding fields begin at their own offsets rather than
    // at 0.
    r.Seek(kOlderFrameNameOffset);
    f.name = r.FixedString(kFrameNameSize);
    r.Seek(kOlderBindingOffset);
    f.bindingEnabled = r.I32();
    f.materialSlot = r.I32();
    f.renderOrder = r.I32();
    f.kind = r.I32();
    return f;
}

// The stored fields of a transform record over `rec`; `b` holds at least kTransformRecordSize
// bytes.
void ReadTransformRecord(ByteSpan b, TransformRecord& rec) {
    // Only stored fields are written into rec; objectSpinOn, dirty and fixToCamera keep the values
    // rec already has, so callers pass the transform's current record.
    ByteReader r(b);
    rec.position = ReadVec3(r);
    rec.scale = ReadVec3(r);
    rec.direction = ReadVec3(r);
    rec.up = ReadVec3(r);
    rec.velocity = ReadVec3(r);
    rec.worldSpin = ReadVec3(r);
    rec.objectSpin = ReadVec3(r);
    rec.pivot = ReadVec3(r);
    rec.velocityOn = r.I32();
    rec.worldSpinOn = r.I32();
    rec.name = r.FixedString(kTransformNameSize);
    rec.keyRate = r.F32();
    rec.animate = r.I32();
}

// The camera lock of a transform extra record; `b` holds at least kCameraLockOffset + 4 bytes.
std::uint32_t ReadCameraLock(ByteSpan b) {
    return DecodeU32(b.data() + kCameraLockOffset);
}

struct CameraRecord {
    float fov = 0, aspect = 0, nearPlane = 0, farPlane = 0;
    std::uint32_t colour = 0;
    float keyRate = 0;
    std::int32_t animate = 0;
};

// `b` holds at least kCameraRecordSize bytes.
CameraRecord ReadCameraRecord(ByteSpan b) {
    ByteReader r(b);
    CameraRecord c;
    c.fov = r.F32();
    c.aspect = r.F32();
    c.nearPlane = r.F32();
    c.farPlane = r.F32();
    c.colour = r.U32();
    c.keyRate = r.F32();
    c.animate = r.I32();
    return c;
}

struct CameraTargetFields {
    std::int32_t interval = 0, size = 0, counter = 0, doubleBuffered = 0, excludeSelf = 0;
    std::int32_t enabled = 0;
};

// `b` holds at least kCameraTargetRecordSize bytes.
CameraTargetFields ReadCameraTargetRecord(ByteSpan b) {
    ByteReader r(b);
    CameraTargetFields t;
    t.interval = r.I32();
    t.size = r.I32();
    t.counter = r.I32();
    t.doubleBuffered = r.I32();
    t.excludeSelf = r.I32();
    t.enabled = r.I32();
    return t;
}

// A light record holds both the light's device state and parts of its transform; LoadLightInto
// splits them.
struct LightFileRecord {
    gfx::D3DLIGHT8 light{};
    std::int32_t on = 0, worldSpinOn = 0;
    D3DXVECTOR3 position{0, 0, 0}, direction{0, 0, 0}, worldSpin{0, 0, 0};
    std::uint32_t diffuse = 0;
    float keyRate = 0;
    std::int32_t animate = 0;
};

// `b` holds at least kLightRecordSize bytes.
LightFileRecord ReadLightRecord(ByteSpan b) {
    ByteReader r(b);
    LightFileRecord f;
    gfx::D3DLIGHT8& l = f.light;
    l.Type = static_cast<gfx::D3DLIGHTTYPE>(r.I32());
    l.Diffuse = ReadColour(r);
    l.Specular = ReadColour(r);
    l.Ambient = ReadColour(r);
    // Position and direction are read as vectors, then copied into the light's own vector fields.
    const D3DXVECTOR3 p = ReadVec3(r), d = ReadVec3(r);
    l.Position = {p.x, p.y, p.z};
    l.Direction = {d.x, d.y, d.z};
    l.Range = r.F32();
    l.Falloff = r.F32();
    l.Attenuation0 = r.F32();
    l.Attenuation1 = r.F32();
    l.Attenuation2 = r.F32();
    l.Theta = r.F32();
    l.Phi = r.F32();
    f.on = r.I32();
    f.worldSpinOn = r.I32();
    f.position = ReadVec3(r);
    f.direction = ReadVec3(r);
    f.worldSpin = ReadVec3(r);
    f.diffuse = r.U32();
    f.keyRate = r.F32();
    f.animate = r.I32();
    return f;
}

// The stored source path of an object block ("" when absent).
std::string ReadObjectPath(const BlockContainer& c) {
    // The path is read only up to the block's end when the block is shorter than kObjectPathSize.
    const Bytes* b = c.GetBlock(kObjectPathKey);
    if (!b) return {};
    ByteReader r(*b);
    return r.FixedString(std::min(b->size(), kObjectPathSize));
}

// The wrap block stored under a frame key. Earlier builds of this program put the wrap block
// into one more container, so that key 0 held that block instead of the record: such a block
// is unwrapped once.
Bytes WrapBlockOf(const Bytes& block) {
    // A block that is not a container, or whose key-0 block already has the wrap record's size, is
    // returned as it is. Otherwise key 0 is parsed once more, and it is returned only when its own
    // key 0 has the record size; anything else keeps the original block.
    BlockContainer outer;
    if (!outer.Parse(block).ok()) return block;
    const Bytes* inner = outer.GetBlock(kWrapRecordKey);
    if (!inner || inner->size() == kWrapRecordSize) return block;
    BlockContainer nested;
    if (!nested.Parse(*inner).ok()) return block;
    const Bytes* record = nested.GetBlock(kWrapRecordKey);
    return record && record->size() == kWrapRecordSize ? *inner : block;
}

// The cuts of a stored camera-cut block, in entry order (free entries left out): key and
// camera index (a signed byte). The block holds 1-byte records; earlier builds of this program
// wrote the track's 9-byte key records (8-byte key header, then the index), told apart by the
// block's size.
Result<std::vector<std::pair<int, int>>> ReadCameraCuts(ByteSpan block, const std::string& file) {
    // The first int32 is the entry count n. The block is taken as the older layout when n > 0 and
    // it is long enough for n entries of 4 bytes each besides an older record plus the count, i.e.
    // for n = 3 at least 4 + 3 × (4 + kOlderCameraCutRecordSize) bytes; otherwise 1-byte records
    // are read.
    ByteReader r(block);
    const std::int32_t n = r.I32();
    const std::uint64_t olderSize =
        4 + static_cast<std::uint64_t>(std::max(n, 0)) * (4 + kOlderCameraCutRecordSize);
    const int recordSize =
        n > 0 && block.size() >= olderSize ? kOlderCameraCutRecordSize : kCameraCutFileRecordSize;
    KeyList list(recordSize);
    if (Status s = list.Deserialize(block, file); !s.ok()) return s.error();
    std::vector<std::pair<int, int>> cuts;
    // The camera index is each record's last byte in both layouts, read as signed.
    for (const KeyList::Entry& e : list.Entries())
        if (e.key != kFreeKey && !e.record.empty())
            cuts.emplace_back(e.key, static_cast<std::int8_t>(e.record.back()));
    return cuts;
}

// --- transforms

void LoadTransformContainer(CTransform& tr, const BlockContainer& c, Problems& problems) {
    // Starts from the transform's current record, so absent or short blocks keep its values.
    TransformRecord rec = tr.Record();
    if (const Bytes* b = c.GetBlock(kTransformRecordKey)) {
        if (b->size() < kTransformRecordSize) {
            problems.Add("transform record is cut short");
        } else {
            ReadTransformRecord(*b, rec);
            const D3DXVECTOR3& os = rec.objectSpin;
            // Spinning is switched on exactly when any axis of the stored object spin is non-zero,
            // since the file has no flag for it.
            rec.objectSpinOn = (os.x != 0 || os.y != 0 || os.z != 0) ? 1 : 0;
            rec.dirty = 1.0f;
        }
    }
    // Reset before the extra block is read, so a file without that block locks to the parent.
    rec.fixToCamera = kFixToParent;
    if (const Bytes* b = c.GetBlock(kTransformExtraKey)) {
        // Only the low byte of the stored lock is kept.
        if (b->size() >= kCameraLockOffset + 4)
            rec.fixToCamera = static_cast<std::uint8_t>(ReadCameraLock(*b));
        else
            problems.Add("transform extra record is cut short");
    }
    // The record is set before the tracks load.
    tr.SetRecord(rec);
    LoadTrack(tr.PositionTrack(), c, kPositionTrackKey, problems, "position track");
    LoadTrack(tr.DirectionTrack(), c, kDirectionTrackKey, problems, "direction track");
    LoadTrack(tr.UpTrack(), c, kUpTrackKey, problems, "up track");
    LoadTrack(tr.ScaleTrack(), c, kScaleTrackKey, problems, "scale track");
}

// A transform block that is absent leaves the transform unchanged; a damaged one is noted and then
// read as empty.
void LoadTransformFrom(CTransform& tr, const BlockContainer& parent, std::int32_t key,
                       Problems& problems) {
    if (const Bytes* b = parent.GetBlock(key)) {
        BlockContainer c = ParseNested(*b, problems, "transform block");
        LoadTransformContainer(tr, c, problems);
    }
}

// --- frames and objects

void LoadWrap(CFrame& frame, int row, int stage, const Bytes& block, Problems& problems) {
    // The wrap's block is first unwrapped from the older nested form, when it has one.
    Status s = frame.Wrap(row, stage).Load(WrapBlockOf(block), problems.File());
    if (!s.ok()) problems.Add("texture wrap: " + s.error().reason);
}

void ApplyKind(Context& ctx, CScene& scene, CObj& obj, int kindCode, const Bytes& data,
               Problems& problems) {
    std::unique_ptr<CObjKind> kind;
    // A kind object is made only for codes from kKindText3D to kKindSceneObject and only when the
    // scene has a factory.
    if (kindCode >= kKindText3D && kindCode <= kKindSceneObject && scene.Services().makeKind)
        kind = scene.Services().makeKind(kindCode);
    (void)ctx;
    if (!kind) {
        // No kind object here (unknown code, or no factory in this program): the data stays
        // with the object as stored.
        obj.SetStoredKind(kindCode, data);
        return;
    }
    // The object takes ownership first; the kind is then attached and loads its data through the
    // raw pointer.
    CObjKind* raw = kind.get();
    obj.SetKind(std::move(kind));
    raw->Attach(&obj);
    Status s = raw->LoadBlob(data);
    if (!s.ok()) problems.Add("kind data: " + s.error().reason);
}

// Reads the older frame record and then the current one, so when both are present the current
// record's name, binding and kind code win. Render order applies only to the root frame, and kind
// data is applied only there, with the code from the last record read (0 with neither).
void LoadFrameBlock(Context& ctx, CScene& scene, CObj& obj, CFrame& frame, bool root,
                    const BlockContainer& c, Problems& problems) {
    int kindCode = 0;
    if (const Bytes* b = c.GetBlock(kOlderFrameRecordKey)) {
        if (b->size() < kOlderFrameRecordSize) {
            problems.Add("older frame record is cut short");
        } else {
            const FrameRecord f = ReadOlderFrameRecord(*b);
            frame.SetName(f.name);
            kindCode = f.kind;
            if (root) obj.SetRenderOrder(f.renderOrder);
            // In the older layout only a non-zero binding flag sets the binding, as enabled, with
            // its slot; a zero flag leaves the frame's binding as it was.
            if (f.bindingEnabled != 0) {
                frame.SetMaterialEnabled(1);
                frame.SetMaterialSlot(f.materialSlot);
            }
        }
        // Older wraps are read only when the older record block is present.
        for (int j = 0; j < kOlderWrapCount; ++j) {
            if (const Bytes* w = c.GetBlock(kOlderWrapKeyBase + j))
                LoadWrap(frame, j / kOlderWrapStages, j % kOlderWrapStages, *w, problems);
        }
    }
    static_assert(kOlderWrapCount == kOlderWrapRows * kOlderWrapStages);
    if (const Bytes* b = c.GetBlock(kFrameRecordKey)) {
        if (b->size() < kFrameRecordSize) {
            problems.Add("frame record is cut short");
        } else {
            const FrameRecord f = ReadFrameRecord(*b);
            frame.SetName(f.name);
            kindCode = f.kind;
            frame.SetMaterialEnabled(f.bindingEnabled);
            frame.SetMaterialSlot(f.materialSlot);
            if (root) obj.SetRenderOrder(f.renderOrder);
        }
        // Current wraps sit at kWrapKeyBase + 10 × row + stage, e.g. row 1, stage 2 at
        // kWrapKeyBase + 12, and are read only when the current record block is present.
        for (int row = 0; row < kBindingPassRows; ++row) {
            for (int stage = 0; stage < kBindingWrapStages; ++stage) {
                if (const Bytes* w = c.GetBlock(kWrapKeyBase + 10 * row + stage))
                    LoadWrap(frame, row, stage, *w, problems);
            }
        }
    }
    LoadTransformFrom(frame.Transform(), c, kFrameTransformKey, problems);
    if (const Bytes* b = c.GetBlock(kColourOverrideKey)) {
        auto colours = std::make_shared<CMaterialColors>(1);
        // Its keys are at the scene's key rate, as the colours of the scene's materials.
        colours->SetKeyRate(scene.KeyRateSource());
        BlobNotes notes(problems.File(), nullptr);
        // The override is kept only when it loads; its notes are reported either way.
        if (colours->Load(*b, notes)) frame.SetColourOverride(std::move(colours));
        for (const std::string& p : notes.Problems()) problems.Add("colour override: " + p);
    }
    if (root) {
        if (const Bytes* b = c.GetBlock(kKindDataKey))
            ApplyKind(ctx, scene, obj, kindCode, *b, problems);
    }
}

// SaveObjectBlock and LoadObjectBlock both number frames by this order, so frame k is saved and
// loaded under key k.
std::vector<CFrame*> FramesInTreeOrder(CObj& obj) {
    std::vector<CFrame*> frames;
    obj.ForEachFrame([&frames](CFrame& f) { frames.push_back(&f); });
    return frames;
}

std::unique_ptr<CObj> LoadObjectBlock(Context& ctx, CScene& scene, const BlockContainer& c,
                                      Problems& problems) {
    auto obj = std::make_unique<CObj>();
    // The object file is looked for only when the path is non-empty and shorter than
    // kMaxLoadablePathLength.
    const std::string path = ReadObjectPath(c);
    bool loaded = false;
    if (!path.empty() && path.size() < kMaxLoadablePathLength) {
        std::string found;
        // With a texture list its file search finds the file; without one the path must exist as
        // given, and an empty found name then means the path itself.
        const bool exists = ctx.textures ? ctx.textures->FindFile(&found, path) : FileExists(path);
        if (exists) {
            if (found.empty()) found = path;
            // The loadObject service is preferred; otherwise the object is loaded directly and its
            // boxes computed.
            if (scene.Services().loadObject) {
                loaded = scene.Services().loadObject(*obj, found, scene.Device(), nullptr);
            } else {
                Error why;
                loaded = LoadX(*obj, ctx, scene.Device(), found, &why) == gfx::D3D_OK;
                ComputeObjectBoxes(*obj);
            }
        }
        if (!loaded) problems.Add("object file not found or unreadable: " + path);
    }
    // The stored path is kept as stored (files made elsewhere keep their names); an object
    // whose file is missing keeps only its frames and loses the path.
    obj->SetSourcePath(loaded ? path : std::string());
    int n = 0;
    // Frames carrying meshes are numbered from 0 in mesh order.
    obj->ForEachMesh([&n](CFrame& frame, FrameMesh&) { frame.SetFrameNumber(n++); });

    const std::vector<CFrame*> frames = FramesInTreeOrder(*obj);
    // Frame blocks are matched by tree index; frames without a block keep what the object file
    // gave, and blocks with keys past the last frame are not read.
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (const Bytes* b = c.GetBlock(static_cast<std::int32_t>(k))) {
            BlockContainer fc = ParseNested(*b, problems, "frame block");
            LoadFrameBlock(ctx, scene, *obj, *frames[k], k == 0, fc, problems);
        }
    }
    return obj;
}

// --- cameras and lights

void LoadCameraInto(CCamera* cam, const BlockContainer& c, Problems& problems) {
    // Each record is optional; a short one is noted and the camera keeps those values.
    if (const Bytes* b = c.GetBlock(kCameraRecordKey)) {
        if (b->size() < kCameraRecordSize) {
            problems.Add("camera record is cut short");
        } else {
            const CameraRecord rec = ReadCameraRecord(*b);
            cam->SetProjection(rec.fov, rec.aspect, rec.nearPlane, rec.farPlane);
            cam->SetColour(rec.colour);
            cam->SetLensKeyRate(rec.keyRate);
            cam->SetAnimateLens(rec.animate != 0);
        }
    }
    if (const Bytes* b = c.GetBlock(kCameraTargetKey)) {
        if (b->size() < kCameraTargetRecordSize) {
            problems.Add("camera target record is cut short");
        } else {
            const CameraTargetFields t = ReadCameraTargetRecord(*b);
            cam->SetTargetInterval(t.interval);
            cam->SetTargetSize(t.size);
            cam->SetTargetCounter(t.counter);
            cam->SetTargetDoubleBuffered(t.doubleBuffered);
            cam->SetTargetExcludeSelf(t.excludeSelf);
            cam->SetTargetEnabled(t.enabled);
        }
    }
    // The camera is its own transform, so the transform block loads straight into it.
    LoadTransformFrom(*cam, c, kCameraTransformKey, problems);
    LoadTrack(cam->FovTrack(), c, kFovTrackKey, problems, "field-of-view track");
    LoadTrack(cam->AspectTrack(), c, kAspectTrackKey, problems, "aspect track");
}

std::unique_ptr<CCamera> LoadCameraBlock(const BlockContainer& c, int slot, Problems& problems) {
    // The slot is passed to the camera's constructor.
    auto cam = std::make_unique<CCamera>(slot);
    LoadCameraInto(cam.get(), c, problems);
    return cam;
}

void LoadLightInto(CLight* light, const BlockContainer& c, Problems& problems) {
    // The light record is split: light state goes to LightState, position, direction and world
    // spin to the transform record.
    LightRecord lr = light->LightState();
    if (const Bytes* b = c.GetBlock(kLightSpecularKey)) {
        // The specular colour comes from its own 4-byte block; a shorter block is ignored without
        // a problem.
        if (b->size() >= 4) lr.specular = DecodeU32(b->data());
    }
    TransformRecord tr = light->Record();
    if (const Bytes* b = c.GetBlock(kLightRecordKey)) {
        if (b->size() < kLightRecordSize) {
            problems.Add("light record is cut short");
        } else {
            const LightFileRecord f = ReadLightRecord(*b);
            lr.light = f.light;
            lr.on = f.on;
            tr.worldSpinOn = f.worldSpinOn;
            tr.position = f.position;
            tr.direction = f.direction;
            tr.worldSpin = f.worldSpin;
            lr.diffuse = f.diffuse;
            lr.keyRate = f.keyRate;
            lr.animate = f.animate;
            tr.dirty = 1.0f;
        }
    }
    light->SetLightState(lr);
    light->SetRecord(tr);
    // Loaded after SetRecord, so a transform block's fields override those taken from the light
    // record.
    LoadTransformFrom(*light, c, kLightTransformKey, problems);
    LoadTrack(light->DiffuseTrack(), c, kLightDiffuseTrackKey, problems, "light colour track");
    LoadTrack(light->SpecularTrack(), c, kLightSpecularTrackKey, problems, "light colour track");
}

std::unique_ptr<CLight> LoadLightBlock(const BlockContainer& c, Problems& problems) {
    auto light = std::make_unique<CLight>();
    LoadLightInto(light.get(), c, problems);
    return light;
}

// --- the scene's own blocks

// Returns the player record built from the stored fields (empty when the record is short).
Bytes LoadSceneRecord(CScene& scene, const Bytes& b, Problems& problems,
                      bool authoredOnly = false) {
    // A short record is noted and gives an empty result, so LoadSceneFile does not reapply a
    // player state.
    if (b.size() < kSceneRecordSize) {
        problems.Add("scene record is cut short");
        return {};
    }
    const SceneRecord rec = ReadSceneRecord(b);
    scene.SetColor(kChannelScene, rec.sceneColour);
    scene.SetColor(kChannelAmbient, rec.ambientColour);
    scene.SetColor(kChannelFog, rec.fogColour);
    scene.SetFogEnabled(rec.fogEnabled != 0);
    scene.SetFogStart(rec.fogStart);
    scene.SetFogEnd(rec.fogEnd);
    scene.SetKeyRate(rec.keyRate);
    scene.SetSceneSpeed(rec.speed);
    scene.SetMotionBlur(rec.motionBlur != 0);
    // With authoredOnly the stored length, mode and camera are taken, but position, clock stamp
    // and direction are not, and nothing is returned.
    if (authoredOnly) {
        // Position, clock stamp and direction are the player's, not the author's.
        scene.SetLength(rec.playerLength);
        scene.SetMode(rec.playMode);
        scene.SetActiveCamera(rec.activeCamera);
        return {};
    }

    // The player's stored fields go through its record so the last stamp is restored too.
    ByteWriter w;
    // The record's first two ints are written as zero.
    w.I32(0);
    w.I32(0);
    w.F32(rec.playerPosition);
    w.F32(rec.playerLastStamp);
    w.F32(rec.playerLength);
    w.I32(rec.playMode);
    w.I32(rec.direction);
    // The last three fields are the scene's own current values, so loading the record leaves them
    // unchanged.
    w.F32(scene.Target());
    w.I32(scene.SavedDirection());
    w.F32(scene.Speed());
    scene.LoadRecord(w.bytes());
    scene.SetActiveCamera(rec.activeCamera);
    // Returned so LoadSceneFile can apply the same player state again after the device is
    // restored.
    return std::move(w).Release();
}

void LoadSceneTarget(CScene& scene, const Bytes& b, Problems& problems) {
    // A short target record is noted and the render-target settings stay as they were.
    if (b.size() < kSceneTargetRecordSize) {
        problems.Add("scene target record is cut short");
        return;
    }
    const SceneTargetFields t = ReadSceneTargetRecord(b);
    scene.SetRenderTargetEnabled(t.enabled);
    scene.SetRenderTargetInterval(t.interval);
    scene.SetRenderTargetSize(t.size);
}

void LoadCameraCuts(CScene& scene, const Bytes& b, Problems& problems) {
    // The cuts are rebuilt into the track's own block format so the track loads them like any
    // other track.
    AnimTrack& track = scene.CameraCutTrack();
    Result<std::vector<std::pair<int, int>>> cuts = ReadCameraCuts(b, problems.File());
    if (!cuts.ok()) {
        problems.Add("camera cuts: " + cuts.error().reason);
        return;
    }
    // The track keeps each cut as a key record: the key header, then the camera index.
    KeyList list(track.RecordSize());
    int last = 0;
    for (const auto& [key, camera] : *cuts) {
        // Each record is zero-filled to the track's record size with the camera index in its last
        // byte, the byte CameraCutBlock saves.
        Bytes record(static_cast<std::size_t>(track.RecordSize()), 0);
        record.back() = static_cast<std::uint8_t>(camera);
        list.Set(key, record);
        // The highest key becomes the track's last key, never below 0: cuts at keys 0 and 50 give
        // 50.
        last = std::max(last, key);
    }
    // The track reads its keys from a track block: wrap the list in one.
    BlockContainer c;
    c.SetBlock(kTrackLastKeyBlock, I32Block(last));
    c.SetBlock(kTrackKeyListBlock, list.Serialize());
    Status t = track.LoadBlob(c.Serialize(), problems.File());
    if (!t.ok()) problems.Add("camera cuts: " + t.error().reason);
}

}  // namespace

bool IsMissingSceneFile(const Status& status) {
    // A failure counts as missing only by its reason text, which only LoadSceneFile's existence
    // check gives.
    return !status.ok() && status.error().reason == kMissingReason;
}

Status LoadSceneFile(Context& ctx, CScene& scene, const std::string& path,
                     const SceneFileEnv& env) {
    // A missing file, an unreadable container, no scene record or a short one are returned before
    // the scene is touched.
    if (!FileExists(path)) return Error{path, kMissingReason};
    BlockContainer top;
    if (Status s = top.ReadPackedFile(path); !s.ok()) return s;
    // Everything is checked before the scene is touched: a file that is no scene file leaves
    // the scene as it was.
    const Bytes* record = top.GetBlock(kSceneRecordKey);
    if (!record) return Error{path, "not a scene file (no scene record)"};
    if (record->size() < kSceneRecordSize) return Error{path, "scene record is cut short"};

    Problems problems(path, env.problems);
    // Loading sets values through the scene's setters, which write keys while recording.
    struct RecordingOff {
        Context& ctx;
        bool was;
        ~RecordingOff() { ctx.recording = was; }
    } recordingOff{ctx, ctx.recording};
    ctx.recording = false;
    // The device is released before the reset and restored only after every block is loaded.
    scene.ReleaseSceneDevice();
    scene.NewScene();
    // The file search looks beside the scene; the folder of a relative path is the current
    // one, so the scene takes the absolute path.
    const std::string absolute = AbsolutePath(path);
    // env.paths is optional; when given, the folder of the absolute path becomes the last scene
    // folder.
    if (env.paths) env.paths->lastSceneDir = DirectoryOf(absolute);
    scene.SetName(StemOf(path));
    scene.SetPath(absolute);

    if (const Bytes* b = top.GetBlock(kSceneTargetKey)) LoadSceneTarget(scene, *b, problems);
    const Bytes player = LoadSceneRecord(scene, *record, problems);

    LoadTrack(scene.FogStartTrack(), top, kFogStartTrackKey, problems, "fog-start track");
    LoadTrack(scene.FogEndTrack(), top, kFogEndTrackKey, problems, "fog-end track");
    LoadTrack(scene.SceneColourTrack(), top, kSceneColourTrackKey, problems, "scene-colour track");
    LoadTrack(scene.AmbientTrack(), top, kAmbientTrackKey, problems, "ambient-colour track");
    LoadTrack(scene.FogColourTrack(), top, kFogColourTrackKey, problems, "fog-colour track");
    if (const Bytes* b = top.GetBlock(kCameraCutKey)) LoadCameraCuts(scene, *b, problems);

    // Each present slot is replaced by a newly loaded object; a damaged container still gives an
    // object, read from an empty container.
    for (int i = 0; i < kMaxObjects; ++i) {
        if (const Bytes* b = top.GetBlock(kObjectKeyBase + i)) {
            BlockContainer c = ParseNested(*b, problems, "object block");
            scene.SetObject(i, LoadObjectBlock(ctx, scene, c, problems));
        }
    }
    for (int i = 0; i < kMaxCameras; ++i) {
        if (const Bytes* b = top.GetBlock(kCameraKeyBase + i)) {
            BlockContainer c = ParseNested(*b, problems, "camera block");
            scene.SetCamera(i, LoadCameraBlock(c, i, problems));
        }
    }
    // Only light slots below kLightSlotsDrawn are read, matching what BuildSceneFile writes.
    for (int i = 0; i < kLightSlotsDrawn; ++i) {
        if (const Bytes* b = top.GetBlock(kLightKeyBase + i)) {
            BlockContainer c = ParseNested(*b, problems, "light block");
            scene.SetLight(i, LoadLightBlock(c, problems));
        }
    }

    // Order matters: the older material set first, then the texture list, whose loading gives a
    // map from stored texture ids to the ids now in use, then the materials, and only then the
    // remap of their texture references.
    CMaterialManager* materials = env.materials;
    if (const Bytes* b = top.GetBlock(kOlderMaterialSetKey); b && materials)
        materials->LoadOlderSet(*b, path);
    CTextureList::IdMapping mapping;
    bool mapped = false;
    if (const Bytes* b = top.GetBlock(kTextureListKey); b && ctx.textures) {
        mapping = ctx.textures->LoadList(*b);
        mapped = true;
    }
    if (const Bytes* b = top.GetBlock(kMaterialsKey); b && materials)
        materials->LoadAll(*b, false, path);
    // Materials are remapped only when a texture list block was loaded.
    if (mapped && materials) materials->RemapTextures(mapping);

    scene.RestoreSceneDevice();
    // Restoring prepares a frame, which advances the player: the stored player state wins, so
    // the scene starts from the file's position and clock stamp.
    if (!player.empty()) scene.LoadRecord(player);
    // Problems only report damage; the scene holds whatever loaded.
    return problems.Result();
}

// --- saving

Bytes SaveTransformBlock(CTransform& tr) {
    // Fields are written in the order ReadTransformRecord reads them; objectSpinOn and dirty are
    // not stored, the former being recomputed from the object spin on load.
    const TransformRecord& rec = tr.Record();
    ByteWriter w;
    WriteVec3(w, rec.position);
    WriteVec3(w, rec.scale);
    WriteVec3(w, rec.direction);
    WriteVec3(w, rec.up);
    WriteVec3(w, rec.velocity);
    WriteVec3(w, rec.worldSpin);
    WriteVec3(w, rec.objectSpin);
    WriteVec3(w, rec.pivot);
    w.I32(rec.velocityOn);
    w.I32(rec.worldSpinOn);
    w.FixedString(rec.name, kTransformNameSize);
    w.F32(rec.keyRate);
    w.I32(rec.animate);

    ByteWriter extra;
    // The extra block is zeros apart from the lock, which sits at kCameraLockOffset in a block
    // kTransformExtraSize bytes long.
    extra.Zeros(kCameraLockOffset);
    extra.I32(rec.fixToCamera);
    extra.Zeros(kTransformExtraSize - kCameraLockOffset - 4);

    BlockContainer c;
    c.SetBlock(kTransformRecordKey, w.bytes());
    c.SetBlock(kTransformExtraKey, extra.bytes());
    c.SetBlock(kPositionTrackKey, tr.PositionTrack().SaveBlob());
    c.SetBlock(kDirectionTrackKey, tr.DirectionTrack().SaveBlob());
    c.SetBlock(kUpTrackKey, tr.UpTrack().SaveBlob());
    c.SetBlock(kScaleTrackKey, tr.ScaleTrack().SaveBlob());
    return c.Serialize();
}

Status LoadTransformBlock(CTransform& tr, ByteSpan block, const std::string& file) {
    // A block that does not parse is returned as an error and nothing changes; otherwise the first
    // problem, if any.
    Problems problems(file, nullptr);
    BlockContainer c;
    if (Status s = c.Parse(block, file); !s.ok()) return s;
    LoadTransformContainer(tr, c, problems);
    return problems.Result();
}

Bytes SaveFrameBlock(CObj& obj, CFrame& frame, bool root) {
    BlockContainer c;
    c.SetBlock(kFrameTransformKey, SaveTransformBlock(frame.Transform()));
    // Writing gives a frame that had no binding an empty one (bound to nothing).
    if (!frame.Binding()) frame.SetMaterialSlot(0);
    const MaterialBinding& binding = *frame.Binding();
    if (binding.colours) c.SetBlock(kColourOverrideKey, binding.colours->Save());
    for (int row = 0; row < kBindingPassRows; ++row) {
        if (!binding.wraps[row]) continue;
        for (int stage = 0; stage < kBindingWrapStages; ++stage) {
            const auto& wrap = (*binding.wraps[row])[stage];
            if (!wrap) continue;
            c.SetBlock(kWrapKeyBase + 10 * row + stage, wrap->Save());
        }
    }
    // The root frame saves a kind object's data; without one, stored kind data is written back
    // unchanged, so kinds this program cannot make survive a load and save.
    int kindCode = 0;
    if (root) {
        if (CObjKind* kind = obj.Kind()) {
            kindCode = kind->GetKind();
            c.SetBlock(kKindDataKey, kind->SaveBlob());
        } else if (obj.StoredKindCode() != 0 || !obj.StoredKindData().empty()) {
            kindCode = obj.StoredKindCode();
            c.SetBlock(kKindDataKey, obj.StoredKindData());
        }
    }
    // Only the current frame record layout is written, so files read with older records are saved
    // in the current layout.
    ByteWriter w;
    w.FixedString(frame.Name(), kFrameNameSize);
    w.I32(binding.enabled);
    w.I32(binding.materialSlot);
    // Non-root frames store 0, since render order belongs to the object.
    w.I32(root ? obj.GetRenderOrder() : 0);
    w.I32(kindCode);
    c.SetBlock(kFrameRecordKey, w.bytes());
    return c.Serialize();
}

Bytes SaveObjectBlock(CObj& obj) {
    BlockContainer c;
    // Frame k of the tree goes under key k; the source path has its own key.
    const std::vector<CFrame*> frames = FramesInTreeOrder(obj);
    for (std::size_t k = 0; k < frames.size(); ++k)
        c.SetBlock(static_cast<std::int32_t>(k), SaveFrameBlock(obj, *frames[k], k == 0));
    ByteWriter w;
    w.FixedString(obj.SourcePath(), kObjectPathSize);
    c.SetBlock(kObjectPathKey, w.bytes());
    return c.Serialize();
}

Bytes SaveCameraBlock(CCamera& cam) {
    // Field order matches ReadCameraRecord, and the target record matches ReadCameraTargetRecord.
    ByteWriter w;
    w.F32(cam.Fov());
    w.F32(cam.Aspect());
    w.F32(cam.Near());
    w.F32(cam.Far());
    w.U32(cam.Colour());
    w.F32(cam.LensKeyRate());
    w.I32(cam.AnimateLens() ? 1 : 0);
    const CameraTargetRecord& t = cam.Target();
    ByteWriter tw;
    tw.I32(t.interval);
    tw.I32(t.size);
    tw.I32(t.counter);
    tw.I32(t.doubleBuffered);
    tw.I32(t.excludeSelf);
    tw.I32(t.enabled);
    BlockContainer c;
    c.SetBlock(kCameraRecordKey, w.bytes());
    c.SetBlock(kCameraTargetKey, tw.bytes());
    c.SetBlock(kCameraTransformKey, SaveTransformBlock(cam));
    c.SetBlock(kFovTrackKey, cam.FovTrack().SaveBlob());
    c.SetBlock(kAspectTrackKey, cam.AspectTrack().SaveBlob());
    return c.Serialize();
}

Bytes SaveLightBlock(CLight& light) {
    // Field order matches ReadLightRecord; the specular colour is written as its own block.
    const LightRecord& lr = light.LightState();
    const gfx::D3DLIGHT8& l = lr.light;
    const TransformRecord& tr = light.Record();
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(l.Type));
    WriteColour(w, l.Diffuse);
    WriteColour(w, l.Specular);
    WriteColour(w, l.Ambient);
    WriteVec3(w, {l.Position.x, l.Position.y, l.Position.z});
    WriteVec3(w, {l.Direction.x, l.Direction.y, l.Direction.z});
    for (float f :
         {l.Range, l.Falloff, l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Theta, l.Phi})
        w.F32(f);
    w.I32(lr.on);
    w.I32(tr.worldSpinOn);
    WriteVec3(w, tr.position);
    WriteVec3(w, tr.direction);
    WriteVec3(w, tr.worldSpin);
    w.U32(lr.diffuse);
    w.F32(lr.keyRate);
    w.I32(lr.animate);
    BlockContainer c;
    c.SetBlock(kLightRecordKey, w.bytes());
    c.SetBlock(kLightSpecularKey, I32Block(static_cast<std::int32_t>(lr.specular)));
    c.SetBlock(kLightTransformKey, SaveTransformBlock(light));
    c.SetBlock(kLightDiffuseTrackKey, light.DiffuseTrack().SaveBlob());
    c.SetBlock(kLightSpecularTrackKey, light.SpecularTrack().SaveBlob());
    return c.Serialize();
}

namespace {

Bytes SaveSceneRecord(CScene& scene) {
    ByteWriter w;
    // Colours are converted to their D3D form before storing.
    w.U32(ColorValueToD3D(scene.SceneColour()));
    w.U32(ColorValueToD3D(scene.AmbientColour()));
    w.U32(ColorValueToD3D(scene.FogColour()));
    w.I32(scene.FogEnabled() ? 1 : 0);
    w.F32(scene.FogStart());
    w.F32(scene.FogEnd());
    // The player's position, clock stamp and direction are stored, and LoadSceneFile restores
    // them.
    w.F32(scene.Current());
    w.F32(scene.LastClock());
    w.F32(scene.Length());
    w.F32(scene.KeyRate());
    w.F32(scene.SceneSpeed());
    w.I32(scene.Mode());
    w.I32(scene.Direction());
    w.I32(scene.ActiveCamera());
    // Reserved zeros put the motion-blur flag at the record's last 4 bytes, where ReadSceneRecord
    // seeks.
    w.Zeros(kSceneReservedSize);
    w.I32(scene.MotionBlur() ? 1 : 0);
    return std::move(w).Release();
}

Bytes SceneTargetRecord(CScene& scene) {
    const CScene::TargetSettings& t = scene.RenderTarget();
    ByteWriter tw;
    tw.I32(t.enabled);
    tw.I32(t.interval);
    tw.I32(t.size);
    return std::move(tw).Release();
}

// The stored camera cuts: a key list of 1-byte records (the camera index of each key).
Bytes CameraCutBlock(CScene& scene) {
    // Only the last byte of each track record, the camera index, is kept; LoadCameraCuts rebuilds
    // the full records.
    KeyList stored(kCameraCutFileRecordSize);
    if (const KeyList* cuts = scene.CameraCutTrack().Keys())
        for (const KeyList::Entry& e : cuts->Entries())
            if (e.key != kFreeKey && !e.record.empty())
                stored.Set(e.key, ByteSpan(&e.record.back(), 1));
    return stored.Serialize();
}

}  // namespace

Bytes BuildSceneFile(Context& ctx, CScene& scene, const SceneFileEnv& env) {
    // The scene record is always written first; materials and the texture list only when the
    // environment and the context provide them.
    BlockContainer top;
    top.SetBlock(kSceneRecordKey, SaveSceneRecord(scene));
    top.SetBlock(kSceneTargetKey, SceneTargetRecord(scene));
    top.SetBlock(kFogStartTrackKey, scene.FogStartTrack().SaveBlob());
    top.SetBlock(kFogEndTrackKey, scene.FogEndTrack().SaveBlob());
    top.SetBlock(kSceneColourTrackKey, scene.SceneColourTrack().SaveBlob());
    top.SetBlock(kAmbientTrackKey, scene.AmbientTrack().SaveBlob());
    top.SetBlock(kFogColourTrackKey, scene.FogColourTrack().SaveBlob());
    if (env.materials) top.SetBlock(kMaterialsKey, env.materials->SaveAll());
    top.SetBlock(kCameraCutKey, CameraCutBlock(scene));
    if (ctx.textures) top.SetBlock(kTextureListKey, ctx.textures->SaveList());
    // Empty slots get no block, and loading then leaves those slots as NewScene made them.
    for (int i = 0; i < kMaxObjects; ++i)
        if (CObj* obj = scene.Object(i)) top.SetBlock(kObjectKeyBase + i, SaveObjectBlock(*obj));
    for (int i = 0; i < kMaxCameras; ++i)
        if (CCamera* cam = scene.Camera(i)) top.SetBlock(kCameraKeyBase + i, SaveCameraBlock(*cam));
    for (int i = 0; i < kLightSlotsDrawn; ++i)
        if (CLight* light = scene.Light(i)) top.SetBlock(kLightKeyBase + i, SaveLightBlock(*light));
    // Packed, the form ReadPackedFile reads; the scene's settings state below uses the flat
    // Serialize form.
    return top.Pack();
}

Status SaveSceneFile(Context& ctx, CScene& scene, const std::string& path,
                     const SceneFileEnv& env) {
    // Drawing marks the textures the scene really uses; without a device nothing would be
    // marked, so the flags are then left as they are rather than dropping every texture.
    if (scene.Device() && ctx.textures) MarkUsedTextures(ctx, scene);
    const Bytes packed = BuildSceneFile(ctx, scene, env);
    if (Status s = WriteFileAtomic(path, packed); !s.ok()) return s;
    // The name and path are taken over only after the write succeeds, and the path is stored as
    // given.
    scene.SetName(StemOf(path));
    scene.SetPath(path);
    return Status::Ok();
}

// --- states of single things (undo, clone)

Bytes SaveSceneSettings(CScene& scene) {
    // Scene-level state only; the camera cuts are the track's own blob, not the one-byte file
    // form, and LoadSceneSettings reads them back with LoadTrack.
    BlockContainer c;
    c.SetBlock(kSceneRecordKey, SaveSceneRecord(scene));
    c.SetBlock(kSceneTargetKey, SceneTargetRecord(scene));
    c.SetBlock(kFogStartTrackKey, scene.FogStartTrack().SaveBlob());
    c.SetBlock(kFogEndTrackKey, scene.FogEndTrack().SaveBlob());
    c.SetBlock(kSceneColourTrackKey, scene.SceneColourTrack().SaveBlob());
    c.SetBlock(kAmbientTrackKey, scene.AmbientTrack().SaveBlob());
    c.SetBlock(kFogColourTrackKey, scene.FogColourTrack().SaveBlob());
    c.SetBlock(kCameraCutKey, scene.CameraCutTrack().SaveBlob());
    return c.Serialize();
}

Status LoadSceneSettings(CScene& scene, ByteSpan block, const std::string& file) {
    BlockContainer c;
    if (Status s = c.Parse(block, file); !s.ok()) return s;
    Problems problems(file, nullptr);
    if (const Bytes* b = c.GetBlock(kSceneRecordKey))
        LoadSceneRecord(scene, *b, problems, /*authoredOnly=*/true);
    if (const Bytes* b = c.GetBlock(kSceneTargetKey)) LoadSceneTarget(scene, *b, problems);
    LoadTrack(scene.FogStartTrack(), c, kFogStartTrackKey, problems, "fog-start track");
    LoadTrack(scene.FogEndTrack(), c, kFogEndTrackKey, problems, "fog-end track");
    LoadTrack(scene.SceneColourTrack(), c, kSceneColourTrackKey, problems, "scene-colour track");
    LoadTrack(scene.AmbientTrack(), c, kAmbientTrackKey, problems, "ambient-colour track");
    LoadTrack(scene.FogColourTrack(), c, kFogColourTrackKey, problems, "fog-colour track");
    LoadTrack(scene.CameraCutTrack(), c, kCameraCutKey, problems, "camera cuts");
    return problems.Result();
}

Status LoadFrameState(Context& ctx, CScene& scene, CObj& obj, CFrame& frame, bool root,
                      ByteSpan block, const std::string& file) {
    BlockContainer c;
    if (Status s = c.Parse(block, file); !s.ok()) return s;
    Problems problems(file, nullptr);
    // What the block does not hold, the frame does not keep.
    if (frame.Binding()) {
        if (!c.GetBlock(kColourOverrideKey)) frame.SetColourOverride(nullptr);
        for (int row = 0; row < kBindingPassRows; ++row)
            for (int stage = 0; stage < kBindingWrapStages; ++stage)
                if (!c.GetBlock(kWrapKeyBase + 10 * row + stage)) frame.RemoveWrap(row, stage);
    }
    LoadFrameBlock(ctx, scene, obj, frame, root, c, problems);
    return problems.Result();
}

Result<std::unique_ptr<CObj>> LoadObjectFromBlock(Context& ctx, CScene& scene, ByteSpan block,
                                                  const std::string& file,
                                                  std::vector<Error>* problemsOut) {
    BlockContainer c;
    // Only a block that does not parse is an error; other problems go to problemsOut and the
    // object is returned anyway.
    if (Status s = c.Parse(block, file); !s.ok()) return s.error();
    Problems problems(file, problemsOut);
    return LoadObjectBlock(ctx, scene, c, problems);
}

Status LoadCameraState(CCamera& camera, ByteSpan block, const std::string& file) {
    // The camera keeps its slot; only its records, transform and tracks are read.
    BlockContainer c;
    if (Status s = c.Parse(block, file); !s.ok()) return s;
    Problems problems(file, nullptr);
    LoadCameraInto(&camera, c, problems);
    return problems.Result();
}

Status LoadLightState(CLight& light, ByteSpan block, const std::string& file) {
    BlockContainer c;
    if (Status s = c.Parse(block, file); !s.ok()) return s;
    Problems problems(file, nullptr);
    LoadLightInto(&light, c, problems);
    return problems.Result();
}

void MarkUsedTextures(Context& ctx, CScene& scene) {
    // Without a device or a texture list nothing is drawn and the used flags stay as they are.
    if (!scene.Device() || !ctx.textures) return;
    // The draw that marks the textures must leave no trace: the current scene, the frame
    // delta (nothing moves), the player positions and the device's matrices are put back.
    CScene* previous = ctx.currentScene;
    const float delta = ctx.frameDelta;
    const float animationTime = ctx.animationTime;
    const float frameAnimationTime = ctx.frameAnimationTime;
    const Bytes player = scene.SaveRecord();
    const float lastDrawn = scene.LastDrawnPosition();
    gfx::Device& device = *scene.Device();
    gfx::D3DMATRIX world, view, projection;
    device.GetTransform(gfx::D3DTS_WORLD, &world);
    device.GetTransform(gfx::D3DTS_VIEW, &view);
    device.GetTransform(gfx::D3DTS_PROJECTION, &projection);

    MakeSceneCurrent(ctx, &scene);
    ctx.frameDelta = 0.0f;
    // Flags are cleared just before the draw, so afterwards only textures this scene drew are
    // marked.
    ctx.textures->ClearUsedFlags();
    scene.PrepareScene();
    // A frame delta of 0 lets the draw show the scene where it is without moving it.
    scene.DrawScene(0, 0);

    device.SetTransform(gfx::D3DTS_WORLD, &world);
    device.SetTransform(gfx::D3DTS_VIEW, &view);
    device.SetTransform(gfx::D3DTS_PROJECTION, &projection);
    // The saved player record and last drawn position undo what the preparation changed.
    scene.LoadRecord(player);
    scene.SetLastDrawnPosition(lastDrawn);
    ctx.frameDelta = delta;
    ctx.animationTime = animationTime;
    ctx.frameAnimationTime = frameAnimationTime;
    MakeSceneCurrent(ctx, previous);
}

// --- inspection: the records as the loader reads them

namespace {

void WriteVec(JsonWriter& w, std::string_view name, const D3DXVECTOR3& v) {
    w.Key(name).BeginArray().Double(v.x).Double(v.y).Double(v.z).EndArray();
}

void WriteColourValue(JsonWriter& w, std::string_view name, const gfx::D3DCOLORVALUE& c) {
    w.Key(name).BeginArray().Double(c.r).Double(c.g).Double(c.b).Double(c.a).EndArray();
}

// A nested container read quietly (a damaged one reads as empty).
BlockContainer Nested(const Bytes* b) {
    // The parse status is dropped: inspection shows what can be read and never fails on a nested
    // block.
    BlockContainer c;
    if (b) (void)c.Parse(*b);
    return c;
}

// An absent track block gives an empty array.
void WriteTrackKeys(JsonWriter& w, std::string_view name, const Bytes* block) {
    w.Key(name).BeginArray();
    if (block)
        for (int key : TrackBlockKeys(*block)) w.Int(key);
    w.EndArray();
}

// Record fields are written only for a full-size record; the lock defaults to kFixToParent as in
// the loader.
void WriteTransformJson(JsonWriter& w, const Bytes* block) {
    const BlockContainer c = Nested(block);
    w.Key("transform").BeginObject();
    if (const Bytes* b = c.GetBlock(kTransformRecordKey); b && b->size() >= kTransformRecordSize) {
        TransformRecord t;
        ReadTransformRecord(*b, t);
        WriteVec(w, "position", t.position);
        WriteVec(w, "scale", t.scale);
        WriteVec(w, "direction", t.direction);
        WriteVec(w, "up", t.up);
        WriteVec(w, "velocity", t.velocity);
        WriteVec(w, "world_spin", t.worldSpin);
        WriteVec(w, "object_spin", t.objectSpin);
        WriteVec(w, "pivot", t.pivot);
        w.Field("velocity_on", t.velocityOn);
        w.Field("world_spin_on", t.worldSpinOn);
        w.Field("name", t.name);
        w.Field("key_rate", static_cast<double>(t.keyRate));
        w.Field("animate", t.animate);
    }
    int lock = kFixToParent;
    if (const Bytes* x = c.GetBlock(kTransformExtraKey); x && x->size() >= kCameraLockOffset + 4)
        lock = static_cast<int>(ReadCameraLock(*x));
    w.Field("camera_lock", lock);
    w.Key("tracks").BeginObject();
    WriteTrackKeys(w, "position", c.GetBlock(kPositionTrackKey));
    WriteTrackKeys(w, "direction", c.GetBlock(kDirectionTrackKey));
    WriteTrackKeys(w, "up", c.GetBlock(kUpTrackKey));
    WriteTrackKeys(w, "scale", c.GetBlock(kScaleTrackKey));
    w.EndObject();
    w.EndObject();
}

void WriteSceneRecordJson(JsonWriter& w, const SceneRecord& s) {
    w.Key("scene").BeginObject();
    w.Field("scene_colour", JsonColour(s.sceneColour));
    w.Field("ambient_colour", JsonColour(s.ambientColour));
    w.Field("fog_colour", JsonColour(s.fogColour));
    w.Field("fog_enabled", s.fogEnabled);
    w.Field("fog_start", static_cast<double>(s.fogStart));
    w.Field("fog_end", static_cast<double>(s.fogEnd));
    w.Field("player_position", static_cast<double>(s.playerPosition));
    w.Field("player_last_stamp", static_cast<double>(s.playerLastStamp));
    w.Field("player_length", static_cast<double>(s.playerLength));
    w.Field("key_rate", static_cast<double>(s.keyRate));
    w.Field("speed", static_cast<double>(s.speed));
    w.Field("play_mode", s.playMode);
    w.Field("direction", s.direction);
    w.Field("active_camera_index", s.activeCamera);
    w.Field("motion_blur", s.motionBlur);
    w.EndObject();
}

void WriteFrameJson(JsonWriter& w, int number, const BlockContainer& c, std::size_t* kindBytes) {
    w.BeginObject().Field("number", number);
    auto record = [&w](const FrameRecord& f) {
        w.Field("name", f.name);
        w.Field("binding_enabled", f.bindingEnabled);
        w.Field("material_slot", f.materialSlot);
        w.Field("render_order", f.renderOrder);
        w.Field("kind", f.kind);
    };
    // The current record is preferred; an older one is shown only without a full current record,
    // its binding flag shown as 0 or 1 and marked "older_record".
    if (const Bytes* b = c.GetBlock(kFrameRecordKey); b && b->size() >= kFrameRecordSize) {
        record(ReadFrameRecord(*b));
    } else if (const Bytes* old = c.GetBlock(kOlderFrameRecordKey);
               old && old->size() >= kOlderFrameRecordSize) {
        FrameRecord f = ReadOlderFrameRecord(*old);
        f.bindingEnabled = f.bindingEnabled != 0 ? 1 : 0;
        record(f);
        w.Field("older_record", true);
    }
    WriteTransformJson(w, c.GetBlock(kFrameTransformKey));
    w.Key("colour_override");
    CMaterialColors colours(1);
    BlobNotes notes({}, nullptr);
    if (const Bytes* b = c.GetBlock(kColourOverrideKey); b && colours.Load(*b, notes))
        WriteColoursJson(w, colours);
    else
        w.Null();
    w.Key("wraps").BeginArray();
    for (const BlockContainer::Entry& e : c.Entries()) {
        if (e.key < kWrapKeyBase || e.key >= kWrapKeyBase + 10 * kBindingPassRows) continue;
        // Key offsets give row and stage: kWrapKeyBase + 12 is row 1, stage 2.
        const int row = (e.key - kWrapKeyBase) / 10, stage = (e.key - kWrapKeyBase) % 10;
        w.BeginObject().Field("row", row).Field("stage", stage);
        TextureWrap::WriteJson(w, WrapBlockOf(e.data));
        w.EndObject();
    }
    w.EndArray();
    // Each frame with kind data overwrites the count, so the object reports the last such frame's
    // size.
    if (const Bytes* k = c.GetBlock(kKindDataKey)) *kindBytes = k->size();
    w.EndObject();
}

void WriteObjectsJson(JsonWriter& w, const BlockContainer& top) {
    w.Key("objects").BeginArray();
    for (int i = 0; i < kMaxObjects; ++i) {
        const Bytes* b = top.GetBlock(kObjectKeyBase + i);
        if (!b) continue;
        const BlockContainer c = Nested(b);
        w.BeginObject().Field("slot", i);
        w.Field("path", ReadObjectPath(c));
        std::size_t kindBytes = 0;
        w.Key("frames").BeginArray();
        // Frames are listed in entry order, leaving out negative keys and the path block.
        for (const BlockContainer::Entry& e : c.Entries()) {
            if (e.key < 0 || e.key == kObjectPathKey) continue;
            WriteFrameJson(w, e.key, Nested(&e.data), &kindBytes);
        }
        w.EndArray();
        w.Field("kind_data_bytes", static_cast<std::uint64_t>(kindBytes));
        w.EndObject();
    }
    w.EndArray();
}

void WriteCamerasJson(JsonWriter& w, const BlockContainer& top) {
    w.Key("cameras").BeginArray();
    for (int i = 0; i < kMaxCameras; ++i) {
        const Bytes* b = top.GetBlock(kCameraKeyBase + i);
        if (!b) continue;
        const BlockContainer c = Nested(b);
        w.BeginObject().Field("slot", i);
        if (const Bytes* rec = c.GetBlock(kCameraRecordKey);
            rec && rec->size() >= kCameraRecordSize) {
            const CameraRecord cam = ReadCameraRecord(*rec);
            w.Field("field_of_view", static_cast<double>(cam.fov));
            w.Field("aspect", static_cast<double>(cam.aspect));
            w.Field("near_plane", static_cast<double>(cam.nearPlane));
            w.Field("far_plane", static_cast<double>(cam.farPlane));
            w.Field("marker_colour", JsonColour(cam.colour));
            w.Field("key_rate", static_cast<double>(cam.keyRate));
            w.Field("animate", cam.animate);
        }
        if (const Bytes* t = c.GetBlock(kCameraTargetKey);
            t && t->size() >= kCameraTargetRecordSize) {
            const CameraTargetFields target = ReadCameraTargetRecord(*t);
            w.Key("target").BeginObject();
            w.Field("interval", target.interval);
            w.Field("size", target.size);
            w.Field("frame_counter", target.counter);
            w.Field("double_buffered", target.doubleBuffered);
            w.Field("exclude_self", target.excludeSelf);
            w.Field("enabled", target.enabled);
            w.EndObject();
        }
        WriteTransformJson(w, c.GetBlock(kCameraTransformKey));
        w.Key("tracks").BeginObject();
        WriteTrackKeys(w, "fov", c.GetBlock(kFovTrackKey));
        WriteTrackKeys(w, "aspect", c.GetBlock(kAspectTrackKey));
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
}

void WriteLightsJson(JsonWriter& w, const BlockContainer& top) {
    w.Key("lights").BeginArray();
    for (int i = 0; i < kLightSlotsDrawn; ++i) {
        const Bytes* b = top.GetBlock(kLightKeyBase + i);
        if (!b) continue;
        const BlockContainer c = Nested(b);
        w.BeginObject().Field("slot", i);
        if (const Bytes* rec = c.GetBlock(kLightRecordKey);
            rec && rec->size() >= kLightRecordSize) {
            const LightFileRecord f = ReadLightRecord(*rec);
            const gfx::D3DLIGHT8& l = f.light;
            w.Field("type", static_cast<int>(l.Type));
            WriteColourValue(w, "diffuse", l.Diffuse);
            WriteColourValue(w, "specular", l.Specular);
            WriteColourValue(w, "ambient", l.Ambient);
            WriteVec(w, "light_position", {l.Position.x, l.Position.y, l.Position.z});
            WriteVec(w, "light_direction", {l.Direction.x, l.Direction.y, l.Direction.z});
            w.Field("range", static_cast<double>(l.Range));
            w.Field("falloff", static_cast<double>(l.Falloff));
            w.Field("attenuation0", static_cast<double>(l.Attenuation0));
            w.Field("attenuation1", static_cast<double>(l.Attenuation1));
            w.Field("attenuation2", static_cast<double>(l.Attenuation2));
            w.Field("theta", static_cast<double>(l.Theta));
            w.Field("phi", static_cast<double>(l.Phi));
            w.Field("enabled", f.on);
            w.Field("world_spin_on", f.worldSpinOn);
            WriteVec(w, "position", f.position);
            WriteVec(w, "direction", f.direction);
            WriteVec(w, "world_spin", f.worldSpin);
            w.Field("diffuse_colour", JsonColour(f.diffuse));
            w.Field("key_rate", static_cast<double>(f.keyRate));
            w.Field("animate", f.animate);
        }
        if (const Bytes* sp = c.GetBlock(kLightSpecularKey); sp && sp->size() >= 4)
            w.Field("specular_colour", JsonColour(DecodeU32(sp->data())));
        WriteTransformJson(w, c.GetBlock(kLightTransformKey));
        w.Key("tracks").BeginObject();
        WriteTrackKeys(w, "diffuse", c.GetBlock(kLightDiffuseTrackKey));
        WriteTrackKeys(w, "specular", c.GetBlock(kLightSpecularTrackKey));
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
}

void WriteCameraCutsJson(JsonWriter& w, const Bytes* block) {
    w.Key("camera_cuts").BeginArray();
    if (block) {
        // An unreadable cut block gives an empty list rather than an error.
        if (Result<std::vector<std::pair<int, int>>> cuts = ReadCameraCuts(*block, {}); cuts.ok())
            for (const auto& [key, camera] : *cuts) w.BeginArray().Int(key).Int(camera).EndArray();
    }
    w.EndArray();
}

}  // namespace

// Applies the loader's record check but reads nothing into a scene; block keys below 0 are left
// out of "blocks".
Result<std::string> InspectSceneFile(const std::string& path) {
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
    WriteSceneRecordJson(w, ReadSceneRecord(*record));
    w.Key("target").BeginObject();
    if (const Bytes* t = top.GetBlock(kSceneTargetKey); t && t->size() >= kSceneTargetRecordSize) {
        const SceneTargetFields target = ReadSceneTargetRecord(*t);
        w.Field("render_to_texture_enabled", target.enabled);
        w.Field("interval", target.interval);
        w.Field("size", target.size);
    }
    w.EndObject();
    w.Key("tracks").BeginObject();
    WriteTrackKeys(w, "fog_start", top.GetBlock(kFogStartTrackKey));
    WriteTrackKeys(w, "fog_end", top.GetBlock(kFogEndTrackKey));
    WriteTrackKeys(w, "scene_colour", top.GetBlock(kSceneColourTrackKey));
    WriteTrackKeys(w, "ambient_colour", top.GetBlock(kAmbientTrackKey));
    WriteTrackKeys(w, "fog_colour", top.GetBlock(kFogColourTrackKey));
    w.EndObject();
    WriteCameraCutsJson(w, top.GetBlock(kCameraCutKey));
    w.Field("older_material_set", top.HasBlock(kOlderMaterialSetKey));
    const Bytes* textures = top.GetBlock(kTextureListKey);
    CTextureList::WriteListJson(w.Key("textures"), textures ? ByteSpan(*textures) : ByteSpan());
    const Bytes* materials = top.GetBlock(kMaterialsKey);
    WriteMaterialsJson(w.Key("materials"), materials ? ByteSpan(*materials) : ByteSpan());
    WriteObjectsJson(w, top);
    WriteCamerasJson(w, top);
    WriteLightsJson(w, top);
    w.EndObject();
    return w.str();
}

}  // namespace scenara
