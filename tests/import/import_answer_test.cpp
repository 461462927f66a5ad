// The import's answer from its child process: models come back exactly as the importer built
// them, a file that crashes the importer is an error and not the end of the program, and an
// answer that is damaged is refused without reading past it or allocating what it claims.
#include "import/import_answer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/file_io.h"
#include "import/model_import.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;

std::string Model(const std::string& name) {
    const std::string fixture = std::string(SCENARA_SHARED_DIR) + "/models/" + name;
    if (fs::exists(fixture)) return fixture;
    // Debian's assimp-testmodels (scripts/install-deps.sh).
    const std::string sample = "/usr/share/assimp/models/" + name;
    if (!fs::exists(sample)) ADD_FAILURE() << name << " is missing";
    return sample;
}

// Frames, meshes with texture coordinates and two materials, an animation, skin weights, vertex
// colours and an embedded texture: each part of the answer in at least one model.
class ImportAnswerRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(ImportAnswerRoundTrip, TheChildHandsBackWhatTheImporterBuilt) {
    const std::string path = Model(GetParam());
    Result<ImportedModel> here = ImportModelFileUnisolated(path);
    ASSERT_TRUE(here.ok()) << here.error().Describe();
    const Bytes encoded = EncodeImportAnswer(here, path);
    Result<ImportedModel> decoded = DecodeImportAnswer(encoded, path);
    ASSERT_TRUE(decoded.ok()) << decoded.error().Describe();
    EXPECT_EQ(EncodeImportAnswer(decoded, path), encoded);

    Result<ImportedModel> isolated = ImportModelFile(path);
    ASSERT_TRUE(isolated.ok()) << isolated.error().Describe();
    EXPECT_EQ(EncodeImportAnswer(isolated, path), encoded);
}

INSTANTIATE_TEST_SUITE_P(Models, ImportAnswerRoundTrip,
                         ::testing::Values("box.obj", "turn.gltf",
                                           "glTF2/simple_skin/simple_skin.gltf",
                                           "Collada/kwxport_test_vcolors.dae",
                                           "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"));

TEST(ImportAnswer, ErrorsComeBackAsTheyWere) {
    const Result<ImportedModel> error = Error{"a/b.obj", "the file holds no complete scene"};
    Result<ImportedModel> back = DecodeImportAnswer(EncodeImportAnswer(error, "b.obj"), "b.obj");
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().file, "a/b.obj");
    EXPECT_EQ(back.error().reason, "the file holds no complete scene");
}

// Files the fuzzer found. Read as the program reads models (from the file): on the Collada file
// (a cube with a few bytes garbled) the importer follows a null pointer. Read from memory: on the
// OBJ file it runs past one of its lists and stops the same way; on the other Collada file (one
// index garbled) it asks for more and more memory, and would take gigabytes. Each time the caller
// gets an error that names the file, and goes on importing.
TEST(ImportAnswer, FilesThatBreakTheImporterAreErrors) {
    const std::string crash = "the importer stopped on this file (Segmentation fault)";
    Result<ImportedModel> fromFile = ImportModelFile(Model("crashes_importer.dae"));
    ASSERT_FALSE(fromFile.ok());
    EXPECT_EQ(fromFile.error().Describe(), Model("crashes_importer.dae") + ": " + crash);

    const struct {
        const char* file;
        std::string reason;
    } fromMemory[] = {
        {"crashes_importer.obj", crash},
        {"allocates_without_bound.dae",
         "the importer needed more memory than it may take (2048 MiB) on this file"},
    };
    for (const auto& c : fromMemory) {
        Result<Bytes> bytes = ReadWholeFile(Model(c.file));
        ASSERT_TRUE(bytes.ok()) << c.file;
        Result<ImportedModel> r = ImportModelBytes(*bytes, c.file);
        ASSERT_FALSE(r.ok()) << c.file;
        EXPECT_EQ(r.error().file, c.file);
        EXPECT_EQ(r.error().reason, c.reason) << c.file;
        EXPECT_TRUE(ImportModelFile(Model("box.obj")).ok()) << "after " << c.file;
    }
}

// A chain of frames `depth` deep with nothing else, written by hand as the encoder would.
Bytes NestedFrames(int depth) {
    ByteWriter w;
    w.Raw("SIA1", 4);
    w.U8(0);
    w.U32(0);   // encoding
    w.U32(32);  // float bits
    for (int d = 0; d <= depth; ++d) {
        w.U32(0);  // name
        for (int i = 0; i < 16; ++i) w.F32(i % 5 == 0 ? 1.0f : 0.0f);
        w.U8(0);                   // has transform
        w.U32(0);                  // meshes
        w.U32(d < depth ? 1 : 0);  // children
    }
    w.U32(0);  // animation sets
    w.U32(0);  // ticks per second
    w.U32(static_cast<std::uint32_t>(depth));
    w.U32(0);  // frame count
    w.U32(0);  // files
    w.U32(0);  // embedded textures
    return std::move(w).Release();
}

