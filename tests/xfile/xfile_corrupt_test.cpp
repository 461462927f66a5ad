// Corrupt and hostile .X input: every case is refused with the file and a cause, without a
// crash or an allocation the file cannot back.
#include <gtest/gtest.h>

#include <random>

#include "common/file_io.h"
#include "tests/xfile/x_test_util.h"
#include "xfile/mszip.h"
#include "xfile/x_model.h"

namespace scenara {
namespace {

using xtest::AsBytes;
using xtest::BinaryX;
using xtest::CorpusPath;

TEST(XCorrupt, TextCasesAreRefusedWithACause) {
    struct Case {
        const char* what;
        std::string body;
        const char* reason_part;
    };
    // 200 nested "Frame {" openings, enough to pass the nesting limit the parser enforces.
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "Frame {";
        return s;
    }();
    const Case cases[] = {
        {"count beyond the file", "Mesh { 4000000000; 1;2;3;; }", "more than the file holds"},
        {"negative count", "Mesh { -5; }", "invalid size"},
        {"fractional count", "Mesh { 2.5; }", "invalid size"},
        {"face index", "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,3;; }", "uses index 3"},
        {"face size beyond data", "Mesh { 1; 0;0;0;; 1; 99;0,0;; }", "claims 99 entries"},
        {"normal index",
         "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; } }",
         "face normal 0 uses index 1"},
        {"material index",
         "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 4;; } }",
         "uses material 4 of 1"},
        {"material count",
         "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 4000000000; 1; 0;; } }",
         "claims 4000000000 materials for 1 faces"},
        {"missing material reference",
         "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; { Gone } } }",
         "material 'Gone' is not defined"},
        {"vertex colour index",
         "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshVertexColors { 1; 7; 1;1;1;1;;; } }",
         "names vertex 7"},
        // Indices no integer holds are named as written, never converted for the message.
        {"huge face index", "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,1e300;; }",
         "uses index 1e+300"},
        {"huge material index",
         "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 1e300;; } }",
         "uses material 1e+300 of 1"},
        {"huge vertex colour index",
         "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshVertexColors { 1; -1e300; 1;1;1;1;;; } }",
         "names vertex -1e+300"},
        {"texcoord count",
         "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshTextureCoords { 2; 0;0;, 1;1;; } }",
         "2 texture coordinates for 3 vertices"},
        {"key value count", "AnimationSet { Animation { AnimationKey { 0; 1; 0; 3; 1,0,0;;; } } }",
         "holds 3 values"},
        {"nesting", deep, "nested deeper"},
        {"self-containing template",
         "template Loop { <11111111-2222-3333-4444-555555555555> Loop l; }\nLoop { }",
         "contains itself"},
        {"unknown member type", "template T { DWORD a; Missing m; }\nT { 1; }",
         "unknown type Missing"},
        {"size by unknown member", "template T { array DWORD a[n]; }\nT { }", "unknown member n"},
        {"unterminated object", "Frame A { Frame B {", "end of file"},
        {"unterminated string", "TextureFilename { \"abc", "unterminated string"},
        {"bad number", "Vector { 1; zz; 3; }", "expected a number, found 'zz'"},
        {"malformed guid", "Frame <1234> { }", "malformed GUID"},
        {"stray value among children", "Frame A { 12 }", "unexpected an integer in Frame 'A'"},
    };
    // Every text case must fail, name bad.x, contain its reason fragment and give a line number.
    for (const Case& c : cases) {
        std::string text = "xof 0303txt 0032\n" + c.body + "\n";
        auto m = ParseXModel(AsBytes(text), "bad.x");
        ASSERT_FALSE(m.ok()) << c.what;
        EXPECT_EQ(m.error().file, "bad.x") << c.what;
        EXPECT_NE(m.error().reason.find(c.reason_part), std::string::npos)
            << c.what << ": " << m.error().reason;
        EXPECT_NE(m.error().reason.find("line "), std::string::npos) << c.what;
    }
}

// Each case builds a short binary stream that is malformed in one way. Binary errors give a byte
// offset, not a line.
TEST(XCorrupt, BinaryCasesAreRefusedWithACause) {
    struct Case {
        const char* what;
        std::function<void(BinaryX&)> build;
        const char* reason_part;
    };
    // 0x7FFFFFFF is a name length with no bytes after it. An integer count of 0x40000000 needs 4
    // GiB, and a float count of 0x20000000 needs 2 GiB.
    const Case cases[] = {
        {"name length", [](BinaryX& b) { b.Token(1).raw().U32(0x7FFFFFFF); }, "name length"},
        {"string length",
         [](BinaryX& b) { b.Name("TextureFilename").Open().Token(2).raw().U32(1000); },
         "string length"},
        {"integer list count",
         [](BinaryX& b) { b.Name("Mesh").Open().Token(6).raw().U32(0x40000000); },
         "runs past the end"},
        {"float list count",
         [](BinaryX& b) { b.Name("Vector").Open().Token(7).raw().U32(0x20000000); },
         "runs past the end"},
        {"array count",
         [](BinaryX& b) {
             // The first integer is read as a vertex count of 0x10000000, but only two more
             // integers follow.
             b.Name("Mesh").Open().Ints({0x10000000, 1, 2});
         },
         "more than the file holds"},
        {"unknown token", [](BinaryX& b) { b.Token(99); }, "unknown binary token 99"},
        {"truncated guid", [](BinaryX& b) { b.Name("Frame").Token(5).raw().U32(1); },
         "truncated GUID"},
        {"string where numbers are", [](BinaryX& b) { b.Name("Vector").Open().String("x"); },
         "expected a number"},
        {"cut token", [](BinaryX& b) { b.raw().U8(1); }, "truncated token"},
    };
    for (const Case& c : cases) {
        BinaryX b;
        c.build(b);
        auto m = ParseXModel(b.bytes(), "bad.x");
        ASSERT_FALSE(m.ok()) << c.what;
        EXPECT_NE(m.error().reason.find(c.reason_part), std::string::npos)
            << c.what << ": " << m.error().reason;
        EXPECT_NE(m.error().reason.find("byte "), std::string::npos) << c.what;
    }
}

// Truncations and byte flips of real files: whatever the damage, parsing ends with a model or
// an error, and never crashes. (Sanitizer builds make this test strict about memory.)
TEST(XCorrupt, TruncatedAndFlippedCorpusFilesNeverCrash) {
    // A fixed seed makes the flipped bytes the same on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (const char* name : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x",
                             "kwxport_test_cubewithvcolors.x"}) {
        auto data = ReadWholeFile(CorpusPath(name));
        ASSERT_TRUE(data.ok());
        const Bytes& good = *data;
        // Prefix lengths grow by 1 + len/64: every length up to 64, then steps of 2, and for
        // example steps of 11 near 640. Short cuts are dense while large files stay quick.
        for (std::size_t len = 0; len < good.size(); len += 1 + len / 64) {
            // A cut between two top-level declarations leaves a valid file; elsewhere it fails.
            auto m = ParseXModel(ByteSpan(good.data(), len), name);
            (void)m;
        }
        for (int i = 0; i < 300; ++i) {
            Bytes b = good;
            int flips = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < flips; ++k) {
                // Flips land only after the header, so the parser accepts the header and damage
                // reaches the body. The file must be longer than kXHeaderSize.
                std::size_t at = kXHeaderSize + rng() % (b.size() - kXHeaderSize);
                b[at] = static_cast<std::uint8_t>(rng());
            }
            auto m = ParseXModel(b, name);
            (void)m;
        }
    }
    // The large file: a few cuts through its middle.
    auto big = ReadWholeFile(CorpusPath("Testwuson.X"));
    ASSERT_TRUE(big.ok());
    // These lengths are expected to cut inside an object, so each must fail rather than yield a
    // shorter model.
    for (std::size_t len : {std::size_t(20), big->size() / 3, big->size() / 2, big->size() - 10}) {
        auto m = ParseXModel(ByteSpan(big->data(), len), "Testwuson.X");
        EXPECT_FALSE(m.ok()) << len;
    }
}

}  // namespace
}  // namespace scenara
