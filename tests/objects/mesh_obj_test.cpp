/*
 * Checks CMeshObj across its default state, loading from reference case files or parsed Xof text,
 * drawing, texture bookkeeping and bounding boxes. SetUp gives the CTextureList a loader that
 * creates textures from files on the recording device, and points ctx.textures at that registry so
 * mesh loads register their textures there. Draw clears the recorded lines before calling
 * DrawSubsets, so each result holds only that draw's device calls, which are compared with blocks
 * of the reference .calls.txt traces. A mesh draws nothing until RestoreDeviceObjects has
 * succeeded.
 */
#include "objects/mesh_obj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "d3dx/texture.h"
#include "gfx/recording_device.h"
#include "math/d3dx_math.h"
#include "scene/context.h"
#include "scene/texture_list.h"
#include "tests/d3dx/parse_mesh.h"

namespace scenara {
namespace {

using namespace gfx;

// This folder holds the mesh files, the textures beside them, and the reference call traces.
const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

using testing::ParseMesh;

// The lines of a reference trace that follow `marker`, up to the next '#' line, with the
// combined draw line split into its calls.
std::vector<std::string> TraceBlock(const std::string& file, const std::string& marker) {
    std::ifstream in(kCases + file);
    std::string line;
    std::vector<std::string> out;
    bool inside = false;
    while (std::getline(in, line)) {
        // Trailing carriage returns are dropped so traces with CRLF line ends compare equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (inside && line.rfind("#", 0) == 0) break;
        if (inside) {
            std::size_t at;
            // A line such as "SetIndices; DrawIndexedPrimitive ..." becomes two entries, one for
            // each call.
            while ((at = line.find("; ")) != std::string::npos) {
                out.push_back(line.substr(0, at));
                line = line.substr(at + 2);
            }
            out.push_back(line);
        }
        // inside is set after the copy step, so the marker line itself is never copied. A missing
        // file or marker gives an empty vector.
        if (line == marker) inside = true;
    }
    return out;
}

// Three triangles, one per material; materials 0 and 2 name the reference checker texture.
const char* kThreeSubsets = R"(Mesh Three {
 5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;2;0;;
 3; 3;0,1,2;, 3;0,2,3;, 3;1,2,4;;
 MeshMaterialList { 3; 3; 2,0,1;;
  Material { 1;0;0;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { "checker.bmp"; } }
  Material { 0;1;0;1;; 2; 0;0;0;; 0;0;0;; }
  Material { 0;0;1;1;; 3; 0;0;0;; 0;0;0;; TextureFilename { "gradient.bmp"; } }
 }
})";

class MeshObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Textures the registry loads are created on the fixture's recording device, so texture
        // calls appear in the same recorded lines.
        registry.SetLoader([this](const std::string& path) {
            std::unique_ptr<Texture> t;
            d3dx::CreateTextureFromFile(&dev, path, &t);
            return t;
        });
        ctx.textures = &registry;
    }
    std::vector<std::string> Draw(CMeshObj& mesh, int materials, int textures) {
        dev.ClearLines();
        // DrawSubsets takes time 0 and the two flags that the tests vary.
        mesh.DrawSubsets(&dev, &registry, 0.0f, materials, textures);
        return dev.Lines();
    }
    // Lines that start with `prefix`.
    static std::vector<std::string> Only(const std::vector<std::string>& lines,
                                         const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    RecordingDevice dev;
    CTextureList registry;
    Context ctx;
};

