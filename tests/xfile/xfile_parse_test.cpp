// The generic .X tree: headers, templates declared in files, data objects, references,
// skipping of unknown objects, binary tokens, 64-bit floats and MSZIP bodies.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <random>

#include "common/file_io.h"
#include "tests/xfile/x_test_util.h"
#include "xfile/mszip.h"
#include "xfile/xfile.h"

namespace scenara {
namespace {

using xtest::AsBytes;
using xtest::BinaryX;
using xtest::CorpusPath;

// Each header is sixteen characters: "xof", a four-digit version, a four-letter encoding and a
// four-digit float size. Versions 0302 and 0303 both parse. With nothing after the header, the
// document holds no objects.
TEST(XHeader, EncodingsAndFloatSizes) {
    struct Case {
        const char* header;
        XEncoding encoding;
        int float_bits;
    };
    const Case cases[] = {
        {"xof 0302txt 0032", XEncoding::kText, 32},
        {"xof 0303txt 0064", XEncoding::kText, 64},
        {"xof 0303bin 0032", XEncoding::kBinary, 32},
        {"xof 0303bin 0064", XEncoding::kBinary, 64},
    };
    for (const Case& c : cases) {
        auto doc = ParseX(AsBytes(c.header), "h.x");
        ASSERT_TRUE(doc.ok()) << c.header << ": " << doc.error().Describe();
        EXPECT_EQ(doc->encoding, c.encoding) << c.header;
        EXPECT_EQ(doc->float_bits, c.float_bits) << c.header;
        EXPECT_TRUE(doc->top_level.empty());
    }
}

// Each refusal must carry the file name given to ParseX and a reason containing the listed
// fragment. "xof 0303txt" stops before the float size, "0016" is a float size other than 32 or 64,
// and "03a3" puts a letter in the version.
TEST(XHeader, RefusesWhatIsNotAnXFile) {
    struct Case {
        std::string bytes;
        const char* reason_part;
    };
    const Case cases[] = {
        {"", "empty file"},
        {"xof 0303txt", "not a .X file"},
        {"abc 0303txt 0032", "not a .X file"},
        {"xof 0303abc 0032", "unknown .X encoding"},
        {"xof 0303txt 0016", "float size"},
        {"xof 03a3txt 0032", "version"},
    };
    for (const Case& c : cases) {
        auto doc = ParseX(AsBytes(c.bytes), "bad.x");
        ASSERT_FALSE(doc.ok()) << c.bytes;
        EXPECT_EQ(doc.error().file, "bad.x");
        // Only a fragment of the reason is matched, so the full wording may change without
        // breaking the test.
        EXPECT_NE(doc.error().reason.find(c.reason_part), std::string::npos) << doc.error().reason;
    }
}

// Parse takes the angle-bracketed upper-case form; ToString prints lower case without brackets.
// data4[7] is the last byte, 0x33 from the closing "33".
TEST(XGuid, ParsesAndPrints) {
    auto g = XGuid::Parse("<3D82AB44-62DA-11CF-AB39-0020AF71E433>");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->data1, 0x3D82AB44u);
    EXPECT_EQ(g->data4[7], 0x33);
    EXPECT_EQ(g->ToString(), "3d82ab44-62da-11cf-ab39-0020af71e433");
    // Four groups instead of five: refused.
    EXPECT_FALSE(XGuid::Parse("3D82AB44-62DA-11CF-AB39").has_value());
    // Letters that are not hex in the last group: refused.
    EXPECT_FALSE(XGuid::Parse("3D82AB44-62DA-11CF-AB39-0020AF71E4zz").has_value());
}

// Membership is checked with count, so each missing name is reported on its own. The Mesh GUID and
// one template of each restriction kind pin the table's contents.
TEST(XStandardTemplates, HoldTheSetTheModelNeeds) {
    const auto& t = XStandardTemplates();
    for (const char* name : {"Header",
                             "Vector",
                             "Coords2d",
                             "Matrix4x4",
                             "ColorRGBA",
                             "ColorRGB",
                             "Material",
                             "TextureFilename",
                             "MeshFace",
                             "Mesh",
                             "MeshNormals",
                             "MeshTextureCoords",
                             "MeshVertexColors",
                             "MeshMaterialList",
                             "Frame",
                             "FrameTransformMatrix",
                             "XSkinMeshHeader",
                             "VertexDuplicationIndices",
                             "SkinWeights",
                             "Animation",
                             "AnimationKey",
                             "AnimationSet",
                             "AnimationOptions",
                             "TimedFloatKeys",
                             "FloatKeys",
                             "IndexedColor",
                             "Boolean",
                             "Boolean2d",
                             "MaterialWrap",
                             "EffectInstance"}) {
        EXPECT_TRUE(t.count(name)) << name;
    }
    EXPECT_EQ(t.at("Mesh").guid.ToString(), "3d82ab44-62da-11cf-ab39-0020af71e433");
    EXPECT_EQ(t.at("Frame").restriction, XTemplate::Restriction::kOpen);
    EXPECT_EQ(t.at("Vector").restriction, XTemplate::Restriction::kClosed);
    EXPECT_EQ(t.at("MeshMaterialList").restriction, XTemplate::Restriction::kRestricted);
}

// A template declared in the file, with arrays sized by earlier members, a fixed 2-D array,
// strings and a nested template; then an object of it.
const char kDeclared[] = R"(xof 0303txt 0032
template Grid {
 <11111111-2222-3333-4444-555555555555>
 STRING label;
 DWORD w;
 DWORD h;
 array FLOAT cells[h][w];
 array WORD fixed[2][3];
 Vector origin;
 array STRING tags[h];
}
// a comment
# another comment
Grid g1 <aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee> {
 "first \"grid\"";
 3; 2;
 1.0, 2.0, 3.0,
 4.0, 5.0, 6.5;;
 1,2,3,4,5,6;;
 0.5; -1; 2e2;;
 "a", "b";
}
)";

