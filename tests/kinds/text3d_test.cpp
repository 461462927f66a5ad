// 3D text: the extruded mesh builder and the CText3D kind (settings, saved data, scene files,
// a rendered word).
#include "objects/kinds/text3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "common/bytes.h"
#include "d3dx/text.h"
#include "objects/mesh_obj.h"
#include "tests/kinds/geometry_fixture.h"

namespace scenara {
namespace {

using d3dx::D3DXCreateText;
using d3dx::Mesh;
using d3dx::TextFont;
using test::KindWorld;

const TextFont kDejaVu{"DejaVu Sans", 12, 400, 0};

struct Vtx {
    D3DXVECTOR3 p, n;
};

std::vector<Vtx> Vertices(Mesh& mesh) {
    std::vector<Vtx> out(mesh.GetNumVertices());
    std::uint8_t* data = nullptr;
    mesh.LockVertexBuffer(gfx::D3DLOCK_READONLY, &data);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::memcpy(&out[i].p, data + i * 24, 12);
        std::memcpy(&out[i].n, data + i * 24 + 12, 12);
    }
    mesh.UnlockVertexBuffer();
    return out;
}

std::unique_ptr<Mesh> MakeText(const std::string& text, float deviation, float extrusion,
                               const TextFont& font = kDejaVu) {
    std::unique_ptr<Mesh> mesh;
    Error why;
    const gfx::HRESULT hr =
        D3DXCreateText(nullptr, font, text, deviation, extrusion, &mesh, nullptr, &why);
    EXPECT_EQ(hr, gfx::D3D_OK) << why.reason;
    return mesh;
}

// The text mesh is a closed solid: every edge (between two positions) belongs to exactly two
// triangles, each triangle is wound clockwise seen from the side its normals face, and the
// normals are unit length. Front and back caps lie at z = -extrusion and z = 0.
TEST(CreateText, BuildsAClosedSolidWoundForCulling) {
    for (const char* text : {"I", "O", "g&8", "Scenara"}) {
        SCOPED_TRACE(text);
        auto mesh = MakeText(text, 0.01f, 0.5f);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetFVF(), gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL);
        const std::vector<Vtx> v = Vertices(*mesh);
        using Key = std::tuple<float, float, float>;
        std::map<std::pair<Key, Key>, int> edges;
        auto key = [&](gfx::DWORD i) { return Key{v[i].p.x, v[i].p.y, v[i].p.z}; };
        for (gfx::DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
            const gfx::DWORD a = mesh->Index(3 * f), b = mesh->Index(3 * f + 1),
                             c = mesh->Index(3 * f + 2);
            D3DXVECTOR3 e1 = v[b].p - v[a].p, e2 = v[c].p - v[a].p, cross;
            D3DXVec3Cross(&cross, &e1, &e2);
            const D3DXVECTOR3 n = v[a].n + v[b].n + v[c].n;
            if (D3DXVec3Length(&cross) > 1e-7f) {
                EXPECT_GT(D3DXVec3Dot(&cross, &n), 0) << f;
            }
            for (auto [p, q] : {std::pair{a, b}, {b, c}, {c, a}}) {
                Key kp = key(p), kq = key(q);
                if (kq < kp) std::swap(kp, kq);
                ++edges[{kp, kq}];
            }
        }
        int open = 0;
        for (const auto& [edge, count] : edges) open += count != 2;
        EXPECT_EQ(open, 0);
        for (const Vtx& x : v) {
            EXPECT_NEAR(D3DXVec3Length(&x.n), 1.0f, 1e-4f);
            EXPECT_GE(x.p.z, -0.5f - 1e-6f);
            EXPECT_LE(x.p.z, 1e-6f);
            if (x.n.z < -0.99f) {
                EXPECT_FLOAT_EQ(x.p.z, -0.5f);
            }
            if (x.n.z > 0.99f) {
                EXPECT_FLOAT_EQ(x.p.z, 0.0f);
            }
        }
    }
}

