/*
 * Implements the indexed triangle mesh: creation, locking, attribute sorting, format cloning,
 * drawing, adjacency, ray picking and box building. Vertices, indices and per-face attribute ids
 * live in CPU vectors. When the mesh owns device buffers, UploadVertices and UploadIndices copy
 * those vectors into them on unlock, after sorting and after cloning. SortByAttribute builds the
 * attribute table that DrawSubset walks. D3DXCreateBox follows the usual order: create, fill the
 * vertices through a lock, set the indices, sort, then optionally generate adjacency.
 */
#include "d3dx/mesh.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>
#include <utility>

#include "math/d3dx_math.h"

namespace scenara::d3dx {

using namespace gfx;

UINT D3DXGetFVFVertexSize(DWORD fvf) {
    return FvfVertexSize(fvf);
}

Mesh::~Mesh() = default;

HRESULT Mesh::Create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                     gfx::Device* device, std::unique_ptr<Mesh>* out) {
    if (!out) return D3DERR_INVALIDCALL;
    // out is cleared first, so a failing call leaves no mesh behind.
    out->reset();
    const UINT stride = FvfVertexSize(fvf);
    if (numFaces == 0 || numVertices == 0 || stride == 0) return D3DERR_INVALIDCALL;
    // With 16-bit indices at most 0xFFFF vertices are allowed, so the largest index, 0xFFFE, stays
    // clear of the reserved 0xFFFF.
    if (!(options & D3DXMESH_32BIT) && numVertices > kMax16BitVertices) return D3DERR_INVALIDCALL;
    // Both the VB and IB system-memory bits must be set to skip device buffers; either bit alone
    // still makes them.
    const bool deviceCopy = (options & D3DXMESH_SYSTEMMEM) != D3DXMESH_SYSTEMMEM;
    if (deviceCopy && !device) return D3DERR_INVALIDCALL;
    // Sizes beyond what a device buffer can describe are refused before allocating.
    const std::uint64_t vbytes = std::uint64_t(numVertices) * stride;
    // Example: 12 faces with 16-bit indices need 12 × 3 × 2 = 72 bytes. The 64-bit products keep
    // the UINT check from wrapping.
    const std::uint64_t ibytes = std::uint64_t(numFaces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2);
    if (vbytes > std::numeric_limits<UINT>::max() || ibytes > std::numeric_limits<UINT>::max())
        return E_OUTOFMEMORY;

    std::unique_ptr<Mesh> m(new Mesh());
    m->m_options = options;
    m->m_fvf = fvf;
    m->m_stride = stride;
    m->m_numVertices = numVertices;
    m->m_numFaces = numFaces;
    m->m_device = device;
    m->m_vertices.assign(static_cast<std::size_t>(vbytes), 0);
    m->m_indices.assign(static_cast<std::size_t>(ibytes), 0);
    m->m_attributes.assign(numFaces, 0);
    if (deviceCopy) {
        const HRESULT hr = m->MakeDeviceBuffers();
        if (Failed(hr)) return hr;
    }
    *out = std::move(m);
    return D3D_OK;
}

HRESULT Mesh::MakeDeviceBuffers() {
    HRESULT hr = m_device->CreateVertexBuffer(static_cast<UINT>(m_vertices.size()),
                                              D3DUSAGE_WRITEONLY, m_fvf, D3DPOOL_MANAGED, &m_vb);
    if (Failed(hr)) return hr;
    hr = m_device->CreateIndexBuffer(static_cast<UINT>(m_indices.size()), D3DUSAGE_WRITEONLY,
                                     Uses32BitIndices() ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                     D3DPOOL_MANAGED, &m_ib);
    if (Failed(hr)) {
        // If the index buffer fails, the vertex buffer is dropped too, so the mesh never holds
        // only one of the pair.
        m_vb.reset();
        return hr;
    }
    hr = UploadVertices();
    if (Succeeded(hr)) hr = UploadIndices();
    return hr;
}

namespace {

template <typename Buffer>
HRESULT Upload(Buffer* buffer, const std::vector<std::uint8_t>& bytes) {
    // A mesh without device buffers has nothing to refresh, and that counts as success.
    if (!buffer) return D3D_OK;
    std::uint8_t* p = nullptr;
    const HRESULT hr = buffer->Lock(0, 0, &p, 0);
    if (Failed(hr)) return hr;
    if (p) std::memcpy(p, bytes.data(), bytes.size());
    return buffer->Unlock();
}

}  // namespace

