/*
 * Checks how LoadX turns text .X files into a CObj frame tree. Each test writes a small file,
 * headed by the text-format header, into the test output folder. It then loads the file with a
 * recording device and a context, and walks the result through FirstChild and Next to check names,
 * depths, meshes, transforms and the Error record. The fixture's object, device, context and error
 * are shared within one test, so a second Load in the same test reuses the same CObj. The last
 * test loads every .X file in the shared corpus and restores each mesh it finds onto the device.
 */
#include "objects/load_x.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/paths.h"
#include "gfx/recording_device.h"
#include "math/d3dx_math.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "scene/context.h"

namespace scenara {
namespace {

using namespace gfx;

// A triangle spanning x from lo to hi.
std::string Triangle(const std::string& name, float lo, float hi) {
    // The vertices are (lo,0,0), (hi,0,0) and (lo,1,0), with one face 0,1,2. Triangle("Tri", 0, 2)
    // therefore spans x 0..2 and y 0..1, which is why the first test expects a mesh size of (2, 1,
    // 0).
    return "Mesh " + name + " { 3; " + std::to_string(lo) + ";0;0;, " + std::to_string(hi) +
           ";0;0;, " + std::to_string(lo) + ";1;0;; 1; 3;0,1,2;; }\n";
}

// Load always targets the fixture's obj and why, so the file name passed in also becomes the
// root's name.
class LoadXTest : public ::testing::Test {
protected:
    // Writes `body` as a text .X file in the test output folder and loads it.
    HRESULT Load(const std::string& name, const std::string& body) {
        const std::string path = std::string(SCENARA_TEST_OUTPUT_DIR) + "/" + name;
        // The temporary ofstream is destroyed at the end of this statement, which flushes and
        // closes the file before LoadX opens it.
        std::ofstream(path) << "xof 0302txt 0032\n" << body;
        return LoadX(obj, ctx, &dev, path, &why);
    }
    // dynamic_cast gives null both when the frame has no mesh and when its mesh is not a CMeshObj,
    // so ASSERT_TRUE(MeshOf(...)) covers both cases.
    static CMeshObj* MeshOf(const CFrame* f) { return dynamic_cast<CMeshObj*>(f->Mesh()); }

    RecordingDevice dev;
    Context ctx;
    CObj obj;
    Error why;
};

TEST_F(LoadXTest, TopLevelMeshBecomesTheRootsMesh) {
    ASSERT_EQ(Load("lx_top.x", Triangle("Tri", 0, 2)), S_OK) << why.Describe();
    // With no Frame in the file, the mesh hangs on the root itself, and the root takes the file's
    // name.
    EXPECT_EQ(obj.Name(), "lx_top.x");
    EXPECT_EQ(FileNameOf(obj.SourcePath()), "lx_top.x");
    EXPECT_FALSE(obj.FirstChild());
    ASSERT_TRUE(MeshOf(&obj));
    EXPECT_EQ(MeshOf(&obj)->Name(), "Tri");
    EXPECT_EQ(obj.Transform().Record().meshSize, D3DXVECTOR3(2, 1, 0));
}

// The file order is A, B, then an unnamed frame, and A's children are C, D. Each new frame is put
// in front of its siblings, so the list reads unnamed, B, A and the children read D, C. Nested
// frames also report depth 1; only the root is 0.
TEST_F(LoadXTest, SiblingsEndUpInReverseFileOrderAllAtDepthOne) {
    ASSERT_EQ(Load("lx_order.x", "Frame A { Frame C { } Frame D { } }\nFrame B { }\nFrame { }\n"),
              S_OK)
        << why.Describe();
    const CFrame* unnamed = obj.FirstChild();
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->Name(), "");
    const CFrame* b = unnamed->Next();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Name(), "B");
    const CFrame* a = b->Next();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Name(), "A");
    EXPECT_FALSE(a->Next());
    ASSERT_TRUE(a->FirstChild());
    EXPECT_EQ(a->FirstChild()->Name(), "D");
    EXPECT_EQ(a->FirstChild()->Next()->Name(), "C");
    for (const CFrame* f : std::initializer_list<const CFrame*>{unnamed, b, a, a->FirstChild(),
                                                                a->FirstChild()->Next()})
        EXPECT_EQ(f->Depth(), 1) << f->Name();
    EXPECT_EQ(obj.Depth(), 0);
}

