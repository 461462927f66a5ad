// Skinned meshes from models read through the importer: their animations play, turn the way
// the file says, and move a skinned glTF.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "objects/kinds/skinned_mesh.h"
#include "scene/context.h"
#include "tests/kinds/skinned_vertices.h"

namespace scenara {
namespace {

SkinFrame* Find(SkinFrame& frame, const std::string& name) {
    if (frame.name == name) return &frame;
    for (auto& c : frame.children)
        if (SkinFrame* f = Find(*c, name)) return f;
    return nullptr;
}

// turn.gltf turns node "Arm" about +y by 90 degrees at 1 s. Right-handed, that takes +x to -z;
// in the renderer's left-handed terms (z negated) +x goes to +z.
TEST(ImportedSkin, KeysTurnTheWayTheFileSays) {
    Context ctx;
    CSkinnedMesh kind(ctx);
    Error why;
    const std::string file = std::string(SCENARA_SHARED_DIR) + "/models/turn.gltf";
    ASSERT_EQ(kind.LoadHierarchy(file, &why), gfx::D3D_OK) << why.Describe();
    SkinElement* e = kind.CurrentElement();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->animationSets.size(), 1u);
    EXPECT_EQ(e->animationSets[0].name, "Turn");
    EXPECT_EQ(e->animationSets[0].lastKeyTime, 2u * 4800u);
    kind.Player().SetCurrent(1.0f);
    D3DXMATRIX world;
    kind.Pose(*D3DXMatrixIdentity(&world));
    SkinFrame* arm = Find(*e->root, "Arm");
    ASSERT_NE(arm, nullptr);
    D3DXVECTOR3 x(1, 0, 0), turned;
    D3DXVec3TransformNormal(&turned, &x, &arm->rotation);
    EXPECT_NEAR(turned.x, 0, 1e-4f);
    EXPECT_NEAR(turned.y, 0, 1e-4f);
    EXPECT_NEAR(turned.z, 1, 1e-4f);
    // The frame keeps the node's place.
    EXPECT_NEAR(arm->rotation._42, 0.25f, 1e-5f);
}

// Skinned models of Debian's assimp-testmodels: their skeletons come in as bones with frames,
// the animation as an animation set, and playing it moves the skin (glTF, FBX and Collada).
// glTF2/simple_skin has two joints, one of them turned by the animation, bending a strip.
struct SkinnedCase {
    const char* file;  // below /usr/share/assimp/models
    unsigned bones;    // 0: any number
};

class SkinnedModel : public ::testing::TestWithParam<SkinnedCase> {};

TEST_P(SkinnedModel, PlaysAndMoves) {
    const std::string file = std::string("/usr/share/assimp/models/") + GetParam().file;
    ASSERT_TRUE(std::filesystem::exists(file))
        << file << " is missing: run scripts/install-deps.sh (assimp-testmodels)";
    Context ctx;
    CSkinnedMesh kind(ctx);
    Error why;
    ASSERT_EQ(kind.LoadHierarchy(file, &why), gfx::D3D_OK) << why.Describe();
    ASSERT_FALSE(kind.Containers().empty());
    const unsigned bones = kind.Containers()[0]->skin->GetNumBones();
    if (GetParam().bones != 0) {
        EXPECT_EQ(bones, GetParam().bones);
    }
    EXPECT_GT(bones, 0u);
    for (SkinFrame* bone : kind.Containers()[0]->boneFrames) EXPECT_NE(bone, nullptr);
    ASSERT_EQ(kind.CurrentElement()->animationSets.size(), 1u);
    const float length = kind.LongestKeyTime() / kSkinTicksPerSecond;  // seconds
    ASSERT_GT(length, 0.0f);

    // The pose at the start against poses through the animation: the largest move of a vertex.
    const std::vector<D3DXVECTOR3> a = SkinnedByKind(kind, 0.0f);
    float moved = 0, size = 0;
    for (const D3DXVECTOR3& v : a) {
        const D3DXVECTOR3 from = v - a[0];
        size = std::max(size, D3DXVec3Length(&from));
    }
    for (float part : {0.1f, 0.25f, 0.4f, 0.6f, 0.75f}) {
        const std::vector<D3DXVECTOR3> b = SkinnedByKind(kind, part * length);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const D3DXVECTOR3 d = b[i] - a[i];
            moved = std::max(moved, D3DXVec3Length(&d));
        }
    }
    EXPECT_GT(moved, 0.01f * size) << "the skin hardly moves";
}

INSTANTIATE_TEST_SUITE_P(Files, SkinnedModel,
                         ::testing::Values(SkinnedCase{"glTF2/simple_skin/simple_skin.gltf", 2},
                                           SkinnedCase{"FBX/animation_with_skeleton.fbx", 0},
                                           SkinnedCase{"FBX/huesitos.fbx", 0},
                                           SkinnedCase{"Collada/box_nested_animation.dae", 1}));

}  // namespace
}  // namespace scenara
