/*
 * Checks loading .X meshes into Mesh, from a file with D3DXLoadMeshFromX or from an already parsed
 * XMesh with D3DXLoadMeshFromXof. Vertices are split where corners use different normals, and
 * polygons become triangle fans. Faces are sorted into one subset per material, vertex colours are
 * filled, and meshes inside frames are placed by their transforms. For box.x and quad.x, the draw
 * calls must match the recorded reference traces.
 */
#include "d3dx/x_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gfx/recording_device.h"
#include "tests/d3dx/parse_mesh.h"

namespace scenara::d3dx {
namespace {

using namespace gfx;

const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

using testing::ParseMesh;

// Reads float k of vertex i.
float VertexFloat(Mesh& m, DWORD i, int k) {
    // Each read locks and unlocks the buffer and steps by the mesh's own vertex size, so it works
    // for any format; k counts 4-byte floats from the start of the vertex.
    std::uint8_t* vb = nullptr;
    m.LockVertexBuffer(D3DLOCK_READONLY, &vb);
    float f;
    std::memcpy(&f, vb + i * m.GetVertexSize() + 4 * k, 4);
    m.UnlockVertexBuffer();
    return f;
}

// The reference traces draw box.x and quad.x with one SetVertexShader / SetStreamSource /
// SetIndices / DrawIndexedPrimitive line each; our mesh must make the same calls.
TEST(XMeshReference, LoadsAndDrawsLikeTheReferenceTraces) {
    struct Case {
        const char* file;
        const char* trace;
        const char* line;
    };
    const Case cases[] = {
        {"box.x", "blend_srcalpha_over_box.calls.txt",
         "SetVertexShader 0x112; SetStreamSource 0 stride 32; SetIndices; "
         "DrawIndexedPrimitive TRIANGLELIST 0 24 0 12"},
        {"quad.x", "fog_linear_floor.calls.txt",
         "SetVertexShader 0x112; SetStreamSource 0 stride 32; SetIndices; "
         "DrawIndexedPrimitive TRIANGLELIST 0 289 0 512"},
    };
    for (const Case& c : cases) {
        // A missing trace leaves the text empty and fails the first assertion, so a wrong path is
        // caught before the mesh is checked.
        std::ifstream trace(kCases + c.trace);
        std::stringstream text;
        text << trace.rdbuf();
        ASSERT_NE(text.str().find(c.line), std::string::npos) << c.trace << " draws " << c.line;

        RecordingDevice dev;
        std::unique_ptr<Mesh> sys, drawn;
        std::vector<D3DXMATERIAL> materials;
        std::vector<DWORD> adjacency;
        Error why;
        ASSERT_EQ(D3DXLoadMeshFromX(kCases + c.file, D3DXMESH_SYSTEMMEM, &dev, &adjacency,
                                    &materials, &sys, &why),
                  D3D_OK)
            << why.Describe();
        // Loaded meshes are in system memory and cannot draw; the clone with options 0 can.
        ASSERT_EQ(sys->CloneMeshFVF(0, sys->GetFVF(), &dev, &drawn), D3D_OK);
        dev.ClearLines();
        ASSERT_EQ(drawn->DrawSubset(0), D3D_OK);
        std::string joined;
        // The lines are joined with "; " so that the result compares as one string with the trace
        // excerpt.
        for (const std::string& l : dev.Lines()) joined += (joined.empty() ? "" : "; ") + l;
        EXPECT_EQ(joined, c.line) << c.file;
        // Three neighbour entries per face.
        EXPECT_EQ(adjacency.size(), sys->GetNumFaces() * 3);

        ASSERT_EQ(materials.size(), 1u) << c.file;
        EXPECT_EQ(materials[0].TextureFilename, "checker.bmp");
        const D3DMATERIAL8& m = materials[0].MatD3D;
        // Material values are compared only for box.x.
        if (std::string(c.file) == "box.x") {
            // As the traces print it once the mesh object has set ambient := diffuse.
            EXPECT_EQ(
                TraceMaterial(D3DMATERIAL8{m.Diffuse, m.Diffuse, m.Specular, m.Emissive, m.Power}),
                "SetMaterial diffuse (0.9 0.6 0.3 1) ambient (0.9 0.6 0.3 1) specular "
                "(0.3 0.3 0.3 1) emissive (0 0 0 1) power 10");
        }
    }
}

TEST(XMeshSplit, VerticesSplitWhereCornersNameDifferentNormals) {
    // A square folded along its diagonal: face A (0,1,2) uses normal 0 everywhere, face B
    // (0,2,3) normal 1, so vertices 0 and 2 need a second copy each, appended in the order
    // they are met. Texture coordinates follow their vertex.
    XMesh x = ParseMesh(R"(Mesh {
 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
 2; 3;0,1,2;, 3;0,2,3;;
 MeshNormals { 2; 0;0;-1;, 0;1;0;; 2; 3;0,0,0;, 3;1,1,1;; }
 MeshTextureCoords { 4; 0;0;, 0.5;0;, 1;1;, 0.25;0.75;; }
})");
    std::unique_ptr<Mesh> m;
    ASSERT_EQ(D3DXLoadMeshFromXof(x, D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, &m), D3D_OK);
    EXPECT_EQ(m->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    EXPECT_EQ(m->GetNumVertices(), 6u);
    EXPECT_EQ(m->GetNumFaces(), 2u);
    // Face A keeps 0,1,2. Face B needs vertices 0 and 2 with normal 1, which become copies 4 and 5
    // in the order met, so face B reads 4,5,3.
    const DWORD want[6] = {0, 1, 2, 4, 5, 3};
    for (DWORD k = 0; k < 6; ++k) EXPECT_EQ(m->Index(k), want[k]) << k;
    // Copy 4 is vertex 0 with normal (0,1,0); copy 5 is vertex 2 with its texcoords (1,1).
    EXPECT_EQ(VertexFloat(*m, 4, 4), 1.0f);
    // The original vertex 0 keeps normal (0,0,-1).
    EXPECT_EQ(VertexFloat(*m, 0, 5), -1.0f);
    EXPECT_EQ(VertexFloat(*m, 5, 0), 1.0f);
    EXPECT_EQ(VertexFloat(*m, 5, 6), 1.0f);
    EXPECT_EQ(VertexFloat(*m, 5, 7), 1.0f);
}

// The pentagon 0..4 fans from its first corner into (0,1,2), (0,2,3) and (0,3,4), n - 2 = 3 faces;
// every corner names normal 0, so no vertex is copied and the count stays 5.
TEST(XMeshSplit, PolygonsBecomeFansAndSharedNormalsDoNotSplit) {
    XMesh x = ParseMesh(R"(Mesh {
 5; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;;
 1; 5;0,1,2,3,4;;
 MeshNormals { 1; 0;0;-1;; 1; 5;0,0,0,0,0;; }
})");
    std::unique_ptr<Mesh> m;
    ASSERT_EQ(D3DXLoadMeshFromXof(x, D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, &m), D3D_OK);
    EXPECT_EQ(m->GetNumVertices(), 5u);
    ASSERT_EQ(m->GetNumFaces(), 3u);
    const DWORD want[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (DWORD k = 0; k < 9; ++k) EXPECT_EQ(m->Index(k), want[k]) << k;
}

TEST(XMeshMaterials, FacesSortIntoOneSubsetPerMaterial) {
    XMesh x = ParseMesh(R"(Mesh {
 5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;2;2;;
 4; 3;0,1,2;, 3;0,2,3;, 3;1,2,4;, 3;2,3,4;;
 MeshMaterialList { 3; 4; 2,0,1,0;;
  Material { 1;0;0;1;; 5; 1;1;1;; 0;0;0;; TextureFilename { "red.png"; } }
  Material { 0;1;0;0.5;; 0; 0;0;0;; 0.25;0;0;; }
  Material { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; }
 }
 MeshVertexColors { 1; 4;1;0;0;1;; }
})");
    std::unique_ptr<Mesh> m;
    std::vector<D3DXMATERIAL> mats;
    ASSERT_EQ(D3DXLoadMeshFromXof(x, D3DXMESH_SYSTEMMEM, nullptr, nullptr, &mats, &m), D3D_OK);
    // There are no MeshNormals, so no normal is in the format, and the vertex colours add a
    // diffuse colour: 12 + 4 = 16 bytes per vertex.
    EXPECT_EQ(m->GetFVF(), D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(mats.size(), 3u);
    EXPECT_EQ(mats[0].TextureFilename, "red.png");
    EXPECT_EQ(mats[1].TextureFilename, "");
    // The face colour keeps its alpha of 0.5, and the three-value emissive colour gets alpha 1.
    EXPECT_EQ(mats[1].MatD3D.Diffuse.a, 0.5f);
    EXPECT_EQ(mats[1].MatD3D.Emissive.r, 0.25f);
    EXPECT_EQ(mats[1].MatD3D.Emissive.a, 1.0f);
    EXPECT_EQ(mats[0].MatD3D.Power, 5.0f);
    const auto& table = m->GetAttributeTable();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].FaceCount, 2u);
    EXPECT_EQ(table[1].FaceStart, 2u);
    EXPECT_EQ(table[2].FaceStart, 3u);
    // Face 0 of subset 2 is the file's face 0 (0,1,2); subset 0 keeps file order.
    EXPECT_EQ(m->Index(9), 0u);
    EXPECT_EQ(m->Index(0), 0u);
    EXPECT_EQ(m->Index(2), 3u);
    EXPECT_EQ(m->Index(5), 4u);
    std::uint8_t* vb = nullptr;
    m->LockVertexBuffer(D3DLOCK_READONLY, &vb);
    std::uint32_t c4, c0;
    // At a 16-byte stride the colour follows the 12-byte position, so vertex 4's colour is at 4 *
    // 16 + 12; its RGBA (1,0,0,1) packs as ARGB 0xFFFF0000.
    std::memcpy(&c4, vb + 4 * 16 + 12, 4);
    std::memcpy(&c0, vb + 12, 4);
    m->UnlockVertexBuffer();
    EXPECT_EQ(c4, 0xFFFF0000u);
    EXPECT_EQ(c0, 0xFFFFFFFFu) << "vertices without a colour are white";
}

