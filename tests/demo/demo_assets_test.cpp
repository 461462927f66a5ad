// The demo's own models and music as the generator writes them.
#include <gtest/gtest.h>

#include <functional>

#include "demo/demo_meshes.h"
#include "demo/demo_module.h"
#include "music/music_decoder.h"
#include "xfile/x_model.h"

namespace scenara::demo {
namespace {

D3DXVECTOR3 V(const XVec3& v) {
    return {v[0], v[1], v[2]};
}

struct ModelCase {
    const char* name;
    std::function<MeshData()> make;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoModelTest : public ::testing::TestWithParam<ModelCase> {};

// The written file reads back with every vertex, face, normal and texture coordinate, and each
// triangle is wound clockwise seen from the side its normals face (Direct3D's front faces), so
// the default culling keeps the outside of solids and the inside of the sky dome.
TEST_P(DemoModelTest, ReadsBackWithFrontFacesOutwards) {
    const MeshData mesh = GetParam().make();
    const std::string text = WriteXText(mesh, "Model");
    Result<XModel> model = ParseXModel(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), "model.x");
    ASSERT_TRUE(model.ok()) << model.error().Describe();
    ASSERT_EQ(model->AllMeshes().size(), 1u);
    const XMesh& x = *model->AllMeshes()[0];
    EXPECT_EQ(x.frame, "Model");
    ASSERT_EQ(x.positions.size(), mesh.vertices.size());
    ASSERT_EQ(x.faces.size(), mesh.indices.size() / 3);
    ASSERT_TRUE(x.has_normals);
    ASSERT_TRUE(x.has_texcoords);
    ASSERT_EQ(x.materials.size(), 1u);

    int inward = 0;
    for (std::size_t f = 0; f < x.faces.size(); ++f) {
        auto face = x.faces.Face(f);
        ASSERT_EQ(face.size(), 3u);
        const D3DXVECTOR3 a = V(x.positions[face[0]]), b = V(x.positions[face[1]]),
                          c = V(x.positions[face[2]]);
        D3DXVECTOR3 e1 = b - a, e2 = c - a, n;
        D3DXVec3Cross(&n, &e1, &e2);
        auto nf = x.face_normals.Face(f);
        const D3DXVECTOR3 avg = V(x.normals[nf[0]]) + V(x.normals[nf[1]]) + V(x.normals[nf[2]]);
        if (D3DXVec3Dot(&n, &avg) < 0) ++inward;
    }
    EXPECT_EQ(inward, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DemoModelTest,
    ::testing::Values(ModelCase{"grid", [] { return MakeGrid(10, 4, 2); }},
                      ModelCase{"cylinder", [] { return MakeCylinder(1, 2, 12); }},
                      ModelCase{"sphere", [] { return MakeSphere(1, 12, 6); }},
                      ModelCase{"dome", [] { return MakeSphere(50, 12, 6, true, 4); }},
                      ModelCase{"torus", [] { return MakeTorus(2, 0.3f, 16, 6); }},
                      ModelCase{"gem", [] { return MakeGem(1, 0.7f, 1.9f, 8); }},
                      ModelCase{"ring band", [] { return MakeRingBand(2, 3, 16); }}),
    [](const ::testing::TestParamInfo<ModelCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(DemoModuleTest, IsAFourChannelModuleOfTwoPatterns) {
    const Bytes mod = MakeDemoModule();
    ASSERT_GT(mod.size(), kModuleHeaderSize + 2 * kModulePatternSize);
    EXPECT_EQ(std::string(mod.begin() + 1080, mod.begin() + 1084), "M.K.");
    EXPECT_EQ(mod[950], 2);  // song length
    // Every note's period is one the Amiga table knows (or none) and every sample exists.
    int notes = 0;
    for (std::size_t i = kModuleHeaderSize; i < kModuleHeaderSize + 2 * kModulePatternSize;
         i += 4) {
        const int sample = (mod[i] & 0xF0) | (mod[i + 2] >> 4);
        const int period = (mod[i] & 0x0F) << 8 | mod[i + 1];
        if (period == 0) continue;
        ++notes;
        EXPECT_GE(period, 113);
        EXPECT_LE(period, 856);
        EXPECT_GE(sample, 1);
        EXPECT_LE(sample, 5);
    }
    EXPECT_GT(notes, 100);
    auto decoder = OpenModuleDecoder(mod, 0);
    ASSERT_TRUE(decoder.ok()) << decoder.error().Describe();
}

}  // namespace
}  // namespace scenara::demo
