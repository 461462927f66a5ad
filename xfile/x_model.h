// Typed view of a .X file: the frame tree with transform matrices and meshes, materials,
// skin data and animation sets. Built from the generic tree of xfile.h by ExtractXModel, which
// checks every index against the arrays it points into.
//
// Typical use (the object loader):
//
//   auto model = LoadXModel(path);          // Result<XModel>; error names the file and cause
//   if (!model.ok()) { report model.error(); return; }
//   for (const XFrame& f : model->root.children) ...   // top-level frames, in file order
//   model->root.meshes                                  // top-level meshes (outside frames)
//
// Matrices are 16 floats in file order (row-major, row vectors: translation in [12..14]).
// Frames and meshes keep file order; nothing is reversed, merged or transformed here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/colour.h"
#include "common/status.h"
#include "xfile/xfile.h"

namespace scenara {

using XVec2 = std::array<float, 2>;
using XVec3 = std::array<float, 3>;
using XMatrix = std::array<float, 16>;

constexpr XMatrix kXIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct XMaterial {
    std::string name;        // the data object's name ("" when inline and unnamed)
    ColorValue face_colour;  // diffuse r, g, b, a
    float power = 0;
    XVec3 specular{};
    XVec3 emissive{};
    std::string texture_filename;  // "" when there is none; as stored (may be a Windows path)
};

// Polygons as stored: face i is indices[face_starts[i] .. face_starts[i + 1]).
struct XFaceList {
    std::vector<std::uint32_t> face_starts{0};
    std::vector<std::uint32_t> indices;

    std::size_t size() const { return face_starts.size() - 1; }
    std::span<const std::uint32_t> Face(std::size_t i) const {
        return std::span<const std::uint32_t>(indices.data() + face_starts[i],
                                              face_starts[i + 1] - face_starts[i]);
    }
};

struct XSkinMeshHeader {
    std::uint32_t max_skin_weights_per_vertex = 0;
    std::uint32_t max_skin_weights_per_face = 0;
    std::uint32_t bones = 0;
};

struct XSkinWeights {
    std::string bone_name;  // the frame the bone follows
    std::vector<std::uint32_t> vertex_indices;
    std::vector<float> weights;
    XMatrix offset = kXIdentity;
};

struct XMesh {
    std::string name;
    std::string frame;  // name of the frame holding the mesh ("" at the top level)
    std::vector<XVec3> positions;
    XFaceList faces;  // nFaces = faces.size(), as stored

    std::vector<XVec3> normals;  // empty without MeshNormals
    XFaceList face_normals;      // indices into `normals`, one polygon per face
    bool has_normals = false;

    std::vector<XVec2> texcoords;  // one per vertex when present
    bool has_texcoords = false;

    std::vector<ColorValue> vertex_colours;  // one per vertex (white where not given)
    bool has_vertex_colours = false;

    // MeshMaterialList: nMaterials as stored, one material index per face (faces past the
    // stored list repeat its last index), and the materials themselves (inline or referenced).
    bool has_material_list = false;
    std::uint32_t material_count = 0;
    std::vector<std::uint32_t> face_materials;
    std::vector<XMaterial> materials;

    std::optional<XSkinMeshHeader> skin_header;
    std::vector<XSkinWeights> skin_weights;
    // VertexDuplicationIndices: for each vertex, the original vertex it copies.
    std::vector<std::uint32_t> duplication_indices;
    std::uint32_t original_vertices = 0;

    // The polygons as a triangle fan each: 3 indices per triangle, and for each triangle the
    // face it came from. Faces of fewer than three vertices yield nothing.
    void Triangulate(std::vector<std::uint32_t>& triangles,
                     std::vector<std::uint32_t>* triangle_faces = nullptr) const;
};

struct XFrame {
    std::string name;
    XMatrix transform = kXIdentity;  // FrameTransformMatrix, identity when absent
    bool has_transform = false;
    std::vector<XMesh> meshes;     // in file order
    std::vector<XFrame> children;  // in file order
};

// AnimationKey types.
enum class XKeyType : std::uint32_t { kRotation = 0, kScale = 1, kPosition = 2, kMatrix = 4 };

struct XRotationKey {
    std::uint32_t time = 0;
    float w = 1, x = 0, y = 0, z = 0;  // as stored: w, x, y, z
};
struct XVectorKey {
    std::uint32_t time = 0;
    XVec3 value{};
};
struct XMatrixKey {
    std::uint32_t time = 0;
    XMatrix value = kXIdentity;
};

struct XAnimation {
    std::string name;
    std::string frame_name;  // the frame animated (from `{ Name }` or a nested Frame)
    std::vector<XRotationKey> rotation_keys;
    std::vector<XVectorKey> scale_keys;
    std::vector<XVectorKey> position_keys;
    std::vector<XMatrixKey> matrix_keys;
    // Keys of other types (e.g. 3), kept by type so that a caller can refuse them.
    std::vector<std::uint32_t> other_key_types;
    std::optional<std::uint32_t> open_closed;       // AnimationOptions
    std::optional<std::uint32_t> position_quality;  // AnimationOptions
};

struct XAnimationSet {
    std::string name;
    std::vector<XAnimation> animations;
};

struct XModel {
    XEncoding encoding = XEncoding::kText;
    int float_bits = 32;
    // The file's top level: `root.children` are the top-level frames, `root.meshes` the
    // top-level meshes. root.name is "" and its transform the identity.
    XFrame root;
    std::vector<XAnimationSet> animation_sets;
    std::uint32_t ticks_per_second = 0;  // AnimTicksPerSecond, 0 when absent
    std::size_t frame_count = 0;         // Frame objects in the file, nested ones included

    // The first frame named `name` (depth first, file order), or null.
    const XFrame* FindFrame(std::string_view name) const;
    // Every mesh, depth first in file order.
    std::vector<const XMesh*> AllMeshes() const;
};

// Builds the typed model; errors name the file, the place and what was wrong.
Result<XModel> ExtractXModel(const XDocument& doc, const std::string& file);
// ParseX + ExtractXModel.
Result<XModel> ParseXModel(ByteSpan data, const std::string& file);
// Reads, parses and extracts the file at `path`.
Result<XModel> LoadXModel(const std::string& path);

}  // namespace scenara
