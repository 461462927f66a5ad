// The demo project's models: simple solids built in code (floor grid, box, cylinder, sphere,
// torus, gem, ring band) and written as text DirectX .X files, one frame with one mesh each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/d3dx_math.h"

namespace scenara::demo {

struct MeshVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float u = 0, v = 0;
};

struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangles
    // The mesh material's diffuse colour (r, g, b, a), specular power and specular colour.
    float colour[4] = {1, 1, 1, 1};
    float power = 20.0f;
    float specular[3] = {0.3f, 0.3f, 0.3f};
};

// A flat square of `size` on the y = 0 plane, `cells` squares a side, facing up; the texture
// repeats `repeat` times across it.
MeshData MakeGrid(float size, int cells, float repeat);
// A cylinder around the y axis from y = 0 to `height`, with both caps.
MeshData MakeCylinder(float radius, float height, int segments);
// A UV sphere around the origin; `inward` makes it face its centre (a sky dome). The texture
// wraps `repeat` times around and half as often (at least once) from pole to pole.
MeshData MakeSphere(float radius, int slices, int stacks, bool inward = false, float repeat = 1);
// A torus around the y axis.
MeshData MakeTorus(float major, float minor, int rings, int sides);
// A cut gem: a crown and a longer pavilion around the y axis, flat shaded.
MeshData MakeGem(float radius, float crown, float pavilion, int facets);
// A flat band between two radii on the y = 0 plane, seen from both sides; u runs across it.
MeshData MakeRingBand(float inner, float outer, int segments);
// Appends `part` to `mesh`, moved by `offset`.
void Append(MeshData* mesh, const MeshData& part, const D3DXVECTOR3& offset);

// The text .X file of `mesh` as the frame `frameName`. Triangles are ordered clockwise seen
// from the side their normals point to, as Direct3D draws front faces.
std::string WriteXText(const MeshData& mesh, const std::string& frameName);

}  // namespace scenara::demo
