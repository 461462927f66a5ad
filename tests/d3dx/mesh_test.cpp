/*
 * Checks Mesh against a RecordingDevice, which logs each device call as a line of text. It covers
 * the limits on creation, the box geometry from D3DXCreateBox and the drawing of one attribute
 * subset. It also covers cloning between system-memory and device copies and between vertex
 * formats, sorting faces by attribute, and ray picking with D3DXIntersect. DrawLines clears the
 * log before each draw, so every comparison sees only that draw's calls.
 */
#include "d3dx/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/recording_device.h"
#include "math/d3dx_math.h"

namespace scenara::d3dx {
namespace {

using namespace gfx;

// The log is cleared first, so the result holds only this subset's calls; a failed draw is
// reported, but its lines are still returned.
std::vector<std::string> DrawLines(RecordingDevice& dev, Mesh& mesh, DWORD subset) {
    dev.ClearLines();
    EXPECT_EQ(mesh.DrawSubset(subset), D3D_OK);
    return dev.Lines();
}

TEST(MeshCreate, RefusesWhatCannotBeAMesh) {
    RecordingDevice dev;
    struct Case {
        const char* what;
        DWORD faces, vertices, options, fvf;
        bool device;
    };
    const Case cases[] = {
        {"no faces", 0, 3, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, false},
        {"no vertices", 1, 0, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, false},
        {"no position", 1, 3, D3DXMESH_SYSTEMMEM, D3DFVF_NORMAL, false},
        {"too many for 16 bits", 1, 0x10000, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, false},
        {"device copy without device", 1, 3, D3DXMESH_MANAGED, D3DFVF_XYZ, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Mesh> m;
        // Each case must fail with D3DERR_INVALIDCALL and leave the output empty. 0x10000 vertices
        // cannot be reached by 16-bit indices, whose largest value is 0xFFFF. A managed mesh needs
        // a device for its copy.
        EXPECT_EQ(
            Mesh::Create(c.faces, c.vertices, c.options, c.fvf, c.device ? &dev : nullptr, &m),
            D3DERR_INVALIDCALL)
            << c.what;
        EXPECT_FALSE(m) << c.what;
    }
    std::unique_ptr<Mesh> big;
    // With D3DXMESH_32BIT the same vertex count is accepted, and an index above 0xFFFF round-trips
    // through SetIndex and Index.
    ASSERT_EQ(
        Mesh::Create(1, 0x10000, D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ, nullptr, &big),
        D3D_OK);
    big->SetIndex(2, 0x12345);
    EXPECT_EQ(big->Index(2), 0x12345u);
}

TEST(MeshCreate, VertexSizeFollowsTheFormat) {
    // Sizes add up per component: position 12 bytes, normal 12 and one texture pair 8 give 32; a
    // diffuse colour adds 4 for 36.
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), 32u);
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1), 36u);
    EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ), 12u);
}

class BoxTest : public ::testing::Test {
protected:
    // The box is 2 wide, 4 high and 6 deep, so its half-extents are 1, 2 and 3, which the normal
    // check below uses; adjacency gets three neighbour entries per face.
    void SetUp() override { ASSERT_EQ(D3DXCreateBox(&dev, 2, 4, 6, &box, &adjacency), D3D_OK); }
    RecordingDevice dev;
    std::unique_ptr<Mesh> box;
    std::vector<DWORD> adjacency;
};

TEST_F(BoxTest, HasFourVerticesPerSideWithOutwardNormalsAndClockwiseFaces) {
    // Each of the six sides has its own four vertices so that corners do not share normals: 6 * 4
    // = 24 vertices and 6 * 2 = 12 triangles.
    EXPECT_EQ(box->GetNumVertices(), 24u);
    EXPECT_EQ(box->GetNumFaces(), 12u);
    EXPECT_EQ(box->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL);
    EXPECT_FALSE(box->Uses32BitIndices());
    std::uint8_t* vb = nullptr;
    ASSERT_EQ(box->LockVertexBuffer(D3DLOCK_READONLY, &vb), D3D_OK);
    for (DWORD f = 0; f < 12; ++f) {
        D3DXVECTOR3 p[3], n[3];
        for (int c = 0; c < 3; ++c) {
            const DWORD i = box->Index(f * 3 + c);
            p[c] = box->Position(i);
            // With position then normal, the stride is 24 bytes and the normal starts at byte 12.
            n[c] = D3DXVECTOR3(reinterpret_cast<const float*>(vb + i * 24 + 12));
            EXPECT_EQ(n[c], n[0]) << "face " << f;
            // Every corner lies on the side its normal points to.
            EXPECT_FLOAT_EQ(D3DXVec3Dot(&p[c], &n[c]),
                            std::fabs(n[c].x) * 1 + std::fabs(n[c].y) * 2 + std::fabs(n[c].z) * 3);
        }
        // Clockwise seen from outside in a left-handed system: (p1-p0) x (p2-p0) points out.
        D3DXVECTOR3 e1 = p[1] - p[0], e2 = p[2] - p[0], cross;
        D3DXVec3Cross(&cross, &e1, &e2);
        EXPECT_GT(D3DXVec3Dot(&cross, &n[0]), 0.0f) << "face " << f;
    }
    box->UnlockVertexBuffer();
    ASSERT_EQ(box->GetAttributeTable().size(), 1u);
    const D3DXATTRIBUTERANGE& r = box->GetAttributeTable()[0];
    EXPECT_EQ(r.FaceCount, 12u);
    EXPECT_EQ(r.VertexCount, 24u);
    // Closed box: every edge has a neighbour.
    ASSERT_EQ(adjacency.size(), 36u);
    // There are 36 entries, 12 faces times 3 edges, and each must be a face number below 12.
    for (DWORD a : adjacency) EXPECT_LT(a, 12u);
}

