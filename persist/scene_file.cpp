#include "persist/scene_file.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "common/colour.h"
#include "common/file_io.h"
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
#include "persist/block_container.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {
namespace {

constexpr const char* kMissingReason = "scene file does not exist";
constexpr int kOlderWrapRows = 4;
constexpr int kOlderWrapStages = 2;

// Collects what could not be read while the rest of the file loads.
class Problems {
public:
    Problems(std::string file, std::vector<Error>* out) : m_file(std::move(file)), m_out(out) {}
    void Add(const std::string& reason) {
        Error e{m_file, reason};
        if (!m_first) m_first = e;
        if (m_out) m_out->push_back(std::move(e));
    }
    void Add(const Status& s) {
        if (!s.ok()) Add(s.error().reason);
    }
    Status Result() const { return m_first ? Status(*m_first) : Status::Ok(); }
    const std::string& File() const { return m_file; }

private:
    std::string m_file;
    std::vector<Error>* m_out;
    std::optional<Error> m_first;
};

Bytes I32Block(std::int32_t v) {
    ByteWriter w;
    w.I32(v);
    return std::move(w).Release();
}

// A nested container block; a damaged one is noted and read as empty.
BlockContainer ParseNested(const Bytes& block, Problems& problems, const std::string& what) {
    BlockContainer c;
    Status s = c.Parse(block, problems.File());
    if (!s.ok()) problems.Add(what + ": " + s.error().reason);
    return c;
}

void LoadTrack(AnimTrack& track, const BlockContainer& c, std::int32_t key, Problems& problems,
               const std::string& what) {
    if (const Bytes* b = c.GetBlock(key)) {
        Status s = track.LoadBlob(*b, problems.File());
        if (!s.ok()) problems.Add(what + ": " + s.error().reason);
    }
}

// --- transforms

void LoadTransformContainer(CTransform& tr, const BlockContainer& c, Problems& problems) {
    TransformRecord rec = tr.Record();
    if (const Bytes* b = c.GetBlock(kTransformRecordKey)) {
        if (b->size() < kTransformRecordSize) {
            problems.Add("transform record is cut short");
        } else {
            ByteReader r(*b);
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
            const D3DXVECTOR3& os = rec.objectSpin;
            rec.objectSpinOn = (os.x != 0 || os.y != 0 || os.z != 0) ? 1 : 0;
            rec.dirty = 1.0f;
        }
    }
    rec.fixToCamera = kFixToParent;
    if (const Bytes* b = c.GetBlock(kTransformExtraKey)) {
        if (b->size() >= kCameraLockOffset + 4)
            rec.fixToCamera = static_cast<std::uint8_t>(DecodeU32(b->data() + kCameraLockOffset));
        else
            problems.Add("transform extra record is cut short");
    }
    tr.SetRecord(rec);
    LoadTrack(tr.PositionTrack(), c, kPositionTrackKey, problems, "position track");
    LoadTrack(tr.DirectionTrack(), c, kDirectionTrackKey, problems, "direction track");
    LoadTrack(tr.UpTrack(), c, kUpTrackKey, problems, "up track");
    LoadTrack(tr.ScaleTrack(), c, kScaleTrackKey, problems, "scale track");
}

void LoadTransformFrom(CTransform& tr, const BlockContainer& parent, std::int32_t key,
                       Problems& problems) {
    if (const Bytes* b = parent.GetBlock(key)) {
        BlockContainer c = ParseNested(*b, problems, "transform block");
        LoadTransformContainer(tr, c, problems);
    }
}

// --- frames and objects

std::shared_ptr<TextureWrap> LoadWrap(CFrame& frame, int row, int stage, const Bytes& block,
                                      Problems& problems) {
    TextureWrap& wrap = GetWrap(frame.EnsureBinding(), row, stage, frame);
    BlockContainer c = ParseNested(block, problems, "texture wrap block");
    if (const Bytes* rec = c.GetBlock(0)) {
        Status s = wrap.Load(*rec, problems.File());
        if (!s.ok()) problems.Add("texture wrap: " + s.error().reason);
    }
    return frame.Binding()->Wrap(row, stage);
}

void ApplyKind(Context& ctx, CScene& scene, CObj& obj, int kindCode, const Bytes& data,
               Problems& problems) {
    std::unique_ptr<CObjKind> kind;
    if (kindCode >= kKindText3D && kindCode <= kKindSceneObject && scene.Services().makeKind)
        kind = scene.Services().makeKind(kindCode);
    (void)ctx;
    if (!kind) {
        // No kind object here (unknown code, or no factory in this program): the data stays
        // with the object as stored.
        obj.SetStoredKind(kindCode, data);
        return;
    }
    CObjKind* raw = kind.get();
    obj.SetKind(std::move(kind));
    raw->Attach(&obj);
    Status s = raw->LoadBlob(data);
    if (!s.ok()) problems.Add("kind data: " + s.error().reason);
}

void LoadFrameBlock(Context& ctx, CScene& scene, CObj& obj, CFrame& frame, bool root,
                    const BlockContainer& c, Problems& problems) {
    int kindCode = 0;
    if (const Bytes* b = c.GetBlock(kOlderFrameRecordKey)) {
        if (b->size() < kOlderFrameRecordSize) {
            problems.Add("older frame record is cut short");
        } else {
            ByteReader r(*b);
            r.Seek(kOlderFrameNameOffset);
            frame.SetName(r.FixedString(kFrameNameSize));
            r.Seek(kOlderBindingOffset);
            const int bindingFlag = r.I32();
            const int slot = r.I32();
            const int order = r.I32();
            kindCode = r.I32();
            if (root) obj.SetRenderOrder(order);
            if (bindingFlag != 0) {
                MaterialBinding& binding = frame.EnsureBinding();
                binding.enabled = 1;
                binding.materialSlot = slot;
            }
        }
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
            ByteReader r(*b);
            frame.SetName(r.FixedString(kFrameNameSize));
            const int enabled = r.I32();
            const int slot = r.I32();
            const int order = r.I32();
            kindCode = r.I32();
            MaterialBinding& binding = frame.EnsureBinding();
            binding.enabled = enabled;
            binding.materialSlot = slot;
            if (root) obj.SetRenderOrder(order);
        }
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
        colours->SetKeyRate(nullptr);
        BlobNotes notes(problems.File(), nullptr);
        if (colours->Load(*b, notes)) frame.EnsureBinding().colours = std::move(colours);
        for (const std::string& p : notes.Problems()) problems.Add("colour override: " + p);
    }
    if (root) {
        if (const Bytes* b = c.GetBlock(kKindDataKey))
            ApplyKind(ctx, scene, obj, kindCode, *b, problems);
    }
}