TEST(XParse, HonoursTemplatesDeclaredInTheFile) {
    auto doc = ParseX(AsBytes(kDeclared), "grid.x");
    ASSERT_TRUE(doc.ok()) << doc.error().Describe();
    ASSERT_EQ(doc->templates.size(), 1u);
    EXPECT_EQ(doc->templates[0]->guid.ToString(), "11111111-2222-3333-4444-555555555555");
    ASSERT_EQ(doc->top_level.size(), 1u);
    const XDataObject& g = *doc->top_level[0];
    EXPECT_EQ(g.template_name, "Grid");
    EXPECT_EQ(g.name, "g1");
    ASSERT_TRUE(g.guid.has_value());
    EXPECT_EQ(g.guid->data1, 0xaaaaaaaau);
    // The escaped quotes come back unescaped.
    EXPECT_EQ(g.String("label"), "first \"grid\"");
    EXPECT_EQ(g.Number("w"), 3);
    auto cells = g.Numbers("cells");
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[5], 6.5);
    // elements counts every number the member read across both dimensions: 2 x 3 = 6.
    EXPECT_EQ(g.Member("cells")->elements, 6u);
    EXPECT_EQ(g.Numbers("fixed").size(), 6u);
    auto origin = g.Numbers("origin");
    ASSERT_EQ(origin.size(), 3u);
    EXPECT_EQ(origin[2], 200.0);
    // String members are not stored inline: the member records first_string and string_count in
    // the object's shared strings vector, so "b" sits at first_string + 1.
    const XMemberValues* tags = g.Member("tags");
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->string_count, 2u);
    EXPECT_EQ(g.strings[tags->first_string + 1], "b");
    EXPECT_EQ(doc->Where(g), "line 14");
}

// Mystery has no template, so each Mystery object and all it contains are skipped; the braces
// inside the string "}}{" must not end that skip early. Top keeps three children: Child, the
// reference to Red, and the reference to Nowhere. That last one keeps its name with a null object
// instead of failing the parse.
TEST(XParse, SkipsUnknownObjectsAndResolvesReferences) {
    const char text[] = R"(xof 0303txt 0032
Material Red { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; }
Mystery thing { 1; "}}{"; { Red } Inner { 2; } }
Frame Top {
  Mystery { }
  Frame Child { }
  { Red }
  { Nowhere }
}
)";
    auto doc = ParseX(AsBytes(text), "refs.x");
    ASSERT_TRUE(doc.ok()) << doc.error().Describe();
    ASSERT_EQ(doc->top_level.size(), 2u);
    // Index 1, because the top-level Mystery left no object.
    const XDataObject& top = *doc->top_level[1];
    EXPECT_EQ(top.name, "Top");
    ASSERT_EQ(top.children.size(), 3u);
    EXPECT_FALSE(top.children[0].is_reference);
    EXPECT_EQ(top.children[0].object->name, "Child");
    EXPECT_TRUE(top.children[1].is_reference);
    EXPECT_EQ(top.children[1].object, doc->top_level[0]);
    EXPECT_TRUE(top.children[2].is_reference);
    EXPECT_EQ(top.children[2].reference_name, "Nowhere");
    EXPECT_EQ(top.children[2].object, nullptr);
}