HRESULT Mesh::UploadVertices() {
    return Upload(m_vb.get(), m_vertices);
}

HRESULT Mesh::UploadIndices() {
    return Upload(m_ib.get(), m_indices);
}

HRESULT Mesh::LockVertexBuffer(DWORD flags, std::uint8_t** data) {
    // A second lock before the unlock is refused. The caller writes straight into the CPU copy.
    if (!data || m_vbLocked) return D3DERR_INVALIDCALL;
    m_vbLocked = true;
    m_vbReadOnly = (flags & D3DLOCK_READONLY) != 0;
    *data = m_vertices.data();
    return D3D_OK;
}

HRESULT Mesh::UnlockVertexBuffer() {
    if (!m_vbLocked) return D3DERR_INVALIDCALL;
    m_vbLocked = false;
    return m_vbReadOnly ? D3D_OK : UploadVertices();
}

HRESULT Mesh::LockIndexBuffer(DWORD flags, std::uint8_t** data) {
    if (!data || m_ibLocked) return D3DERR_INVALIDCALL;
    m_ibLocked = true;
    m_ibReadOnly = (flags & D3DLOCK_READONLY) != 0;
    *data = m_indices.data();
    return D3D_OK;
}

HRESULT Mesh::UnlockIndexBuffer() {
    if (!m_ibLocked) return D3DERR_INVALIDCALL;
    m_ibLocked = false;
    return m_ibReadOnly ? D3D_OK : UploadIndices();
}

// The flags are ignored. Attributes have no device copy, and the table is rebuilt only by
// SortByAttribute or SetAttributeTable.
HRESULT Mesh::LockAttributeBuffer(DWORD flags, DWORD** data) {
    if (!data || m_attrLocked) return D3DERR_INVALIDCALL;
    m_attrLocked = true;
    *data = m_attributes.data();
    return D3D_OK;
}

HRESULT Mesh::UnlockAttributeBuffer() {
    if (!m_attrLocked) return D3DERR_INVALIDCALL;
    m_attrLocked = false;
    return D3D_OK;
}

// k must be below 3 × GetNumFaces(). memcpy reads the index without assuming the byte vector is
// aligned for it.
DWORD Mesh::Index(DWORD k) const {
    if (Uses32BitIndices()) {
        std::uint32_t v;
        std::memcpy(&v, m_indices.data() + std::size_t(k) * 4, 4);
        return v;
    }
    std::uint16_t v;
    std::memcpy(&v, m_indices.data() + std::size_t(k) * 2, 2);
    return v;
}

void Mesh::SetIndex(DWORD k, DWORD value) {
    if (Uses32BitIndices()) {
        const std::uint32_t v = value;
        std::memcpy(m_indices.data() + std::size_t(k) * 4, &v, 4);
    } else {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(m_indices.data() + std::size_t(k) * 2, &v, 2);
    }
}

D3DXVECTOR3 Mesh::Position(DWORD i) const {
    if (i >= m_numVertices) return D3DXVECTOR3(0, 0, 0);
    float f[3];
    std::memcpy(f, m_vertices.data() + std::size_t(i) * m_stride, sizeof f);
    return D3DXVECTOR3(f);
}

HRESULT Mesh::SetAttributeTable(const std::vector<D3DXATTRIBUTERANGE>& table) {
    for (const D3DXATTRIBUTERANGE& r : table) {
        // The 64-bit sums stop a huge start plus count from wrapping past the check. One bad range
        // rejects the whole table and keeps the old one.
        if (std::uint64_t(r.FaceStart) + r.FaceCount > m_numFaces ||
            std::uint64_t(r.VertexStart) + r.VertexCount > m_numVertices)
            return D3DERR_INVALIDCALL;
    }
    m_table = table;
    return D3D_OK;
}

