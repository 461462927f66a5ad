/*
 * Checks the reference-trace parser, the two scene-asset readers and the replay path without
 * drawing. One sample trace covers every call kind and its arguments, and malformed lines must
 * fail with the file and line named. The mesh and texture-name readers are checked against the
 * case files. Each case's trace, replayed into a RecordingDevice, must come back as the same call
 * texts in the same order.
 */
#include "tests/reference/trace.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gfx/recording_device.h"
#include "tests/reference/cases.h"
#include "tests/reference/replay.h"
#include "tests/reference/scene_assets.h"

namespace scenara::reference {
namespace {

using namespace scenara::gfx;

// A parse failure is a non-fatal expectation that yields an empty Trace, so the caller's size
// ASSERT then stops the test.
Trace MustParse(std::string_view text) {
    Result<Trace> t = ParseTrace(text, "t.calls.txt");
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().Describe());
    return t.ok() ? std::move(*t) : Trace{};
}

TEST(TraceParser, EveryLineKind) {
    const Trace t = MustParse(
        "# case sample\n"
        "CreateDevice HAL 320x240 X8R8G8B8 depth 75 behaviour 0x80 windowed\n"
        "Clear flags 3 colour 0xFF283040 z 1 stencil 0\n"
        "BeginScene\n"
        "SetRenderState D3DRS_AMBIENT(139) 0x00444444\n"
        "SetRenderState D3DRS_FOGEND(37) 36.5\n"
        "SetTextureStageState 1 D3DTSS_COLOROP(1) 4\n"
        "SetTransform VIEW [0 0 1 0 | 0 1 0 0 | -1 0 0 0 | 0 -3 10 1]\n"
        "SetTransform TEXTURE1 [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1]\n"
        "SetTexture 0 texture (id 2)\n"
        "SetTexture 3 NULL (id 0)\n"
        "SetLight 0 type 3 diffuse (0.5 0.25 1 0) specular (0 0 0 0) ambient (0 0 0 0) "
        "position (1 2 3) direction (0.8 -0.3 0.4) range 100000 falloff 1 attenuation 0.0005 0 "
        "0.25 theta 0.2 phi 1.2\n"
        "LightEnable 8 0\n"
        "SetMaterial diffuse (0.9 0.9 0.9 1) ambient (0.1 0.2 0.3 1) specular (0.5 0.5 0.5 1) "
        "emissive (0 0 0 1) power 60\n"
        "SetVertexShader 0x112; SetStreamSource 0 stride 32; SetIndices; DrawIndexedPrimitive "
        "TRIANGLELIST 0 289 0 512\n"
        "EndScene\r\n"
        "Present\n");
    EXPECT_EQ(t.width, 320u);
    EXPECT_EQ(t.height, 240u);
    ASSERT_EQ(t.calls.size(), 19u);
    const auto& c = t.calls;
    EXPECT_EQ(c[0].kind, CallKind::kCreateDevice);
    EXPECT_EQ(c[0].line, 2);
    EXPECT_EQ(c[1].args, (std::vector<DWORD>{3, 0xFF283040, 0}));
    EXPECT_EQ(c[1].z, 1.0f);
    EXPECT_EQ(c[2].kind, CallKind::kBeginScene);
    EXPECT_EQ(c[3].args, (std::vector<DWORD>{D3DRS_AMBIENT, 0x00444444}));
    // A float render state is compared through its bit pattern.
    EXPECT_EQ(c[4].args, (std::vector<DWORD>{D3DRS_FOGEND, FloatToDword(36.5f)}));
    EXPECT_EQ(c[5].args, (std::vector<DWORD>{1, D3DTSS_COLOROP, 4}));
    EXPECT_EQ(c[6].args, (std::vector<DWORD>{D3DTS_VIEW}));
    // _RC names row R, column C, so these check a row-major read: the third written row starts
    // with -1, and the fourth is "0 -3 10 1".
    EXPECT_EQ(c[6].matrix._31, -1.0f);
    EXPECT_EQ(c[6].matrix._42, -3.0f);
    EXPECT_EQ(c[6].matrix._43, 10.0f);
    EXPECT_EQ(c[7].args, (std::vector<DWORD>{D3DTS_TEXTURE1}));
    EXPECT_EQ(c[8].args, (std::vector<DWORD>{0, 2}));
    EXPECT_EQ(c[9].args, (std::vector<DWORD>{3, 0}));
    const D3DLIGHT8& l = c[10].light;
    EXPECT_EQ(l.Type, 3u);
    EXPECT_EQ(l.Diffuse.g, 0.25f);
    EXPECT_EQ(l.Position.z, 3.0f);
    EXPECT_EQ(l.Direction.y, -0.3f);
    EXPECT_EQ(l.Range, 100000.0f);
    EXPECT_EQ(l.Attenuation2, 0.25f);
    EXPECT_EQ(l.Phi, 1.2f);
    EXPECT_EQ(c[11].args, (std::vector<DWORD>{8, 0}));
    EXPECT_EQ(c[12].material.Ambient.b, 0.3f);
    EXPECT_EQ(c[12].material.Power, 60.0f);
    EXPECT_EQ(c[13].args, (std::vector<DWORD>{0x112}));
    EXPECT_EQ(c[14].args, (std::vector<DWORD>{0, 32}));
    EXPECT_EQ(c[15].kind, CallKind::kSetIndices);
    EXPECT_EQ(c[16].args, (std::vector<DWORD>{D3DPT_TRIANGLELIST, 0, 289, 0, 512}));
    EXPECT_EQ(c[16].line, 15);
    // text is this call's trimmed piece of the joined line, without the "; " around it.
    EXPECT_EQ(c[16].text, "DrawIndexedPrimitive TRIANGLELIST 0 289 0 512");
    EXPECT_EQ(c[18].kind, CallKind::kPresent);
}

TEST(TraceParser, MalformedLinesNameTheLine) {
    const std::string device = "CreateDevice HAL 320x240 X8R8G8B8\n";
    struct Case {
        std::string line;
        const char* reason_part;
    };
    const Case cases[] = {
        {"Frobnicate 1 2", "unknown call"},
        {"SetRenderState D3DRS_ZENABLE(8) 1", "does not have number"},
        {"SetRenderState D3DRS_ZENABLE(7)", "ends early"},
        {"SetRenderState D3DRS_ZENABLE(7) -1", "not an unsigned"},
        {"SetRenderState D3DRS_ZENABLE(7) 0x1FFFFFFFF", "not an unsigned"},
        {"SetTransform WORLD [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0]", "ends early"},
        {"SetTransform SIDEWAYS [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1]", "unknown transform"},
        {"SetTexture 0 NULL (id 4)", "disagree"},
        {"SetLight 0 type 3 diffuse (1 1 1 1) specular (0 0 0 0)", "ends early"},
        {"SetMaterial diffuse (1 1 1 1) ambient (1 1 1 1) specular (1 1 1 1) emissive (0 0 0 x) "
         "power 1",
         "not a number"},
        {"DrawIndexedPrimitive TRIANGLEMESS 0 1 0 1", "unknown primitive"},
        {"BeginScene now", "unexpected words"},
        {"Clear flags 3 colour 0 z 1 stencil 0 extra", "unexpected words"},
    };
    for (const Case& c : cases) {
        Result<Trace> t = ParseTrace(device + "# step\n" + c.line + "\n", "bad.calls.txt");
        ASSERT_FALSE(t.ok()) << c.line;
        EXPECT_EQ(t.error().file, "bad.calls.txt");
        EXPECT_EQ(t.error().reason.rfind("line 3: ", 0), 0u) << t.error().reason;
        EXPECT_NE(t.error().reason.find(c.reason_part), std::string::npos) << t.error().reason;
    }
    // Neither a trace without CreateDevice nor one whose width reads as 0 from "0x240" is
    // accepted.
    EXPECT_FALSE(ParseTrace("BeginScene\n", "x").ok());  // no device
    EXPECT_FALSE(ParseTrace("CreateDevice HAL 0x240 X8R8G8B8\n", "x").ok());
}

TEST(ReferenceAssets, MeshesAsTheUtilityLibraryLoadsThem) {
    struct Case {
        const char* file;
        int vertices, triangles;
        float first[8];
    };
    // first holds the eight floats of vertex 0: position, then normal, then u and v.
    const Case cases[] = {
        {"box.x", 24, 12, {-2, 2, -2, 0, 0, -1, 0, 0}},
        {"quad.x", 289, 512, {-3, 3, 0, 0, 0, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        Result<TextMesh> mesh = ReadTextMesh(CasesDir() + "/" + c.file);
        ASSERT_TRUE(mesh.ok()) << mesh.error().Describe();
        EXPECT_EQ(mesh->VertexCount(), c.vertices) << c.file;
        EXPECT_EQ(mesh->TriangleCount(), c.triangles) << c.file;
        for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(mesh->vertices[k], c.first[k]) << c.file << k;
    }
    // A file without a text .X header is refused.
    EXPECT_FALSE(ReadTextMesh(CasesDir() + "/checker.bmp").ok());
}

TEST(ReferenceAssets, TextureIdsOfTheSceneFile) {
    Result<std::map<int, std::string>> names =
        ReadSceneTextureNames(CasesDir() + "/unlit_texture.X2");
    ASSERT_TRUE(names.ok()) << names.error().Describe();
    // The ids are the record keys minus 100.
    EXPECT_EQ(*names, (std::map<int, std::string>{{1, "checker.bmp"}, {2, "gradient.bmp"}}));
}

// Replaying a trace into the recording device must give back the trace itself: every call, in
// order, with the same arguments. This checks the parser and the replay before any pixel is
// compared.
class TraceRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(TraceRoundTrip, ReplayRecordsTheSameCalls) {
    const std::string base = CasesDir() + "/" + GetParam();
    Result<Trace> trace = LoadTrace(base + ".calls.txt");
    ASSERT_TRUE(trace.ok()) << trace.error().Describe();

    RecordingDevice device(trace->width, trace->height);
    Result<ReplayAssets> assets = LoadReplayAssets(device, CasesDir(), base + ".X2");
    ASSERT_TRUE(assets.ok()) << assets.error().Describe();
    // Lines the device recorded while the assets loaded are dropped, so only the replayed calls
    // are compared.
    device.ClearLines();
    Status replayed = ReplayTrace(*trace, device, *assets, base + ".calls.txt");
    ASSERT_TRUE(replayed.ok()) << replayed.Describe();

    std::vector<std::string> expected;
    for (const TraceCall& c : trace->calls) {
        // CreateDevice has no counterpart among the recorded lines, so it is left out of the
        // expected list.
        if (c.kind != CallKind::kCreateDevice) expected.push_back(c.text);
    }
    const std::vector<std::string>& got = device.Lines();
    // Compares up to the shorter list with ASSERT, so the first mismatch stops the test and names
    // its index. The size check after the loop catches a missing or extra call.
    for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        ASSERT_EQ(got[i], expected[i]) << "call " << i;
    }
    EXPECT_EQ(got.size(), expected.size());
}

// Creates one round-trip test per reference case, named after it.
INSTANTIATE_TEST_SUITE_P(Cases, TraceRoundTrip, ::testing::ValuesIn(CaseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace scenara::reference