TEST_F(LoadXTest, TransformMatricesAreDecomposedWithoutTheirScale) {
    // The same turn (90 degrees about y) and place, once plain and once scaled by 2.
    ASSERT_EQ(
        Load("lx_matrix.x",
             "Frame Plain { FrameTransformMatrix { 0,0,-1,0, 0,1,0,0, 1,0,0,0, 5,6,7,1;; } }\n"
             "Frame Scaled { FrameTransformMatrix { 0,0,-2,0, 0,2,0,0, 2,0,0,0, 5,6,7,1;; } }\n"),
        S_OK)
        << why.Describe();
    // Because of the reversed sibling order, the frame listed second in the file comes first.
    CFrame* scaled = obj.FirstChild();
    CFrame* plain = scaled->Next();
    ASSERT_EQ(plain->Name(), "Plain");
    EXPECT_EQ(plain->Transform().Position(), D3DXVECTOR3(5, 6, 7));
    EXPECT_EQ(plain->Transform().Direction(), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(plain->Transform().Up(), D3DXVECTOR3(0, 1, 0));
    const D3DXMATRIX a = plain->Transform().ComputeWorld(ctx, 0.0f);
    const D3DXMATRIX b = scaled->Transform().ComputeWorld(ctx, 0.0f);
    // The scaled matrix has its rows doubled. Dropping the scale during decomposition must give
    // the same world matrix as the plain one, element by element.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i / 4][i % 4], b.m[i / 4][i % 4], 1e-6) << i;
    EXPECT_NEAR(a._11, 0.0f, 1e-6);
    // Direction is taken from row 2, (1,0,0), and up from row 1, (0,1,0). The right row comes out
    // as (0,0,-1), matching the file's first row.
    EXPECT_NEAR(a._13, -1.0f, 1e-6) << "row 1 is rebuilt from direction and up";
}

TEST_F(LoadXTest, ASecondMeshEndsTheLoadKeepingWhatWasRead) {
    struct Case {
        const char* what;
        const char* file;
        std::string body;
    };
    const Case cases[] = {
        {"two top-level meshes", "lx_two_top.x",
         Triangle("First", 0, 1) + Triangle("Second", 0, 3)},
        {"second mesh after a child frame", "lx_two_in_frame.x",
         "Frame F {\n" + Triangle("First", 0, 1) + "Frame Kid { }\n" + Triangle("Second", 0, 3) +
             "}\nFrame Later { }\n"},
    };
    for (const Case& c : cases) {
        // A fresh CObj for each case keeps the frames of the previous case out of the checks.
        CObj fresh;
        const std::string path = std::string(SCENARA_TEST_OUTPUT_DIR) + "/" + c.file;
        std::ofstream(path) << "xof 0302txt 0032\n" << c.body;
        EXPECT_EQ(LoadX(fresh, ctx, &dev, path, &why), E_FAIL) << c.what;
        EXPECT_NE(why.reason.find("Second"), std::string::npos) << c.what << ": " << why.reason;
        // In the first case the meshes sit on the root. In the second they sit on frame F, which
        // is then the root's only child.
        const CFrame* holder = fresh.FirstChild() ? fresh.FirstChild() : &fresh;
        ASSERT_TRUE(MeshOf(holder)) << c.what;
        EXPECT_EQ(MeshOf(holder)->Name(), "First") << c.what;
        if (holder != &fresh) {
            ASSERT_TRUE(holder->FirstChild()) << "the child frame read before stays";
            EXPECT_EQ(holder->FirstChild()->Name(), "Kid");
            // Frame Later follows the failure in the file; had it been read, it would sit before F
            // as its sibling.
            EXPECT_FALSE(holder->Next()) << "frames after the failure are not read";
        }
    }
}

TEST_F(LoadXTest, AMeshThatCannotBeBuiltStopsTheLoad) {
    // Mesh Line has two vertices and a two-index face, which cannot be built into a triangle mesh.
    EXPECT_EQ(
        Load("lx_bad_mesh.x", "Frame Good {\n" + Triangle("Ok", 0, 1) +
                                  "}\nFrame Bad { Mesh Line { 2; 0;0;0;, 1;0;0;; 1; 2;0,1;; } }\n"
                                  "Frame Never { }\n"),
        E_FAIL);
    EXPECT_NE(why.reason.find("Line"), std::string::npos) << why.reason;
    // The failing frame is still linked in, ahead of Good. Because FirstChild is Bad, Frame Never
    // was never prepended.
    const CFrame* bad = obj.FirstChild();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->Name(), "Bad");
    ASSERT_TRUE(bad->Next());
    EXPECT_EQ(bad->Next()->Name(), "Good");
    ASSERT_TRUE(MeshOf(bad->Next()));
    // The mesh read before the failure keeps its built system mesh.
    EXPECT_TRUE(MeshOf(bad->Next())->SystemMesh());
}

