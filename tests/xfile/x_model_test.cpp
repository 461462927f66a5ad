// The typed model: frames, meshes, materials, skin data and animations, from the corpus and
// from small fixtures.
#include "xfile/x_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/xfile/x_test_util.h"

namespace scenara {
namespace {

using xtest::AsBytes;
using xtest::CorpusPath;

// Prepends a text-format header with 32-bit floats, so fixtures hold only the body. Every error
// names fixture.x.
Result<XModel> ParseText(std::string_view body) {
    std::string text = "xof 0303txt 0032\n" + std::string(body);
    return ParseXModel(AsBytes(text), "fixture.x");
}

// One row per corpus file: its encoding, counts for the whole model, then vertex, face and
// skin-weight counts for its single mesh.
TEST(XCorpus, EveryGoodFileLoads) {
    struct Case {
        std::string path;
        XEncoding encoding;
        std::size_t frames, animation_sets, meshes, vertices, faces, skin_weights;
    };
    const std::string ref = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";
    const Case cases[] = {
        {CorpusPath("test_cube_text.x"), XEncoding::kText, 2, 0, 1, 24, 12, 1},
        {CorpusPath("test_cube_binary.x"), XEncoding::kBinary, 2, 0, 1, 24, 12, 1},
        {CorpusPath("test_cube_compressed.x"), XEncoding::kBinaryZip, 2, 0, 1, 24, 12, 1},
        {CorpusPath("kwxport_test_cubewithvcolors.x"), XEncoding::kText, 1, 0, 1, 24, 12, 0},
        {CorpusPath("Testwuson.X"), XEncoding::kText, 39, 3, 1, 3205, 3732, 37},
        {ref + "box.x", XEncoding::kText, 0, 0, 1, 24, 12, 0},
        {ref + "quad.x", XEncoding::kText, 0, 0, 1, 289, 512, 0},
    };
    for (const Case& c : cases) {
        // Each row expects a single mesh, so only meshes[0] is compared.
        auto m = LoadXModel(c.path);
        ASSERT_TRUE(m.ok()) << m.error().Describe();
        EXPECT_EQ(m->encoding, c.encoding) << c.path;
        EXPECT_EQ(m->frame_count, c.frames) << c.path;
        EXPECT_EQ(m->animation_sets.size(), c.animation_sets) << c.path;
        auto meshes = m->AllMeshes();
        ASSERT_EQ(meshes.size(), c.meshes) << c.path;
        EXPECT_EQ(meshes[0]->positions.size(), c.vertices) << c.path;
        EXPECT_EQ(meshes[0]->faces.size(), c.faces) << c.path;
        EXPECT_EQ(meshes[0]->skin_weights.size(), c.skin_weights) << c.path;
    }
}

// A refused file reports the path it was given and a reason fragment naming the cause. A file that
// does not exist is only checked to fail.
TEST(XCorpus, BadFilesAreRefusedWithTheFileAndTheCause) {
    struct Case {
        const char* name;
        const char* reason_part;
    };
    const Case cases[] = {
        {"empty.x", "empty file"},
        {"malformed_skinweights_oob.x", "vertex 1000000, but the mesh has 24 vertices"},
    };
    for (const Case& c : cases) {
        auto m = LoadXModel(CorpusPath(c.name));
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_EQ(m.error().file, CorpusPath(c.name));
        EXPECT_NE(m.error().reason.find(c.reason_part), std::string::npos) << m.error().reason;
    }
    EXPECT_FALSE(LoadXModel(CorpusPath("no_such_file.x")).ok());
}

// The three encodings of the cube carry the same model.
TEST(XCorpus, CubeEncodingsAgree) {
    auto text = LoadXModel(CorpusPath("test_cube_text.x"));
    ASSERT_TRUE(text.ok());
    for (const char* other : {"test_cube_binary.x", "test_cube_compressed.x"}) {
        auto m = LoadXModel(CorpusPath(other));
        ASSERT_TRUE(m.ok()) << m.error().Describe();
        const XMesh& a = *text->AllMeshes()[0];
        const XMesh& b = *m->AllMeshes()[0];
        EXPECT_EQ(a.positions, b.positions) << other;
        EXPECT_EQ(a.faces.indices, b.faces.indices) << other;
        EXPECT_EQ(a.normals, b.normals) << other;
        EXPECT_EQ(a.texcoords, b.texcoords) << other;
        EXPECT_EQ(a.face_materials, b.face_materials) << other;
        ASSERT_EQ(b.materials.size(), 1u);
        // The binary exporter rounded the colour differently from the text one.
        EXPECT_NEAR(a.materials[0].face_colour.r, b.materials[0].face_colour.r, 1e-6) << other;
        ASSERT_EQ(b.skin_weights.size(), 1u);
        EXPECT_EQ(a.skin_weights[0].weights, b.skin_weights[0].weights) << other;
        EXPECT_EQ(a.skin_weights[0].offset, b.skin_weights[0].offset) << other;
        EXPECT_EQ(text->root.children[0].transform, m->root.children[0].transform) << other;
    }
}

// transform is stored as 16 floats, so index 6 is row 1, column 2. The face list keeps each face's
// own vertex order, here 0, 2, 1.
TEST(XCorpus, CubeDetails) {
    auto m = LoadXModel(CorpusPath("test_cube_text.x"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->ticks_per_second, 24u);
    ASSERT_EQ(m->root.children.size(), 1u);
    const XFrame& root = m->root.children[0];
    EXPECT_EQ(root.name, "Root");
    EXPECT_TRUE(root.has_transform);
    EXPECT_EQ(root.transform[6], 1.0f);  // the y/z swap of the exporter
    ASSERT_EQ(root.children.size(), 1u);
    const XFrame& cube = root.children[0];
    EXPECT_EQ(cube.name, "Cube");
    EXPECT_EQ(m->FindFrame("Cube"), &cube);
    ASSERT_EQ(cube.meshes.size(), 1u);
    const XMesh& mesh = cube.meshes[0];
    EXPECT_EQ(mesh.frame, "Cube");
    EXPECT_EQ(mesh.positions[0], (XVec3{-1, -1, 1}));
    auto f0 = mesh.faces.Face(0);
    EXPECT_EQ(std::vector<std::uint32_t>(f0.begin(), f0.end()),
              (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_TRUE(mesh.has_normals);
    EXPECT_EQ(mesh.face_normals.size(), 12u);
    EXPECT_EQ(mesh.normals[0], (XVec3{0, -1, 0}));
    EXPECT_EQ(mesh.material_count, 1u);
    ASSERT_EQ(mesh.materials.size(), 1u);
    const XMaterial& mat = mesh.materials[0];
    // The mesh's material list refers to a top-level Material by name, and the resolved material
    // takes that name.
    EXPECT_EQ(mat.name, "Material");  // the top-level object, reached through { Material }
    EXPECT_FLOAT_EQ(mat.face_colour.r, 0.639216f);
    EXPECT_FLOAT_EQ(mat.face_colour.a, 1.0f);
    EXPECT_FLOAT_EQ(mat.power, 96.078430f);
    EXPECT_FLOAT_EQ(mat.specular[0], 0.498039f);
    EXPECT_EQ(mat.emissive, (XVec3{0, 0, 0}));
    // The skin header is optional and is present only because the file holds one.
    ASSERT_TRUE(mesh.skin_header.has_value());
    EXPECT_EQ(mesh.skin_header->bones, 1u);
    const XSkinWeights& w = mesh.skin_weights[0];
    EXPECT_EQ(w.bone_name, "Cube");
    EXPECT_EQ(w.vertex_indices.size(), 24u);
    EXPECT_EQ(w.vertex_indices[23], 23u);
    EXPECT_EQ(w.offset[9], 1.0f);
    // Duplication indices map all 24 vertices back to 24 originals, so nothing was duplicated.
    EXPECT_EQ(mesh.duplication_indices.size(), 24u);
    EXPECT_EQ(mesh.original_vertices, 24u);
}

// Three materials are defined, all three are textured, and the faces use all three.
TEST(XCorpus, VertexColoursMaterialsAndTextures) {
    auto m = LoadXModel(CorpusPath("kwxport_test_cubewithvcolors.x"));
    ASSERT_TRUE(m.ok()) << m.error().Describe();
    const XMesh& mesh = *m->AllMeshes()[0];
    EXPECT_TRUE(mesh.has_vertex_colours);
    ASSERT_EQ(mesh.vertex_colours.size(), 24u);
    EXPECT_EQ(mesh.material_count, 3u);
    ASSERT_EQ(mesh.materials.size(), 3u);
    int textured = 0;
    for (const XMaterial& mat : mesh.materials) textured += !mat.texture_filename.empty();
    EXPECT_EQ(textured, 3);
    std::set<std::uint32_t> used(mesh.face_materials.begin(), mesh.face_materials.end());
    EXPECT_EQ(used.size(), 3u);
}

// Each bone named in skin weights and each animated frame must resolve through FindFrame, so a
// wrong name would show up here.
TEST(XCorpus, SkinnedAnimatedModel) {
    auto m = LoadXModel(CorpusPath("Testwuson.X"));
    ASSERT_TRUE(m.ok()) << m.error().Describe();
    EXPECT_EQ(m->root.children.size(), 2u);  // "Wuson" (the mesh) and "Root" (the bones)
    const XMesh& mesh = *m->AllMeshes()[0];
    EXPECT_EQ(mesh.skin_header->bones, 37u);
    for (const XSkinWeights& w : mesh.skin_weights) {
        EXPECT_NE(m->FindFrame(w.bone_name), nullptr) << w.bone_name;
        EXPECT_EQ(w.vertex_indices.size(), w.weights.size());
    }
    std::size_t animations = 0;
    for (const XAnimationSet& set : m->animation_sets) {
        for (const XAnimation& a : set.animations) {
            ++animations;
            EXPECT_NE(m->FindFrame(a.frame_name), nullptr) << a.frame_name;
            EXPECT_FALSE(a.rotation_keys.empty());
            EXPECT_FALSE(a.position_keys.empty());
            EXPECT_FALSE(a.scale_keys.empty());
            EXPECT_TRUE(a.open_closed.has_value());
        }
    }
    // 117 animations in total across the three sets.
    EXPECT_EQ(animations, 117u);
}

// A mesh outside any frame goes to root.meshes with an empty frame name. The frames A, A1, A2 and
// B make frame_count 4.
TEST(XModel, TopLevelMeshAndFrameOrder) {
    auto m = ParseText(R"(
Mesh Loose { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }
Frame A { Frame A1 { } Frame A2 { } }
Frame B { FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 5,6,7,1;; } }
)");
    ASSERT_TRUE(m.ok()) << m.error().Describe();
    ASSERT_EQ(m->root.meshes.size(), 1u);
    EXPECT_EQ(m->root.meshes[0].frame, "");
    ASSERT_EQ(m->root.children.size(), 2u);
    EXPECT_EQ(m->root.children[0].name, "A");
    EXPECT_EQ(m->root.children[0].children[1].name, "A2");
    // A frame without FrameTransformMatrix keeps the identity matrix and has has_transform false.
    EXPECT_FALSE(m->root.children[0].has_transform);
    EXPECT_EQ(m->root.children[0].transform, kXIdentity);
    // Index 12 is the first translation component, so B's matrix puts 5 there.
    EXPECT_EQ(m->root.children[1].transform[12], 5.0f);
    EXPECT_EQ(m->frame_count, 4u);
}

// TextureFileName is written in a different letter case from the standard TextureFilename and is
// still read as the texture name.
TEST(XModel, StandardNamesInAnotherCase) {
    auto m = ParseText(R"(
Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;
 MeshMaterialList { 1; 1; 0;;
  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFileName { "wood.bmp"; } } }
}
)");
    ASSERT_TRUE(m.ok()) << m.error().Describe();
    EXPECT_EQ(m->root.meshes.at(0).materials.at(0).texture_filename, "wood.bmp");
}

// Polygons are kept whole in faces and are split into fans only by Triangulate. The 4-gon gives
// (0,1,2)(0,2,3), the 5-gon adds (0,3,4), and the 2-vertex face gives nothing.
TEST(XModel, PolygonsKeepTheirCountAndTriangulateAsFans) {
    auto m = ParseText(R"(
Mesh P { 5; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;2;2;;
 3; 4;0,1,2,3;, 5;0,1,2,3,4;, 2;0,1;;
 MeshMaterialList { 2; 1; 1;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } }
}
)");
    ASSERT_TRUE(m.ok()) << m.error().Describe();
    const XMesh& mesh = m->root.meshes[0];
    EXPECT_EQ(mesh.faces.size(), 3u);
    std::vector<std::uint32_t> tris, faces;
    mesh.Triangulate(tris, &faces);
    EXPECT_EQ(tris, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 3, 4}));
    // Each triangle records the face it came from: two from face 0, three from face 1.
    EXPECT_EQ(faces, (std::vector<std::uint32_t>{0, 0, 1, 1, 1}));
    // One face index for three faces: the rest repeat it. The second material is missing and
    // draws white.
    EXPECT_EQ(mesh.face_materials, (std::vector<std::uint32_t>{1, 1, 1}));
    ASSERT_EQ(mesh.materials.size(), 2u);
    EXPECT_EQ(mesh.materials[1].face_colour, (ColorValue{1, 1, 1, 1}));
}

