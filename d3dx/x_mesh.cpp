/*
 * Turns .X mesh data into one d3dx Mesh. AddMesh appends each .X mesh to a Soup of parallel
 * per-vertex arrays plus per-face triangles and attributes, and AddFrame does this for a whole
 * frame tree, moving each mesh's new vertices into world space. BuildMesh then picks the vertex
 * format from the Soup's flags, fills the vertex, index and attribute buffers, makes adjacency and
 * sorts faces by attribute. The Soup is the only state the steps share, and each mesh's material
 * ids are offset past those already in it.
 */
#include "d3dx/x_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "import/model_import.h"
#include "math/d3dx_math.h"

namespace scenara::d3dx {

using namespace gfx;

namespace {

// Vertices, triangles and materials of one or more .X meshes before they become a Mesh.
struct Soup {
    // Indexed by Soup vertex: positions, normals, colours, texcoords and origins always grow
    // together, one entry per vertex.
    std::vector<D3DXVECTOR3> positions;
    std::vector<D3DXVECTOR3> normals;
    std::vector<std::uint32_t> colours;
    std::vector<XVec2> texcoords;
    std::vector<DWORD> triangles;   // 3 per face
    std::vector<DWORD> attributes;  // 1 per face
    std::vector<D3DXMATERIAL> materials;
    // For each vertex, the vertex of its .X mesh it was made from.
    std::vector<DWORD> origins;
    // OR-ed over every mesh added, so if one mesh has normals all vertices get a normal field;
    // vertices of meshes without normals keep a zero normal.
    bool hasNormals = false, hasColours = false, hasTexcoords = false;
};

std::uint32_t ToD3dColor(const ColorValue& c) {
    auto channel = [](float v) {
        const float clamped = std::clamp(v, 0.0f, 1.0f);
        return static_cast<std::uint32_t>(std::lround(clamped * 255.0f));
    };
    return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

D3DXMATERIAL MakeMaterial(const XMaterial& x) {
    D3DXMATERIAL m;
    m.MatD3D.Diffuse = x.face_colour;
    m.MatD3D.Ambient = ColorValue{0, 0, 0, 0};
    m.MatD3D.Specular = ColorValue{x.specular[0], x.specular[1], x.specular[2], 1.0f};
    m.MatD3D.Emissive = ColorValue{x.emissive[0], x.emissive[1], x.emissive[2], 1.0f};
    m.MatD3D.Power = x.power;
    m.TextureFilename = x.texture_filename;
    return m;
}

D3DXMATERIAL WhiteMaterial() {
    XMaterial white;
    white.face_colour = ColorValue{1, 1, 1, 1};
    return MakeMaterial(white);
}

// Bitwise comparison: 0.0 and -0.0 count as different normals, so they would split a vertex.
bool SameVector(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Appends one .X mesh to the soup: vertices split by normal, polygons as fans, attribute ids
// offset past the materials already there.
void AddMesh(const XMesh& x, Soup& soup) {
    // File vertex p of this mesh becomes Soup vertex base + p; copies made for other normals go
    // after all earlier vertices.
    const DWORD base = static_cast<DWORD>(soup.positions.size());
    const DWORD materialBase = static_cast<DWORD>(soup.materials.size());
    const std::size_t nv = x.positions.size();
    const bool normals = x.has_normals;

    for (std::size_t i = 0; i < nv; ++i) {
        soup.positions.emplace_back(x.positions[i].data());
        soup.normals.emplace_back(0.0f, 0.0f, 0.0f);
        soup.colours.push_back(x.has_vertex_colours && i < x.vertex_colours.size()
                                   ? ToD3dColor(x.vertex_colours[i])
                                   : 0xFFFFFFFFu);
        soup.texcoords.push_back(x.has_texcoords && i < x.texcoords.size() ? x.texcoords[i]
                                                                           : XVec2{0, 0});
        soup.origins.push_back(static_cast<DWORD>(i));
    }
    // Copies made of each file vertex, for reuse by later corners with the same normal.
    std::vector<bool> normalSet(nv, false);
    std::vector<std::vector<DWORD>> copies(normals ? nv : 0);

    // Gives the Soup vertex for one polygon corner. The first normal met claims the file vertex. A
    // later corner reuses the vertex or an earlier copy whose normal matches bit for bit;
    // otherwise the vertex is copied with the new normal. A corner without a face-normal entry
    // gets a zero normal.
    auto cornerVertex = [&](std::size_t face, std::size_t corner, std::uint32_t p) -> DWORD {
        if (!normals) return base + p;
        D3DXVECTOR3 n(0, 0, 0);
        if (face < x.face_normals.size()) {
            auto fn = x.face_normals.Face(face);
            if (corner < fn.size()) n = D3DXVECTOR3(x.normals[fn[corner]].data());
        }
        if (!normalSet[p]) {
            normalSet[p] = true;
            soup.normals[base + p] = n;
            return base + p;
        }
        if (SameVector(soup.normals[base + p], n)) return base + p;
        for (DWORD c : copies[p])
            if (SameVector(soup.normals[c], n)) return c;
        const DWORD c = static_cast<DWORD>(soup.positions.size());
        soup.positions.push_back(soup.positions[base + p]);
        soup.normals.push_back(n);
        soup.colours.push_back(soup.colours[base + p]);
        soup.texcoords.push_back(soup.texcoords[base + p]);
        // A copy records the file vertex index p, not its Soup index, so every split vertex
        // reports the same origin.
        soup.origins.push_back(p);
        copies[p].push_back(c);
        return c;
    };

    std::vector<DWORD> poly;
    for (std::size_t f = 0; f < x.faces.size(); ++f) {
        auto face = x.faces.Face(f);
        if (face.size() < 3) continue;
        poly.clear();
        for (std::size_t k = 0; k < face.size(); ++k) poly.push_back(cornerVertex(f, k, face[k]));
        // Faces without a material entry use this mesh's material 0; the offset keeps ids apart
        // from earlier meshes' materials.
        const DWORD attribute =
            (x.has_material_list && f < x.face_materials.size() ? x.face_materials[f] : 0) +
            materialBase;
        // Fan: a 5-corner polygon gives (0,1,2), (0,2,3), (0,3,4), three triangles that all share
        // the face's attribute.
        for (std::size_t k = 2; k < poly.size(); ++k) {
            soup.triangles.insert(soup.triangles.end(), {poly[0], poly[k - 1], poly[k]});
            soup.attributes.push_back(attribute);
        }
    }

    // Exactly material_count materials are added, with white filling any the list lacks. Without a
    // list one white material is added, so attribute materialBase + 0 always exists.
    if (x.has_material_list && x.material_count > 0) {
        for (std::uint32_t m = 0; m < x.material_count; ++m)
            soup.materials.push_back(m < x.materials.size() ? MakeMaterial(x.materials[m])
                                                            : WhiteMaterial());
    } else {
        soup.materials.push_back(WhiteMaterial());
    }
    soup.hasNormals |= normals;
    soup.hasColours |= x.has_vertex_colours;
    soup.hasTexcoords |= x.has_texcoords;
}

HRESULT BuildMesh(Soup& soup, DWORD options, gfx::Device* device, std::vector<DWORD>* adjacency,
                  std::vector<D3DXMATERIAL>* materials, std::unique_ptr<Mesh>* out) {
    DWORD fvf = D3DFVF_XYZ;
    if (soup.hasNormals) fvf |= D3DFVF_NORMAL;
    if (soup.hasColours) fvf |= D3DFVF_DIFFUSE;
    if (soup.hasTexcoords) fvf |= D3DFVF_TEX1;
    const DWORD nv = static_cast<DWORD>(soup.positions.size());
    const DWORD nf = static_cast<DWORD>(soup.attributes.size());
    if (nv > kMax16BitVertices) options |= D3DXMESH_32BIT;

    std::unique_ptr<Mesh> mesh;
    HRESULT hr = Mesh::Create(nf, nv, options, fvf, device, &mesh);
    if (Failed(hr)) return hr;

    const UINT stride = mesh->GetVertexSize();
    std::uint8_t* vb = nullptr;
    mesh->LockVertexBuffer(0, &vb);
    // Fields are written in FVF order at fixed sizes: position 12 bytes, normal 12, diffuse 4,
    // texcoord 8.
    for (DWORD i = 0; i < nv; ++i) {
        std::uint8_t* v = vb + std::size_t(i) * stride;
        std::memcpy(v, &soup.positions[i], 12);
        v += 12;
        if (fvf & D3DFVF_NORMAL) {
            std::memcpy(v, &soup.normals[i], 12);
            v += 12;
        }
        if (fvf & D3DFVF_DIFFUSE) {
            std::memcpy(v, &soup.colours[i], 4);
            v += 4;
        }
        if (fvf & D3DFVF_TEX1) std::memcpy(v, soup.texcoords[i].data(), 8);
    }
    mesh->UnlockVertexBuffer();
    for (DWORD k = 0; k < nf * 3; ++k) mesh->SetIndex(k, soup.triangles[k]);
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(0, &attributes);
    std::copy(soup.attributes.begin(), soup.attributes.end(), attributes);
    mesh->UnlockAttributeBuffer();

    // Adjacency is made before the sort and handed to SortByAttribute, so it is renumbered along
    // with the faces.
    std::vector<DWORD> adj = mesh->GenerateAdjacency();
    hr = mesh->SortByAttribute(&adj, nullptr);
    if (Failed(hr)) return hr;
    if (adjacency) *adjacency = std::move(adj);
    if (materials) *materials = std::move(soup.materials);
    *out = std::move(mesh);
    return D3D_OK;
}

// Exact bitwise match with the identity; any tiny difference counts as moved.
bool IsIdentity(const D3DXMATRIX& m) {
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    return std::memcmp(&m, &id, sizeof m) == 0;
}

// Every mesh of the frame tree, placed by the frames' combined transforms.
void AddFrame(const XFrame& frame, const D3DXMATRIX& parent, Soup& soup) {
    const D3DXMATRIX local(frame.transform.data());
    // Row-vector order: the frame's own transform applies first, then the parents'.
    const D3DXMATRIX world = local * parent;
    const bool moved = !IsIdentity(world);
    for (const XMesh& x : frame.meshes) {
        const std::size_t first = soup.positions.size();
        AddMesh(x, soup);
        if (!moved) continue;
        for (std::size_t i = first; i < soup.positions.size(); ++i) {
            D3DXVECTOR3 p = soup.positions[i], n = soup.normals[i];
            D3DXVec3TransformCoord(&soup.positions[i], &p, &world);
            D3DXVec3TransformNormal(&n, &soup.normals[i], &world);
            // Zero normals, from meshes without normals, stay zero rather than being normalized.
            if (D3DXVec3Length(&n) > 0) D3DXVec3Normalize(&soup.normals[i], &n);
        }
    }
    for (const XFrame& child : frame.children) AddFrame(child, world, soup);
}

}  // namespace

HRESULT D3DXLoadMeshFromXof(const XMesh& xmesh, DWORD options, gfx::Device* device,
                            std::vector<DWORD>* adjacency, std::vector<D3DXMATERIAL>* materials,
                            std::unique_ptr<Mesh>* mesh, std::vector<DWORD>* vertexOrigins) {
    if (!mesh) return D3DERR_INVALIDCALL;
    Soup soup;
    AddMesh(xmesh, soup);
    // Origins are copied before BuildMesh, which does not reorder vertices.
    if (vertexOrigins) *vertexOrigins = soup.origins;
    return BuildMesh(soup, options, device, adjacency, materials, mesh);
}

HRESULT D3DXLoadMeshFromX(const std::string& path, DWORD options, gfx::Device* device,
                          std::vector<DWORD>* adjacency, std::vector<D3DXMATERIAL>* materials,
                          std::unique_ptr<Mesh>* mesh, Error* why) {
    if (!mesh) return D3DERR_INVALIDCALL;
    mesh->reset();
    auto model = LoadModelFile(path);
    if (!model.ok()) {
        if (why) *why = model.error();
        return E_FAIL;
    }
    Soup soup;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    AddFrame(model->root, identity, soup);
    // Every mesh may have been skipped for having only faces of fewer than three corners, so this
    // checks that any triangle was made.
    if (soup.attributes.empty()) {
        if (why) *why = Error{path, "the file holds no mesh with a triangle"};
        return E_FAIL;
    }
    return BuildMesh(soup, options, device, adjacency, materials, mesh);
}

}  // namespace scenara::d3dx