TEST_F(BoxTest, DrawSubsetDrawsItsRangeOnce) {
    // The draw sets the vertex format, binds the stream at the 24-byte stride and the index
    // buffer, then issues one indexed list: vertex start 0, 24 vertices, index start 0, 12
    // triangles.
    EXPECT_EQ(
        DrawLines(dev, *box, 0),
        (std::vector<std::string>{"SetVertexShader 0x12", "SetStreamSource 0 stride 24",
                                  "SetIndices", "DrawIndexedPrimitive TRIANGLELIST 0 24 0 12"}));
    // Attribute id 1 has no range in the table, so no device call is made at all, not even the
    // state setup, and the draw still succeeds.
    EXPECT_TRUE(DrawLines(dev, *box, 1).empty()) << "an id without faces draws nothing";
}

TEST_F(BoxTest, SystemMemoryMeshCannotDrawButItsDeviceCloneCan) {
    std::unique_ptr<Mesh> sys, back;
    ASSERT_EQ(box->CloneMeshFVF(D3DXMESH_SYSTEMMEM, box->GetFVF(), &dev, &sys), D3D_OK);
    dev.ClearLines();
    // The system-memory draw is refused before any call reaches the device.
    EXPECT_EQ(sys->DrawSubset(0), D3DERR_INVALIDCALL);
    EXPECT_TRUE(dev.Lines().empty());
    // Cloning back with options 0 gives a copy that can draw.
    ASSERT_EQ(sys->CloneMeshFVF(0, sys->GetFVF(), &dev, &back), D3D_OK);
    EXPECT_EQ(DrawLines(dev, *back, 0).back(), "DrawIndexedPrimitive TRIANGLELIST 0 24 0 12");
}