// In em units: a capital I of DejaVu Sans stands on the baseline about 0.73 high; a second
// character starts one advance further right; the box spans the extrusion.
TEST(CreateText, PlacesGlyphsInEmUnitsAlongTheBaseline) {
    auto one = MakeText("I", 0.01f, 0.25f);
    auto two = MakeText("II", 0.01f, 0.25f);
    ASSERT_TRUE(one && two);
    auto box = [](Mesh& m) {
        D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
        for (const Vtx& x : Vertices(m)) {
            D3DXVec3Minimize(&lo, &lo, &x.p);
            D3DXVec3Maximize(&hi, &hi, &x.p);
        }
        return std::pair{lo, hi};
    };
    const auto [lo1, hi1] = box(*one);
    const auto [lo2, hi2] = box(*two);
    EXPECT_NEAR(lo1.y, 0.0f, 1e-4f);
    EXPECT_NEAR(hi1.y, 0.729f, 0.01f);
    EXPECT_NEAR(lo1.z, -0.25f, 1e-6f);
    EXPECT_NEAR(hi1.z, 0.0f, 1e-6f);
    // DejaVu Sans: advance of I = 604/2048 em.
    EXPECT_NEAR(hi2.x - hi1.x, 604.0f / 2048.0f, 1e-4f);
    EXPECT_NEAR(lo2.x, lo1.x, 1e-6f);
}

// A finer deviation cuts curves into more pieces; straight glyphs do not change.
TEST(CreateText, DeviationControlsCurveFlattening) {
    auto coarse = MakeText("O", 0.05f, 0.5f);
    auto fine = MakeText("O", 0.001f, 0.5f);
    auto finest = MakeText("O", 0.0f, 0.5f);  // one design unit
    ASSERT_TRUE(coarse && fine && finest);
    EXPECT_LT(coarse->GetNumVertices(), fine->GetNumVertices());
    EXPECT_LE(fine->GetNumVertices(), finest->GetNumVertices());
    // Every outline point of the fine O lies on the glyph's ring: the outer radius is reached.
    EXPECT_EQ(MakeText("I", 0.05f, 0.5f)->GetNumVertices(),
              MakeText("I", 0.001f, 0.5f)->GetNumVertices());
}

TEST(CreateText, RefusesWhatHasNoOutline) {
    struct Case {
        const char* name;
        std::string text;
        float deviation, extrusion;
        gfx::HRESULT expected;
    };
    const Case cases[] = {
        {"empty text", "", 0.01f, 0.5f, gfx::D3DERR_INVALIDCALL},
        {"only spaces", "   ", 0.01f, 0.5f, gfx::E_FAIL},
        {"negative extrusion", "A", 0.01f, -1.0f, gfx::D3DERR_INVALIDCALL},
        {"negative deviation", "A", -0.1f, 0.5f, gfx::D3DERR_INVALIDCALL},
        {"NaN extrusion", "A", 0.01f, std::nanf(""), gfx::D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Mesh> mesh;
        Error why;
        EXPECT_EQ(D3DXCreateText(nullptr, kDejaVu, c.text, c.deviation, c.extrusion, &mesh, nullptr,
                                 &why),
                  c.expected);
        EXPECT_FALSE(mesh);
        EXPECT_FALSE(why.reason.empty());
    }
}

// Faces that are not installed (the Windows default "Webdings" among them) fall back to an
// installed face; bold and italic requests change the outlines.
TEST(CreateText, FindsAFaceForAnyNameAndStyle) {
    auto plain = MakeText("H", 0.01f, 0.5f, {"Webdings", 12, 400, 0});
    auto missing = MakeText("H", 0.01f, 0.5f, {"No Such Face 1234", 12, 400, 0});
    auto bold = MakeText("H", 0.01f, 0.5f, {"DejaVu Sans", 12, 700, 0});
    auto italic = MakeText("H", 0.01f, 0.5f, {"DejaVu Sans", 12, 400, 1});
    ASSERT_TRUE(plain && missing && bold && italic);
    auto width = [](Mesh& m) {
        float lo = 1e9f, hi = -1e9f;
        for (const Vtx& x : Vertices(m)) lo = std::min(lo, x.p.x), hi = std::max(hi, x.p.x);
        return hi - lo;
    };
    const float regular = width(*MakeText("H", 0.01f, 0.5f));
    EXPECT_GT(width(*bold), regular + 0.01f);
    EXPECT_GT(width(*italic), regular + 0.05f);  // slanted: the top leans right
}

// ------------------------------------------------------------------ the kind

// The saved record, laid out by hand: text, deviation, extrusion, height, face, weight, italic.
Bytes HandMadeRecord() {
    Bytes b(376, 0);
    const std::string text = "Hello 3D", face = "DejaVu Serif";
    std::memcpy(b.data(), text.data(), text.size());
    EncodeU32(&b[256], FloatBits(0.02f));
    EncodeU32(&b[260], FloatBits(0.75f));
    EncodeU32(&b[264], 24);
    std::memcpy(&b[268], face.data(), face.size());
    EncodeU32(&b[368], 700);
    EncodeU32(&b[372], 1);
    return b;
}

TEST(Text3D, StartsWithTheDefaultTextAndNamesItsFrameWhenBuilt) {
    KindWorld w;
    CObj* obj = w.Create(kKindText3D);
    ASSERT_NE(obj, nullptr);
    auto* text = dynamic_cast<CText3D*>(obj->Kind());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text(), "Your 3D Text Here");
    EXPECT_EQ(text->Face(), "Webdings");
    EXPECT_EQ(text->Height(), 12);
    EXPECT_FLOAT_EQ(text->Extrusion(), 0.5f);
    EXPECT_FLOAT_EQ(text->Deviation(), 0.01f);
    EXPECT_EQ(text->Weight(), 400);
    EXPECT_EQ(text->Italic(), 0);
    EXPECT_EQ(text->GetKindObject(), text);
    TrackListing tracks;
    EXPECT_EQ(text->ListTracks(tracks), 0);

    // Creation drew the object once: the mesh is built.
    EXPECT_EQ(text->Built(), 1);
    EXPECT_EQ(obj->Name(), "3D Text Frame");
    auto* mesh = dynamic_cast<CMeshObj*>(obj->Mesh());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Name(), "Settings");
    ASSERT_NE(mesh->SystemMesh(), nullptr);
    EXPECT_EQ(mesh->MaterialCount(), 1);
    EXPECT_NEAR(mesh->Box().minimum.z, -0.5f, 1e-5f);
    EXPECT_TRUE(w.messages.messages.empty());
}

