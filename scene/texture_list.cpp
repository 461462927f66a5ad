/*
 * Keeps the registry of file textures under ids 1..999, shared by file name and counted, and
 * answers lookups for cube textures and render-target ids. Add finds the file through the search
 * paths, reuses an entry whose file name matches, or loads a new one into a free id through the
 * loader that UseDevice or SetLoader installs. Colour keying always reloads from the stored path,
 * so the key is applied to the original pixels rather than on top of an earlier key. SaveList
 * writes the used entries as a block container, and LoadList replays it through Add, reporting the
 * ids that moved.
 */
#include "scene/texture_list.h"

#include <strings.h>

#include <algorithm>

#include "common/block_container.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/message.h"
#include "common/paths.h"
#include "d3dx/texture.h"

namespace scenara {
namespace {

// Id 0 is excluded, so 0 always means no texture.
bool IsFileId(int id) {
    return id >= 1 && id < kMaxFileTextures;
}

// The colour key in the texel format of the level, or false when the format is not keyed.
bool ConvertKey(gfx::D3DFORMAT format, std::uint32_t colour, std::uint32_t* texel, int* bytes) {
    // Only the RGB bytes of the colour are used for the 16-bit formats; for example 0x00FF8040
    // becomes 0xFF84 in A4R4G4B4 and 0xFE08 in A1R5G5B5, with the alpha bits forced on.
    const std::uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    switch (format) {
        case gfx::D3DFMT_A4R4G4B4:
            *texel = 0xF000 | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
            *bytes = 2;
            return true;
        case gfx::D3DFMT_A1R5G5B5:
            *texel = 0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            *bytes = 2;
            return true;
        // Here the whole colour, alpha included, must match the texel.
        case gfx::D3DFMT_A8R8G8B8:
            *texel = colour;
            *bytes = 4;
            return true;
        default:
            return false;
    }
}

}  // namespace

CTextureList::CTextureList() = default;
CTextureList::~CTextureList() = default;

void CTextureList::UseDevice(gfx::Device* device) {
    if (!device) {
        m_loader = nullptr;
        return;
    }
    // The lambda keeps the raw device pointer, so the device must outlive this loader.
    m_loader = [device](const std::string& path) {
        std::unique_ptr<gfx::Texture> texture;
        Error error;
        if (d3dx::CreateTextureFromFile(device, path, &texture, &error) != gfx::D3D_OK) {
            DebugLog("texture %s", error.Describe().c_str());
            // A failed creation yields null rather than a partly made texture.
            texture.reset();
        }
        return texture;
    };
}

bool CTextureList::FindFile(std::string* out, const std::string& name) const {
    static const SearchPaths kNone;
    // Objects and textures are stored in a scene file: a relative name is relative to its
    // folder, which is the folder of the scene loaded last.
    const SearchPaths& paths = m_paths ? *m_paths : kNone;
    return scenara::FindFile(paths, name, out, paths.lastSceneDir);
}

bool CTextureList::LoadEntry(FileEntry& e, const std::string& path) {
    e.texture.reset();
    std::string p = path;
    // A path that does not exist as given is tried once more under the media folder; if neither
    // exists the original path is kept and handed to the loader.
    if (!FileExists(p) && m_paths && !m_paths->mediaDir.empty()) {
        std::string media = JoinPath(m_paths->mediaDir, path);
        if (FileExists(media)) p = media;
    }
    e.path = p;
    if (m_loader) e.texture = m_loader(p);
    if (!e.texture) return false;
    e.name = FileNameOf(p);
    // The count is raised only on success, so a fresh entry starts at one user.
    ++e.useCount;
    return true;
}

int CTextureList::Add(const std::string& path, int preferred) {
    std::string found;
    if (!FindFile(&found, path)) return -1;
    const std::string name = FileNameOf(found);
    // Sharing compares only the file name, case-insensitively, so "a/Wall.png" and "b/wall.PNG"
    // resolve to the same id.
    for (int id = 1; id < m_count && id < kMaxFileTextures; ++id) {
        FileEntry* e = m_entries[id].get();
        if (e && ::strcasecmp(e->name.c_str(), name.c_str()) == 0) {
            ++e->useCount;
            return id;
        }
    }
    int id = preferred;
    // A preferred id that is out of range or already taken falls back to the lowest free id.
    if (!IsFileId(id) || m_entries[id]) {
        id = -1;
        for (int i = 1; i < kMaxFileTextures; ++i) {
            if (!m_entries[i]) {
                id = i;
                break;
            }
        }
        if (id < 0) return -1;  // all 999 ids taken
    }
    if (id >= m_count) m_count = id + 1;
    auto entry = std::make_unique<FileEntry>();
    // On failure the entry is discarded and the slot stays empty, but m_count has already grown.
    if (!LoadEntry(*entry, found)) return -1;
    if (entry->texture) entry->texture->SetTraceId(id);
    m_entries[id] = std::move(entry);
    return id;
}

void CTextureList::Release(int id) {
    FileEntry* e = Entry(id);
    if (!e || e->useCount == 0) return;
    // The last release frees the texture and then the entry, which makes the id free for Add
    // again.
    if (e->useCount == 1) e->texture.reset();
    if (--e->useCount == 0) m_entries[id].reset();
}

gfx::BaseTexture* CTextureList::Lookup(int id) const {
    if (IsFileId(id)) return m_entries[id] ? m_entries[id]->texture.get() : nullptr;
    if (IsCubeTextureId(id)) {
        // An entry that was unmade (edge 0) keeps its device objects until the next frame.
        const CubeEntry& cube = m_cubes[id - kFirstCubeTextureId];
        return cube.edge > 0 ? cube.texture.get() : nullptr;
    }
    if ((id >= kFirstSceneTargetId && id <= kLastSceneTargetId) ||
        (id >= kFirstCameraTargetId && id <= kLastCameraTargetId))
        return m_targets ? m_targets(id) : nullptr;
    return nullptr;
}

void CTextureList::MarkUsed(int id) {
    if (FileEntry* e = Entry(id)) e->used = 1;
}

void CTextureList::ApplyColourKey(int id, std::uint32_t colour) {
    FileEntry* e = Entry(id);
    if (!e) return;
    e->colourKey = colour;
    e->colourKeyOn = 1;
    // Reloading first means repeated keys never compound and earlier keyed texels come back.
    e->texture.reset();
    if (m_loader) e->texture = m_loader(e->path);
    if (!e->texture) return;
    e->texture->SetTraceId(id);
    gfx::D3DSURFACE_DESC desc{};
    if (e->texture->GetLevelDesc(0, &desc) != gfx::D3D_OK) return;
    std::uint32_t key = 0;
    int bytes = 0;
    // Unsupported formats keep the stored key and flag but leave the reloaded texture unkeyed.
    if (!ConvertKey(desc.Format, colour, &key, &bytes)) return;
    gfx::D3DLOCKED_RECT locked{};
    if (e->texture->LockRect(0, &locked, 0) != gfx::D3D_OK) return;
    auto* base = static_cast<std::uint8_t*>(locked.pBits);
    for (gfx::UINT row = 0; row < desc.Height; ++row) {
        // Rows are stepped by the locked pitch, which can exceed width times texel size.
        std::uint8_t* p = base + static_cast<std::size_t>(row) * locked.Pitch;
        for (gfx::UINT col = 0; col < desc.Width; ++col, p += bytes) {
            std::uint32_t texel = bytes == 4 ? DecodeU32(p) : DecodeU16(p);
            // Only exact matches are cleared, to zero, which is transparent black; other mip
            // levels are left as loaded.
            if (texel != key) continue;
            if (bytes == 4)
                EncodeU32(p, 0);
            else
                EncodeU16(p, 0);
        }
    }
    e->texture->UnlockRect(0);
}

bool CTextureList::Reload(int id, const std::string& path) {
    FileEntry* e = Entry(id);
    std::string found;
    // Every check happens before the current texture is touched, so a failure leaves it intact.
    if (!e || !m_loader || !FindFile(&found, path)) return false;
    std::unique_ptr<gfx::Texture> texture = m_loader(found);
    if (!texture) return false;
    texture->SetTraceId(id);
    e->texture = std::move(texture);
    e->path = found;
    e->name = FileNameOf(found);
    // The key is reapplied by loading the new path once more and keying that copy.
    if (e->colourKeyOn) ApplyColourKey(id, e->colourKey);
    return true;
}

void CTextureList::SetColourKey(int id, bool on, std::uint32_t colour) {
    FileEntry* e = Entry(id);
    if (!e) return;
    if (on) {
        ApplyColourKey(id, colour);
        return;
    }
    e->colourKey = colour;
    e->colourKeyOn = 0;
    if (!m_loader) return;
    // If the unkeyed reload fails, the keyed texture stays in place although the flag is now off.
    if (std::unique_ptr<gfx::Texture> texture = m_loader(e->path)) {
        texture->SetTraceId(id);
        e->texture = std::move(texture);
    }
}

void CTextureList::Clear() {
    for (auto& e : m_entries) e.reset();
    // Count restarts at one because id 0 is never used.
    m_count = 1;
}

void CTextureList::ClearUsedFlags() {
    for (auto& e : m_entries)
        if (e) e->used = 0;
}

const CTextureList::FileEntry* CTextureList::Entry(int id) const {
    return IsFileId(id) ? m_entries[id].get() : nullptr;
}
CTextureList::FileEntry* CTextureList::Entry(int id) {
    return IsFileId(id) ? m_entries[id].get() : nullptr;
}

Bytes CTextureList::SaveList() const {
    BlockContainer list;
    ByteWriter count;
    count.I32(m_count);
    list.SetBlock(kTextureListCountKey, count.bytes());
    // Only entries whose used flag is set are written; the count block still holds the full
    // m_count.
    for (int id = 0; id < m_count && id < kMaxFileTextures; ++id) {
        const FileEntry* e = m_entries[id].get();
        if (!e || !e->used) continue;
        ByteWriter rec;
        rec.FixedString(e->name, kTextureNameField);
        rec.FixedString(e->path, kTextureNameField);
        // The two zero bytes bring the record to 520 bytes: 255 + 255 + 2 + 4 + 4.
        rec.Zeros(2);
        rec.U32(e->colourKey);
        rec.I32(e->colourKeyOn);
        list.SetBlock(kTextureListRecordKeyBase + id, rec.bytes());
    }
    return list.Serialize();
}

namespace {

struct TextureRecord {
    std::string name, path;
    std::uint32_t colourKey = 0;
    std::int32_t colourKeyOn = 0;
};

bool ReadRecord(const Bytes* block, TextureRecord* rec) {
    // Blocks shorter than a whole record are rejected, not read partially.
    if (!block || block->size() < kTextureRecordSize) return false;
    ByteReader r(*block);
    rec->name = r.FixedString(kTextureNameField);
    rec->path = r.FixedString(kTextureNameField);
    r.Skip(2);
    rec->colourKey = r.U32();
    rec->colourKeyOn = r.I32();
    return r.ok();
}

}  // namespace

void CTextureList::WriteListJson(JsonWriter& w, ByteSpan blob) {
    w.BeginArray();
    BlockContainer list;
    if (list.Parse(blob).ok()) {
        for (const BlockContainer::Entry& e : list.Entries()) {
            TextureRecord rec;
            // Keys below 100, such as the count block at key 0, are not records.
            if (e.key < kTextureListRecordKeyBase || !ReadRecord(&e.data, &rec)) continue;
            w.BeginObject().Field("id", e.key - kTextureListRecordKeyBase);
            w.Field("name", rec.name).Field("path", rec.path);
            w.Field("colour_key", JsonColour(rec.colourKey));
            w.Field("colour_key_on", rec.colourKeyOn);
            w.EndObject();
        }
    }
    w.EndArray();
}

CTextureList::IdMapping CTextureList::LoadList(ByteSpan blob) {
    IdMapping mapping;
    BlockContainer list;
    if (!list.Parse(blob).ok()) return mapping;
    if (const Bytes* c = list.GetBlock(kTextureListCountKey); c && c->size() >= 4) {
        int stored = static_cast<std::int32_t>(DecodeU32(c->data()));
        if (stored > m_count) m_count = std::min(stored, kMaxFileTextures);
    }
    // Raising the count to the maximum makes the name search in Add scan every id.
    m_count = kMaxFileTextures;
    for (int i = 0; i < kMaxFileTextures; ++i) {
        TextureRecord rec;
        if (!ReadRecord(list.GetBlock(kTextureListRecordKeyBase + i), &rec)) continue;
        // The stored path is looked up again through the search paths; a file whose name is
        // already loaded is shared and returns that id.
        int j = Add(rec.path, i);
        if (j < 0) continue;
        FileEntry* e = Entry(j);
        if (j == i) {
            e->oldId = 0;
        } else {
            // For example, if stored id 5 is taken by another file and id 7 is the lowest free id,
            // the entry gets oldId 5 and the mapping gains (5, 7).
            e->oldId = i;
            mapping.emplace_back(i, j);
        }
        e->colourKey = rec.colourKey;
        e->colourKeyOn = rec.colourKeyOn;
        // The stored name replaces the one taken from the found file.
        e->name = rec.name;
    }
    return mapping;
}

void CTextureList::CollectFiles(ByteSpan blob, std::vector<std::string>* files,
                                std::vector<std::string>* missing) const {
    BlockContainer list;
    if (!list.Parse(blob).ok()) return;
    for (int i = 0; i < kMaxFileTextures; ++i) {
        TextureRecord rec;
        if (!ReadRecord(list.GetBlock(kTextureListRecordKeyBase + i), &rec)) continue;
        std::string found;
        if (FindFile(&found, rec.path)) {
            files->push_back(found);
        } else if (missing && !rec.path.empty()) {
            missing->push_back(rec.path);
        }
    }
}

}  // namespace scenara
