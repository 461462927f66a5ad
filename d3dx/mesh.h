// d3dx::Mesh: an indexed triangle mesh in the manner of the Direct3D 8 utility library's mesh.
//
// A mesh holds vertices in one FVF layout, three indices per face (16-bit, or 32-bit with
// D3DXMESH_32BIT), one attribute id per face and an attribute table: one range of faces (and
// the range of vertices they use) per attribute id, in id order. Drawing goes subset by
// subset: DrawSubset(id) draws the faces of the table entry with that id.
//
// Every mesh keeps its data in CPU memory, so it can always be locked, measured and picked. A
// mesh made for a device without D3DXMESH_SYSTEMMEM (e.g. by CloneMeshFVF(0, ...)) also holds a
// device vertex buffer and index buffer, refreshed when a lock of the vertex or index data is
// released; only such a mesh can draw. The device must outlive its meshes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/device.h"
#include "math/types.h"

namespace scenara::d3dx {

using gfx::DWORD;
using gfx::HRESULT;
using gfx::UINT;

// Mesh creation options.
inline constexpr DWORD D3DXMESH_32BIT = 0x001;
inline constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
inline constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
inline constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
inline constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
inline constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
inline constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
inline constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
inline constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
inline constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
inline constexpr DWORD D3DXMESH_SYSTEMMEM = D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_SYSTEMMEM;
inline constexpr DWORD D3DXMESH_MANAGED = D3DXMESH_VB_MANAGED | D3DXMESH_IB_MANAGED;
inline constexpr DWORD D3DXMESH_WRITEONLY = D3DXMESH_VB_WRITEONLY | D3DXMESH_IB_WRITEONLY;
inline constexpr DWORD D3DXMESH_DYNAMIC = D3DXMESH_VB_DYNAMIC | D3DXMESH_IB_DYNAMIC;

// Largest vertex index a 16-bit index buffer can address (0xFFFF is reserved).
inline constexpr DWORD kMax16BitVertices = 0xFFFF;
// Adjacency entry of an edge that no other face shares.
inline constexpr DWORD kNoNeighbour = 0xFFFFFFFF;

// One subset: the faces [FaceStart, FaceStart + FaceCount) carry AttribId and use the vertices
// [VertexStart, VertexStart + VertexCount).
struct D3DXATTRIBUTERANGE {
    DWORD AttribId = 0;
    DWORD FaceStart = 0;
    DWORD FaceCount = 0;
    DWORD VertexStart = 0;
    DWORD VertexCount = 0;
};

// Bytes of one vertex of an FVF code.
UINT D3DXGetFVFVertexSize(DWORD fvf);

class Mesh {
public:
    // A mesh of numFaces triangles over numVertices vertices, all zero (attribute ids 0, no
    // attribute table). device may be null for a mesh that never draws; without
    // D3DXMESH_SYSTEMMEM a device is required and buffers are made on it.
    // D3DERR_INVALIDCALL for no faces, no vertices, an FVF without position, or more vertices
    // than 16-bit indices can address without D3DXMESH_32BIT.
    static HRESULT Create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                          gfx::Device* device, std::unique_ptr<Mesh>* out);

    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    DWORD GetFVF() const { return m_fvf; }
    DWORD GetOptions() const { return m_options; }
    DWORD GetNumVertices() const { return m_numVertices; }
    DWORD GetNumFaces() const { return m_numFaces; }
    UINT GetVertexSize() const { return m_stride; }
    bool Uses32BitIndices() const { return (m_options & D3DXMESH_32BIT) != 0; }
    gfx::Device* GetDevice() const { return m_device; }