HRESULT Mesh::SortByAttribute(std::vector<DWORD>* adjacency, std::vector<DWORD>* faceRemap) {
    if (adjacency && adjacency->size() != std::size_t(m_numFaces) * 3) return D3DERR_INVALIDCALL;
    std::vector<DWORD> order(m_numFaces);
    std::iota(order.begin(), order.end(), 0);
    // order[f] is the old face that becomes face f. The stable sort keeps faces with equal ids in
    // their old order.
    std::stable_sort(order.begin(), order.end(),
                     [this](DWORD a, DWORD b) { return m_attributes[a] < m_attributes[b]; });

    const std::size_t indexBytes = Uses32BitIndices() ? 4 : 2;
    std::vector<std::uint8_t> indices(m_indices.size());
    std::vector<DWORD> attributes(m_numFaces);
    // newOfOld is the inverse of order and renumbers neighbour references.
    std::vector<DWORD> newOfOld(m_numFaces);
    for (DWORD f = 0; f < m_numFaces; ++f) {
        std::memcpy(indices.data() + std::size_t(f) * 3 * indexBytes,
                    m_indices.data() + std::size_t(order[f]) * 3 * indexBytes, 3 * indexBytes);
        attributes[f] = m_attributes[order[f]];
        newOfOld[order[f]] = f;
    }
    if (adjacency) {
        std::vector<DWORD> adj(adjacency->size());
        for (DWORD f = 0; f < m_numFaces; ++f)
            for (int e = 0; e < 3; ++e) {
                const DWORD n = (*adjacency)[std::size_t(order[f]) * 3 + e];
                // Row order[f] moves to row f and each neighbour is renumbered. Any value at or
                // above the face count becomes kNoNeighbour. Example: ids {1,0} give order {1,0},
                // so old neighbour 0 becomes 1.
                adj[std::size_t(f) * 3 + e] = n < m_numFaces ? newOfOld[n] : kNoNeighbour;
            }
        *adjacency = std::move(adj);
    }
    m_indices = std::move(indices);
    m_attributes = std::move(attributes);

    m_table.clear();
    // Each run of equal ids becomes one table entry, and the runs come in ascending id order
    // because the faces are sorted.
    for (DWORD f = 0; f < m_numFaces;) {
        D3DXATTRIBUTERANGE r;
        r.AttribId = m_attributes[f];
        r.FaceStart = f;
        DWORD lo = std::numeric_limits<DWORD>::max(), hi = 0;
        while (f < m_numFaces && m_attributes[f] == r.AttribId) {
            for (int c = 0; c < 3; ++c) {
                const DWORD i = Index(f * 3 + c);
                lo = std::min(lo, i);
                hi = std::max(hi, i);
            }
            ++f;
        }
        r.FaceCount = f - r.FaceStart;
        r.VertexStart = lo;
        // The range spans the lowest to the highest index used, gaps included. Example: indices 4,
        // 9 and 6 give VertexStart 4 and VertexCount 6.
        r.VertexCount = hi - lo + 1;
        m_table.push_back(r);
    }
    if (faceRemap) *faceRemap = std::move(order);
    // Vertex data did not move, so only the reordered indices are uploaded.
    return UploadIndices();
}

namespace {

// Byte offsets of the parts of an FVF vertex; -1 where the format has none.
struct FvfLayout {
    int normal = -1, diffuse = -1, specular = -1;
    int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int texSize[8] = {};
    int positionBytes = 0;

    explicit FvfLayout(DWORD fvf) {
        // Offsets accumulate in the FVF's fixed order: position, normal, point size (four bytes,
        // no field), diffuse, specular, then the texture sets.
        int at = static_cast<int>(FvfVertexSize(fvf & D3DFVF_POSITION_MASK));
        positionBytes = at;
        if (fvf & D3DFVF_NORMAL) normal = at, at += 12;
        if (fvf & D3DFVF_PSIZE) at += 4;
        if (fvf & D3DFVF_DIFFUSE) diffuse = at, at += 4;
        if (fvf & D3DFVF_SPECULAR) specular = at, at += 4;
        // At most eight texture sets are laid out, each four bytes per coordinate.
        const DWORD n = std::min<DWORD>(FvfTexCount(fvf), 8);
        for (DWORD i = 0; i < n; ++i) {
            tex[i] = at;
            texSize[i] = static_cast<int>(4 * FvfTexCoordSize(fvf, i));
            at += texSize[i];
        }
    }
};

}  // namespace

