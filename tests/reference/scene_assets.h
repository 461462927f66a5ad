// What the reference replay needs besides the trace: the texture ids of a reference scene file
// and the two text meshes the scenes draw. Small readers for these known files only; the
// program's own scene and .X readers live elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/status.h"

namespace scenara::reference {

// Texture id -> file name, from the texture list block of a scene file (a zlib-packed keyed
// container whose block 101 is a container with one 520-byte record, name first, under key
// 100 + id for each texture).
Result<std::map<int, std::string>> ReadSceneTextureNames(const std::string& path);

// A text .X mesh laid out as the Direct3D 8 utility library loads it with vertex format
// XYZ | NORMAL | TEX1: 8 floats per vertex (position, normal, u v), the file's vertex order,
// a vertex repeated when its faces give it different normals, faces fanned into triangles in
// file order, 16-bit indices.
struct TextMesh {
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices;
    int VertexCount() const { return int(vertices.size() / 8); }
    int TriangleCount() const { return int(indices.size() / 3); }
};
Result<TextMesh> ReadTextMesh(const std::string& path);

}  // namespace scenara::reference