TEST(ImportAnswer, DamagedAnswersAreRefused) {
    const std::string path = Model("box.obj");
    Result<ImportedModel> model = ImportModelFileUnisolated(path);
    ASSERT_TRUE(model.ok()) << model.error().Describe();
    const Bytes good = EncodeImportAnswer(model, path);

    // Every answer cut short.
    for (std::size_t n = 0; n < good.size(); ++n) {
        Result<ImportedModel> r = DecodeImportAnswer(ByteSpan(good.data(), n), "box.obj");
        ASSERT_FALSE(r.ok()) << "cut at " << n;
        ASSERT_EQ(r.error().file, "box.obj");
        ASSERT_NE(r.error().reason.find("the importer's answer is damaged"), std::string::npos);
    }

    // Hand-made faults at known places.
    struct Fault {
        const char* label;
        Bytes answer;
        const char* why;
    };
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // The root frame follows the mark, the kind, the encoding and the float bits; the first
    // frame follows the root's name (""), matrix, flag, mesh count (0) and children count.
    const std::size_t root = 4 + 1 + 4 + 4;
    const std::size_t firstFrame = root + 4 + 64 + 1 + 4 + 4;
    Bytes trailing = good;
    trailing.push_back(0);
    const Fault faults[] = {
        {"mark", with(0, {'X'}), "it does not start with the answer's mark"},
        {"kind", with(4, {7}), "an answer of unknown kind 7"},
        {"encoding", with(5, {9}), "an unknown encoding 9"},
        {"float bits", with(9, {16}), "floats of 16 bits"},
        {"count", with(firstFrame, {0xff, 0xff, 0xff, 0x7f}),
         "a count of 2147483647 past the end of the answer"},
        {"flag", with(root + 4 + 64, {2}), "a flag that is neither 0 nor 1"},
        {"trailing", trailing, "bytes after the end of the model"},
        {"deep", NestedFrames(kMaxImportFrameDepth + 1), "frames nested deeper than 256"},
    };
    for (const Fault& f : faults) {
        Result<ImportedModel> r = DecodeImportAnswer(f.answer, "box.obj");
        ASSERT_FALSE(r.ok()) << f.label;
        EXPECT_EQ(r.error().reason, std::string("the importer's answer is damaged (") + f.why + ")")
            << f.label;
    }
    EXPECT_TRUE(DecodeImportAnswer(NestedFrames(kMaxImportFrameDepth), "deep.obj").ok());
}

// What the readers of a typed model rely on holds for a decoded one too.
TEST(ImportAnswer, ModelsThatBreakTheTypedModelsRulesAreRefused) {
    const std::string path = Model("box.obj");
    Result<ImportedModel> model = ImportModelFileUnisolated(path);
    ASSERT_TRUE(model.ok()) << model.error().Describe();
    struct Break {
        const char* label;
        void (*apply)(XMesh&);
        const char* why;
    };
    const Break breaks[] = {
        {"index",
         [](XMesh& m) { m.faces.indices[0] = static_cast<std::uint32_t>(m.positions.size()); },
         "an index past the end in the face list"},
        {"starts", [](XMesh& m) { m.faces.face_starts.back() += 1; }, "malformed face list"},
        {"texcoords",
         [](XMesh& m) {
             m.texcoords.push_back({0, 0});
             m.has_texcoords = true;
         },
         "texture coordinates that are not one per vertex"},
        {"material", [](XMesh& m) { m.face_materials[0] = m.material_count; },
         "a material list that does not match the faces"},
        {"bone",
         [](XMesh& m) {
             XSkinWeights w;
             w.bone_name = "b";
             w.vertex_indices = {static_cast<std::uint32_t>(m.positions.size())};
             w.weights = {1};
             m.skin_weights.push_back(w);
         },
         "a bone weighting a vertex past the end"},
    };
    for (const Break& b : breaks) {
        Result<ImportedModel> broken = *model;
        XMesh* mesh = nullptr;
        for (XFrame& f : broken->model.root.children)
            if (!f.meshes.empty() && f.meshes[0].has_material_list) mesh = &f.meshes[0];
        ASSERT_NE(mesh, nullptr);
        b.apply(*mesh);
        Result<ImportedModel> r = DecodeImportAnswer(EncodeImportAnswer(broken, path), "box.obj");
        ASSERT_FALSE(r.ok()) << b.label;
        EXPECT_EQ(r.error().reason, std::string("the importer's answer is damaged (") + b.why + ")")
            << b.label;
    }
}

}  // namespace
}  // namespace scenara