TEST_F(BoxTest, CloneToAnotherFormatKeepsPositionsNormalsAndSubsets) {
    std::unique_ptr<Mesh> c;
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    // No device is passed, which a system-memory clone accepts.
    ASSERT_EQ(box->CloneMeshFVF(D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, fvf, nullptr, &c), D3D_OK);
    EXPECT_TRUE(c->Uses32BitIndices());
    EXPECT_EQ(c->GetVertexSize(), 36u);
    std::uint8_t *a = nullptr, *b = nullptr;
    box->LockVertexBuffer(D3DLOCK_READONLY, &a);
    c->LockVertexBuffer(D3DLOCK_READONLY, &b);
    for (DWORD i = 0; i < 24; ++i) {
        // The first 24 bytes of each 36-byte vertex are the old position and normal unchanged; the
        // added colour at byte 24 is opaque white and the texture pair at byte 28 starts at zero.
        EXPECT_EQ(std::memcmp(a + i * 24, b + i * 36, 24), 0) << i;
        std::uint32_t diffuse;
        float uv[2];
        std::memcpy(&diffuse, b + i * 36 + 24, 4);
        std::memcpy(uv, b + i * 36 + 28, 8);
        EXPECT_EQ(diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(uv[0], 0.0f);
    }
    // Index values are kept when they widen to 32 bits.
    for (DWORD k = 0; k < 36; ++k) EXPECT_EQ(c->Index(k), box->Index(k));
    EXPECT_EQ(c->GetAttributeTable().size(), 1u);
}

TEST(MeshSubsets, FacesSortByAttributeAndEachSubsetDrawsItsOwnRange) {
    RecordingDevice dev;
    std::unique_ptr<Mesh> m;
    // Four triangles over 6 vertices; attributes 2, 0, 1, 0.
    ASSERT_EQ(Mesh::Create(4, 6, D3DXMESH_MANAGED, D3DFVF_XYZ, &dev, &m), D3D_OK);
    // The faces are (3,4,5), (0,1,2), (2,3,4) and (1,2,3), matched to the attributes in that
    // order.
    const DWORD tris[12] = {3, 4, 5, 0, 1, 2, 2, 3, 4, 1, 2, 3};
    for (DWORD k = 0; k < 12; ++k) m->SetIndex(k, tris[k]);
    DWORD* attr = nullptr;
    m->LockAttributeBuffer(0, &attr);
    attr[0] = 2, attr[1] = 0, attr[2] = 1, attr[3] = 0;
    m->UnlockAttributeBuffer();
    std::vector<DWORD> remap;
    // The sort is stable by attribute and remap[new face] = old face: faces 1 and 3 have attribute
    // 0, face 2 has 1 and face 0 has 2.
    ASSERT_EQ(m->SortByAttribute(nullptr, &remap), D3D_OK);
    EXPECT_EQ(remap, (std::vector<DWORD>{1, 3, 2, 0}));
    ASSERT_EQ(m->GetAttributeTable().size(), 3u);
    struct Want {
        DWORD id, faceStart, faceCount, vertexStart, vertexCount;
    };
    // A subset's vertex range runs from the lowest to the highest index it uses. Subset 0, (0,1,2)
    // and (1,2,3), gives start 0 count 4. Subset 1, (2,3,4), gives start 2 count 3. Subset 2,
    // (3,4,5), gives start 3 count 3.
    const Want want[] = {{0, 0, 2, 0, 4}, {1, 2, 1, 2, 3}, {2, 3, 1, 3, 3}};
    for (int i = 0; i < 3; ++i) {
        const D3DXATTRIBUTERANGE& r = m->GetAttributeTable()[i];
        EXPECT_EQ(r.AttribId, want[i].id);
        EXPECT_EQ(r.FaceStart, want[i].faceStart);
        EXPECT_EQ(r.FaceCount, want[i].faceCount);
        EXPECT_EQ(r.VertexStart, want[i].vertexStart);
        EXPECT_EQ(r.VertexCount, want[i].vertexCount);
    }
    EXPECT_EQ(m->Index(3), 1u) << "second face of subset 0 is the old face 3";
    // Subset 1 starts at face 2, so its indices start at 2 * 3 = 6; subset 2 starts at face 3,
    // which gives 9.
    EXPECT_EQ(DrawLines(dev, *m, 1).back(), "DrawIndexedPrimitive TRIANGLELIST 2 3 6 1");
    EXPECT_EQ(DrawLines(dev, *m, 2).back(), "DrawIndexedPrimitive TRIANGLELIST 3 3 9 1");
}

TEST(MeshIntersect, PicksTheNearestFaceOfABox) {
    RecordingDevice dev;
    std::unique_ptr<Mesh> box;
    // A box of size 2 spans -1 to 1 on every axis; no adjacency is requested here.
    ASSERT_EQ(D3DXCreateBox(&dev, 2, 2, 2, &box), D3D_OK);

    struct Case {
        const char* what;
        D3DXVECTOR3 origin, dir;
        bool hit;
        float dist;
        D3DXVECTOR3 point;
    };
    // The distance is counted in lengths of dir. From z = 5 to z = 1 is 4 units, which is 2 with
    // the half-length direction of length 2. A ray starting inside still hits the far side.
    const Case cases[] = {
        {"front face from -z", {0.25f, 0.5f, -5}, {0, 0, 1}, true, 4, {0.25f, 0.5f, -1}},
        {"back face from +z, half-length dir", {0, 0, 5}, {0, 0, -2}, true, 2, {0, 0, 1}},
        {"from inside reaches the far side", {0, 0, 0}, {1, 0, 0}, true, 1, {1, 0, 0}},
        {"passes beside", {3, 0, -5}, {0, 0, 1}, false, 0, {}},
        {"points away", {0, 0, -5}, {0, 0, -1}, false, 0, {}},
    };
    for (const Case& c : cases) {
        // Outputs start with wrong values so that the checks show D3DXIntersect writes each of
        // them.
        bool hit = !c.hit;
        DWORD face = 99;
        float u = -1, v = -1, dist = -1;
        std::vector<D3DXINTERSECTINFO> all;
        ASSERT_EQ(D3DXIntersect(*box, c.origin, c.dir, &hit, &face, &u, &v, &dist, &all), D3D_OK);
        EXPECT_EQ(hit, c.hit) << c.what;
        if (!c.hit) {
            EXPECT_TRUE(all.empty()) << c.what;
            continue;
        }
        EXPECT_LT(face, 12u) << c.what;
        EXPECT_NEAR(dist, c.dist, 1e-5) << c.what;
        // The barycentric weights rebuild the hit point on the reported face.
        const D3DXVECTOR3 p0 = box->Position(box->Index(face * 3));
        const D3DXVECTOR3 p1 = box->Position(box->Index(face * 3 + 1));
        const D3DXVECTOR3 p2 = box->Position(box->Index(face * 3 + 2));
        // u weights the edge to p1 and v the edge to p2, both measured from p0.
        const D3DXVECTOR3 p = p0 + (p1 - p0) * u + (p2 - p0) * v;
        EXPECT_NEAR(p.x, c.point.x, 1e-5) << c.what;
        EXPECT_NEAR(p.y, c.point.y, 1e-5) << c.what;
        EXPECT_NEAR(p.z, c.point.z, 1e-5) << c.what;
        EXPECT_FALSE(all.empty());
        // all lists every hit along the ray, the far side included, and the reported hit is the
        // nearest, so no entry may be closer.
        for (const D3DXINTERSECTINFO& h : all) EXPECT_GE(h.Dist, dist) << c.what;
    }
}

}  // namespace
}  // namespace scenara::d3dx
