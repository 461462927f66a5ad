// Material sets stored in the older form of early scene files.
#include <gtest/gtest.h>

#include "common/block_container.h"
#include "material_fixture.h"

namespace scenara {
namespace {

using testing::MaterialWorld;

// An older pass: stage 0 in use with texture 5 and op 7, the given enabled and z write, and
// a z-test byte.
Bytes OlderPass(std::int32_t enabled, std::int32_t zWrite, std::int8_t zTest) {
    ByteWriter w;
    w.I32(1);    // stage 0 enabled
    w.I32(5);    // texture id
    w.U8(0x42);  // goes to the second reserved word
    w.Zeros(7);
    for (std::int32_t v : {7, 2, 3, 0, 2, 1}) w.I32(v);
    w.Zeros(52 - 40);
    w.Zeros(52);  // stage 1 unused
    for (std::int32_t v : {enabled, 0x11223344, 1, 0, 2, 1, zWrite, 1, 5, 6}) w.I32(v);
    BlockContainer c;
    c.SetBlock(0, w.bytes());
    c.SetBlock(1, Bytes{static_cast<std::uint8_t>(zTest)});
    return c.Serialize();
}

Bytes NameTable(int slot, const std::string& name) {
    Bytes table(4 + 500 * 40, 0);
    std::copy(name.begin(), name.end(), table.begin() + 4 + slot * 40);
    return table;
}

TEST(OlderMaterialSet, ReadsNamesPassesAndSharesTheFirstPassDepth) {
    BlockContainer set;
    set.SetBlock(0, NameTable(2, "A very old stone material"));
    set.SetBlock(2, OlderPass(3, 0, 0));
    set.SetBlock(1002, OlderPass(1, 1, 1));
    set.SetBlock(2002, OlderPass(0, 1, 1));
    set.SetBlock(3002, Bytes(10, 0xEE));  // damaged

    MaterialWorld w;
    w.materials.NewMaterial();  // replaced: the older set clears the set first
    EXPECT_EQ(w.materials.LoadOlderSet(set.Serialize(), "old.X2"), 1);
    EXPECT_EQ(w.materials.Material(1), nullptr);
    CMaterial* m = w.materials.Material(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Name(), "A very old stone ma");
    ASSERT_EQ(m->PassCount(), 3);
    auto* p0 = static_cast<CTextureShader*>(m->Pass(0));
    EXPECT_EQ(p0->Enabled(), 3);
    EXPECT_EQ(p0->stages[0], (TextureStage{1, 0, 5, 0x42, 7, 2, 3, 0, 2, 1}));
    EXPECT_EQ(p0->stages[1].enabled, 0);
    EXPECT_EQ(p0->stages[2], TextureStage{});
    EXPECT_EQ(p0->textureFactor, 0x11223344u);
    EXPECT_EQ(p0->noFog, 1);
    EXPECT_EQ(p0->fillMode, 2);
    EXPECT_EQ(p0->cullMode, 1);
    EXPECT_EQ(p0->alphaBlend, 1);
    EXPECT_EQ(p0->srcBlend, 5);
    EXPECT_EQ(p0->destBlend, 6);
    EXPECT_EQ(p0->zTest, 0);
    auto* p1 = static_cast<CTextureShader*>(m->Pass(1));
    EXPECT_EQ(p1->zWrite, 0);
    EXPECT_EQ(p1->zTest, 0);
    EXPECT_EQ(m->Pass(2)->Kind(), kNullShaderKind);
    EXPECT_EQ(m->Pass(2)->Enabled(), 0);
    ASSERT_EQ(w.messages.messages.size(), 1u);
    EXPECT_NE(w.messages.messages[0].find("old.X2"), std::string::npos);
}

TEST(OlderMaterialSet, ShortNameTableKeepsTheSlotsItHolds) {
    BlockContainer set;
    Bytes table = NameTable(1, "First");
    table.resize(4 + 3 * 40 + 5);
    set.SetBlock(0, table);
    MaterialWorld w;
    EXPECT_EQ(w.materials.LoadOlderSet(set.Serialize(), "old.X2"), 1);
    EXPECT_EQ(w.materials.Material(1)->Name(), "First");
    EXPECT_EQ(w.materials.LoadOlderSet(Bytes{1, 2, 3}, "old.X2"), 0);
}

}  // namespace
}  // namespace scenara
