// Meshes from .X data: the Mesh objects of a file (or one of them) become a d3dx::Mesh with
// its materials.
//
// How an .X mesh becomes triangles and vertices:
//  - each polygon is cut into a fan (v0, vk-1, vk), in face order; polygons of fewer than three
//    corners give nothing;
//  - vertices keep their file order; a vertex whose corners name different normals is split:
//    the first normal met (in face order) stays with the vertex, every other one gets a copy of
//    the vertex appended after the file's vertices, in the order they are met;
//  - texture coordinates and vertex colours belong to a vertex in the .X format, so they never
//    split one; vertices no face uses are kept;
//  - the vertex format is XYZ, + NORMAL when the mesh has normals, + DIFFUSE when it has vertex
//    colours, + TEX1 when it has texture coordinates; indices are 16-bit unless there are more
//    vertices than 16 bits can address;
//  - faces are sorted by material (stable) and the attribute table gets one subset per
//    material in use; the material list gives one D3DXMATERIAL per material, its specular and
//    emissive colours with alpha 1 and ambient 0. A mesh without a material list gets one white
//    material so that it still draws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "d3dx/mesh.h"
#include "xfile/x_model.h"

namespace scenara::d3dx {

// A material of a loaded mesh and its texture file name as stored ("" when none).
struct D3DXMATERIAL {
    gfx::D3DMATERIAL8 MatD3D;
    std::string TextureFilename;
};

// Builds a mesh from one .X Mesh object. options: creation options of the result (typically
// D3DXMESH_SYSTEMMEM; D3DXMESH_32BIT is added when needed). adjacency and materials may be
// null. Fails (D3DERR_INVALIDCALL) for a mesh without vertices or without a triangle.
// vertexOrigins (may be null) gets, for every vertex of the result, the index of the .X vertex
// it was made from (vertices split by normal share their origin), e.g. to carry skin weights.
HRESULT D3DXLoadMeshFromXof(const XMesh& xmesh, DWORD options, gfx::Device* device,
                            std::vector<DWORD>* adjacency, std::vector<D3DXMATERIAL>* materials,
                            std::unique_ptr<Mesh>* mesh,
                            std::vector<DWORD>* vertexOrigins = nullptr);

// Loads every Mesh object of the file at `path` as one mesh: each placed by the transforms of
// the frames around it, their materials one after the other. E_FAIL when the file cannot be
// read or holds no mesh (`why`, may be null, then says why); the mesh's own errors otherwise.
HRESULT D3DXLoadMeshFromX(const std::string& path, DWORD options, gfx::Device* device,
                          std::vector<DWORD>* adjacency, std::vector<D3DXMATERIAL>* materials,
                          std::unique_ptr<Mesh>* mesh, Error* why = nullptr);

}  // namespace scenara::d3dx
