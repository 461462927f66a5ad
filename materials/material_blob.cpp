// Material blobs. Every blob here is a flattened BlockContainer unless said otherwise.
//
// Materials blob: for each slot s (1..499) holding a material, key 100 + s = material blob.
//
// Material blob:
//
//   | key      | block                                           |
//   |----------|-------------------------------------------------|
//   | 0        | name, char[20], NUL-terminated                  |
//   | 100 + 2n | blob of pass n (list order)                     |
//   | 101 + 2n | int32 kind of pass n (101 texture pass, 199 null) |
//
// Readers take passes n = 0..19 and skip an n without a kind block.
//
// Null pass blob: the four bytes "NuLL" (not a container; ignored when read).
//
// Texture pass blob:
//
//   | key    | block                                                        |
//   |--------|--------------------------------------------------------------|
//   | 0      | settings record, 144 bytes (below)                           |
//   | 1      | material-colours blob (material_colors.h)                    |
//   | 10 + i | stage i record, ten int32 (40 bytes), only for enabled stages |
//
// Settings record:
//
//   | offset | width | field                                               |
//   |--------|-------|-----------------------------------------------------|
//   | 0      | int32 | enabled                                             |
//   | 4      | int32 | alpha blend                                         |
//   | 8      | int32 | source blend (D3DBLEND)                             |
//   | 12     | int32 | destination blend (D3DBLEND)                        |
//   | 16     | int32 | texture factor (ARGB)                               |
//   | 20     | 100   | texture-factor track state record (anim_track.h)    |
//   | 120    | int32 | fill mode                                           |
//   | 124    | int32 | cull mode                                           |
//   | 128    | int32 | z write                                             |
//   | 132    | int32 | z test                                              |
//   | 136    | int32 | lighting                                            |
//   | 140    | int32 | no fog                                              |
//
// Stage record: enabled, reserved, texture id, reserved, colour op, alpha op, colour arg 1,
// colour arg 2, alpha arg 1, alpha arg 2.
//
// Reading never trusts a size: a block of the wrong length is skipped with a note naming the
// file, and whatever else is valid is still loaded.
#include <cstdio>

#include "common/block_container.h"
#include "common/json.h"
#include "common/message.h"
#include "materials/blob_notes.h"
#include "materials/material.h"
#include "scene/context.h"