// The first number of an AnimationKey picks the key type: 0 rotation, 1 scale, 2 position, 4
// matrix. Type 3 is not stored as keys but listed in other_key_types.
TEST(XModel, AnimationKeysOfEveryType) {
    auto m = ParseText(R"(
Frame Bone { }
AnimationSet Walk {
 Animation A {
  { Bone }
  AnimationOptions { 1; 0; }
  AnimationKey { 0; 2; 0; 4; 1, 0, 0, 0;;, 4800; 4; 0.7, 0.7, 0, 0;;; }
  AnimationKey { 1; 1; 0; 3; 2, 2, 2;;; }
  AnimationKey { 2; 2; 0; 3; 0, 0, 0;;, 10; 3; 1, 2, 3;;; }
  AnimationKey { 4; 1; 5; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 9,8,7,1;;; }
  AnimationKey { 3; 1; 0; 1; 5;;; }
 }
 Animation B { Frame Inline { } }
}
)");
    ASSERT_TRUE(m.ok()) << m.error().Describe();
    ASSERT_EQ(m->animation_sets.size(), 1u);
    const XAnimationSet& set = m->animation_sets[0];
    EXPECT_EQ(set.name, "Walk");
    ASSERT_EQ(set.animations.size(), 2u);
    const XAnimation& a = set.animations[0];
    EXPECT_EQ(a.frame_name, "Bone");
    // AnimationOptions { 1; 0; } sets open_closed to 1.
    EXPECT_EQ(a.open_closed, 1u);
    ASSERT_EQ(a.rotation_keys.size(), 2u);
    EXPECT_EQ(a.rotation_keys[1].time, 4800u);
    // Rotation values are read as w, x, y, z, so 0.7, 0.7, 0, 0 gives w = 0.7 and x = 0.7.
    EXPECT_FLOAT_EQ(a.rotation_keys[1].w, 0.7f);
    EXPECT_FLOAT_EQ(a.rotation_keys[1].x, 0.7f);
    EXPECT_EQ(a.scale_keys.at(0).value, (XVec3{2, 2, 2}));
    EXPECT_EQ(a.position_keys.at(1).value, (XVec3{1, 2, 3}));
    EXPECT_EQ(a.matrix_keys.at(0).time, 5u);
    EXPECT_EQ(a.matrix_keys[0].value[12], 9.0f);
    EXPECT_EQ(a.other_key_types, (std::vector<std::uint32_t>{3}));
    // An animation with an inline Frame takes that frame's name, where Animation A took its name
    // from the { Bone } reference.
    EXPECT_EQ(set.animations[1].frame_name, "Inline");
}

}  // namespace
}  // namespace scenara
