// The vertices of a skinned mesh as its kind poses and skins them, for tests that check where
// the bones put them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "objects/kinds/skinned_mesh.h"

namespace scenara {

// The kind's first mesh, posed at `seconds` and skinned into a copy: every vertex position.
inline std::vector<D3DXVECTOR3> SkinnedByKind(CSkinnedMesh& kind, float seconds) {
    kind.Player().SetCurrent(seconds);
    D3DXMATRIX world;
    kind.Pose(*D3DXMatrixIdentity(&world));
    SkinMeshContainer& c = *kind.Containers().at(0);
    const d3dx::Mesh& original = *c.skin->GetOriginalMesh();
    std::unique_ptr<d3dx::Mesh> dest;
    EXPECT_EQ(original.CloneMeshFVF(d3dx::D3DXMESH_SYSTEMMEM, original.GetFVF(), nullptr, &dest),
              gfx::D3D_OK);
    EXPECT_EQ(kind.SkinInto(c, *dest), gfx::D3D_OK);
    std::vector<D3DXVECTOR3> out(dest->GetNumVertices());
    for (gfx::DWORD v = 0; v < out.size(); ++v) out[v] = dest->Position(v);
    return out;
}

}  // namespace scenara