namespace scenara {

// Turns materials and their passes into nested block containers and back, and prints a loaded set
// as JSON. CMaterialManager::SaveAll writes each occupied slot's CMaterial::Save, which writes the
// name and, for each pass, that pass's own blob and its kind; CTextureShader::Save adds the
// settings record, the colours blob and one record per enabled stage. Loading runs the same path
// in reverse: LoadAll parses the top container, CMaterial::Load rebuilds passes from their kind
// blocks, and CTextureShader::Load fills settings and stages. Each level notes damage through the
// shared BlobNotes and keeps whatever is valid. WriteMaterialsJson loads a blob into a local
// manager whose messages go to a recording sink, then walks its slots.
inline constexpr std::size_t kSettingsRecordSize = 144;
// Five int32 fields come first, so the track state starts at 5 * 4 = 20; its 100 bytes plus six
// more int32 fields give 20 + 100 + 24 = 144, the settings record size.
inline constexpr std::size_t kSettingsTrackOffset = 20;
// Ten int32 fields, 10 * 4 = 40 bytes.
inline constexpr std::size_t kStageRecordSize = 40;
inline constexpr std::int32_t kSettingsKey = 0;
inline constexpr std::int32_t kColoursKey = 1;
inline constexpr std::int32_t kStageKeyBase = 10;
inline constexpr std::int32_t kNameKey = 0;
inline constexpr std::int32_t kPassKeyBase = 100;
// Load only looks for passes 0..19, that is kind keys 101..139.
inline constexpr int kMaxStoredPasses = 20;
// Same value as kPassKeyBase, but used one level up: material keys live in the set container, pass
// keys inside each material's container.
inline constexpr std::int32_t kMaterialKeyBase = 100;
// Four raw bytes, not a container; CMaterial::Load keeps null passes without ever reading this
// blob.
inline constexpr char kNullPassBlob[4] = {'N', 'u', 'L', 'L'};

namespace {

// Blob and kind keys interleave: pass 3 has its blob at 100 + 6 = 106 and its kind at 107.
std::int32_t PassBlobKey(int n) {
    return kPassKeyBase + 2 * n;
}
std::int32_t PassKindKey(int n) {
    return kPassKeyBase + 2 * n + 1;
}

// A four-byte block holding one int32, used for the pass kind blocks.
Bytes I32Bytes(std::int32_t v) {
    ByteWriter w;
    w.I32(v);
    return std::move(w).Release();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Passes

Bytes CNullShader::Save() const {
    return Bytes(kNullPassBlob, kNullPassBlob + 4);
}

// Fields go out in the fixed order of the 144-byte record, and Load reads them back in that same
// order, so a field added or moved here must change Load and kSettingsRecordSize too.
Bytes CTextureShader::Save() const {
    ByteWriter w;
    w.I32(m_enabled);
    w.I32(alphaBlend);
    w.I32(srcBlend);
    w.I32(destBlend);
    w.U32(textureFactor);
    // The state record must fill exactly the 100 bytes the layout reserves; any other length makes
    // the settings block fail Load's size check, and the whole pass is then dropped.
    w.Raw(m_textureFactorTrack.SaveStateRecord());
    w.I32(fillMode);
    w.I32(cullMode);
    w.I32(zWrite);
    w.I32(zTest);
    w.I32(lighting);
    w.I32(noFog);

    BlockContainer c;
    c.SetBlock(kSettingsKey, w.bytes());
    c.SetBlock(kColoursKey, m_colors.Save());
    // Only enabled stages get a block, at key 10 + i. For a stage without a block, Load only sets
    // enabled to 0 and reads none of its other fields.
    for (int i = 0; i < kTextureStages; ++i) {
        const TextureStage& s = stages[i];
        if (!s.enabled) continue;
        ByteWriter sw;
        // Ten int32 values in record order, 40 bytes.
        for (std::int32_t v : {s.enabled, s.reserved1, s.textureId, s.reserved3, s.colorOp,
                               s.alphaOp, s.colorArg1, s.colorArg2, s.alphaArg1, s.alphaArg2})
            sw.I32(v);
        c.SetBlock(kStageKeyBase + i, sw.bytes());
    }
    return c.Serialize();
}

bool CTextureShader::Load(ByteSpan blob, BlobNotes& notes) {
    BlockContainer c;
    // A pass that does not parse is left as it was; the false return makes CMaterial::Load drop
    // it.
    if (!c.Parse(blob, notes.File())) {
        notes.Note("a texture pass is damaged and was skipped");
        return false;
    }
    const Bytes* settings = c.GetBlock(kSettingsKey);
    // The settings are required and must be exactly 144 bytes, because every field sits at a fixed
    // offset.
    if (!settings || settings->size() != kSettingsRecordSize) {
        notes.Note("a texture pass has no valid settings record and was skipped");
        return false;
    }
    ByteReader r(*settings);
    m_enabled = r.I32();
    alphaBlend = r.I32();
    srcBlend = r.I32();
    destBlend = r.I32();
    textureFactor = r.U32();
    // The track receives its own slice, offsets 20..119.
    m_textureFactorTrack.LoadStateRecord(r.Take(kTrackStateSize));
    fillMode = r.I32();
    cullMode = r.I32();
    zWrite = r.I32();
    zTest = r.I32();
    lighting = r.I32();
    noFog = r.I32();
    m_evaluated = false;

    // The colours are optional, and their result does not decide the pass: a missing block keeps
    // the current colours, and a damaged one is noted by m_colors.Load while the pass still loads.
    if (const Bytes* colours = c.GetBlock(kColoursKey)) m_colors.Load(*colours, notes);

    // stageStored records whether a record was present; WriteMaterialsJson lists only those
    // stages.
    for (int i = 0; i < kTextureStages; ++i) {
        stageRemapped[i] = 0;
        stageStored[i] = false;
        const Bytes* rec = c.GetBlock(kStageKeyBase + i);
        // A record of the wrong size is treated like a missing one, so only that stage is disabled
        // and the rest of the pass still loads.
        if (rec && rec->size() != kStageRecordSize) {
            notes.Note("a texture stage record has a wrong size; the stage was disabled");
            rec = nullptr;
        }
        if (!rec) {
            stages[i].enabled = 0;
            continue;
        }
        stageStored[i] = true;
        ByteReader sr(*rec);
        TextureStage& s = stages[i];
        for (std::int32_t* v : {&s.enabled, &s.reserved1, &s.textureId, &s.reserved3, &s.colorOp,
                                &s.alphaOp, &s.colorArg1, &s.colorArg2, &s.alphaArg1, &s.alphaArg2})
            *v = sr.I32();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Materials

Bytes CMaterial::Save() const {
    BlockContainer c;
    ByteWriter name;
    // The name is written into a fixed-width field of kMaterialNameSize bytes.
    name.FixedString(m_name, kMaterialNameSize);
    c.SetBlock(kNameKey, name.bytes());
    // Passes are keyed by list position, so the third pass (n = 2) goes to blob key 104 and kind
    // key 105.
    for (int n = 0; n < PassCount(); ++n) {
        const CShader& pass = *m_passes[static_cast<std::size_t>(n)];
        c.SetBlock(PassBlobKey(n), pass.Save());
        c.SetBlock(PassKindKey(n), I32Bytes(pass.Kind()));
    }
    return c.Serialize();
}

bool CMaterial::Load(ByteSpan blob, BlobNotes& notes) {
    BlockContainer c;
    // A material that does not parse is rejected whole; LoadAll then leaves that slot as it was.
    if (!c.Parse(blob, notes.File())) {
        notes.Note("a material is damaged and was skipped");
        return false;
    }
    // The name block is optional and is read up to kMaterialNameSize bytes at most, so a 32-byte
    // block is cut to that width. Without the block, the name stays as it was.
    if (const Bytes* name = c.GetBlock(kNameKey)) {
        ByteReader r(*name);
        SetName(r.FixedString(std::min(name->size(), kMaterialNameSize)));
    }
    // The pass list is cleared even if no stored pass turns out to be loadable.
    m_passes.clear();
    // Gaps are allowed, and surviving passes are appended in pass-number order. For example,
    // stored passes 0, 2 and 5 become list entries 0, 1 and 2, and the next save writes them under
    // keys 100..105.
    for (int n = 0; n < kMaxStoredPasses; ++n) {
        const Bytes* kindBlock = c.GetBlock(PassKindKey(n));
        if (!kindBlock) continue;
        ByteReader kr(*kindBlock);
        const std::int32_t kind = kr.I32();
        // The reader fails when the kind block is shorter than four bytes.
        if (!kr.ok()) {
            notes.Note("pass " + std::to_string(n) + " of material \"" + m_name +
                       "\" has a damaged kind and was skipped");
            continue;
        }
        if (kind != kTextureShaderKind && kind != kNullShaderKind) {
            notes.Note("pass " + std::to_string(n) + " of material \"" + m_name +
                       "\" has the unknown kind " + std::to_string(kind) + " and was skipped");
            continue;
        }
        // AddPass appends the pass. A null pass is kept without reading its blob; a texture pass
        // whose blob is missing or does not load is removed again from the end of the list.
        CShader* pass = AddPass(kind);
        const Bytes* passBlob = c.GetBlock(PassBlobKey(n));
        if (kind == kTextureShaderKind) {
            if (!passBlob || !pass->Load(*passBlob, notes)) {
                // A failed Load has already noted its own reason, so only the missing blob is
                // noted here.
                if (!passBlob)
                    notes.Note("pass " + std::to_string(n) + " of material \"" + m_name +
                               "\" has no data and was skipped");
                m_passes.pop_back();
            }
        }
    }
    // True whenever the container parses; skipped passes do not fail the material.
    return true;
}

// ---------------------------------------------------------------------------------------------
// The set

Bytes CMaterialManager::SaveAll() const {
    // Slot 0 is never written; slot 7, for instance, is stored under key 107.
    BlockContainer c;
    for (int s = 1; s < kMaterialSlots; ++s)
        if (m_slots[s]) c.SetBlock(kMaterialKeyBase + s, m_slots[s]->Save());
    return c.Serialize();
}

// With merge false, each material returns to its stored slot and replaces what was there. With
// merge true, each goes to the first free slot, so existing materials are kept. Returns how many
// materials were placed.
int CMaterialManager::LoadAll(ByteSpan blob, bool merge, std::string_view file) {
    BlobNotes notes(std::string(file), m_env.ctx->messages);
    BlockContainer c;
    if (!c.Parse(blob, file)) {
        notes.Note("the materials are damaged and were not loaded");
        return 0;
    }
    int loaded = 0;
    int refused = 0;
    for (int k = 1; k < kMaterialSlots; ++k) {
        const Bytes* block = c.GetBlock(kMaterialKeyBase + k);
        if (!block) continue;
        // Loading into a fresh material before touching any slot means a damaged material leaves
        // its slot unchanged.
        auto material = std::make_unique<CMaterial>(std::string(), &m_env.keyRate);
        if (!material->Load(*block, notes)) continue;
        int slot = k;
        if (merge) {
            // When no slot is free the material is dropped and counted, so the full message is
            // shown once after the loop rather than once per material.
            slot = FirstFreeSlot();
            if (slot < 0) {
                ++refused;
                continue;
            }
        }
        m_slots[slot] = std::move(material);
        ++loaded;
    }
    if (refused > 0) {
        m_env.ctx->messages->Show(FormatMessageText("%s", kMaterialsFullMessage));
    }
    return loaded;
}

void WriteMaterialsJson(JsonWriter& w, ByteSpan blob) {
    w.BeginArray();
    Context ctx;
    RecordingMessageSink quiet;
    ctx.messages = &quiet;
    CMaterialManager set(ctx);
    // No merge, so each material keeps its stored slot and the printed slot equals its key minus
    // 100.
    set.LoadAll(blob, false);
    for (int slot = 1; slot < kMaterialSlots; ++slot) {
        const CMaterial* m = set.Material(slot);
        if (!m) continue;
        w.BeginObject().Field("slot", slot).Field("name", m->Name());
        w.Key("passes").BeginArray();
        // Every pass reports its kind and enabled flag; only texture passes add settings, colours
        // and stages.
        for (const auto& pass : m->Passes()) {
            w.BeginObject().Field("kind", static_cast<int>(pass->Kind()));
            w.Field("enabled", pass->Enabled());
            if (const auto* ts = dynamic_cast<const CTextureShader*>(pass.get())) {
                w.Field("alpha_blend", ts->alphaBlend);
                w.Field("src_blend", ts->srcBlend);
                w.Field("dest_blend", ts->destBlend);
                w.Field("texture_factor", JsonColour(ts->textureFactor));
                w.Field("fill_mode", ts->fillMode);
                w.Field("cull_mode", ts->cullMode);
                w.Field("z_write", ts->zWrite);
                w.Field("z_test", ts->zTest);
                w.Field("lighting", ts->lighting);
                w.Field("no_fog", ts->noFog);
                WriteColoursJson(w.Key("colors"), ts->Colors());
                w.Key("stages").BeginArray();
                for (std::size_t i = 0; i < ts->stages.size(); ++i) {
                    // Stages without a stored record are left out, and the listed ones keep their
                    // index: if stages 0 and 2 were stored, two objects with stage 0 and stage 2
                    // are printed.
                    if (!ts->stageStored[i]) continue;
                    const TextureStage& st = ts->stages[i];
                    w.BeginObject().Field("stage", static_cast<int>(i));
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
    w.EndArray();
}

}  // namespace scenara