TEST(XMeshMaterials, AMeshWithoutMaterialListStillHasOneWhiteSubset) {
    XMesh x = ParseMesh("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }");
    std::unique_ptr<Mesh> m;
    std::vector<D3DXMATERIAL> mats;
    ASSERT_EQ(D3DXLoadMeshFromXof(x, D3DXMESH_SYSTEMMEM, nullptr, nullptr, &mats, &m), D3D_OK);
    EXPECT_EQ(m->GetFVF(), D3DFVF_XYZ);
    ASSERT_EQ(mats.size(), 1u);
    // Without a material list the one default material is white and opaque.
    EXPECT_EQ(mats[0].MatD3D.Diffuse.r, 1.0f);
    EXPECT_EQ(mats[0].MatD3D.Diffuse.a, 1.0f);
    ASSERT_EQ(m->GetAttributeTable().size(), 1u);
}

TEST(XMeshErrors, NothingToDrawOrNoFileFails) {
    std::unique_ptr<Mesh> m;
    // A face with two corners makes no triangle, so there is nothing to draw, and the load fails
    // without leaving a mesh.
    XMesh lines = ParseMesh("Mesh { 2; 0;0;0;, 1;0;0;; 1; 2;0,1;; }");
    EXPECT_EQ(D3DXLoadMeshFromXof(lines, D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, &m),
              D3DERR_INVALIDCALL);
    EXPECT_FALSE(m);
    Error why;
    EXPECT_EQ(D3DXLoadMeshFromX("/nonexistent/none.x", D3DXMESH_SYSTEMMEM, nullptr, nullptr,
                                nullptr, &m, &why),
              E_FAIL);
    EXPECT_EQ(why.file, "/nonexistent/none.x");
    // The file exists but holds nothing loadable, so the error must carry a reason.
    EXPECT_EQ(D3DXLoadMeshFromX(std::string(SCENARA_SHARED_DIR) + "/corpus/x/empty.x",
                                D3DXMESH_SYSTEMMEM, nullptr, nullptr, nullptr, &m, &why),
              E_FAIL);
    EXPECT_FALSE(why.reason.empty());
}