TEST_F(LoadXTest, MissingOrUnreadableFilesLoadNothing) {
    EXPECT_EQ(LoadX(obj, ctx, &dev, "/nonexistent/thing.x", &why), E_FAIL);
    EXPECT_EQ(why.file, "/nonexistent/thing.x");
    // The root is named from the path even when the file cannot be opened.
    EXPECT_EQ(obj.Name(), "thing.x");
    // This mesh declares three vertices but lists only two. The load goes into the same fixture
    // obj as the call above.
    EXPECT_EQ(Load("lx_garbage.x", "Frame A { Mesh { 3; 0;0;0;, 1;0;0;; } }"), E_FAIL);
    EXPECT_FALSE(obj.FirstChild());
    EXPECT_FALSE(why.reason.empty());
}

TEST_F(LoadXTest, ObjectBoxMergesTheMeshesReachedFromAFrame) {
    // The file order is Second (x 0..3) then First (x -1..1), so the list order is First, Second.
    ASSERT_EQ(Load("lx_box.x", "Frame Second {\n" + Triangle("B", 0, 3) + "}\nFrame First {\n" +
                                   Triangle("A", -1, 1) + "}\n"),
              S_OK)
        << why.Describe();
    // Merging from the root covers both meshes: min -1, max 3, size 4.
    const D3DXVECTOR3 size = ComputeObjectBox(obj);
    const BoundBox& box = obj.Box();
    EXPECT_EQ(box.minimum.x, -1.0f);
    EXPECT_EQ(box.maximum.x, 3.0f);
    EXPECT_EQ(size.x, 4.0f);
    EXPECT_EQ(box.size.x, 4.0f);
    EXPECT_EQ(box.centre, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(box.radius, 1.0f);

    // From the last sibling only its own mesh is reached: its box is taken whole.
    CFrame* last = obj.FirstChild()->Next();
    ASSERT_EQ(last->Name(), "Second");
    ComputeObjectBox(*last);
    // Only Second's own triangle is reached: centre (0+3)/2 = 1.5 and size 3.
    EXPECT_EQ(last->Box().centre.x, 1.5f);
    EXPECT_EQ(last->Box().size.x, 3.0f);
    EXPECT_EQ(last->Box().radius, 1.0f);

    ComputeObjectBoxes(obj);
    // First reaches Second through Next, so its merged box spans x -1..3.
    EXPECT_EQ(obj.FirstChild()->Box().size.x, 4.0f) << "first sibling reaches the second";
}

TEST_F(LoadXTest, EveryCorpusFileLoadsExceptTheBrokenOnes) {
    const std::filesystem::path dir = std::filesystem::path(SCENARA_SHARED_DIR) / "corpus/x";
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Extensions are compared in lower case, so ".X" files are also picked up.
        const std::string ext = ToLower(entry.path().extension().string());
        if (ext != ".x") continue;
        const std::string name = entry.path().filename().string();
        CObj o;
        Error err;
        const HRESULT hr = LoadX(o, ctx, &dev, entry.path().string(), &err);
        // These two corpus files are expected to fail, to give a reason, and to leave no frames.
        if (name == "malformed_skinweights_oob.x" || name == "empty.x") {
            EXPECT_EQ(hr, E_FAIL) << name;
            EXPECT_FALSE(err.reason.empty()) << name;
            EXPECT_FALSE(o.FirstChild()) << name;
            continue;
        }
        EXPECT_EQ(hr, S_OK) << name << ": " << err.Describe();
        int meshes = 0;
        o.ForEachMesh([&](CFrame&, FrameMesh& m) {
            auto* mesh = dynamic_cast<CMeshObj*>(&m);
            // A failing ASSERT here only returns from the lambda; the loop over meshes and the
            // count continue.
            ASSERT_TRUE(mesh);
            EXPECT_EQ(mesh->RestoreDeviceObjects(&dev), D3D_OK) << name;
            ++meshes;
        });
        EXPECT_GT(meshes, 0) << name;
        ++loaded;
    }
    // A lower bound on the number of loaded files catches a missing or empty corpus folder, where
    // the loop would pass without checking anything.
    EXPECT_GE(loaded, 5);
}

}  // namespace
}  // namespace scenara
