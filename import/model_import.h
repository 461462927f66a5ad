// Models in the common interchange formats (.gltf .glb .obj .fbx .dae .3ds .ply .stl), read by
// the assimp library into the same typed model the .X reader builds (xfile/x_model.h), so that
// everything downstream (objects, skinned meshes, inspect, saver packages) treats them alike.
//
// What the conversion makes of an imported scene:
//  - STL and PLY have no frames: all their meshes are one top-level mesh. Otherwise the
//    importer's root node becomes the file's top level when its transform is the identity
//    (its meshes are top-level meshes, its children the top-level frames); otherwise it is the
//    one top-level frame. Every other node is a frame; children keep the importer's order;
//  - the meshes of one node are merged into one mesh whose material list holds the node's
//    materials in order of first use (a frame carries one mesh, with one subset per material);
//    points and lines are dropped, polygons cut into triangles, missing normals computed;
//  - materials: diffuse (with opacity as alpha), specular, emissive, shininess as power, and
//    the first diffuse texture. A texture held inside the file ("*N", .glb and .fbx) is named
//    <model file part><N>.<image type>, e.g. "duck.glb0.png", and listed in `embedded`;
//  - right-handed sources become left-handed by negating z (positions, normals, transforms,
//    keys), with the winding turned round and v = 1 − v, so a model is neither mirrored nor
//    upside down. glTF is Y-up by definition; Collada's and FBX's stated up axis is applied
//    at the root; OBJ, STL, PLY and 3DS are taken as right-handed Y-up;
//  - bones become skin weights with their offset matrices; animations become animation sets
//    with rotation, scale and position keys at kImportTicksPerSecond.
// Matrices follow x_model.h: row-major, row vectors, translation in [12..14].
//
// Limits: a model file, and every file it pulls in (buffers, material libraries), must be a
// regular file of at most kMaxImportFileBytes; all of them together at most
// kMaxImportTotalBytes. The importer allocates while it parses, before any check of ours can run,
// so these sizes bound it, and the child process it runs in (below) bounds its
// memory and time. Errors name the file and the importer's reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "xfile/x_model.h"

namespace scenara {

inline constexpr std::uint64_t kMaxImportFileBytes = 256ull << 20;   // 256 MiB
inline constexpr std::uint64_t kMaxImportTotalBytes = 512ull << 20;  // 512 MiB
inline constexpr std::uint32_t kImportTicksPerSecond = 4800;
inline constexpr unsigned kMaxImportBoneWeights = 4;

// A texture held inside a model file, under its stable name.
struct EmbeddedTexture {
    std::string name;  // <model file part><index>.<image type>
    // The image file's bytes (PNG, JPEG...) as stored; for raw texels, a 32-bit BGRA image
    // written as an uncompressed TGA.
    Bytes data;
};

struct ImportedModel {
    XModel model;
    // Files the importer opened besides the model itself (a glTF's buffers, an OBJ's material
    // library, a glTF's images are not among them: they are the materials' texture names), as
    // found on disk, each once.
    std::vector<std::string> files;
    std::vector<EmbeddedTexture> embedded;
};

// The lower-case extensions read through the importer: ".gltf", ".glb", ".obj", ".fbx",
// ".dae", ".3ds", ".ply", ".stl".
const std::vector<std::string>& ImportedModelExtensions();
// True when `path` has one of those extensions (any case).
bool IsImportedModelFile(std::string_view path);
// True for ".x" (our own reader) or an imported model extension (any case).
bool IsModelFile(std::string_view path);

// Reads the model file at `path`. Files it names that are not where it says (a buffer, a
// material library) are looked for by file part in the model's folder, which is how a model
// unpacked into one folder finds them.
//
// The importer runs in a child process (common/child_process.h) and hands the model back as
// bytes (import/import_answer.h): a file that crashes it, hangs it for longer than 300 s or
// makes it take more than 2 GiB + 16 times the file's size of memory gives an error naming the
// file, and this process goes on.
Result<ImportedModel> ImportModelFile(const std::string& path);
// The same from bytes in memory; `name` gives the format by its extension and names the model
// in errors. Files the model names are looked for beside `name`.
Result<ImportedModel> ImportModelBytes(ByteSpan data, const std::string& name);
// The same two in this process, with nothing between a fault of the importer and the caller:
// for measuring the conversion alone, and for code that runs in such a child itself.
Result<ImportedModel> ImportModelFileUnisolated(const std::string& path);
Result<ImportedModel> ImportModelBytesUnisolated(ByteSpan data, const std::string& name);

// Writes the embedded textures of `model` as image files that the texture registry can load:
// each under its stable name in $XDG_CACHE_HOME/scenara/embedded/<hash of its bytes>/ (default
// ~/.cache/...), so that the same texture always lands in the same place and nothing piles up.
// A file that is there already is not written again. Returns the files' paths in the order of
// `model.embedded`; an error when one cannot be written.
Result<std::vector<std::string>> WriteEmbeddedTextures(const ImportedModel& model);

// The typed model of any model file: .X through the project's reader, the others through the
// importer. Embedded textures are written by WriteEmbeddedTextures and the materials name
// those files (when they cannot be written the materials keep the stable names, and the model
// draws without them).
Result<XModel> LoadModelFile(const std::string& path);

}  // namespace scenara
