/*
 * Builds and applies software skinning for a mesh loaded from an .X Mesh with SkinWeights. The
 * loader checks the weights, loads the mesh through D3DXLoadMeshFromXof, and records each bone's
 * influences per .X vertex. It copies the rest positions and normals and then packs the influences
 * into fixed slots per split vertex. GenerateSkinnedMesh clones a target mesh and repacks the
 * slots with a minimum weight, and that packing stays in effect for later calls. UpdateSkinnedMesh
 * then blends the bone matrices per vertex and writes the results into the target's locked vertex
 * buffer.
 */
#include "d3dx/skin_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/d3dx_math.h"

namespace scenara::d3dx {

using namespace gfx;

namespace {

// Four floats in one SIMD register (SSE on x86-64, NEON on ARM).
typedef float V4 __attribute__((vector_size(16)));

// Broadcasts one float to all four lanes, so a weight or coordinate can scale a whole matrix row
// at once.
inline V4 Splat(float f) {
    return V4{f, f, f, f};
}

}  // namespace

SkinMesh::~SkinMesh() = default;

// Packs each split vertex's influences into the same slot count: the largest number of kept
// influences on any vertex. A weight is kept only if it is non-zero and at least minWeight, so
// with minWeight 0 negative weights are dropped too. For example, influences (bone 0, 0.7), (bone
// 2, 0.3) and (bone 3, 0) give 2 used slots at minWeight 0 and 1 at minWeight 0.5.
void SkinMesh::BuildInfluences(float minWeight) {
    const std::vector<DWORD>& origins = m_origins;
    const std::size_t nv = origins.size();
    // Starts at 1 so that a vertex with no kept influence still has a slot for the identity.
    std::size_t slots = 1;
    for (DWORD o : origins) {
        std::size_t used = 0;
        for (const auto& [bone, w] : m_fileInfluences[o])
            if (w != 0.0f && w >= minWeight) ++used;
        slots = std::max(slots, used);
    }
    m_slots = static_cast<DWORD>(slots);
    // Zero-filled slots mean bone 0 with weight 0, which adds nothing to the blend.
    m_bone.assign(nv * slots, 0);
    m_weight.assign(nv * slots, 0.0f);
    // Index one past the last bone; SkinVertices stores an identity matrix there.
    const auto identityBone = static_cast<std::uint32_t>(m_boneNames.size());
    for (std::size_t v = 0; v < nv; ++v) {
        std::size_t s = 0;
        for (const auto& [bone, w] : m_fileInfluences[origins[v]]) {
            // The same test as the counting pass, so s never exceeds slots.
            if (w == 0.0f || w < minWeight) continue;
            m_bone[v * slots + s] = bone;
            m_weight[v * slots + s] = w;
            ++s;
        }
        // A vertex that follows no bone follows the identity kept after the last bone.
        if (s == 0) {
            m_bone[v * slots] = identityBone;
            m_weight[v * slots] = 1.0f;
        }
    }
}

// Fails with D3DERR_INVALIDCALL on a null out or a missing original mesh. The clone keeps the
// original FVF, so it meets UpdateSkinnedMesh's layout checks.
HRESULT SkinMesh::GenerateSkinnedMesh(DWORD options, float minWeight, gfx::Device* device,
                                      std::unique_ptr<Mesh>* out) {
    if (!out || !m_mesh) return D3DERR_INVALIDCALL;
    HRESULT hr = m_mesh->CloneMeshFVF(options, m_mesh->GetFVF(), device, out);
    if (Failed(hr)) return hr;
    // Repacks the shared slots, so minWeight applies to every later UpdateSkinnedMesh call, not
    // only to this clone.
    BuildInfluences(minWeight);
    return D3D_OK;
}

// Because skinning is linear, sum of w × (p × B) equals p × (sum of w × B). Each vertex therefore
// blends its bones' matrix rows first and transforms once. With a single slot of weight 1 on the
// identity, the position and normal come out unchanged.
void SkinMesh::SkinVertices(const D3DXMATRIX* bones, std::uint8_t* dest, UINT stride) {
    const std::size_t nb = m_boneNames.size();
    // Holds nb bone matrices plus the identity, 16 floats each. The array is resized on every
    // call, but it only allocates when the bone count grows.
    m_palette.resize((nb + 1) * 16);
    for (std::size_t b = 0; b <= nb; ++b) {
        D3DXMATRIX m;
        if (b < nb)
            m = bones[b];
        else
            D3DXMatrixIdentity(&m);
        float* p = &m_palette[b * 16];
        for (int r = 0; r < 4; ++r) {
            p[r * 4 + 0] = m.m[r][0];
            p[r * 4 + 1] = m.m[r][1];
            p[r * 4 + 2] = m.m[r][2];
            // Zeroing the fourth column leaves lane 3 of each result at 0. Only the first 12 bytes
            // are then written out.
            p[r * 4 + 3] = 0.0f;
        }
    }
    const float* palette = m_palette.data();
    const std::size_t nv = m_positions.size() / 3;
    const std::size_t slots = m_slots;
    const std::uint32_t* boneOf = m_bone.data();
    const float* weightOf = m_weight.data();
    const float* pos = m_positions.data();
    const float* nrm = m_normals.data();
    const bool normals = m_hasNormals;
    for (std::size_t v = 0; v < nv; ++v) {
        V4 r0 = Splat(0), r1 = Splat(0), r2 = Splat(0), r3 = Splat(0);
        // Padding slots still run, but their weight is 0, so the loop needs no branch.
        for (std::size_t s = 0; s < slots; ++s) {
            const V4 w = Splat(weightOf[v * slots + s]);
            const float* m = palette + std::size_t(boneOf[v * slots + s]) * 16;
            V4 a, b, c, d;
            // memcpy loads each row without assuming alignment of the palette storage.
            std::memcpy(&a, m, 16);
            std::memcpy(&b, m + 4, 16);
            std::memcpy(&c, m + 8, 16);
            std::memcpy(&d, m + 12, 16);
            r0 += w * a;
            r1 += w * b;
            r2 += w * c;
            r3 += w * d;
        }
        std::uint8_t* out = dest + v * stride;
        // Row-vector transform with w = 1: x×row0 + y×row1 + z×row2 + translation.
        const V4 p =
            Splat(pos[v * 3]) * r0 + Splat(pos[v * 3 + 1]) * r1 + Splat(pos[v * 3 + 2]) * r2 + r3;
        std::memcpy(out, &p, 12);
        if (normals) {
            // The translation row r3 is left out, so normals only rotate and scale. A zero-length
            // result stays zero instead of dividing by zero.
            V4 n = Splat(nrm[v * 3]) * r0 + Splat(nrm[v * 3 + 1]) * r1 + Splat(nrm[v * 3 + 2]) * r2;
            const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            if (len2 > 0.0f) n *= Splat(1.0f / std::sqrt(len2));
            std::memcpy(out + 12, &n, 12);
        }
    }
}

// Lets bones be null only when the skin has no bones; the palette then holds just the identity.
// Each vertex of dest needs XYZ at offset 0, and the normal at offset 12 when the original has
// normals.
HRESULT SkinMesh::UpdateSkinnedMesh(const D3DXMATRIX* bones, Mesh* dest) {
    if (!dest || !m_mesh || (!bones && !m_boneNames.empty())) return D3DERR_INVALIDCALL;
    if (dest->GetNumVertices() != m_mesh->GetNumVertices() ||
        (dest->GetFVF() & D3DFVF_POSITION_MASK) != D3DFVF_XYZ ||
        (m_hasNormals && !(dest->GetFVF() & D3DFVF_NORMAL)))
        return D3DERR_INVALIDCALL;
    // Repacks with minWeight 0 when the slot arrays do not match the original's vertex count.
    if (m_bone.size() != std::size_t(m_slots) * m_mesh->GetNumVertices()) BuildInfluences(0.0f);
    std::uint8_t* data = nullptr;
    HRESULT hr = dest->LockVertexBuffer(0, &data);
    if (Failed(hr)) return hr;
    // Uses dest's own vertex size as the stride, so components after the position and normal are
    // left alone.
    SkinVertices(bones, data, dest->GetVertexSize());
    return dest->UnlockVertexBuffer();
}

// Checks every SkinWeights entry before building anything, so a bad index or a count mismatch
// leaves out empty. Bone indices follow the file order of the SkinWeights entries.
HRESULT D3DXLoadSkinMeshFromXof(const XMesh& xmesh, DWORD options, gfx::Device* device,
                                std::vector<DWORD>* adjacency, std::vector<D3DXMATERIAL>* materials,
                                std::unique_ptr<SkinMesh>* out, Error* why) {
    if (!out) return D3DERR_INVALIDCALL;
    out->reset();
    const std::size_t nfile = xmesh.positions.size();
    for (const XSkinWeights& sw : xmesh.skin_weights) {
        for (std::uint32_t i : sw.vertex_indices) {
            if (i >= nfile) {
                if (why)
                    *why = Error{"", "skin weights of bone \"" + sw.bone_name + "\" name vertex " +
                                         std::to_string(i) + " of " + std::to_string(nfile)};
                return E_FAIL;
            }
        }
        if (sw.weights.size() != sw.vertex_indices.size()) {
            if (why) *why = Error{"", "skin weights of bone \"" + sw.bone_name + "\" do not match"};
            return E_FAIL;
        }
    }

    // Built with new because SkinMesh's constructor is private to this friend.
    std::unique_ptr<SkinMesh> skin(new SkinMesh());
    std::vector<DWORD> origins;
    HRESULT hr =
        D3DXLoadMeshFromXof(xmesh, options, device, adjacency, materials, &skin->m_mesh, &origins);
    if (Failed(hr)) {
        if (why) *why = Error{"", "the mesh \"" + xmesh.name + "\" has no triangle"};
        return hr;
    }
    // Influences are indexed by .X vertex. A bone that names one vertex twice adds two entries,
    // and so two slots.
    skin->m_fileInfluences.resize(nfile);
    for (std::size_t b = 0; b < xmesh.skin_weights.size(); ++b) {
        const XSkinWeights& sw = xmesh.skin_weights[b];
        skin->m_boneNames.push_back(sw.bone_name);
        skin->m_boneOffsets.emplace_back(sw.offset.data());
        for (std::size_t k = 0; k < sw.vertex_indices.size(); ++k)
            skin->m_fileInfluences[sw.vertex_indices[k]].emplace_back(static_cast<std::uint32_t>(b),
                                                                      sw.weights[k]);
    }

    Mesh& mesh = *skin->m_mesh;
    const DWORD nv = mesh.GetNumVertices();
    skin->m_hasNormals = (mesh.GetFVF() & D3DFVF_NORMAL) != 0;
    skin->m_positions.resize(std::size_t(nv) * 3);
    skin->m_normals.resize(skin->m_hasNormals ? std::size_t(nv) * 3 : 0);
    std::uint8_t* data = nullptr;
    // Reads the position at offset 0 and the normal at offset 12 of each vertex, the order of XYZ
    // followed by NORMAL.
    mesh.LockVertexBuffer(D3DLOCK_READONLY, &data);
    const UINT stride = mesh.GetVertexSize();
    for (DWORD v = 0; v < nv; ++v) {
        std::memcpy(&skin->m_positions[std::size_t(v) * 3], data + std::size_t(v) * stride, 12);
        if (skin->m_hasNormals)
            std::memcpy(&skin->m_normals[std::size_t(v) * 3], data + std::size_t(v) * stride + 12,
                        12);
    }
    mesh.UnlockVertexBuffer();
    skin->m_origins = std::move(origins);
    // Packs the influences only after m_origins is set, because BuildInfluences walks the split
    // vertices through it.
    skin->BuildInfluences(0.0f);
    *out = std::move(skin);
    return D3D_OK;
}

}  // namespace scenara::d3dx
