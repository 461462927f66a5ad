// `scenara inspect` on .X files prints one JSON object with the documented fields.
#include "app/describe_x.h"

#include <gtest/gtest.h>

#include "tests/xfile/x_test_util.h"

namespace scenara {
namespace {

using xtest::CorpusPath;

// The whole JSON text is compared, so the field order and spelling are fixed as well as the
// values.
TEST(InspectX, PrintsTheDocumentedFields) {
    auto json = InspectXJson(CorpusPath("test_cube_compressed.x"));
    ASSERT_TRUE(json.ok()) << json.error().Describe();
    EXPECT_EQ(*json,
              R"({"type":"x","encoding":"bzip","float_bits":32,"frames":2,"animation_sets":0,)"
              R"("meshes":[{"name":"Cube","frame":"Cube","vertices":24,"faces":12,)"
              R"("materials":1,"has_normals":true,"has_texcoords":true,)"
              R"("has_vertex_colors":false,"skin_weights":1}]})");
}

// Substring checks, since the full JSON of this model is long.
TEST(InspectX, SkinnedModelCounts) {
    auto json = InspectXJson(CorpusPath("Testwuson.X"));
    ASSERT_TRUE(json.ok());
    // Frames, animation sets and skin weights are counted over the whole model.
    EXPECT_NE(json->find(R"("frames":39,"animation_sets":3)"), std::string::npos) << *json;
    EXPECT_NE(json->find(R"("skin_weights":37)"), std::string::npos) << *json;
}

// A failed parse keeps the offending index in its reason. The command returns 1 when a file cannot
// be described and 2 when no file is given.
TEST(InspectX, ErrorsGiveTheReason) {
    auto json = InspectXJson(CorpusPath("malformed_skinweights_oob.x"));
    ASSERT_FALSE(json.ok());
    EXPECT_NE(json.error().reason.find("1000000"), std::string::npos);
    EXPECT_EQ(RunInspectX({CorpusPath("empty.x")}), 1);
    EXPECT_EQ(RunInspectX({CorpusPath("SOURCES.md")}), 1);
    EXPECT_EQ(RunInspectX({}), 2);
}

}  // namespace
}  // namespace scenara