// The same binary document is built with 32- and 64-bit floats. The frame holds a 16-number matrix
// whose thirteenth value is 0.1, and a mesh of 3 vertices with one face written as 3, 0, 1, 2. So
// faces holds four numbers and nFaces is 1.
TEST(XParse, BinaryTokensWith64BitFloats) {
    for (int bits : {32, 64}) {
        BinaryX b(bits);
        b.Name("Frame").Name("F").Open();
        b.Name("FrameTransformMatrix").Open();
        b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 2, 3, 1}).Token(20).Token(20);
        b.Close();
        b.Name("Mesh").Name("M").Open();
        b.Ints({3}).Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).Ints({1, 3, 0, 1, 2}).Close();
        b.Close();
        auto doc = ParseX(b.bytes(), "bin.x");
        ASSERT_TRUE(doc.ok()) << doc.error().Describe();
        EXPECT_EQ(doc->float_bits, bits);
        const XDataObject& f = *doc->top_level.at(0);
        ASSERT_EQ(f.children.size(), 2u);
        auto m = f.children[0].object->Numbers("frameMatrix");
        ASSERT_EQ(m.size(), 16u);
        // 0.1 survives exactly only with 64-bit floats.
        EXPECT_EQ(m[12], bits == 64 ? 0.1 : static_cast<double>(0.1f));
        const XDataObject& mesh = *f.children[1].object;
        EXPECT_EQ(mesh.Numbers("faces").size(), 4u);
        EXPECT_EQ(mesh.Number("nFaces"), 1);
    }
}

// The material reads eleven floats before its TextureFilename child, which carries a binary
// string. The second top-level object is a nameless Frame whose inner braces hold only the name
// Mat. That is a reference, and it must resolve to the first object.
TEST(XParse, BinaryStringsAndReferences) {
    BinaryX b;
    b.Name("Material").Name("Mat").Open().Floats({1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0});
    b.Name("TextureFilename").Open().String("tex.png").Close();
    b.Close();
    b.Name("Frame").Open().Open().Name("Mat").Close().Close();
    auto doc = ParseX(b.bytes(), "bin.x");
    ASSERT_TRUE(doc.ok()) << doc.error().Describe();
    ASSERT_EQ(doc->top_level.size(), 2u);
    EXPECT_EQ(doc->top_level[0]->children.at(0).object->String("filename"), "tex.png");
    EXPECT_EQ(doc->top_level[1]->children.at(0).object, doc->top_level[0]);
}

// Both corpus files carry the same model: the compressed file's body, past kXHeaderSize bytes,
// must inflate to exactly the binary file's bytes past its header.
TEST(XParse, CompressedCubeInflatesToTheBinaryCube) {
    auto bin = ReadWholeFile(CorpusPath("test_cube_binary.x"));
    auto zip = ReadWholeFile(CorpusPath("test_cube_compressed.x"));
    ASSERT_TRUE(bin.ok() && zip.ok());
    auto body = InflateMsZip(ByteSpan(*zip).subspan(kXHeaderSize), "z.x");
    ASSERT_TRUE(body.ok()) << body.error().Describe();
    EXPECT_EQ(*body, Bytes(bin->begin() + kXHeaderSize, bin->end()));
}

// A text body over several 32 KiB blocks: each block inflates against the previous one.
TEST(XParse, TextZipOverSeveralBlocks) {
    // Each of the 6000 vertices is written as "i.5;-i;0.25;" followed by a comma, or a semicolon
    // after the last, then one face of three indices. The text must exceed three MSZIP windows so
    // that it spans at least four blocks.
    std::string body = "\nMesh Big {\n 6000;\n";
    for (int i = 0; i < 6000; ++i)
        body += std::to_string(i) + ".5;" + std::to_string(-i) + ";0.25;" + (i < 5999 ? "," : ";") +
                "\n";
    body += " 1;\n 3; 0, 1, 5999;;\n}\n";
    ASSERT_GT(body.size(), 3 * kMsZipWindow);
    Bytes file;
    // "tzip" marks a compressed text body; the packed bytes follow the header directly.
    for (char c : std::string("xof 0303tzip0032")) file.push_back(static_cast<std::uint8_t>(c));
    Bytes packed = DeflateMsZip(AsBytes(body));
    file.insert(file.end(), packed.begin(), packed.end());
    auto doc = ParseX(file, "big.x");
    ASSERT_TRUE(doc.ok()) << doc.error().Describe();
    EXPECT_EQ(doc->encoding, XEncoding::kTextZip);
    auto v = doc->top_level.at(0)->Numbers("vertices");
    // Three numbers per vertex: 6000 x 3 = 18000. The last vertex starts at index 17997 with
    // 5999.5 and -5999.
    ASSERT_EQ(v.size(), 18000u);
    EXPECT_EQ(v[3 * 5999], 5999.5);
    EXPECT_EQ(v[3 * 5999 + 1], -5999);
}

