/*
 * Checks the name lookups for texture stage operations, arguments, blend factors, and cull and
 * fill modes, including what values outside each table fall back to.
 */
#include "materials/stage_names.h"

#include <gtest/gtest.h>

namespace scenara {
namespace {

// Values past the table, such as 25 or 0xFFFFFFFF, give the same name as 0.
TEST(StageNames, OperationsByValue) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "DISABLE"},
        {1, "Disable"},
        {2, "Use Arg 1"},
        {4, "Modulate"},
        {15, "Blend Texture  AlphaPM"},
        {18, "Modulate Alpha & Add Color"},
        {21, "Modulate Inv.Color & Add Alpha"},
        {23, "BumpEnvMapLuminancE"},
        {24, "Dot Product3"},
        {25, "DISABLE"},
        {0xFFFFFFFF, "DISABLE"},
    };
    for (const auto& [value, name] : cases) EXPECT_STREQ(TextureOpName(value), name) << value;
}

// Only the low four bits select the name, so 0x12 reads as 2 and 0x25 as 5; a value with no entry,
// such as 7 or 14, falls back to the name for 0.
TEST(StageNames, ArgumentsAndBlendFactorsUseTheLowFourBits) {
    EXPECT_EQ(TextureArgName(0), "Diffuse");
    EXPECT_EQ(TextureArgName(3), "TFactor");
    EXPECT_EQ(TextureArgName(0x12), "Texture");
    EXPECT_EQ(TextureArgName(7), "Diffuse");
    EXPECT_EQ(BlendFactorName(0), "SRCCOLOR");
    EXPECT_EQ(BlendFactorName(1), "ZERO");
    EXPECT_EQ(BlendFactorName(13), "BOTHINVSRCALPHA");
    EXPECT_EQ(BlendFactorName(14), "SRCCOLOR");
    EXPECT_EQ(BlendFactorName(0x25), "SRCALPHA");
}

TEST(StageNames, CullAndFillLists) {
    ASSERT_EQ(CullModeNames().size(), 3u);
    EXPECT_STREQ(CullModeNames()[1].second, "Cull clockwise");
    EXPECT_EQ(CullModeNames()[2].first, 3);
    ASSERT_EQ(FillModeNames().size(), 3u);
    EXPECT_STREQ(FillModeNames()[0].second, "POINT");
}

}  // namespace
}  // namespace scenara