    // CPU access to the vertices (GetVertexSize() bytes each), the indices (3 per face, 2 or 4
    // bytes each) and the attribute ids (one per face). Unlocking the vertex or index data
    // refreshes the device buffers. D3DLOCK_READONLY locks skip the refresh.
    HRESULT LockVertexBuffer(DWORD flags, std::uint8_t** data);
    HRESULT UnlockVertexBuffer();
    HRESULT LockIndexBuffer(DWORD flags, std::uint8_t** data);
    HRESULT UnlockIndexBuffer();
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data);
    HRESULT UnlockAttributeBuffer();

    // Index k (0 .. 3 × faces − 1) whatever the index size.
    DWORD Index(DWORD k) const;
    void SetIndex(DWORD k, DWORD value);

    // The attribute table (copy); empty until set or sorted.
    const std::vector<D3DXATTRIBUTERANGE>& GetAttributeTable() const { return m_table; }
    HRESULT SetAttributeTable(const std::vector<D3DXATTRIBUTERANGE>& table);

    // Reorders the faces by attribute id (stable, so faces of one subset keep their order),
    // reorders `adjacency` (3 entries per face, may be null) to match, and builds the attribute
    // table: one entry per attribute id in use, in increasing id order, with the range of
    // vertices its faces reference. `faceRemap` (may be null) receives, for each new face, the
    // face it was.
    HRESULT SortByAttribute(std::vector<DWORD>* adjacency, std::vector<DWORD>* faceRemap);

    // A copy in another vertex format: components both formats have are copied, others are zero
    // (diffuse and specular colours white). options as for Create (D3DXMESH_32BIT is added when
    // this mesh needs it). Attribute ids and table are copied.
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, gfx::Device* device,
                         std::unique_ptr<Mesh>* out) const;

    // Draws the faces of the attribute-table entry with AttribId == attribId:
    //   SetVertexShader(fvf); SetStreamSource(0, vb, stride); SetIndices(ib, 0);
    //   DrawIndexedPrimitive(TRIANGLELIST, VertexStart, VertexCount, FaceStart * 3, FaceCount).
    // An id without an entry draws nothing (D3D_OK). D3DERR_INVALIDCALL for a mesh without
    // device buffers.
    HRESULT DrawSubset(DWORD attribId);

    // Three neighbour faces per face (kNoNeighbour where an edge is open): faces that share an
    // edge between the same two vertex positions.
    std::vector<DWORD> GenerateAdjacency() const;

    // Position of vertex i (the first three floats); (0,0,0) for an index past the vertices.
    D3DXVECTOR3 Position(DWORD i) const;

private:
    Mesh() = default;
    HRESULT MakeDeviceBuffers();
    HRESULT UploadVertices();
    HRESULT UploadIndices();

    DWORD m_options = 0;
    DWORD m_fvf = 0;
    UINT m_stride = 0;
    DWORD m_numVertices = 0;
    DWORD m_numFaces = 0;
    gfx::Device* m_device = nullptr;
    std::vector<std::uint8_t> m_vertices;
    std::vector<std::uint8_t> m_indices;
    std::vector<DWORD> m_attributes;
    std::vector<D3DXATTRIBUTERANGE> m_table;
    std::unique_ptr<gfx::VertexBuffer> m_vb;
    std::unique_ptr<gfx::IndexBuffer> m_ib;
    bool m_vbLocked = false, m_ibLocked = false, m_attrLocked = false;
    bool m_vbReadOnly = false, m_ibReadOnly = false;
};

// Ray picking: tests the ray (origin, dir) against every face of the mesh and reports the
// nearest hit in front of the origin: *hit, its face index, the barycentric weights u (of the
// face's second vertex) and v (of its third) and the distance along dir (in units of dir).
// Without a hit *hit is false and the other outputs are left alone. Outputs may be null.
// `allHits` (may be null) receives every hit in face order.
struct D3DXINTERSECTINFO {
    DWORD FaceIndex = 0;
    float U = 0, V = 0;
    float Dist = 0;
};
HRESULT D3DXIntersect(const Mesh& mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir,
                      bool* hit, DWORD* faceIndex, float* u, float* v, float* dist,
                      std::vector<D3DXINTERSECTINFO>* allHits = nullptr);

// An axis-aligned box centred on the origin, width along x, height along y, depth along z:
// 24 vertices (four per side, each with the side's outward normal), 12 faces wound clockwise
// seen from outside, FVF XYZ|NORMAL, one subset (attribute 0), 16-bit indices. Made for
// drawing on `device` (managed); adjacency (may be null) gets 3 entries per face.
HRESULT D3DXCreateBox(gfx::Device* device, float width, float height, float depth,
                      std::unique_ptr<Mesh>* out, std::vector<DWORD>* adjacency = nullptr);

}  // namespace scenara::d3dx
