/*
 * CMeshObj keeps a system-memory mesh with its adjacency, one material and one texture id per
 * subset, and a box of its positions; a device copy is cloned from it on restore and drawn subset
 * by subset. Both create paths load through D3DX and end in TakeLoaded, which fills the materials,
 * registers textures and computes the box. Destroy, which the destructor runs, releases texture
 * ids through the stored registry. InvalidateDeviceObjects and RestoreDeviceObjects bracket a
 * device reset, and the system mesh survives both.
 */
#include "objects/mesh_obj.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "common/file_io.h"
#include "common/paths.h"
#include "scene/context.h"
#include "scene/texture_list.h"

namespace scenara {

using gfx::D3D_OK;
using gfx::E_FAIL;
using gfx::HRESULT;

namespace {

// The name to register a material's texture under. A name that does not exist as written but
// sits beside the .X file is taken from there (a mesh's textures usually travel with it);
// otherwise the registry's file search looks for it.
std::string TextureName(const std::string& stored, const std::string& sourceDir) {
    // Example: stored "tex/wood.bmp" missing as written, with sourceDir "models", becomes
    // "models/wood.bmp" if that exists; otherwise the stored name goes to the registry unchanged.
    if (sourceDir.empty() || FileExists(stored)) return stored;
    const std::string beside = JoinPath(sourceDir, FileNameOf(stored));
    return FileExists(beside) ? beside : stored;
}

}  // namespace

CMeshObj::CMeshObj(std::string name) {
    SetName(std::move(name));
    // Until a load the mesh has one white default material and texture id 0, which DrawSubsets and
    // Destroy both pass over for textures.
    m_materials.assign(1, DefaultMaterial());
    m_textureIds.assign(1, 0);
}

CMeshObj::~CMeshObj() {
    Destroy();
}

gfx::D3DMATERIAL8 CMeshObj::DefaultMaterial() {
    gfx::D3DMATERIAL8 m{};
    m.Diffuse = ColorValue{1, 1, 1, 1};
    m.Ambient = ColorValue{1, 1, 1, 1};
    return m;
}

void CMeshObj::SetName(std::string name) {
    if (name.size() > kMeshNameMax) name.resize(kMeshNameMax);
    m_name = std::move(name);
}

void CMeshObj::SetMaterialCount(int count) {
    // Negative counts become 0; the arrays only grow, padded with default materials and id 0, so
    // lowering the count keeps the extra entries.
    m_materialCount = count < 0 ? 0 : count;
    if (m_materials.size() < std::size_t(m_materialCount))
        m_materials.resize(m_materialCount, DefaultMaterial());
    if (m_textureIds.size() < std::size_t(m_materialCount)) m_textureIds.resize(m_materialCount, 0);
}

HRESULT CMeshObj::CreateFromFile(Context& ctx, gfx::Device* device, const std::string& path,
                                 Error* why) {
    std::string found = path;
    // After a failed search, found is reset to the path as given.
    if (ctx.textures && !ctx.textures->FindFile(&found, path)) found = path;
    std::unique_ptr<d3dx::Mesh> mesh;
    std::vector<d3dx::DWORD> adjacency;
    std::vector<d3dx::D3DXMATERIAL> materials;
    const HRESULT hr = d3dx::D3DXLoadMeshFromX(found, d3dx::D3DXMESH_SYSTEMMEM, device, &adjacency,
                                               &materials, &mesh, why);
    if (gfx::Failed(hr)) return hr;
    return TakeLoaded(ctx, device, std::move(mesh), std::move(adjacency), materials,
                      DirectoryOf(found));
}

HRESULT CMeshObj::CreateFromXof(Context& ctx, gfx::Device* device, const XMesh& xmesh,
                                const std::string& sourceDir) {
    std::unique_ptr<d3dx::Mesh> mesh;
    std::vector<d3dx::DWORD> adjacency;
    std::vector<d3dx::D3DXMATERIAL> materials;
    const HRESULT hr = d3dx::D3DXLoadMeshFromXof(xmesh, d3dx::D3DXMESH_SYSTEMMEM, device,
                                                 &adjacency, &materials, &mesh);
    if (gfx::Failed(hr)) return hr;
    return TakeLoaded(ctx, device, std::move(mesh), std::move(adjacency), materials, sourceDir);
}

// The material step: one material and one texture id per loaded material; the ambient colour
// follows the diffuse one; textures are registered (shared by file name), -1 when there is no
// name or it cannot be loaded. Then the box.
HRESULT CMeshObj::TakeLoaded(Context& ctx, gfx::Device* device, std::unique_ptr<d3dx::Mesh> mesh,
                             std::vector<d3dx::DWORD> adjacency,
                             const std::vector<d3dx::D3DXMATERIAL>& materials,
                             const std::string& sourceDir) {
    m_device = device;
    m_registry = ctx.textures;
    m_systemMesh = std::move(mesh);
    m_adjacency = std::move(adjacency);
    m_vertexCount = static_cast<int>(m_systemMesh->GetNumVertices());

    const int count = static_cast<int>(materials.size());
    // The arrays are rebuilt to exactly the loaded count, dropping the constructor's default
    // entry; a mesh with no materials gets count 0 and draws no subset.
    m_materials.assign(count, gfx::D3DMATERIAL8{});
    m_textureIds.assign(count, -1);
    for (int i = 0; i < count; ++i) {
        m_materials[i] = materials[i].MatD3D;
        // Ambient is overwritten with diffuse, whatever the file stored.
        m_materials[i].Ambient = m_materials[i].Diffuse;
        const std::string& name = materials[i].TextureFilename;
        // Without a name or a registry the id stays -1, which Destroy and DrawSubsets skip since
        // they act only on ids above 0.
        if (!name.empty() && m_registry)
            m_textureIds[i] = m_registry->Add(TextureName(name, sourceDir), -1);
    }
    m_materialCount = count;
    ComputeBox();
    return D3D_OK;
}

void CMeshObj::SetSystemMesh(gfx::Device* device, std::unique_ptr<d3dx::Mesh> mesh) {
    // The old device copy is dropped and a new one needs RestoreDeviceObjects; adjacency is
    // cleared because it described the previous mesh; a null mesh leaves 0 vertices and the
    // initial box.
    m_deviceMesh.reset();
    m_device = device;
    m_systemMesh = std::move(mesh);
    m_adjacency.clear();
    m_vertexCount = m_systemMesh ? static_cast<int>(m_systemMesh->GetNumVertices()) : 0;
    ComputeBox();
}

HRESULT CMeshObj::RestoreDeviceObjects(gfx::Device* device) {
    // The previous copy goes first, so any failure below leaves no device mesh and DrawSubsets
    // draws nothing.
    m_deviceMesh.reset();
    if (!m_systemMesh || !device) return E_FAIL;
    m_device = device;
    std::unique_ptr<d3dx::Mesh> copy;
    if (gfx::Failed(m_systemMesh->CloneMeshFVF(0, m_systemMesh->GetFVF(), device, &copy)))
        return E_FAIL;
    m_deviceMesh = std::move(copy);
    return D3D_OK;
}

void CMeshObj::RestoreDeviceObjects() {
    // Uses the device from the last load, set or restore; the result is discarded, and without a
    // device this only leaves no device mesh.
    RestoreDeviceObjects(m_device);
}

void CMeshObj::InvalidateDeviceObjects() {
    m_deviceMesh.reset();
}

void CMeshObj::Destroy() {
    InvalidateDeviceObjects();
    if (m_registry) {
        // Ids 0 and -1 are not registry entries, and ids the registry no longer holds are skipped.
        for (int id : m_textureIds)
            if (id > 0 && m_registry->Entry(id)) m_registry->Release(id);
    }
    m_textureIds.clear();
    m_materials.clear();
    m_systemMesh.reset();
    m_materialCount = 0;
}

// Box of the system mesh's positions; the radius is the largest distance from the mesh's
// origin (not from the centre). Without vertex data the box stays as initialised.
BoundBox CMeshObj::ComputeBox() {
    constexpr float kBig = std::numeric_limits<float>::max();
    BoundBox box;
    box.centre = D3DXVECTOR3(0, 0, 0);
    box.radius = 0;
    box.minimum = D3DXVECTOR3(kBig, kBig, kBig);
    box.maximum = D3DXVECTOR3(-kBig, -kBig, -kBig);
    std::uint8_t* data = nullptr;
    if (!m_systemMesh ||
        gfx::Failed(m_systemMesh->LockVertexBuffer(gfx::D3DLOCK_READONLY, &data))) {
        m_box = box;
        return box;
    }
    // Each vertex's first three floats, one stride apart, are read as its position. Example:
    // vertices (1,0,0) and (3,0,0) give minimum (1,0,0), maximum (3,0,0), centre (2,0,0), size
    // (2,0,0) and radius 3.
    const gfx::UINT stride = d3dx::D3DXGetFVFVertexSize(m_systemMesh->GetFVF());
    for (d3dx::DWORD i = 0; i < m_systemMesh->GetNumVertices(); ++i) {
        float p[3];
        std::memcpy(p, data + std::size_t(i) * stride, sizeof p);
        for (int k = 0; k < 3; ++k) {
            box.minimum[k] = std::min(box.minimum[k], p[k]);
            box.maximum[k] = std::max(box.maximum[k], p[k]);
        }
        box.radius = std::max(box.radius, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
    m_systemMesh->UnlockVertexBuffer();
    box.centre = (box.minimum + box.maximum) / 2.0f;
    box.size = box.maximum - box.minimum;
    m_box = box;
    return box;
}

void CMeshObj::SetDrawState(const D3DXMATRIX& combined, int single) {
    m_currentWorld = combined;
    m_lastWorld = combined;
    m_stashed = single;
}

void CMeshObj::DrawSubsets(FrameRenderer& renderer, float t, int materials, int textures) {
    // The mesh's own registry wins; the context's is used only for meshes loaded without one.
    DrawSubsets(renderer.Device(), m_registry ? m_registry : renderer.Ctx().textures, t, materials,
                textures);
}

void CMeshObj::DrawSubsets(gfx::Device* device, CTextureList* registry, float t, int materials,
                           int textures) {
    // Nothing draws while hidden or before RestoreDeviceObjects has made the device copy.
    if (!m_visible || !m_deviceMesh || !device) return;
    for (int i = 0; i < m_materialCount; ++i) {
        // A material is set only when the caller and the mesh both allow it; otherwise the subset
        // draws with whatever material the device already holds.
        if (materials && m_useMaterials && std::size_t(i) < m_materials.size())
            device->SetMaterial(&m_materials[i]);
        const int id = std::size_t(i) < m_textureIds.size() ? m_textureIds[i] : 0;
        // Only textures == 1 binds; for ids of 0 or less the stage keeps its previous texture.
        if (textures == 1 && id > 0 && registry) {
            device->SetTexture(0, registry->Lookup(id));
            registry->MarkUsed(id);
        }
        m_deviceMesh->DrawSubset(static_cast<d3dx::DWORD>(i));
    }
}

}  // namespace scenara