HRESULT Mesh::CloneMeshFVF(DWORD options, DWORD fvf, gfx::Device* device,
                           std::unique_ptr<Mesh>* out) const {
    if (!out) return D3DERR_INVALIDCALL;
    // A clone keeps 32-bit indices when the source has them, because its indices may not fit in 16
    // bits.
    if (Uses32BitIndices()) options |= D3DXMESH_32BIT;
    std::unique_ptr<Mesh> m;
    HRESULT hr = Create(m_numFaces, m_numVertices, options, fvf, device, &m);
    if (Failed(hr)) return hr;

    const FvfLayout from(m_fvf), to(fvf);
    // Only the position bytes both formats have are copied; e.g. 16 source bytes into a 12-byte
    // format copy 12.
    const int posBytes = std::min(from.positionBytes, to.positionBytes);
    for (DWORD i = 0; i < m_numVertices; ++i) {
        const std::uint8_t* s = m_vertices.data() + std::size_t(i) * m_stride;
        std::uint8_t* d = m->m_vertices.data() + std::size_t(i) * m->m_stride;
        std::memcpy(d, s, posBytes);
        if (to.normal >= 0 && from.normal >= 0) std::memcpy(d + to.normal, s + from.normal, 12);
        // A missing source colour becomes opaque white (all bits set) instead of the zero that
        // other components get.
        const std::uint32_t white = 0xFFFFFFFFu;
        if (to.diffuse >= 0)
            std::memcpy(d + to.diffuse, from.diffuse >= 0 ? s + from.diffuse : (const void*)&white,
                        4);
        if (to.specular >= 0)
            std::memcpy(d + to.specular,
                        from.specular >= 0 ? s + from.specular : (const void*)&white, 4);
        for (int t = 0; t < 8; ++t)
            if (to.tex[t] >= 0 && from.tex[t] >= 0)
                std::memcpy(d + to.tex[t], s + from.tex[t],
                            std::min(to.texSize[t], from.texSize[t]));
    }
    for (DWORD k = 0; k < m_numFaces * 3; ++k) m->SetIndex(k, Index(k));
    m->m_attributes = m_attributes;
    m->m_table = m_table;
    hr = m->UploadVertices();
    if (Succeeded(hr)) hr = m->UploadIndices();
    if (Failed(hr)) return hr;
    *out = std::move(m);
    return D3D_OK;
}

HRESULT Mesh::DrawSubset(DWORD attribId) {
    if (!m_vb || !m_ib || !m_device) return D3DERR_INVALIDCALL;
    // The first table entry with the id is drawn. With an empty table nothing draws and D3D_OK is
    // returned.
    for (const D3DXATTRIBUTERANGE& r : m_table) {
        if (r.AttribId != attribId) continue;
        if (r.FaceCount == 0) return D3D_OK;
        m_device->SetVertexShader(m_fvf);
        m_device->SetStreamSource(0, m_vb.get(), m_stride);
        m_device->SetIndices(m_ib.get(), 0);
        return m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, r.VertexStart, r.VertexCount,
                                              r.FaceStart * 3, r.FaceCount);
    }
    return D3D_OK;
}

std::vector<DWORD> Mesh::GenerateAdjacency() const {
    std::vector<DWORD> adj(std::size_t(m_numFaces) * 3, kNoNeighbour);
    // Vertices at the same position count as one (split vertices still join their faces).
    std::map<std::tuple<float, float, float>, DWORD> firstAt;
    std::vector<DWORD> rep(m_numVertices);
    for (DWORD i = 0; i < m_numVertices; ++i) {
        const D3DXVECTOR3 p = Position(i);
        // emplace keeps the first vertex seen at each position, so rep maps every vertex to that
        // first one. Floats must match exactly.
        rep[i] = firstAt.emplace(std::make_tuple(p.x, p.y, p.z), i).first->second;
    }
    // An edge a->b of one face meets the edge b->a of its neighbour.
    std::map<std::pair<DWORD, DWORD>, DWORD> edges;
    for (DWORD f = 0; f < m_numFaces; ++f)
        for (int e = 0; e < 3; ++e) {
            const DWORD a = rep[Index(f * 3 + e)], b = rep[Index(f * 3 + (e + 1) % 3)];
            // Keyed by directed edge. A repeated directed edge keeps the first face's entry (face
            // × 3 + edge).
            edges.emplace(std::make_pair(a, b), f * 3 + e);
        }
    for (DWORD f = 0; f < m_numFaces; ++f)
        for (int e = 0; e < 3; ++e) {
            const DWORD a = rep[Index(f * 3 + e)], b = rep[Index(f * 3 + (e + 1) % 3)];
            auto it = edges.find(std::make_pair(b, a));
            // The reverse edge belongs to a face wound the other way, and a match on the same face
            // is ignored. Example: face 0 edge (2,5) and face 3 edge (5,2) become each other's
            // neighbours.
            if (it != edges.end() && it->second / 3 != f)
                adj[std::size_t(f) * 3 + e] = it->second / 3;
        }
    return adj;
}