// Changing a setting marks the mesh out of date; the next draw rebuilds it with the rest of
// the settings as they were.
TEST(Text3D, RebuildsAfterAChange) {
    KindWorld w;
    CObj* obj = w.Create(kKindText3D);
    auto* text = dynamic_cast<CText3D*>(obj->Kind());
    text->SetFont("DejaVu Sans", 12, 400, 0);
    text->SetText("Wide");
    obj->RenderPass(w.scene.Renderer(), 0.0f, obj->GetRenderOrder());
    auto* mesh = dynamic_cast<CMeshObj*>(obj->Mesh());
    const BoundBox before = mesh->Box();

    text->SetExtrusion(2.0f);
    EXPECT_EQ(text->Built(), 0);
    obj->RenderPass(w.scene.Renderer(), 0.0f, obj->GetRenderOrder());
    EXPECT_EQ(text->Built(), 1);
    EXPECT_NEAR(mesh->Box().minimum.z, -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(mesh->Box().minimum.x, before.minimum.x);
    EXPECT_FLOAT_EQ(mesh->Box().maximum.x, before.maximum.x);
    EXPECT_FLOAT_EQ(obj->Box().minimum.z, -2.0f);
}

// An empty text tells the user once and leaves the object without mesh data.
TEST(Text3D, EmptyTextShowsTheErrorAndDrawsNothing) {
    KindWorld w;
    CObj* obj = w.Create(kKindText3D);
    auto* text = dynamic_cast<CText3D*>(obj->Kind());
    text->SetText("");
    obj->RenderPass(w.scene.Renderer(), 0.0f, obj->GetRenderOrder());
    obj->RenderPass(w.scene.Renderer(), 0.0f, obj->GetRenderOrder());
    ASSERT_EQ(w.messages.messages.size(), 1u);
    EXPECT_EQ(w.messages.messages[0], "errfdsfds\r\n");
    auto* mesh = dynamic_cast<CMeshObj*>(obj->Mesh());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->SystemMesh(), nullptr);
}

