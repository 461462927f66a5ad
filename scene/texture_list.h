// CTextureList: the registry of every texture the program draws with.
//
// Meshes and materials refer to textures by id, never by pointer. One id namespace:
//   <= 0        no texture
//   1..999      a texture loaded from an image file (an entry of this registry)
//   1001..1029  a cube texture rendered at run time (made by the material editor)
//   2001..2049  the render target of scene id - 2000
//   2099        the mesh's own texture (handled by the material code; nothing here)
//   2100..2119  the render target of camera id - 2100 of the current scene
// File entries are shared by file name (without case) and counted; the last user frees them.
//
// List blob (what scene files and material libraries carry): a flattened BlockContainer with
// key 0 = int32 count and, for every entry whose used flag is set, key 100 + id = this record:
//
//   | offset | width     | field                  |
//   |--------|-----------|------------------------|
//   | 0      | char[255] | name (file part)       |
//   | 255    | char[255] | path                   |
//   | 510    | 2         | padding (zero)         |
//   | 512    | int32     | colour key (ARGB)      |
//   | 516    | int32     | colour key on (0 or 1) |
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "gfx/device.h"
#include "scene/file_search.h"

namespace scenara {

class JsonWriter;

inline constexpr int kMaxFileTextures = 1000;  // ids 0..999; id 0 is never used
inline constexpr int kFirstCubeTextureId = 1000;
inline constexpr int kCubeTextureSlots = 30;  // ids 1000..1029
// Ids of the cube entries that can be made (1001..1029; entry 0 is never used).
inline constexpr bool IsCubeTextureId(int id) {
    return id > kFirstCubeTextureId && id < kFirstCubeTextureId + kCubeTextureSlots;
}
inline constexpr int kFirstSceneTargetId = 2001;
inline constexpr int kLastSceneTargetId = 2049;
inline constexpr int kMeshOwnTextureId = 2099;
inline constexpr int kFirstCameraTargetId = 2100;
inline constexpr int kLastCameraTargetId = 2119;
inline constexpr std::int32_t kTextureListCountKey = 0;
inline constexpr std::int32_t kTextureListRecordKeyBase = 100;
inline constexpr std::size_t kTextureRecordSize = 520;
inline constexpr std::size_t kTextureNameField = 255;

// Makes a device texture from an image file (the registry's only way to load one); null when
// the file cannot be decoded. Set by the owner of the device.
using TextureLoader = std::function<std::unique_ptr<gfx::Texture>(const std::string& path)>;

// Render targets live with scenes and cameras: the registry asks this hook for ids 2001..2049
// and 2100..2119. The hook marks the target as requested and returns its texture, or null.
using RenderTargetLookup = std::function<gfx::BaseTexture*(int id)>;

class CTextureList {
public:
    struct FileEntry {
        std::string name;  // file name with extension, no folder: the sharing key
        std::string path;  // where the texture was loaded from
        std::unique_ptr<gfx::Texture> texture;  // null when loading failed
        std::uint32_t colourKey = 0;
        std::int32_t colourKeyOn = 0;
        std::int32_t useCount = 0;
        std::int32_t used = 0;   // drawn since the flag was last cleared
        std::int32_t oldId = 0;  // id in the file being loaded when it now has another id
    };
    struct CubeEntry {
        std::unique_ptr<gfx::CubeTexture> texture;
        std::unique_ptr<gfx::Surface> depth;
        int edge = 0;
        int value1 = 0;
        int value2 = 0;
    };
    using IdMapping = std::vector<std::pair<int, int>>;  // (old id, new id)

    CTextureList();
    ~CTextureList();

    void SetLoader(TextureLoader loader) { m_loader = std::move(loader); }
    // Loads image files onto `device` (decoded, with a full mip chain); null detaches.
    void UseDevice(gfx::Device* device);
    void SetRenderTargetLookup(RenderTargetLookup lookup) { m_targets = std::move(lookup); }
    // The folders FindFile visits; owned by the application context.
    void SetSearchPaths(const SearchPaths* paths) { m_paths = paths; }

    bool FindFile(std::string* out, const std::string& name) const;
    // The id of the texture for `path` (shared by file name), or -1. preferred -1 = any.
    int Add(const std::string& path, int preferred = -1);
    void Release(int id);
    gfx::BaseTexture* Lookup(int id) const;
    void MarkUsed(int id);
    // Reloads the texture and makes every level-0 texel equal to `colour` (converted to the
    // texel format) transparent black. Formats other than A8R8G8B8, A1R5G5B5 and A4R4G4B4 only
    // store the colour.
    void ApplyColourKey(int id, std::uint32_t colour);
    // Loads texture `id` again from `path` (found by FindFile), keeping its colour key. False,
    // leaving the texture as it was, when the file is not found or does not load.
    bool Reload(int id, const std::string& path);
    // Switches the colour key of texture `id` and makes the texture again with or without it.
    void SetColourKey(int id, bool on, std::uint32_t colour);
    void Clear();
    void ClearUsedFlags();

    Bytes SaveList() const;
    // Loads the listed textures, preferring their stored ids; returns the ids that changed.
    IdMapping LoadList(ByteSpan blob);
    // Appends the found paths of the listed textures to `files` (screen-saver packages), and the
    // stored names that the file search does not find to `missing` (may be null).
    void CollectFiles(ByteSpan blob, std::vector<std::string>* files,
                      std::vector<std::string>* missing = nullptr) const;
    // The list blob as `scenara inspect` prints it: an array of {"id", "name", "path",
    // "colour_key", "colour_key_on"}, one per whole record, in stored order.
    static void WriteListJson(JsonWriter& w, ByteSpan blob);

    const FileEntry* Entry(int id) const;
    FileEntry* Entry(int id);
    int Count() const { return m_count; }
    CubeEntry& Cube(int index) { return m_cubes[index]; }

private:
    bool LoadEntry(FileEntry& e, const std::string& path);

    std::array<std::unique_ptr<FileEntry>, kMaxFileTextures> m_entries;
    std::array<CubeEntry, kCubeTextureSlots> m_cubes;
    int m_count = 1;
    TextureLoader m_loader;
    RenderTargetLookup m_targets;
    const SearchPaths* m_paths = nullptr;
};

}  // namespace scenara
