// The material library file (".qzM"): the packed form of a BlockContainer with
//
//   | key | block                                                          |
//   |-----|----------------------------------------------------------------|
//   | 0   | the texture registry's list blob (scene/texture_list.h)        |
//   | 1   | the materials blob (material_blob.cpp)                          |
//
// Block 0 is always written, empty list included.
#include "common/block_container.h"
#include "common/json.h"
#include "materials/blob_notes.h"
#include "materials/material.h"
#include "scene/context.h"

namespace scenara {

inline constexpr std::int32_t kLibraryTexturesKey = 0;
inline constexpr std::int32_t kLibraryMaterialsKey = 1;

Status CMaterialManager::SaveLibrary(const std::string& path) const {
    BlockContainer c;
    const CTextureList* textures = m_env.ctx->textures;
    c.SetBlock(kLibraryTexturesKey, textures ? textures->SaveList() : CTextureList().SaveList());
    c.SetBlock(kLibraryMaterialsKey, SaveAll());
    return c.WritePackedFile(path);
}

Status CMaterialManager::MergeLibrary(const std::string& path) {
    BlockContainer c;
    if (Status st = c.ReadPackedFile(path); !st) return st;
    CTextureList::IdMapping mapping;
    if (const Bytes* list = c.GetBlock(kLibraryTexturesKey)) {
        if (CTextureList* textures = m_env.ctx->textures) mapping = textures->LoadList(*list);
    }
    std::array<bool, kMaterialSlots> before{};
    for (int s = 0; s < kMaterialSlots; ++s) before[s] = m_slots[s] != nullptr;
    if (const Bytes* materials = c.GetBlock(kLibraryMaterialsKey))
        LoadAll(*materials, /*merge=*/true, path);
    // The mapping translates the library's ids: the materials that were here before use the
    // registry's ids already, and remapping them would point them at the merged textures.
    if (!mapping.empty())
        for (int s = 1; s < kMaterialSlots; ++s)
            if (!before[s] && m_slots[s]) m_slots[s]->RemapTextures(mapping);
    return Status::Ok();
}

Result<std::string> InspectMaterialLibraryFile(const std::string& path) {
    BlockContainer top;
    if (Status s = top.ReadPackedFile(path); !s.ok()) return s.error();
    if (!top.HasBlock(kLibraryTexturesKey) && !top.HasBlock(kLibraryMaterialsKey))
        return Error{path, "not a material library (no texture list and no materials)"};
    JsonWriter w;
    w.BeginObject().Field("type", "qzm");
    w.Key("blocks").BeginArray();
    for (const BlockContainer::Entry& e : top.Entries())
        if (e.key >= 0) w.Int(e.key);
    w.EndArray();
    const Bytes* textures = top.GetBlock(kLibraryTexturesKey);
    CTextureList::WriteListJson(w.Key("textures"), textures ? ByteSpan(*textures) : ByteSpan());
    const Bytes* materials = top.GetBlock(kLibraryMaterialsKey);
    WriteMaterialsJson(w.Key("materials"), materials ? ByteSpan(*materials) : ByteSpan());
    w.EndObject();
    return w.str();
}

}  // namespace scenara