// Each damage targets one field. As the cases show, the body opens with a declared inflated size
// starting at byte 0, then a block size at byte 4, the CK signature at byte 8 and deflate data
// from byte 10.
TEST(XMsZip, RefusesDamagedBodies) {
    std::string text = "\nHeader { 1; 0; 1; }\n";
    Bytes good = DeflateMsZip(AsBytes(text));
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* reason_part;
    };
    const Case cases[] = {
        {"size field cut", [](Bytes& b) { b.resize(2); }, "size field"},
        {"declared size too small",
         [](Bytes& b) {
             // 17 is less than the 21 bytes the text inflates to, so data is left over.
             b[0] = 17;
             b[1] = 0;
         },
         "more data"},
        {"declared size too large", [](Bytes& b) { b[1] = 0x40; }, "declares"},
        {"signature", [](Bytes& b) { b[8] = 'X'; }, "CK signature"},
        {"block cut", [](Bytes& b) { b.resize(b.size() - 3); }, "truncated"},
        {"deflate data",
         [](Bytes& b) {
             b[10] ^= 0xFF;
             b[11] ^= 0xFF;
         },
         "corrupt"},
        // A block's own size field that does not match what its data inflates to.
        {"block inflates to more than its size", [](Bytes& b) { --b[4]; }, "corrupt"},
        {"block inflates to less than its size",
         [](Bytes& b) {
             // The declared total and the block size both rise by one, so the data now inflates to
             // one byte less than the block claims.
             ++b[0];
             ++b[4];
         },
         "corrupt"},
    };
    for (const Case& c : cases) {
        // Each case starts from its own copy of the good body.
        Bytes b = good;
        c.damage(b);
        auto r = InflateMsZip(b, "z.x");
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_NE(r.error().reason.find(c.reason_part), std::string::npos)
            << c.what << ": " << r.error().reason;
    }
    // The undamaged body still inflates back to the exact text.
    auto ok = InflateMsZip(good, "z.x");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(std::string(ok->begin(), ok->end()), text);
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

// Text numbers read exactly as the standard library reads them, in every form exporters write.
TEST(XParse, TextNumbersMatchTheLibraryConversion) {
    // Forms exporters write: signed zero, exponents in either case, a leading '+', a bare trailing
    // or leading point, integers beyond 32 bits and more digits than a double holds. 500 random
    // values follow, each as %.6f and as %.17g.
    std::vector<std::string> words = {"0.639216",
                                      "-0.000000",
                                      "1e-5",
                                      "1.5E+3",
                                      "+2",
                                      "3.",
                                      ".5",
                                      "-.25",
                                      "4294967295",
                                      "123456789012345678",
                                      "0.1234567890123456789",
                                      "1e22",
                                      "1e23",
                                      "-7e-30"};
    // A fixed seed, so a failure repeats with the same words.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1e4, 1e4);
    char buf[64];
    for (int i = 0; i < 500; ++i) {
        double d = dist(rng);
        std::snprintf(buf, sizeof buf, "%.6f", d);
        words.push_back(buf);
        std::snprintf(buf, sizeof buf, "%.17g", d);
        words.push_back(buf);
    }
    // The header asks for 64-bit floats and the template for DOUBLE, so values reach the test
    // without being narrowed to float.
    std::string text = "xof 0303txt 0064\ntemplate Nums { DWORD n; array DOUBLE v[n]; }\nNums {\n" +
                       std::to_string(words.size()) + ";\n";
    for (std::size_t i = 0; i < words.size(); ++i)
        text += words[i] + (i + 1 < words.size() ? ",\n" : ";\n");
    text += "}\n";
    auto doc = ParseX(AsBytes(text), "nums.x");
    ASSERT_TRUE(doc.ok()) << doc.error().Describe();
    auto v = doc->top_level.at(0)->Numbers("v");
    ASSERT_EQ(v.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        double expected;
        // from_chars refuses a leading '+', so the expected value is read from just after it.
        const char* b = w.data() + (w[0] == '+');
        std::from_chars(b, w.data() + w.size(), expected);
        EXPECT_EQ(v[i], expected) << w;
    }
    EXPECT_TRUE(std::signbit(v[1]));  // "-0.000000" keeps its sign
}

}  // namespace
}  // namespace scenara