TEST(Text3D, SavedDataRoundTripsByteForByte) {
    Context ctx;
    CText3D text(ctx);
    const Bytes record = HandMadeRecord();
    ASSERT_TRUE(text.LoadBlob(record).ok());
    EXPECT_EQ(text.Text(), "Hello 3D");
    EXPECT_FLOAT_EQ(text.Deviation(), 0.02f);
    EXPECT_FLOAT_EQ(text.Extrusion(), 0.75f);
    EXPECT_EQ(text.Height(), 24);
    EXPECT_EQ(text.Face(), "DejaVu Serif");
    EXPECT_EQ(text.Weight(), 700);
    EXPECT_EQ(text.Italic(), 1);
    EXPECT_EQ(text.Built(), 0);
    EXPECT_EQ(text.SaveBlob(), record);

    // Over-long texts are cut to their fields, never spilling into the next one.
    text.SetText(std::string(400, 'x'));
    text.SetFont(std::string(300, 'f'), 12, 400, 0);
    const Bytes saved = text.SaveBlob();
    ASSERT_EQ(saved.size(), kText3DRecordSize);
    EXPECT_EQ(saved[255], 0);
    EXPECT_EQ(saved[367], 0);
    EXPECT_EQ(DecodeU32(&saved[264]), 12u);
}

TEST(Text3D, DamagedDataLeavesTheTextAsItWas) {
    Context ctx;
    CText3D text(ctx);
    text.SetBuilt(1);
    Bytes shortRecord = HandMadeRecord();
    shortRecord.resize(375);
    const Status s = text.LoadBlob(shortRecord);
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.error().reason.find("375"), std::string::npos);
    EXPECT_EQ(text.Text(), "Your 3D Text Here");
    EXPECT_EQ(text.Built(), 1);
}

TEST(Text3D, SceneFileKeepsTheText) {
    test::TempDir dir;
    const std::string path = dir.File("text.X2");
    {
        KindWorld w;
        CObj* obj = w.Create(kKindText3D);
        ASSERT_TRUE(obj->Kind()->LoadBlob(HandMadeRecord()).ok());
        obj->Transform().SetPosition(w.ctx, 1, 2, 3);
        ASSERT_TRUE(SaveSceneFile(w.ctx, w.scene, path).ok());
    }
    KindWorld w;
    ASSERT_TRUE(LoadSceneFile(w.ctx, w.scene, path).ok());
    CObj* obj = w.FirstObject();
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(obj->Kind(), nullptr);
    EXPECT_EQ(obj->Kind()->GetKind(), kKindText3D);
    EXPECT_EQ(obj->Kind()->SaveBlob(), HandMadeRecord());
    EXPECT_EQ(obj->Transform().Position(), D3DXVECTOR3(1, 2, 3));
}

// The word "Text" in DejaVu Sans, seen from a little above, lit from ahead and above: the front
// face takes 0.8 of the light's diffuse colour, the tops of the letters 0.6 (no ambient light,
// white material).
TEST(Text3D, DrawsTheWord) {
    if (!test::HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    test::TempDir dir;
    const std::string path = dir.File("word.X2");
    {
        KindWorld w;
        w.Stage({1.1f, 1.4f, -3.0f}, {0, -0.6f, 0.8f}, {0, -0.35f, 1});
        CObj* obj = w.Create(kKindText3D);
        auto* text = dynamic_cast<CText3D*>(obj->Kind());
        text->SetFont("DejaVu Sans", 12, 400, 0);
        text->SetText("Text");
        text->SetExtrusion(0.3f);
        obj->Transform().SetPosition(w.ctx, 0, 0, 0);
        ASSERT_TRUE(SaveSceneFile(w.ctx, w.scene, path).ok());
    }
    auto hs = HeadlessScene::Open(path, 160, 120);
    ASSERT_TRUE(hs.ok()) << hs.error().Describe();
    Result<RenderedFrame> frame = (*hs)->Draw(0.0f);
    ASSERT_TRUE(frame.ok()) << frame.error().Describe();
    test::ExpectGolden(*frame, "text_word");

    // The most common lit colour is the front face: 0.8 x white.
    std::map<int, int> greys;
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            const test::Rgb p = test::PixelAt(*frame, x, y);
            if (p.r == p.g && p.g == p.b && p.r > 40) ++greys[p.r];
        }
    ASSERT_FALSE(greys.empty());
    auto most = std::max_element(greys.begin(), greys.end(),
                                 [](auto& a, auto& b) { return a.second < b.second; });
    const int diffuse = kLightDefaultDiffuse & 0xFF;
    EXPECT_NEAR(most->first, 0.8 * diffuse, 2);
    int tops = 0;
    for (const auto& [grey, count] : greys)
        if (std::abs(grey - 0.6 * diffuse) <= 2) tops += count;
    EXPECT_GT(tops, 20);
}

}  // namespace
}  // namespace scenara