TEST_F(MeshObjTest, StartsWithOneWhiteMaterialAndNothingToDraw) {
    CMeshObj mesh;
    EXPECT_EQ(mesh.Name(), "Mesh Object");
    EXPECT_EQ(mesh.MaterialCount(), 0);
    ASSERT_EQ(mesh.Materials().size(), 1u);
    EXPECT_EQ(mesh.Materials()[0].Diffuse, (ColorValue{1, 1, 1, 1}));
    EXPECT_EQ(mesh.Materials()[0].Ambient, (ColorValue{1, 1, 1, 1}));
    EXPECT_EQ(mesh.Materials()[0].Specular, (ColorValue{0, 0, 0, 0}));
    // The single default material has texture id 0 while MaterialCount is still 0.
    EXPECT_EQ(mesh.TextureIds(), std::vector<int>{0});
    EXPECT_EQ(mesh.UseMaterials(), 1);
    EXPECT_EQ(mesh.Visible(), 1);
    EXPECT_EQ(mesh.RestoreDeviceObjects(&dev), E_FAIL) << "no system mesh";
    EXPECT_TRUE(Draw(mesh, 1, 1).empty());
    const BoundBox box = mesh.ComputeBox();
    // With no vertices, the box keeps its starting bounds: the minimum is the largest float and
    // the maximum the most negative.
    EXPECT_EQ(box.minimum.x, std::numeric_limits<float>::max());
    EXPECT_EQ(box.maximum.y, -std::numeric_limits<float>::max());
    EXPECT_EQ(box.centre, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(box.radius, 0.0f);
}

TEST_F(MeshObjTest, QuadDrawsAsTheReferenceTraceDoes) {
    CMeshObj mesh;
    ASSERT_EQ(mesh.CreateFromFile(ctx, &dev, kCases + "quad.x"), D3D_OK);
    EXPECT_EQ(mesh.VertexCount(), 289);
    ASSERT_EQ(mesh.MaterialCount(), 1);
    // checker.bmp is the first texture registered in this fixture's empty registry, so it gets id
    // 1.
    EXPECT_EQ(mesh.TextureIds()[0], 1) << "checker.bmp beside quad.x is the first texture";
    ASSERT_EQ(mesh.RestoreDeviceObjects(&dev), D3D_OK);
    const auto want =
        TraceBlock("mesh_no_material.calls.txt", "# DrawSubsets materials 1 textures 1");
    ASSERT_EQ(want.size(), 6u);
    EXPECT_EQ(Draw(mesh, 1, 1), want);
    // The used flag is set by drawing, not by loading.
    EXPECT_EQ(registry.Entry(1)->used, 1) << "drawing marks the texture used";
}

TEST_F(MeshObjTest, BoxFromFileHasItsMaterialWithAmbientFromDiffuse) {
    CMeshObj mesh;
    ASSERT_EQ(mesh.CreateFromFile(ctx, &dev, kCases + "box.x"), D3D_OK);
    ASSERT_EQ(mesh.RestoreDeviceObjects(&dev), D3D_OK);
    const auto want =
        TraceBlock("blend_srcalpha_over_box.calls.txt", "# DrawSubsets materials 1 textures 0");
    ASSERT_EQ(want.size(), 5u);
    EXPECT_EQ(Draw(mesh, 1, 0), want);
    const BoundBox& box = mesh.Box();
    EXPECT_EQ(box.centre, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(box.size, D3DXVECTOR3(4, 4, 4));
    // The radius is half the box diagonal: sqrt(4²+4²+4²)/2 = sqrt(48)/2 = sqrt(12).
    EXPECT_FLOAT_EQ(box.radius, std::sqrt(12.0f));
}

TEST_F(MeshObjTest, EachSubsetDrawsAfterItsOwnMaterialAndTexture) {
    CMeshObj mesh("Three");
    ASSERT_EQ(mesh.CreateFromXof(ctx, &dev, ParseMesh(kThreeSubsets), kCases), D3D_OK);
    ASSERT_EQ(mesh.RestoreDeviceObjects(&dev), D3D_OK);
    ASSERT_EQ(mesh.MaterialCount(), 3);
    // Material 1 names no texture, so only ids 0 and 2 must be valid.
    const int checker = mesh.TextureIds()[0], gradient = mesh.TextureIds()[2];
    EXPECT_GT(checker, 0);
    EXPECT_GT(gradient, 0);
    EXPECT_EQ(mesh.TextureIds()[1], -1) << "no texture name";

    const auto lines = Draw(mesh, 1, 1);
    std::vector<std::string> want;
    for (int i = 0; i < 3; ++i) {
        const D3DMATERIAL8& m = mesh.Materials()[i];
        EXPECT_EQ(m.Ambient, m.Diffuse);
        want.push_back(TraceMaterial(m));
        // Material 1 has no texture, so its subset sets no texture.
        if (i != 1)
            want.push_back("SetTexture 0 texture (id " +
                           std::to_string(i == 0 ? checker : gradient) + ")");
        // Faces are grouped by material. Subset 0 is face 1 (vertices 0,2,3): minimum index 0,
        // span 4, start 0, one triangle. Subset 1 is face 2 (vertices 1..4), starting at index 3.
        // Subset 2 is face 0 (vertices 0..2), starting at index 6. Vertex format 0x2 is position
        // only, hence stride 12.
        want.insert(want.end(),
                    {"SetVertexShader 0x2", "SetStreamSource 0 stride 12", "SetIndices",
                     "DrawIndexedPrimitive TRIANGLELIST " + std::string(i == 0   ? "0 4 0 1"
                                                                        : i == 1 ? "1 4 3 1"
                                                                                 : "0 3 6 1")});
    }
    EXPECT_EQ(lines, want);
}

TEST_F(MeshObjTest, FlagsDecideWhatTheSubsetsSet) {
    CMeshObj mesh;
    ASSERT_EQ(mesh.CreateFromXof(ctx, &dev, ParseMesh(kThreeSubsets), kCases), D3D_OK);
    ASSERT_EQ(mesh.RestoreDeviceObjects(&dev), D3D_OK);
    struct Case {
        const char* what;
        int materials, textures, useMaterials;
        std::size_t setMaterial, setTexture;
    };
    const Case cases[] = {
        {"both on", 1, 1, 1, 3, 2},
        {"textures 0 touches no texture", 1, 0, 1, 3, 0},
        {"textures other than 1 touch none either", 1, 2, 1, 3, 0},
        {"materials 0", 0, 1, 1, 0, 2},
        {"icon meshes never set materials", 1, 1, 0, 0, 2},
    };
    for (const Case& c : cases) {
        mesh.SetUseMaterials(c.useMaterials);
        const auto lines = Draw(mesh, c.materials, c.textures);
        EXPECT_EQ(Only(lines, "SetMaterial").size(), c.setMaterial) << c.what;
        EXPECT_EQ(Only(lines, "SetTexture").size(), c.setTexture) << c.what;
        EXPECT_EQ(Only(lines, "DrawIndexedPrimitive").size(), 3u) << c.what;
    }
    mesh.SetVisible(0);
    EXPECT_TRUE(Draw(mesh, 1, 1).empty()) << "invisible";
    mesh.SetVisible(1);
    // After the device copy is dropped, DrawSubsets draws nothing, even while visible.
    mesh.InvalidateDeviceObjects();
    EXPECT_TRUE(Draw(mesh, 1, 1).empty()) << "no device copy";
    mesh.RestoreDeviceObjects();
    EXPECT_EQ(Only(Draw(mesh, 1, 1), "DrawIndexedPrimitive").size(), 3u) << "restored";
}

TEST_F(MeshObjTest, MissingTextureLeavesTheSubsetUntextured) {
    std::string text = kThreeSubsets;
    // 11 is the length of "checker.bmp", so exactly that name is replaced.
    text.replace(text.find("checker.bmp"), 11, "nowhere.bmp");
    CMeshObj mesh;
    ASSERT_EQ(mesh.CreateFromXof(ctx, &dev, ParseMesh(text), kCases), D3D_OK);
    EXPECT_EQ(mesh.TextureIds()[0], -1);
    ASSERT_EQ(mesh.RestoreDeviceObjects(&dev), D3D_OK);
    // Only gradient.bmp is still set; the subset whose texture failed to load draws without one.
    EXPECT_EQ(Only(Draw(mesh, 1, 1), "SetTexture").size(), 1u);
}

TEST_F(MeshObjTest, DestroyGivesTexturesBackToTheRegistry) {
    auto a = std::make_unique<CMeshObj>(), b = std::make_unique<CMeshObj>();
    ASSERT_EQ(a->CreateFromFile(ctx, &dev, kCases + "box.x"), D3D_OK);
    ASSERT_EQ(b->CreateFromFile(ctx, &dev, kCases + "quad.x"), D3D_OK);
    const int id = a->TextureIds()[0];
    // Both files name the same texture file, so the registry hands out one id and counts two
    // users.
    ASSERT_EQ(b->TextureIds()[0], id) << "shared by file name";
    EXPECT_EQ(registry.Entry(id)->useCount, 2);
    a->Destroy();
    EXPECT_EQ(a->MaterialCount(), 0);
    EXPECT_FALSE(a->SystemMesh());
    EXPECT_EQ(registry.Entry(id)->useCount, 1);
    // The destructor after Destroy must not release the texture a second time.
    a.reset();  // destroying twice gives nothing back twice
    EXPECT_EQ(registry.Entry(id)->useCount, 1);
    b.reset();
    // When the last user goes, the registry entry is removed.
    EXPECT_FALSE(registry.Entry(id));
}

TEST_F(MeshObjTest, FailedLoadLeavesTheMeshEmpty) {
    CMeshObj mesh;
    Error why;
    EXPECT_EQ(mesh.CreateFromFile(ctx, &dev, kCases + "no-such-mesh.x", &why), E_FAIL);
    EXPECT_FALSE(why.reason.empty());
    EXPECT_FALSE(mesh.SystemMesh());
    EXPECT_EQ(mesh.MaterialCount(), 0);
    EXPECT_EQ(mesh.RestoreDeviceObjects(&dev), E_FAIL);
}

TEST_F(MeshObjTest, GeneratedCubeBox) {
    std::unique_ptr<d3dx::Mesh> cube;
    // A 2×2×2 generated box has 24 vertices and 12 triangles, as the final draw line shows.
    ASSERT_EQ(d3dx::D3DXCreateBox(&dev, 2, 2, 2, &cube), D3D_OK);
    CMeshObj mesh;
    mesh.SetSystemMesh(&dev, std::move(cube));
    const BoundBox& box = mesh.Box();
    EXPECT_EQ(box.centre, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(box.size, D3DXVECTOR3(2, 2, 2));
    EXPECT_FLOAT_EQ(box.radius, std::sqrt(3.0f));
    EXPECT_EQ(box.minimum, D3DXVECTOR3(-1, -1, -1));
    // A kind gives its generated mesh one subset.
    mesh.SetMaterialCount(1);
    ASSERT_EQ(mesh.RestoreDeviceObjects(&dev), D3D_OK);
    EXPECT_EQ(Draw(mesh, 1, 1).back(), "DrawIndexedPrimitive TRIANGLELIST 0 24 0 12");
}

TEST_F(MeshObjTest, DrawStateKeepsTheWorldAndTheStashFlag) {
    CMeshObj mesh;
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    mesh.SetDrawState(m, 1);
    EXPECT_EQ(mesh.CurrentWorld(), m);
    EXPECT_EQ(mesh.LastWorld(), m);
    EXPECT_EQ(mesh.Stashed(), 1);
    mesh.SetDrawState(m, 0);
    EXPECT_EQ(mesh.Stashed(), 0);
    // Names longer than kMeshNameMax are cut to that length.
    mesh.SetName(std::string(600, 'n'));
    EXPECT_EQ(mesh.Name().size(), kMeshNameMax);
}

}  // namespace
}  // namespace scenara