TEST(XMeshFile, MeshesInFramesArePlacedByTheirTransforms) {
    const std::string path = std::string(SCENARA_TEST_OUTPUT_DIR) + "/d3dx_framed.x";
    // The file is written to disk so that D3DXLoadMeshFromX reads it through the file path.
    std::ofstream(path) << R"(xof 0302txt 0032
Frame A {
 FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 10,0,0,1;; }
 Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }
}
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }
)";
    std::unique_ptr<Mesh> m;
    std::vector<D3DXMATERIAL> mats;
    ASSERT_EQ(D3DXLoadMeshFromX(path, D3DXMESH_SYSTEMMEM, nullptr, nullptr, &mats, &m), D3D_OK);
    // Two three-vertex meshes merge into one mesh of six vertices and two faces, with one default
    // material and one subset per source mesh.
    EXPECT_EQ(m->GetNumVertices(), 6u);
    EXPECT_EQ(m->GetNumFaces(), 2u);
    EXPECT_EQ(mats.size(), 2u);
    EXPECT_EQ(m->GetAttributeTable().size(), 2u);
    // Meshes outside frames come first, then the frames' meshes, scaled and moved.
    EXPECT_EQ(m->Position(1).x, 1.0f);
    // The frame matrix doubles each axis and moves x by 10 in its last row, so the framed mesh's
    // vertex (1,0,0) ends at (12,0,0); it is index 4 because the free mesh takes 0 to 2.
    EXPECT_EQ(m->Position(4).x, 12.0f);
}

}  // namespace
}  // namespace scenara::d3dx
