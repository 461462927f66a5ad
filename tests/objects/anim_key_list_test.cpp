/*
 * Tests KeyList, a table of integer keys each holding a fixed-size record. It covers first-free
 * entry reuse, records cut or padded to size, neighbour lookup by key value, inclusive range
 * removal, and a block made of a count, then every key, then every record. KeyListFixture writes
 * that block independently so Serialize and Deserialize are checked against the layout. A bad
 * block must make Deserialize fail, report the file name and leave the list as it was.
 */
#include "objects/anim_key_list.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace scenara {
namespace {

// Two bytes, to match the record size of 2 used by most tests.
Bytes Rec(std::uint8_t v) {
    return Bytes{v, static_cast<std::uint8_t>(v + 1)};
}

// A key-list block written from its layout table.
Bytes KeyListFixture(const std::vector<std::pair<std::int32_t, Bytes>>& keys) {
    // Records follow the keys back to back with no per-record length, so the reader learns the
    // record size from the list and not from the block.
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(keys.size()));
    for (const auto& k : keys) w.I32(k.first);
    for (const auto& k : keys) w.Raw(k.second);
    return std::move(w).Release();
}

// Keys 5, 9 and 2 take entries 0, 1 and 2. Setting 9 again overwrites entry 1. Removing 5 frees
// entry 0, which 7 then takes. A negative key is refused with -1, leaving 7, 9 and 2 in use.
TEST(KeyListTest, SetOverwritesOrReusesTheFirstFreeEntry) {
    KeyList list(2);
    EXPECT_EQ(list.Set(5, Rec(50)), 0);  // the new list's free entry
    EXPECT_EQ(list.Set(9, Rec(90)), 1);
    EXPECT_EQ(list.Set(2, Rec(20)), 2);
    EXPECT_EQ(list.Set(9, Rec(91)), 1);
    EXPECT_EQ(*list.Find(9), Rec(91));
    list.Remove(5);
    EXPECT_EQ(list.Find(5), nullptr);
    EXPECT_EQ(list.Set(7, Rec(70)), 0);
    EXPECT_EQ(list.Set(-1, Rec(1)), -1);
    EXPECT_EQ(list.CountInUse(), 3);
    // Records are cut or zero-filled to the record size.
    list.Set(3, Bytes{1, 2, 3});
    EXPECT_EQ(*list.Find(3), (Bytes{1, 2}));
    list.Set(4, Bytes{8});
    EXPECT_EQ(*list.Find(4), (Bytes{8, 0}));
}

// Keys are added as 10, 0, 4, 7, so the neighbour lookups must go by key value, not entry order.
// RemoveRange(4, 7) removes both ends, leaving 0 and 10.
TEST(KeyListTest, FindsNeighboursAndRemovesRanges) {
    KeyList list(2);
    for (int k : {10, 0, 4, 7}) list.Set(k, Rec(static_cast<std::uint8_t>(k)));
    ASSERT_NE(list.FindPrevious(7), nullptr);
    EXPECT_EQ(list.FindPrevious(7)->key, 4);
    EXPECT_EQ(list.FindNext(7)->key, 10);
    EXPECT_EQ(list.FindPrevious(0), nullptr);
    EXPECT_EQ(list.FindNext(10), nullptr);

    list.RemoveRange(4, 7);
    EXPECT_EQ(list.CountInUse(), 2);
    EXPECT_EQ(list.FindNext(0)->key, 10);
    list.RemoveRange(10, -1);  // a negative end removes just the start key
    EXPECT_EQ(list.CountInUse(), 1);
    EXPECT_NE(list.Find(0), nullptr);
}

// Entries hold 3, a freed slot and 8, so the block lists 3 then 8: entry order, not sorted. An
// empty list gives a count of zero and nothing else.
TEST(KeyListTest, SerializesInEntryOrderSkippingFreeEntries) {
    KeyList list(2);
    list.Set(3, Rec(30));
    list.Set(1, Rec(10));
    list.Set(8, Rec(80));
    list.Remove(1);
    EXPECT_EQ(list.Serialize(), KeyListFixture({{3, Rec(30)}, {8, Rec(80)}}));
    EXPECT_EQ(KeyList(2).Serialize(), KeyListFixture({}));
}

TEST(KeyListTest, DeserializesOneByteRecords) {
    KeyList list(1);
    ASSERT_TRUE(list.Deserialize(KeyListFixture({{0, {3}}, {12, {0xff}}, {40, {1}}})).ok());
    EXPECT_EQ(list.CountInUse(), 3);
    EXPECT_EQ(*list.Find(12), Bytes{0xff});
    EXPECT_EQ(list.FindPrevious(30)->key, 12);

    // Loading an empty block clears the list, so LastIndex is -1 and the next Set starts again at
    // entry 0.
    ASSERT_TRUE(list.Deserialize(KeyListFixture({})).ok());
    EXPECT_EQ(list.LastIndex(), -1);
    EXPECT_EQ(list.Set(2, Bytes{5}), 0);
}

// EncodeU32 overwrites the leading count only. 0xffffffff reads as -1 and 0x7fffffff is far beyond
// the bytes present. Each list holds key 6 beforehand, and that key must survive every refused
// load.
TEST(KeyListTest, RefusesCountsThatDoNotFitTheBlock) {
    const Bytes two = KeyListFixture({{0, Rec(1)}, {1, Rec(2)}});
    Bytes claimsThree = two;
    EncodeU32(claimsThree.data(), 3);
    Bytes negative = KeyListFixture({});
    EncodeU32(negative.data(), 0xffffffffu);
    Bytes huge = KeyListFixture({{0, Rec(1)}});
    EncodeU32(huge.data(), 0x7fffffffu);
    const std::pair<const char*, Bytes> cases[] = {
        {"empty block", {}},
        {"count cut short", {1, 0, 0}},
        {"one entry more than the bytes", claimsThree},
        {"negative count", negative},
        {"huge count", huge},
        {"records cut short", Bytes(two.begin(), two.end() - 1)},
    };
    for (const auto& [name, block] : cases) {
        KeyList list(2);
        list.Set(6, Rec(60));
        Status s = list.Deserialize(block, "a.X2");
        EXPECT_FALSE(s.ok()) << name;
        if (!s.ok()) {
            EXPECT_EQ(s.error().file, "a.X2") << name;
        }
        EXPECT_EQ(list.Serialize(), KeyListFixture({{6, Rec(60)}})) << name;
    }
}

}  // namespace
}  // namespace scenara
