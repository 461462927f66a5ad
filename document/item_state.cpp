/*
 * Captures single editable things (the project, a cube or registry texture, scene settings, an
 * object's frame, a camera, a light, a scene's material set) as flat block maps, puts such maps
 * back, and computes the difference between two of them. Capture saves the thing in its stored
 * container form and Spread flattens it, moving a nested transform block's keys up by
 * kImageTransformBase. Restore reverses this: Gather rebuilds the container and the matching Load
 * function reads it. ItemDelta::Between keeps only differing blocks (records word by word), Apply
 * turns one image into the other, and Keys tells RestoreItem which costly parts to redo.
 */
#include "document/item_state.h"

#include <algorithm>
#include <cstring>

#include "common/block_container.h"
#include "materials/material.h"
#include "objects/camera.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {
namespace {

// Source name given to every error this file returns and to the loaders it calls.
constexpr const char* kUndoSource = "(undo)";

// Words of the scene record that the player writes: position, clock stamp, direction.
constexpr std::size_t kPlayedSceneWords[] = {24, 28, 48};

// Negative or too-large scene indexes give null, which callers report as a missing item or "the
// scene is gone".
CScene* SceneOf(Context& ctx, const ItemRef& item) {
    if (item.scene < 0 || item.scene >= static_cast<int>(ctx.scenes.size())) return nullptr;
    return ctx.scenes[item.scene].get();
}

// Counts frames in ForEachFrame order, so number 0 is the first frame visited; a number at or past
// the frame count, or a negative one, gives null.
CFrame* FrameOf(CObj& obj, int number) {
    CFrame* found = nullptr;
    int n = 0;
    obj.ForEachFrame([&](CFrame& f) {
        if (n++ == number) found = &f;
    });
    return found;
}

// Material-set images: block 0 is the materials blob; the texture factor's keys of pass `row`
// of material `slot` sit under FactorKeysKey.
constexpr std::int32_t kFactorKeysBase = 1000;
// Row stride of the factor-key ids: slot 2, row 3 gives 1000 + 2*20 + 3 = 1043, and RestoreItem
// turns 1043 back into (43 / 20, 43 % 20) = (2, 3). Rows from 20 on are never captured.
constexpr int kMaxPassRows = 20;
std::int32_t FactorKeysKey(int slot, int row) {
    return kFactorKeysBase + slot * kMaxPassRows + row;
}

// Null when the scene's material set is not a SceneMaterialSet; both capture and restore then fail
// for kMaterials.
CMaterialManager* MaterialsOf(CScene& scene) {
    auto* set = dynamic_cast<SceneMaterialSet*>(scene.Materials());
    return set ? &set->Manager() : nullptr;
}

// Spreads a container's blocks into `image`; the block under `nestedKey` (a transform block)
// is spread under kImageTransformBase.
void Spread(const Bytes& container, std::int32_t nestedKey, ItemImage& image) {
    // A container that does not parse leaves `image` untouched, and a nested block that does not
    // parse is dropped; free blocks are never copied.
    BlockContainer c;
    if (!c.Parse(container).ok()) return;
    for (const auto& e : c.Entries()) {
        if (e.key == kFreeBlockKey) continue;
        if (e.key == nestedKey) {
            BlockContainer t;
            if (!t.Parse(e.data).ok()) continue;
            for (const auto& te : t.Entries())
                if (te.key != kFreeBlockKey) image[kImageTransformBase + te.key] = te.data;
        } else {
            image[e.key] = e.data;
        }
    }
}

// The container form of a spread image, with `skip` left out.
Bytes Gather(const ItemImage& image, std::int32_t nestedKey,
             const std::vector<std::int32_t>& skip = {}) {
    // With nestedKey -1 no key is split off, so every block goes to the top level. The transform
    // block is rebuilt only when at least one key at or above kImageTransformBase survives `skip`.
    BlockContainer c, t;
    bool hasTransform = false;
    for (const auto& [key, data] : image) {
        if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
        if (nestedKey >= 0 && key >= kImageTransformBase) {
            t.SetBlock(key - kImageTransformBase, data);
            hasTransform = true;
        } else {
            c.SetBlock(key, data);
        }
    }
    if (hasTransform) c.SetBlock(nestedKey, t.Serialize());
    return c.Serialize();
}

// Keys that hold fixed-layout records and are compared word by word; textures, materials and any
// other kind have none, so their blocks are always compared whole.
bool IsRecord(ItemKind kind, std::int32_t key) {
    switch (kind) {
        case ItemKind::kObject:
        case ItemKind::kFrame:
            return key == kFrameRecordKey || key == kImageTransformBase + kTransformRecordKey ||
                   key == kImageTransformBase + kTransformExtraKey;
        case ItemKind::kCamera:
            return key == kCameraRecordKey || key == kCameraTargetKey ||
                   key == kImageTransformBase + kTransformRecordKey ||
                   key == kImageTransformBase + kTransformExtraKey;
        case ItemKind::kLight:
            return key == kLightRecordKey || key == kLightSpecularKey ||
                   key == kImageTransformBase + kTransformRecordKey ||
                   key == kImageTransformBase + kTransformExtraKey;
        case ItemKind::kScene:
            return key == kSceneRecordKey || key == kSceneTargetKey;
        case ItemKind::kProject:
            return key == kProjectRecordBlock || key == kProjectPlayerBlock ||
                   key == kProjectOutputBlock;
        default:
            return false;
    }
}

// memcpy reads a possibly unaligned word; callers keep offset + 4 within the block.
std::uint32_t WordAt(const Bytes& b, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

}  // namespace

// Project and texture items are handled before SceneOf, since they do not use the item's scene
// index.
std::optional<ItemImage> CaptureItem(Context& ctx, const ItemRef& item) {
    ItemImage image;
    if (item.kind == ItemKind::kProject) {
        if (!ctx.project) return std::nullopt;
        // Only these four blocks go into the image; other blocks of the project's container are
        // left out.
        BlockContainer c = ctx.project->BuildContainer();
        for (std::int32_t key :
             {kProjectRecordBlock, kProjectPlayerBlock, kProjectSequenceBlock, kProjectOutputBlock})
            if (const Bytes* b = c.GetBlock(key)) image[key] = *b;
        return image;
    }
    if (item.kind == ItemKind::kTexture && IsCubeTextureId(item.slot)) {
        // A cube texture: its edge (0 while it is not made) and its frame interval. The device
        // objects follow at draw time.
        if (!ctx.textures) return std::nullopt;
        const CTextureList::CubeEntry& cube = ctx.textures->Cube(item.slot - kFirstCubeTextureId);
        // Eight bytes, edge then value1, under key 2; RestoreItem accepts only exactly this size.
        Bytes settings(8);
        std::memcpy(settings.data(), &cube.edge, 4);
        std::memcpy(settings.data() + 4, &cube.value1, 4);
        image[2] = settings;
        return image;
    }
    if (item.kind == ItemKind::kTexture) {
        // A texture of the registry: the file it is made from and its colour key.
        const CTextureList::FileEntry* e = ctx.textures ? ctx.textures->Entry(item.slot) : nullptr;
        if (!e) return std::nullopt;
        // Key 0 holds the path bytes, key 1 the colour key followed by its on flag.
        image[0] = Bytes(e->path.begin(), e->path.end());
        Bytes key(8);
        std::memcpy(key.data(), &e->colourKey, 4);
        std::memcpy(key.data() + 4, &e->colourKeyOn, 4);
        image[1] = key;
        return image;
    }
    CScene* scene = SceneOf(ctx, item);
    if (!scene) return std::nullopt;
    switch (item.kind) {
        case ItemKind::kScene: {
            // The player's words are zeroed in every capture so that two captures never differ
            // there and playback alone never shows as a change; records too short for an offset
            // are left as they are.
            Spread(SaveSceneSettings(*scene), -1, image);
            Bytes& record = image[kSceneRecordKey];
            for (std::size_t offset : kPlayedSceneWords)
                if (record.size() >= offset + 4) std::memset(record.data() + offset, 0, 4);
            return image;
        }
        case ItemKind::kObject:
        case ItemKind::kFrame: {
            CObj* obj = scene->Object(item.slot);
            if (!obj) return std::nullopt;
            // An object item means its root frame (0); a negative frame number is treated as 0.
            // The root flag tells the saver to include object-level blocks.
            const int number = item.kind == ItemKind::kObject ? 0 : std::max(item.frame, 0);
            CFrame* frame = FrameOf(*obj, number);
            if (!frame) return std::nullopt;
            Spread(SaveFrameBlock(*obj, *frame, number == 0), kFrameTransformKey, image);
            return image;
        }
        case ItemKind::kCamera: {
            CCamera* camera = scene->Camera(item.slot);
            if (!camera) return std::nullopt;
            Spread(SaveCameraBlock(*camera), kCameraTransformKey, image);
            return image;
        }
        case ItemKind::kLight: {
            CLight* light = scene->Light(item.slot);
            if (!light) return std::nullopt;
            Spread(SaveLightBlock(*light), kLightTransformKey, image);
            return image;
        }
        case ItemKind::kMaterials: {
            CMaterialManager* materials = MaterialsOf(*scene);
            if (!materials) return std::nullopt;
            // Slots are scanned from 1, and only factor tracks that have keys get a block, so a
            // track with no keys has no entry.
            image[0] = materials->SaveAll();
            // The stored form leaves out the texture factor's keys; undo keeps them.
            for (int slot = 1; slot < kMaterialSlots; ++slot) {
                const CMaterial* m = materials->Material(slot);
                for (int row = 0; m && row < m->PassCount() && row < kMaxPassRows; ++row) {
                    auto* pass = dynamic_cast<CTextureShader*>(m->Pass(row));
                    if (pass && pass->TextureFactorTrack().Keys())
                        image[FactorKeysKey(slot, row)] = pass->TextureFactorTrack().SaveBlob();
                }
            }
            return image;
        }
        default:
            return std::nullopt;
    }
}

Status RestoreItem(Context& ctx, const ItemRef& item, const ItemImage& image,
                   const std::vector<std::int32_t>& changedKeys) {
    // An empty changedKeys counts every key as changed; the test only matters for the texture
    // colour key (key 1) and the frame's kind data.
    auto changed = [&](std::int32_t key) {
        return changedKeys.empty() ||
               std::find(changedKeys.begin(), changedKeys.end(), key) != changedKeys.end();
    };
    if (item.kind == ItemKind::kProject) {
        CProject* project = ctx.project;
        if (!project) return Error{kUndoSource, "no project"};
        auto block = [&](std::int32_t key) -> const Bytes* {
            auto it = image.find(key);
            return it == image.end() ? nullptr : &it->second;
        };
        // Blocks shorter than their fixed size are ignored; the fields are read in stored order:
        // name, key rate, music, web address.
        if (const Bytes* b = block(kProjectRecordBlock); b && b->size() >= kProjectRecordSize) {
            ByteReader r(*b);
            project->SetSaverName(r.FixedString(kProjectNameField));
            project->SetKeyRate(r.F32());
            project->SetMusicPath(r.FixedString(kProjectMusicField));
            project->SetWebAddress(r.FixedString(kProjectWebField));
        }
        if (const Bytes* b = block(kProjectPlayerBlock);
            b && b->size() >= kProjectPlayerBlockSize) {
            ByteReader r(*b);
            project->SetLength(r.F32());
            project->SetMode(r.I32());
        }
        // A missing sequence block resets the sequence to an empty list; a sequence that fails to
        // parse returns at once, after the record and player fields were already set.
        if (const Bytes* b = block(kProjectSequenceBlock)) {
            if (Status s = project->Sequence().Deserialize(*b, kUndoSource); !s.ok()) return s;
        } else {
            project->Sequence() = KeyList(kSequenceRecordSize);
        }
        if (const Bytes* b = block(kProjectOutputBlock)) {
            ByteReader r(*b);
            // The output path is read from at most the block's size.
            project->SetOutputPath(r.FixedString(std::min(b->size(), kProjectPathField)));
        }
        return Status::Ok();
    }
    if (item.kind == ItemKind::kTexture && IsCubeTextureId(item.slot)) {
        auto settings = image.find(2);
        // The image must carry the 8-byte settings block that CaptureItem writes under key 2.
        if (!ctx.textures || settings == image.end() || settings->second.size() != 8)
            return Error{kUndoSource, "the cube texture is gone"};
        CTextureList::CubeEntry& cube = ctx.textures->Cube(item.slot - kFirstCubeTextureId);
        std::memcpy(&cube.edge, settings->second.data(), 4);
        std::memcpy(&cube.value1, settings->second.data() + 4, 4);
        return Status::Ok();
    }
    if (item.kind == ItemKind::kTexture) {
        CTextureList* textures = ctx.textures;
        const CTextureList::FileEntry* e = textures ? textures->Entry(item.slot) : nullptr;
        auto path = image.find(0);
        auto key = image.find(1);
        if (!e || path == image.end() || key == image.end() || key->second.size() != 8)
            return Error{kUndoSource, "the texture is gone"};
        const std::string file(path->second.begin(), path->second.end());
        // The file is reloaded only when the path differs; if loading fails, the colour key is not
        // touched.
        if (file != e->path && !textures->Reload(item.slot, file))
            return Error{file, "the texture file cannot be loaded again"};
        std::uint32_t colour = 0;
        std::int32_t on = 0;
        std::memcpy(&colour, key->second.data(), 4);
        std::memcpy(&on, key->second.data() + 4, 4);
        if (changed(1)) textures->SetColourKey(item.slot, on != 0, colour);
        return Status::Ok();
    }
    CScene* scene = SceneOf(ctx, item);
    if (!scene) return Error{kUndoSource, "the scene is gone"};
    switch (item.kind) {
        case ItemKind::kScene:
            return LoadSceneSettings(*scene, Gather(image, -1), kUndoSource);
        case ItemKind::kObject:
        case ItemKind::kFrame: {
            CObj* obj = scene->Object(item.slot);
            const int number = item.kind == ItemKind::kObject ? 0 : std::max(item.frame, 0);
            CFrame* frame = obj ? FrameOf(*obj, number) : nullptr;
            if (!frame) return Error{kUndoSource, "the object is gone"};
            // Leaving out unchanged kind data spares LoadFrameState from rebuilding the kind; with
            // an empty changedKeys nothing is skipped.
            std::vector<std::int32_t> skip;
            if (!changed(kKindDataKey)) skip.push_back(kKindDataKey);
            return LoadFrameState(ctx, *scene, *obj, *frame, number == 0,
                                  Gather(image, kFrameTransformKey, skip), kUndoSource);
        }
        case ItemKind::kCamera: {
            CCamera* camera = scene->Camera(item.slot);
            if (!camera) return Error{kUndoSource, "the camera is gone"};
            return LoadCameraState(*camera, Gather(image, kCameraTransformKey), kUndoSource);
        }
        case ItemKind::kLight: {
            CLight* light = scene->Light(item.slot);
            if (!light) return Error{kUndoSource, "the light is gone"};
            return LoadLightState(*light, Gather(image, kLightTransformKey), kUndoSource);
        }
        case ItemKind::kMaterials: {
            CMaterialManager* materials = MaterialsOf(*scene);
            auto it = image.find(0);
            if (!materials || it == image.end()) return Error{kUndoSource, "no material set"};
            // Loading fills the stored slots only: materials the image lacks must go first.
            materials->Clear();
            materials->LoadAll(it->second, false, kUndoSource);
            // Key 0 (the materials blob) and any other key below kFactorKeysBase is skipped. Keys
            // whose material or texture pass no longer exists are skipped too, and a LoadBlob
            // failure is ignored.
            for (const auto& [key, blob] : image) {
                if (key < kFactorKeysBase) continue;
                const int slot = (key - kFactorKeysBase) / kMaxPassRows;
                const int row = (key - kFactorKeysBase) % kMaxPassRows;
                const CMaterial* m = materials->Material(slot);
                auto* pass = m ? dynamic_cast<CTextureShader*>(m->Pass(row)) : nullptr;
                if (pass) (void)pass->TextureFactorTrack().LoadBlob(blob, kUndoSource);
            }
            return Status::Ok();
        }
        default:
            return Error{kUndoSource, "nothing to restore"};
    }
}

// Uses the kind's record keys to choose word-wise comparison.
ItemDelta ItemDelta::Between(ItemKind kind, const ItemImage& before, const ItemImage& after) {
    return Between(before, after, [kind](std::int32_t key) { return IsRecord(kind, key); });
}

ItemDelta ItemDelta::Between(const ItemImage& before, const ItemImage& after,
                             const std::function<bool(std::int32_t key)>& isRecord) {
    ItemDelta delta;
    // Word-wise only when both sides have the block, the sizes match, are a multiple of 4 and the
    // key is a record. Example: 12-byte records differing only in bytes 4 to 7 give one Word {4,
    // old, new}. Otherwise both blocks are kept whole, and a missing side stays empty.
    auto consider = [&](std::int32_t key) {
        auto b = before.find(key);
        auto a = after.find(key);
        const Bytes* bb = b == before.end() ? nullptr : &b->second;
        const Bytes* ab = a == after.end() ? nullptr : &a->second;
        if (bb && ab && *bb == *ab) return;
        Change& c = delta.m_changes.emplace_back();
        c.key = key;
        if (bb && ab && bb->size() == ab->size() && bb->size() % 4 == 0 && isRecord(key)) {
            c.wordwise = true;
            for (std::size_t off = 0; off < bb->size(); off += 4) {
                const std::uint32_t wb = WordAt(*bb, off), wa = WordAt(*ab, off);
                if (wb != wa) c.words.push_back({static_cast<std::uint32_t>(off), wb, wa});
            }
        } else {
            if (bb) c.before = *bb;
            if (ab) c.after = *ab;
        }
    };
    // Keys of `before` first, then keys only in `after`, so each key is considered once.
    for (const auto& [key, data] : before) consider(key);
    for (const auto& [key, data] : after)
        if (!before.count(key)) consider(key);
    return delta;
}

// A word-wise change whose block is absent from `current`, or a word past the block's end, is
// skipped. For a whole change an empty target side erases the block: undoing an edit that added a
// block removes it.
ItemImage ItemDelta::Apply(const ItemImage& current, bool forward) const {
    ItemImage out = current;
    for (const Change& c : m_changes) {
        if (c.wordwise) {
            auto it = out.find(c.key);
            if (it == out.end()) continue;
            Bytes& b = it->second;
            for (const Word& w : c.words) {
                if (w.offset + 4 > b.size()) continue;
                const std::uint32_t v = forward ? w.after : w.before;
                std::memcpy(b.data() + w.offset, &v, 4);
            }
            continue;
        }
        const std::optional<Bytes>& to = forward ? c.after : c.before;
        if (to) {
            out[c.key] = *to;
        } else {
            out.erase(c.key);
        }
    }
    return out;
}

// One key per change, in recorded order; this is the changedKeys list RestoreItem takes.
std::vector<std::int32_t> ItemDelta::Keys() const {
    std::vector<std::int32_t> keys;
    for (const Change& c : m_changes) keys.push_back(c.key);
    return keys;
}

// Capacities, not sizes, are counted; the ItemDelta object itself is not included.
std::size_t ItemDelta::Memory() const {
    std::size_t n = m_changes.capacity() * sizeof(Change);
    for (const Change& c : m_changes) {
        n += c.words.capacity() * sizeof(Word);
        if (c.before) n += c.before->capacity();
        if (c.after) n += c.after->capacity();
    }
    return n;
}

}  // namespace scenara