HRESULT D3DXIntersect(const Mesh& mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir,
                      bool* hit, DWORD* faceIndex, float* u, float* v, float* dist,
                      std::vector<D3DXINTERSECTINFO>* allHits) {
    if (allHits) allHits->clear();
    bool found = false;
    D3DXINTERSECTINFO best;
    for (DWORD f = 0; f < mesh.GetNumFaces(); ++f) {
        // Every face is tested, so the cost grows with the face count. An index outside the
        // vertices reads as (0,0,0) through Position.
        const D3DXVECTOR3 p0 = mesh.Position(mesh.Index(f * 3));
        const D3DXVECTOR3 p1 = mesh.Position(mesh.Index(f * 3 + 1));
        const D3DXVECTOR3 p2 = mesh.Position(mesh.Index(f * 3 + 2));
        D3DXINTERSECTINFO info;
        info.FaceIndex = f;
        if (!D3DXIntersectTri(&p0, &p1, &p2, &origin, &dir, &info.U, &info.V, &info.Dist)) continue;
        if (info.Dist < 0) continue;
        if (allHits) allHits->push_back(info);
        // Ties keep the earlier face, because only a strictly smaller distance replaces best.
        if (!found || info.Dist < best.Dist) best = info;
        found = true;
    }
    if (hit) *hit = found;
    if (found) {
        if (faceIndex) *faceIndex = best.FaceIndex;
        if (u) *u = best.U;
        if (v) *v = best.V;
        if (dist) *dist = best.Dist;
    }
    return D3D_OK;
}

HRESULT D3DXCreateBox(gfx::Device* device, float width, float height, float depth,
                      std::unique_ptr<Mesh>* out, std::vector<DWORD>* adjacency) {
    // Zero sizes are allowed and give a flat box.
    if (!out || !device || width < 0 || height < 0 || depth < 0) return D3DERR_INVALIDCALL;
    constexpr DWORD kSides = 6;
    std::unique_ptr<Mesh> m;
    HRESULT hr = Mesh::Create(kSides * 2, kSides * 4, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL,
                              device, &m);
    if (Failed(hr)) return hr;

    // Per side: outward normal n and the side's up direction v seen from outside; its right is
    // n × v. Corners top-left, top-right, bottom-right, bottom-left; faces (0,1,2) and (0,2,3)
    // are clockwise seen from outside, the front faces of the default culling.
    const D3DXVECTOR3 half(width / 2, height / 2, depth / 2);
    const D3DXVECTOR3 sides[kSides][2] = {
        {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, -1}},
    };
    std::uint8_t* vb = nullptr;
    m->LockVertexBuffer(0, &vb);
    for (DWORD s = 0; s < kSides; ++s) {
        const D3DXVECTOR3& n = sides[s][0];
        const D3DXVECTOR3& up = sides[s][1];
        D3DXVECTOR3 right;
        D3DXVec3Cross(&right, &n, &up);
        const float su[4] = {-1, 1, 1, -1}, sv[4] = {1, 1, -1, -1};
        for (int c = 0; c < 4; ++c) {
            // Example: front n = (0,0,-1) and up = (0,1,0) give right = (1,0,0). Top-left (su -1,
            // sv 1) is then (-1,1,-1), which is scaled by half.
            const D3DXVECTOR3 unit = n + right * su[c] + up * sv[c];
            const float vertex[6] = {
                unit.x * half.x, unit.y * half.y, unit.z * half.z, n.x, n.y, n.z};
            // Each vertex is 24 bytes (three position floats, then three normal floats), so vertex
            // s × 4 + c starts at that number times 24.
            std::memcpy(vb + (std::size_t(s) * 4 + c) * sizeof vertex, vertex, sizeof vertex);
        }
    }
    m->UnlockVertexBuffer();
    for (DWORD s = 0; s < kSides; ++s) {
        const DWORD b = s * 4;
        // Two triangles per side over its four corners; both share corners 0 and 2.
        const DWORD tri[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        for (int k = 0; k < 6; ++k) m->SetIndex(s * 6 + k, tri[k]);
    }
    // Sorting builds the one-entry table that DrawSubset needs and uploads the indices set above.
    hr = m->SortByAttribute(nullptr, nullptr);
    if (Failed(hr)) return hr;
    // Corners are stored per side, but GenerateAdjacency merges equal positions, so faces on
    // neighbouring sides can still be neighbours.
    if (adjacency) *adjacency = m->GenerateAdjacency();
    *out = std::move(m);
    return D3D_OK;
}

}  // namespace scenara::d3dx