std::vector<CFrame*> FramesInTreeOrder(CObj& obj) {
    std::vector<CFrame*> frames;
    obj.ForEachFrame([&frames](CFrame& f) { frames.push_back(&f); });
    return frames;
}

std::unique_ptr<CObj> LoadObjectBlock(Context& ctx, CScene& scene, const BlockContainer& c,
                                      Problems& problems) {
    auto obj = std::make_unique<CObj>();
    std::string path;
    if (const Bytes* b = c.GetBlock(kObjectPathKey)) {
        ByteReader r(*b);
        path = r.FixedString(std::min(b->size(), kObjectPathSize));
    }
    bool loaded = false;
    if (!path.empty() && path.size() < kMaxLoadablePathLength) {
        std::string found;
        const bool exists = ctx.textures ? ctx.textures->FindFile(&found, path) : FileExists(path);
        if (exists) {
            if (found.empty()) found = path;
            if (scene.Services().loadObject) {
                loaded = scene.Services().loadObject(*obj, found, scene.Device());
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
    obj->ForEachMesh([&n](CFrame& frame, FrameMesh&) { frame.SetFrameNumber(n++); });

    const std::vector<CFrame*> frames = FramesInTreeOrder(*obj);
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
    if (const Bytes* b = c.GetBlock(kCameraRecordKey)) {
        if (b->size() < kCameraRecordSize) {
            problems.Add("camera record is cut short");
        } else {
            ByteReader r(*b);
            const float fov = r.F32(), aspect = r.F32(), nearPlane = r.F32(), farPlane = r.F32();
            cam->SetProjection(fov, aspect, nearPlane, farPlane);
            cam->SetColour(r.U32());
            cam->SetLensKeyRate(r.F32());
            cam->SetAnimateLens(r.I32() != 0);
        }
    }
    if (const Bytes* b = c.GetBlock(kCameraTargetKey)) {
        if (b->size() < kCameraTargetRecordSize) {
            problems.Add("camera target record is cut short");
        } else {
            ByteReader r(*b);
            CameraTargetRecord& t = cam->Target();
            t.interval = r.I32();
            t.size = r.I32();
            t.counter = r.I32();
            t.doubleBuffered = r.I32();
            t.excludeSelf = r.I32();
            t.enabled = r.I32();
        }
    }
    LoadTransformFrom(*cam, c, kCameraTransformKey, problems);
    LoadTrack(cam->FovTrack(), c, kFovTrackKey, problems, "field-of-view track");
    LoadTrack(cam->AspectTrack(), c, kAspectTrackKey, problems, "aspect track");
}

std::unique_ptr<CCamera> LoadCameraBlock(const BlockContainer& c, int slot, Problems& problems) {
    auto cam = std::make_unique<CCamera>(slot);
    LoadCameraInto(cam.get(), c, problems);
    return cam;
}

void LoadLightInto(CLight* light, const BlockContainer& c, Problems& problems) {
    LightRecord lr = light->LightState();
    if (const Bytes* b = c.GetBlock(kLightSpecularKey)) {
        if (b->size() >= 4) lr.specular = DecodeU32(b->data());
    }
    TransformRecord tr = light->Record();
    if (const Bytes* b = c.GetBlock(kLightRecordKey)) {
        if (b->size() < kLightRecordSize) {
            problems.Add("light record is cut short");
        } else {
            ByteReader r(*b);
            gfx::D3DLIGHT8& l = lr.light;
            l.Type = static_cast<gfx::D3DLIGHTTYPE>(r.I32());
            l.Diffuse = ReadColour(r);
            l.Specular = ReadColour(r);
            l.Ambient = ReadColour(r);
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
            lr.on = r.I32();
            tr.worldSpinOn = r.I32();
            tr.position = ReadVec3(r);
            tr.direction = ReadVec3(r);
            tr.worldSpin = ReadVec3(r);
            lr.diffuse = r.U32();
            lr.keyRate = r.F32();
            lr.animate = r.I32();
            tr.dirty = 1.0f;
        }
    }
    light->SetLightState(lr);
    light->SetRecord(tr);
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
Bytes LoadSceneRecord(CScene& scene, const Bytes& b, Problems& problems, bool authoredOnly = false) {
    if (b.size() < kSceneRecordSize) {
        problems.Add("scene record is cut short");
        return {};
    }
    ByteReader r(b);
    scene.SetColor(kChannelScene, r.U32());
    scene.SetColor(kChannelAmbient, r.U32());
    scene.SetColor(kChannelFog, r.U32());
    scene.SetFogEnabled(r.I32() != 0);
    scene.SetFogStart(r.F32());
    scene.SetFogEnd(r.F32());
    const float position = r.F32(), lastStamp = r.F32(), length = r.F32();
    scene.SetKeyRate(r.F32());
    scene.SetSceneSpeed(r.F32());
    const int mode = r.I32(), direction = r.I32();
    const int active = r.I32();
    r.Seek(kSceneRecordSize - 4);
    scene.SetMotionBlur(r.I32() != 0);
    if (authoredOnly) {
        // Position, clock stamp and direction are the player's, not the author's.
        scene.SetLength(length);
        scene.SetMode(mode);
        scene.SetActiveCamera(active);
        return {};
    }

    // The player's stored fields go through its record so the last stamp is restored too.
    ByteWriter w;
    w.I32(0);
    w.I32(0);
    w.F32(position);
    w.F32(lastStamp);
    w.F32(length);
    w.I32(mode);
    w.I32(direction);
    w.F32(scene.Target());
    w.I32(scene.SavedDirection());
    w.F32(scene.Speed());
    scene.LoadRecord(w.bytes());
    scene.SetActiveCamera(active);
    return std::move(w).Release();
}

void LoadSceneTarget(CScene& scene, const Bytes& b, Problems& problems) {
    if (b.size() < kSceneTargetRecordSize) {
        problems.Add("scene target record is cut short");
        return;
    }
    ByteReader r(b);
    CScene::TargetSettings& t = scene.RenderTarget();
    t.enabled = r.I32();
    t.interval = r.I32();
    t.size = r.I32();
}

void LoadCameraCuts(CScene& scene, const Bytes& b, Problems& problems) {
    AnimTrack& track = scene.CameraCutTrack();
    KeyList list(track.RecordSize());
    Status s = list.Deserialize(b, problems.File());
    if (!s.ok()) {
        problems.Add("camera cuts: " + s.error().reason);
        return;
    }
    int last = 0;
    for (const KeyList::Entry& e : list.Entries())
        if (e.key != kFreeKey) last = std::max(last, e.key);
    // The track reads its keys from a track block: wrap the list in one.
    BlockContainer c;
    c.SetBlock(kTrackLastKeyBlock, I32Block(last));
    c.SetBlock(kTrackKeyListBlock, b);
    Status t = track.LoadBlob(c.Serialize(), problems.File());
    if (!t.ok()) problems.Add("camera cuts: " + t.error().reason);
}

}  // namespace

bool IsMissingSceneFile(const Status& status) {
    return !status.ok() && status.error().reason == kMissingReason;
}

Status LoadSceneFile(Context& ctx, CScene& scene, const std::string& path,
                     const SceneFileEnv& env) {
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
    scene.ReleaseSceneDevice();
    scene.NewScene();
    if (env.paths) env.paths->lastSceneDir = DirectoryOf(path);
    scene.SetName(StemOf(path));
    scene.SetPath(path);

    if (const Bytes* b = top.GetBlock(kSceneTargetKey)) LoadSceneTarget(scene, *b, problems);
    const Bytes player = LoadSceneRecord(scene, *record, problems);

    LoadTrack(scene.FogStartTrack(), top, kFogStartTrackKey, problems, "fog-start track");
    LoadTrack(scene.FogEndTrack(), top, kFogEndTrackKey, problems, "fog-end track");
    LoadTrack(scene.SceneColourTrack(), top, kSceneColourTrackKey, problems, "scene-colour track");
    LoadTrack(scene.AmbientTrack(), top, kAmbientTrackKey, problems, "ambient-colour track");
    LoadTrack(scene.FogColourTrack(), top, kFogColourTrackKey, problems, "fog-colour track");
    if (const Bytes* b = top.GetBlock(kCameraCutKey)) LoadCameraCuts(scene, *b, problems);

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
    for (int i = 0; i < kLightSlotsDrawn; ++i) {
        if (const Bytes* b = top.GetBlock(kLightKeyBase + i)) {
            BlockContainer c = ParseNested(*b, problems, "light block");
            scene.SetLight(i, LoadLightBlock(c, problems));
        }
    }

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
    if (mapped && materials) materials->RemapTextures(mapping);

    scene.RestoreSceneDevice();
    // Restoring prepares a frame, which advances the player: the stored player state wins, so
    // the scene starts from the file's position and clock stamp.
    if (!player.empty()) scene.LoadRecord(player);
    return problems.Result();
}

// --- saving

Bytes SaveTransformBlock(CTransform& tr) {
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
    Problems problems(file, nullptr);
    BlockContainer c;
    if (Status s = c.Parse(block, file); !s.ok()) return s;
    LoadTransformContainer(tr, c, problems);
    return problems.Result();
}

Bytes SaveFrameBlock(CObj& obj, CFrame& frame, bool root) {
    BlockContainer c;
    c.SetBlock(kFrameTransformKey, SaveTransformBlock(frame.Transform()));
    MaterialBinding& binding = frame.EnsureBinding();
    if (binding.colours) c.SetBlock(kColourOverrideKey, binding.colours->Save());
    for (int row = 0; row < kBindingPassRows; ++row) {
        if (!binding.wraps[row]) continue;
        for (int stage = 0; stage < kBindingWrapStages; ++stage) {
            const auto& wrap = (*binding.wraps[row])[stage];
            if (!wrap) continue;
            BlockContainer wc;
            wc.SetBlock(0, wrap->Save());
            c.SetBlock(kWrapKeyBase + 10 * row + stage, wc.Serialize());
        }
    }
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
    ByteWriter w;
    w.FixedString(frame.Name(), kFrameNameSize);
    w.I32(binding.enabled);
    w.I32(binding.materialSlot);
    w.I32(root ? obj.GetRenderOrder() : 0);
    w.I32(kindCode);
    c.SetBlock(kFrameRecordKey, w.bytes());
    return c.Serialize();
}

Bytes SaveObjectBlock(CObj& obj) {
    BlockContainer c;
    const std::vector<CFrame*> frames = FramesInTreeOrder(obj);
    for (std::size_t k = 0; k < frames.size(); ++k)
        c.SetBlock(static_cast<std::int32_t>(k), SaveFrameBlock(obj, *frames[k], k == 0));
    ByteWriter w;
    w.FixedString(obj.SourcePath(), kObjectPathSize);
    c.SetBlock(kObjectPathKey, w.bytes());
    return c.Serialize();
}

Bytes SaveCameraBlock(CCamera& cam) {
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
    w.U32(ColorValueToD3D(scene.SceneColour()));
    w.U32(ColorValueToD3D(scene.AmbientColour()));
    w.U32(ColorValueToD3D(scene.FogColour()));
    w.I32(scene.FogEnabled() ? 1 : 0);
    w.F32(scene.FogStart());
    w.F32(scene.FogEnd());
    w.F32(scene.Current());
    w.F32(scene.LastClock());
    w.F32(scene.Length());
    w.F32(scene.KeyRate());
    w.F32(scene.SceneSpeed());
    w.I32(scene.Mode());
    w.I32(scene.Direction());
    w.I32(scene.ActiveCamera());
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

Bytes CameraCutBlock(CScene& scene) {
    const KeyList* cuts = scene.CameraCutTrack().Keys();
    return cuts ? cuts->Serialize() : KeyList(scene.CameraCutTrack().RecordSize()).Serialize();
}

}  // namespace

Bytes BuildSceneFile(Context& ctx, CScene& scene, const SceneFileEnv& env) {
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
    for (int i = 0; i < kMaxObjects; ++i)
        if (CObj* obj = scene.Object(i)) top.SetBlock(kObjectKeyBase + i, SaveObjectBlock(*obj));
    for (int i = 0; i < kMaxCameras; ++i)
        if (CCamera* cam = scene.Camera(i)) top.SetBlock(kCameraKeyBase + i, SaveCameraBlock(*cam));
    for (int i = 0; i < kLightSlotsDrawn; ++i)
        if (CLight* light = scene.Light(i)) top.SetBlock(kLightKeyBase + i, SaveLightBlock(*light));
    return top.Pack();
}

Status SaveSceneFile(Context& ctx, CScene& scene, const std::string& path,
                     const SceneFileEnv& env) {
    // Drawing marks the textures the scene really uses; without a device nothing would be
    // marked, so the flags are then left as they are rather than dropping every texture.
    if (scene.Device() && ctx.textures) MarkUsedTextures(ctx, scene);
    const Bytes packed = BuildSceneFile(ctx, scene, env);
    if (Status s = WriteFileAtomic(path, packed); !s.ok()) return s;
    scene.SetName(StemOf(path));
    scene.SetPath(path);
    return Status::Ok();
}

// --- states of single things (undo, clone)

Bytes SaveSceneSettings(CScene& scene) {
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
    if (MaterialBinding* binding = frame.Binding()) {
        if (!c.GetBlock(kColourOverrideKey)) binding->colours.reset();
        for (int row = 0; row < kBindingPassRows; ++row)
            for (int stage = 0; stage < kBindingWrapStages; ++stage)
                if (binding->wraps[row] && !c.GetBlock(kWrapKeyBase + 10 * row + stage))
                    (*binding->wraps[row])[stage].reset();
    }
    LoadFrameBlock(ctx, scene, obj, frame, root, c, problems);
    return problems.Result();
}

Result<std::unique_ptr<CObj>> LoadObjectFromBlock(Context& ctx, CScene& scene, ByteSpan block,
                                                  const std::string& file,
                                                  std::vector<Error>* problemsOut) {
    BlockContainer c;
    if (Status s = c.Parse(block, file); !s.ok()) return s.error();
    Problems problems(file, problemsOut);
    return LoadObjectBlock(ctx, scene, c, problems);
}

Status LoadCameraState(CCamera& camera, ByteSpan block, const std::string& file) {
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
    ctx.textures->ClearUsedFlags();
    scene.PrepareScene();
    scene.DrawScene(0, 0);

    device.SetTransform(gfx::D3DTS_WORLD, &world);
    device.SetTransform(gfx::D3DTS_VIEW, &view);
    device.SetTransform(gfx::D3DTS_PROJECTION, &projection);
    scene.LoadRecord(player);
    scene.SetLastDrawnPosition(lastDrawn);
    ctx.frameDelta = delta;
    ctx.animationTime = animationTime;
    ctx.frameAnimationTime = frameAnimationTime;
    MakeSceneCurrent(ctx, previous);
}

}  // namespace scenara
