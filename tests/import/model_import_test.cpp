// Models read through the importer: what the conversion builds per format, that it matches what
// the .X reader builds for the same cube, and that broken or oversized files are refused.
#include "import/model_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/paths.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
    return std::string(SCENARA_SHARED_DIR) + "/models/" + name;
}

// Models of Debian's assimp-testmodels, which scripts/install-deps.sh installs.
std::string TestModel(const std::string& name) {
    const std::string path = "/usr/share/assimp/models/" + name;
    if (!fs::exists(path))
        ADD_FAILURE() << path << " is missing: run scripts/install-deps.sh (assimp-testmodels)";
    return path;
}

std::vector<std::string> ChildNames(const XFrame& f) {
    std::vector<std::string> out;
    for (const XFrame& c : f.children) out.push_back(c.name);
    return out;
}

std::size_t Triangles(const XModel& m) {
    std::size_t n = 0;
    for (const XMesh* mesh : m.AllMeshes()) n += mesh->faces.size();
    return n;
}

// Every triangle as its three corner positions, starting from the smallest corner so that the
// same triangle with the same winding compares equal whatever corner it starts from.
using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;
std::multiset<Triangle> TrianglesOf(const XMesh& mesh) {
    std::multiset<Triangle> out;
    auto round = [](const XVec3& v) {
        Corner c;
        for (int k = 0; k < 3; ++k) c[k] = std::round(v[k] * 1e4f) / 1e4f + 0.0f;
        return c;
    };
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        auto face = mesh.faces.Face(f);
        if (face.size() != 3) continue;
        Triangle t{round(mesh.positions[face[0]]), round(mesh.positions[face[1]]),
                   round(mesh.positions[face[2]])};
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.insert(t);
    }
    return out;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------- what each format builds

struct FormatCase {
    const char* file;                     // under tests/data/models
    std::vector<std::string> top_frames;  // names of the top-level frames, in order
    std::size_t frames;
    std::size_t top_meshes;  // meshes outside any frame
    std::size_t triangles;
    bool texcoords;  // of the first mesh
};

class ImportFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImportFormats, BuildsTheExpectedTree) {
    const FormatCase& c = GetParam();
    Result<ImportedModel> r = ImportModelFile(Fixture(c.file));
    ASSERT_TRUE(r.ok()) << r.error().Describe();
    const XModel& m = r->model;
    EXPECT_EQ(ChildNames(m.root), c.top_frames);
    EXPECT_EQ(m.frame_count, c.frames);
    EXPECT_EQ(m.root.meshes.size(), c.top_meshes);
    EXPECT_EQ(Triangles(m), c.triangles);
    ASSERT_FALSE(m.AllMeshes().empty());
    const XMesh& first = *m.AllMeshes()[0];
    EXPECT_EQ(first.has_texcoords, c.texcoords);
    EXPECT_TRUE(first.has_normals);  // computed where the file has none
    EXPECT_EQ(first.face_materials.size(), first.faces.size());
    EXPECT_EQ(first.material_count, first.materials.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImportFormats,
                         ::testing::Values(FormatCase{"cube.gltf", {"Cube"}, 1, 0, 12, true},
                                           FormatCase{"box.obj", {"Base", "Lid"}, 2, 0, 4, true},
                                           // STL and PLY hold one mesh and no frames.
                                           FormatCase{"wedge.stl", {}, 0, 1, 2, false},
                                           FormatCase{"wedge.ply", {}, 0, 1, 3, false}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

// The glTF cube and the same cube written as .X give the same frame, transform and triangles
// (with the same winding): the change of handedness is neither mirrored nor turned over.
TEST(ModelImport, GltfCubeMatchesTheSameCubeFromX) {
    Result<XModel> x = LoadModelFile(Fixture("cube.x"));
    Result<XModel> gltf = LoadModelFile(Fixture("cube.gltf"));
    ASSERT_TRUE(x.ok()) << x.error().Describe();
    ASSERT_TRUE(gltf.ok()) << gltf.error().Describe();
    const XFrame* a = x->FindFrame("Cube");
    const XFrame* b = gltf->FindFrame("Cube");
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a->transform[i], b->transform[i], 1e-5) << i;
    ASSERT_EQ(a->meshes.size(), 1u);
    ASSERT_EQ(b->meshes.size(), 1u);
    EXPECT_EQ(b->meshes[0].name, "CubeMesh");
    EXPECT_EQ(TrianglesOf(a->meshes[0]), TrianglesOf(b->meshes[0]));
    // Texture coordinates keep the top-left origin of both formats: the corner at (-.5, .5, z)
    // of the front face (z = -.5 in left-handed terms) has u = 0, v = 0.
    const XMesh& m = b->meshes[0];
    bool found = false;
    for (std::size_t v = 0; v < m.positions.size(); ++v) {
        const XVec3& p = m.positions[v];
        if (p[0] < 0 && p[1] > 0 && p[2] < 0 && m.normals[v][2] < -0.9f) {
            EXPECT_NEAR(m.texcoords[v][0], 0, 1e-6);
            EXPECT_NEAR(m.texcoords[v][1], 0, 1e-6);
            found = true;
        }
    }
    EXPECT_TRUE(found);
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_EQ(m.materials[0].texture_filename, "checker.png");
    EXPECT_FLOAT_EQ(m.materials[0].face_colour.r, 1.0f);
}

// Every point of `m` placed by the transforms of the frames around it.
std::vector<XVec3> PlacedPoints(const XFrame& f, const XMatrix& parent) {
    auto mul = [](const XMatrix& a, const XMatrix& b) {
        XMatrix r{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
        return r;
    };
    const XMatrix world = mul(f.transform, parent);
    std::vector<XVec3> out;
    for (const XMesh& mesh : f.meshes)
        for (const XVec3& p : mesh.positions)
            out.push_back({p[0] * world[0] + p[1] * world[4] + p[2] * world[8] + world[12],
                           p[0] * world[1] + p[1] * world[5] + p[2] * world[9] + world[13],
                           p[0] * world[2] + p[1] * world[6] + p[2] * world[10] + world[14]});
    for (const XFrame& c : f.children) {
        std::vector<XVec3> more = PlacedPoints(c, world);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// A Collada file that states Z up stands upright: its +z becomes the renderer's +y, and its
// right-handed +x stays +x (not mirrored).
TEST(ModelImport, StatedUpAxisIsFollowed) {
    Result<XModel> m = LoadModelFile(Fixture("zup_triangle.dae"));
    ASSERT_TRUE(m.ok()) << m.error().Describe();
    const std::vector<XVec3> points = PlacedPoints(m->root, kXIdentity);
    ASSERT_EQ(points.size(), 3u);
    float top = 0, right = 0;
    for (const XVec3& p : points) {
        top = std::max(top, p[1]);
        right = std::max(right, p[0]);
        EXPECT_NEAR(p[2], 0, 1e-5);
    }
    EXPECT_NEAR(top, 2, 1e-5);
    EXPECT_NEAR(right, 1, 1e-5);
}

TEST(ModelImport, ObjMaterialsComeFromItsMaterialLibrary) {
    Result<ImportedModel> r = ImportModelFile(Fixture("box.obj"));
    ASSERT_TRUE(r.ok()) << r.error().Describe();
    const XFrame* base = r->model.FindFrame("Base");
    const XFrame* lid = r->model.FindFrame("Lid");
    ASSERT_TRUE(base && lid);
    ASSERT_EQ(base->meshes.size(), 1u);
    ASSERT_EQ(base->meshes[0].materials.size(), 1u);
    const XMaterial& wood = base->meshes[0].materials[0];
    EXPECT_EQ(wood.name, "Wood");
    EXPECT_EQ(wood.texture_filename, "checker.png");
    EXPECT_FLOAT_EQ(wood.specular[0], 0.5f);
    EXPECT_FLOAT_EQ(wood.power, 20.0f);
    const XMaterial& paint = lid->meshes[0].materials[0];
    EXPECT_EQ(paint.name, "Paint");
    EXPECT_FLOAT_EQ(paint.face_colour.r, 0.8f);
    EXPECT_FLOAT_EQ(paint.face_colour.g, 0.1f);
    EXPECT_FLOAT_EQ(paint.emissive[0], 0.2f);
    EXPECT_TRUE(paint.texture_filename.empty());
    // The material library is one of the files the model needs.
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(FileNameOf(r->files[0]), "box.mtl");
}

TEST(ModelImport, GltfListsItsBuffer) {
    Result<ImportedModel> r = ImportModelFile(Fixture("cube.gltf"));
    ASSERT_TRUE(r.ok()) << r.error().Describe();
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(FileNameOf(r->files[0]), "cube.bin");
    EXPECT_TRUE(r->embedded.empty());
}

// A model unpacked into one folder finds its buffer by file part, whatever folder it names.
TEST(ModelImport, FilesNamedElsewhereAreFoundBesideTheModel) {
    test::TempDir dir("model-import");
    std::string gltf = ReadText(Fixture("cube.gltf"));
    const std::string uri = "\"cube.bin\"";
    gltf.replace(gltf.find(uri), uri.size(), "\"../far/away/cube.bin\"");
    WriteText(dir.File("CUBE.GLTF"), gltf);
    fs::copy_file(Fixture("cube.bin"), dir.File("cube.bin"));
    Result<ImportedModel> r = ImportModelFile(dir.File("CUBE.GLTF"));  // extensions in any case
    ASSERT_TRUE(r.ok()) << r.error().Describe();
    EXPECT_EQ(Triangles(r->model), 12u);
    ASSERT_EQ(r->files.size(), 1u);
    EXPECT_EQ(r->files[0], dir.File("cube.bin"));
}

TEST(ModelImport, ExtensionsChooseTheReader) {
    for (const char* p :
         {"a.gltf", "a.GLB", "b/c.Obj", "x.fbx", "x.DAE", "x.3ds", "x.ply", "x.STL"})
        EXPECT_TRUE(IsImportedModelFile(p)) << p;
    for (const char* p : {"a.x", "a.X", "a.x2", "a", "a.gltf.bak", "a.blend"})
        EXPECT_FALSE(IsImportedModelFile(p)) << p;
    EXPECT_TRUE(IsModelFile("a.X"));
    EXPECT_TRUE(IsModelFile("a.Gltf"));
    EXPECT_FALSE(IsModelFile("a.p3"));
}

// ---------------------------------------------------------------- other formats

struct SampleCase {
    const char* file;  // under /usr/share/assimp/models
    std::size_t min_triangles;
    std::size_t embedded;
};

class ImportSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(ImportSamples, Load) {
    Result<ImportedModel> r = ImportModelFile(TestModel(GetParam().file));
    ASSERT_TRUE(r.ok()) << r.error().Describe();
    EXPECT_GE(Triangles(r->model), GetParam().min_triangles);
    EXPECT_EQ(r->embedded.size(), GetParam().embedded);
}

INSTANTIATE_TEST_SUITE_P(Testmodels, ImportSamples,
                         ::testing::Values(SampleCase{"FBX/box.fbx", 12, 0},
                                           SampleCase{"Collada/duck.dae", 1000, 0},
                                           SampleCase{"3DS/fels.3ds", 100, 0},
                                           SampleCase{"glTF2/BoxTextured-glTF-Binary/"
                                                      "BoxTextured.glb",
                                                      12, 1}));

// Textures inside a file get the model's file part and their index as their name.
TEST(ModelImport, EmbeddedTexturesGetStableNames) {
    Result<ImportedModel> r =
        ImportModelFile(TestModel("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"));
    ASSERT_TRUE(r.ok()) << r.error().Describe();
    ASSERT_EQ(r->embedded.size(), 1u);
    EXPECT_EQ(r->embedded[0].name, "BoxTextured.glb0.png");
    EXPECT_GT(r->embedded[0].data.size(), 8u);
    bool named = false;
    for (const XMesh* m : r->model.AllMeshes())
        for (const XMaterial& mat : m->materials)
            named |= mat.texture_filename == "BoxTextured.glb0.png";
    EXPECT_TRUE(named);
}

// Loading writes embedded textures where the texture registry can read them, always to the
// same file for the same texture, and the materials name those files.
TEST(ModelImport, EmbeddedTexturesAreWrittenForTheRegistry) {
    test::TempDir cache("model-import");
    const char* before = std::getenv("XDG_CACHE_HOME");
    const std::string saved = before ? before : "";
    ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    const std::string glb = TestModel("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
    Result<XModel> a = LoadModelFile(glb);
    Result<XModel> b = LoadModelFile(glb);
    if (before)
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(a.ok()) << a.error().Describe();
    ASSERT_TRUE(b.ok());
    std::string texture;
    for (const XMesh* m : a->AllMeshes())
        for (const XMaterial& mat : m->materials)
            if (!mat.texture_filename.empty()) texture = mat.texture_filename;
    EXPECT_EQ(FileNameOf(texture), "BoxTextured.glb0.png");
    EXPECT_EQ(texture.rfind(cache.Path() + "/scenara/embedded/", 0), 0u) << texture;
    Result<ImportedModel> imported = ImportModelFile(glb);
    ASSERT_TRUE(imported.ok());
    Result<Bytes> written = ReadWholeFile(texture);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, imported->embedded[0].data);
    EXPECT_EQ(b->AllMeshes()[0]->materials[0].texture_filename, texture);
}

// ---------------------------------------------------------------- refusals

class ImportRefusals : public ::testing::TestWithParam<const char*> {};

TEST_P(ImportRefusals, NameTheFileAndAReason) {
    const std::string path = Fixture(GetParam());
    ASSERT_TRUE(fs::exists(path));
    Result<XModel> r = LoadModelFile(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().file, path);
    EXPECT_FALSE(r.error().reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Broken, ImportRefusals,
                         ::testing::Values("broken.gltf", "broken.glb", "broken.obj", "broken.fbx",
                                           "broken.dae", "broken.3ds", "broken.ply", "broken.stl",
                                           "missing_buffer.gltf",
                                           // would make the importer's PLY reader loop for ever
                                           "no_end_header.ply", "bad_header.ply",
                                           // would stop the importer's triangulation
                                           "face_without_corners.ply",
                                           // the importer's OBJ reader would run off its buffer
                                           "nul_in_text.obj"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST(ModelImport, RefusesFilesOverTheSizeLimitBeforeReadingThem) {
    test::TempDir dir("model-import");
    const std::string big = dir.File("big.stl");
    WriteText(big, "solid x\n");
    fs::resize_file(big, kMaxImportFileBytes + 1);  // sparse: nothing is written
    Result<XModel> r = LoadModelFile(big);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().reason.find("larger than"), std::string::npos) << r.error().reason;

    // A buffer over the limit is refused the same way when the importer asks for it.
    WriteText(dir.File("cube.gltf"), ReadText(Fixture("cube.gltf")));
    WriteText(dir.File("cube.bin"), "");
    fs::resize_file(dir.File("cube.bin"), kMaxImportFileBytes + 1);
    r = LoadModelFile(dir.File("cube.gltf"));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().reason.find("larger than"), std::string::npos) << r.error().reason;
}

TEST(ModelImport, MissingFileIsRefused) {
    Result<XModel> r = LoadModelFile(Fixture("no-such-model.obj"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().reason, "file not found");
}

TEST(ModelImport, BytesInMemoryLoadLikeTheFile) {
    Result<Bytes> bytes = ReadWholeFile(Fixture("wedge.ply"));
    ASSERT_TRUE(bytes.ok());
    Result<ImportedModel> r = ImportModelBytes(*bytes, "wedge.ply");
    ASSERT_TRUE(r.ok()) << r.error().Describe();
    EXPECT_EQ(Triangles(r->model), 3u);
    EXPECT_FALSE(ImportModelBytes(ByteSpan(), "empty.ply").ok());
}

}  // namespace
}  // namespace scenara
