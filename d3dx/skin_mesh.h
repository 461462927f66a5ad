// SkinMesh: a mesh whose vertices follow bones, skinned in software.
//
// Made from one .X Mesh object with its SkinWeights: the mesh itself (vertices split by normal
// as every .X mesh is, each split vertex keeping the weights of the .X vertex it came from), the
// bones' names and offset matrices (mesh space -> bone space) in file order, and per vertex its
// bone influences.
//
// Skinning, for bone matrices B[b] (offset × the bone's current combined matrix, row vectors):
//   position' = sum over the vertex's influences of w × (position × B[b])
//   normal'   = sum of w × (normal × upper 3×3 of B[b]), normalised
// A vertex no bone influences keeps its position and normal. Weights are used as stored (not
// renormalised), as the file's exporter meant them.
//
// The influences are kept as a fixed number of (bone, weight) slots per vertex, padded with
// zero weights, and positions and normals as separate arrays, so that UpdateSkinnedMesh runs one
// branch-free loop over the vertices with no allocation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "d3dx/mesh.h"
#include "d3dx/x_mesh.h"
#include "math/types.h"

namespace scenara::d3dx {

class SkinMesh {
public:
    ~SkinMesh();
    SkinMesh(const SkinMesh&) = delete;
    SkinMesh& operator=(const SkinMesh&) = delete;

    DWORD GetNumBones() const { return static_cast<DWORD>(m_boneNames.size()); }
    const std::vector<std::string>& BoneNames() const { return m_boneNames; }
    const std::vector<D3DXMATRIX>& BoneOffsets() const { return m_boneOffsets; }
    // The most bones any one vertex follows.
    DWORD GetMaxVertexInfluences() const { return m_slots; }
    // The mesh as loaded (system memory).
    Mesh* GetOriginalMesh() const { return m_mesh.get(); }

    // A mesh to skin into: a copy of the original with its attribute table, made for `device`
    // (options as Mesh::Create; 0 = drawable on the device). Weights below `minWeight` are
    // dropped from the influences.
    HRESULT GenerateSkinnedMesh(DWORD options, float minWeight, gfx::Device* device,
                                std::unique_ptr<Mesh>* out);

    // Writes the skinned positions and normals of every vertex into `dest`, which must have
    // the original's vertex count and a position (and normal, if the original has one) at the
    // start of each vertex; other components are left alone. `bones` holds GetNumBones()
    // matrices. D3DERR_INVALIDCALL for a mismatched mesh.
    HRESULT UpdateSkinnedMesh(const D3DXMATRIX* bones, Mesh* dest);
    // The same into raw vertices of `stride` bytes (benchmarks and tests).
    void SkinVertices(const D3DXMATRIX* bones, std::uint8_t* dest, UINT stride);

private:
    friend HRESULT D3DXLoadSkinMeshFromXof(const XMesh&, DWORD, gfx::Device*, std::vector<DWORD>*,
                                           std::vector<D3DXMATERIAL>*, std::unique_ptr<SkinMesh>*,
                                           Error*);
    SkinMesh() = default;
    // The per-vertex slots from the .X vertices' influences, weights below minWeight dropped.
    void BuildInfluences(float minWeight);

    std::unique_ptr<Mesh> m_mesh;
    std::vector<std::string> m_boneNames;
    std::vector<D3DXMATRIX> m_boneOffsets;
    // Rest positions and normals, three floats each.
    std::vector<float> m_positions;
    std::vector<float> m_normals;
    bool m_hasNormals = false;
    // m_slots (bone, weight) pairs per vertex; a weight of 0 marks an unused slot. A vertex that
    // follows no bone follows bone GetNumBones(), the identity.
    DWORD m_slots = 0;
    std::vector<std::uint32_t> m_bone;
    std::vector<float> m_weight;
    // Per skinning call: each bone's matrix (and the identity after them) as rows 1-3 and the
    // translation, 4 floats each.
    std::vector<float> m_palette;
    // For each vertex its .X vertex, and each .X vertex's (bone, weight) list, kept from loading
    // for GenerateSkinnedMesh's minimum weight.
    std::vector<DWORD> m_origins;
    std::vector<std::vector<std::pair<std::uint32_t, float>>> m_fileInfluences;
};

// Loads the mesh of an .X Mesh object with its skin: materials and adjacency as
// D3DXLoadMeshFromXof. A SkinWeights entry naming a vertex past the mesh's vertices is refused
// (E_FAIL, `why` says which). A mesh without SkinWeights gives a skin
// mesh with no bones.
HRESULT D3DXLoadSkinMeshFromXof(const XMesh& xmesh, DWORD options, gfx::Device* device,
                                std::vector<DWORD>* adjacency, std::vector<D3DXMATERIAL>* materials,
                                std::unique_ptr<SkinMesh>* out, Error* why = nullptr);

}  // namespace scenara::d3dx
