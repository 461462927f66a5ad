// The older form of a material set, still found in scene files of early versions (read only).
// A flattened BlockContainer:
//
//   | key            | block                                                         |
//   |----------------|---------------------------------------------------------------|
//   | 0              | name table: 4 bytes (ignored), then 500 records of 40 bytes,  |
//   |                | one per slot; a slot holds a material when its record's first |
//   |                | byte is not 0; the name is the record's first 19 bytes         |
//   | k * 1000 + s   | pass k (0..3) of slot s: a flattened BlockContainer with       |
//   |                | key 0 = older pass record (144 bytes, below), key 1 = one      |
//   |                | signed byte, the z test                                        |
//
// Older pass record:
//
//   | offset | width | field                                                      |
//   |--------|-------|------------------------------------------------------------|
//   | 0      | 52    | older stage 0                                              |
//   | 52     | 52    | older stage 1                                              |
//   | 104    | int32 | enabled: 0 makes a null pass, else a texture pass          |
//   | 108    | int32 | texture factor                                             |
//   | 112    | int32 | no fog                                                     |
//   | 116    | int32 | ignored                                                    |
//   | 120    | int32 | fill mode                                                  |
//   | 124    | int32 | cull mode                                                  |
//   | 128    | int32 | z write                                                    |
//   | 132    | int32 | alpha blend                                                |
//   | 136    | int32 | source blend                                               |
//   | 140    | int32 | destination blend                                          |
//
// Older stage (52 bytes): 0 enabled, 4 texture id, byte 8 = first byte of the second reserved
// word, 16 colour op, 20 alpha op, 24 colour arg 1, 28 colour arg 2, 32 alpha arg 1, 36 alpha
// arg 2; the other bytes are ignored. Stages 2 and 3 and the colours keep their defaults.
#include "common/block_container.h"
#include "materials/blob_notes.h"
#include "materials/material.h"
#include "scene/context.h"

namespace scenara {

inline constexpr std::size_t kOlderNameTableHeader = 4;
inline constexpr std::size_t kOlderNameRecordSize = 40;
inline constexpr std::size_t kOlderNameLength = 19;
inline constexpr std::size_t kOlderPassRecordSize = 144;
inline constexpr std::size_t kOlderStageSize = 52;
inline constexpr int kOlderPassesPerMaterial = 4;
inline constexpr std::int32_t kOlderPassKeyStep = 1000;

namespace {

void ReadOlderStage(ByteSpan rec, TextureStage& s) {
    ByteReader r(rec);
    s.enabled = r.I32();
    s.textureId = r.I32();
    s.reserved3 =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(s.reserved3) & ~0xFFu) | r.U8());
    r.Seek(16);
    s.colorOp = r.I32();
    s.alphaOp = r.I32();
    s.colorArg1 = r.I32();
    s.colorArg2 = r.I32();
    s.alphaArg1 = r.I32();
    s.alphaArg2 = r.I32();
}

}  // namespace

int CMaterialManager::LoadOlderSet(ByteSpan blob, std::string_view file) {
    BlobNotes notes(std::string(file), m_env.ctx->messages);
    Clear();
    BlockContainer c;
    if (!c.Parse(blob, file)) {
        notes.Note("the older materials are damaged and were not loaded");
        return 0;
    }
    const Bytes* table = c.GetBlock(0);
    if (!table) return 0;
    int loaded = 0;
    for (int s = 1; s < kMaterialSlots; ++s) {
        const std::size_t at =
            kOlderNameTableHeader + static_cast<std::size_t>(s) * kOlderNameRecordSize;
        if (at + kOlderNameRecordSize > table->size()) {
            notes.Note("the older material name table is cut short");
            break;
        }
        if ((*table)[at] == 0) continue;
        ByteReader r(ByteSpan(*table).subspan(at, kOlderNameLength));
        m_slots[s] = std::make_unique<CMaterial>(r.FixedString(kOlderNameLength), &m_env.keyRate);
        ++loaded;
    }
    for (int s = 1; s < kMaterialSlots; ++s) {
        CMaterial* m = m_slots[s].get();
        if (!m) continue;
        const CTextureShader* first = nullptr;
        for (int k = 0; k < kOlderPassesPerMaterial; ++k) {
            const Bytes* passBlock = c.GetBlock(k * kOlderPassKeyStep + s);
            if (!passBlock) continue;
            BlockContainer pc;
            const Bytes* rec = nullptr;
            if (pc.Parse(*passBlock, file)) rec = pc.GetBlock(0);
            if (!rec || rec->size() != kOlderPassRecordSize) {
                notes.Note("an older pass of material \"" + m->Name() +
                           "\" is damaged and was skipped");
                continue;
            }
            ByteReader r(*rec);
            r.Seek(104);
            const std::int32_t enabled = r.I32();
            if (enabled == 0) {
                m->AddPass(kNullShaderKind)->SetEnabled(0);
                continue;
            }
            auto* pass = static_cast<CTextureShader*>(m->AddPass(kTextureShaderKind));
            pass->SetEnabled(enabled);
            ReadOlderStage(ByteSpan(*rec).subspan(0, kOlderStageSize), pass->stages[0]);
            ReadOlderStage(ByteSpan(*rec).subspan(kOlderStageSize, kOlderStageSize),
                           pass->stages[1]);
            pass->textureFactor = r.U32();
            pass->noFog = r.I32();
            r.Skip(4);
            pass->fillMode = r.I32();
            pass->cullMode = r.I32();
            pass->zWrite = r.I32();
            pass->alphaBlend = r.I32();
            pass->srcBlend = r.I32();
            pass->destBlend = r.I32();
            if (const Bytes* z = pc.GetBlock(1); z && !z->empty())
                pass->zTest = static_cast<std::int8_t>((*z)[0]);
            if (k == 0) {
                first = pass;
            } else if (first) {
                // Later passes of the older form draw with the first pass's depth settings.
                pass->zWrite = first->zWrite;
                pass->zTest = first->zTest;
            }
        }
    }
    return loaded;
}

}  // namespace scenara
