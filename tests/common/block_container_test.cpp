/*
 * Tests for a container of byte blocks kept under integer keys. Blocks are set, replaced and
 * removed by key and keep their entry order. Serialize flattens them into a count, a table of key
 * and size pairs, and the block bytes, and Parse reads that form back. Pack puts the flattened
 * form behind two 32-bit header fields as a zlib stream, and Unpack and ReadPackedFile reverse it.
 * PackedFixture builds the expected packed bytes on its own, so packing is checked byte for byte.
 * Every failed read must leave the container empty, with an error that names the file it was
 * given.
 */
#include "common/block_container.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "tests/persist/flat_fixture.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

using test::FlatBlock;
using test::FlatFixture;

// L, C and the zlib stream of flat + 1000 zero bytes; C from the single-precision 1.1.
Bytes PackedFixture(const Bytes& flat) {
    // The 1000 zero bytes after the flattened form go into the stream too, so readers must stop at
    // the entries and ignore what follows.
    Bytes padded = flat;
    padded.resize(flat.size() + 1000, 0);
    // compressBound gives the worst-case stream size, and compress2 overwrites len with the bytes
    // it really used, so the buffer is cut to that.
    uLongf len = compressBound(padded.size());
    Bytes stream(len);
    EXPECT_EQ(compress2(stream.data(), &len, padded.data(), padded.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    stream.resize(len);
    ByteWriter w;
    // The first header field is the stream's compressed length, so it equals the file size minus
    // the 8 header bytes.
    w.I32(static_cast<std::int32_t>(len));
    // The cast truncates toward zero, so a flattened size of 12 gives 13.2000003 + 16 = 29.2,
    // stored as 29.
    w.I32(static_cast<std::int32_t>(static_cast<double>(flat.size()) * 1.10000002384185791015625 +
                                    16.0));
    w.Raw(stream);
    return std::move(w).Release();
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The fixed seed makes the bytes repeat from run to run, and the random low bytes barely compress,
// so the stream stays large.
Bytes Noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// An empty container must both count no blocks and flatten exactly like a fixture with no entries.
void ExpectEmpty(const BlockContainer& c) {
    EXPECT_EQ(c.CountInUse(), 0);
    EXPECT_EQ(c.Serialize(), FlatFixture({}));
}

// Entries flatten in the order they were set (7, 0, 1000), not in key order, and an empty block
// still gets its table entry.
TEST(BlockContainerTest, FlattensToTheTableLayout) {
    BlockContainer c;
    c.SetBlock(7, Text("abc"));
    c.SetBlock(0, Bytes{});
    c.SetBlock(1000, Text("xy"));
    EXPECT_EQ(c.Serialize(), FlatFixture({{7, Text("abc")}, {0, {}}, {1000, Text("xy")}}));
}

// 12 bytes are the 4-byte count plus one 4-byte key and one 4-byte size, with no data bytes. After
// parsing, a present empty block gives a non-null empty buffer and an absent key gives null.
TEST(BlockContainerTest, EmptyBlockFlattensToTwelveBytesAndParsesBack) {
    BlockContainer c;
    c.SetBlock(42, Bytes{});
    const Bytes flat = c.Serialize();
    ASSERT_EQ(flat.size(), 12u);
    EXPECT_EQ(flat, FlatFixture({{42, {}}}));

    BlockContainer back;
    ASSERT_TRUE(back.Parse(flat).ok());
    ASSERT_NE(back.GetBlock(42), nullptr);
    EXPECT_TRUE(back.GetBlock(42)->empty());
    EXPECT_EQ(back.GetBlock(43), nullptr);
}

// SetBlock returns the entry's index. Replacing key 3 keeps its index 0 and its place in the
// output, while a negative key returns -1 and adds nothing.
TEST(BlockContainerTest, SettingAnExistingKeyReplacesBytesAndSize) {
    BlockContainer c;
    EXPECT_EQ(c.SetBlock(3, Text("short")), 0);
    EXPECT_EQ(c.SetBlock(4, Text("other")), 1);
    EXPECT_EQ(c.SetBlock(3, Text("a much longer block")), 0);
    EXPECT_EQ(*c.GetBlock(3), Text("a much longer block"));
    EXPECT_EQ(c.Serialize(), FlatFixture({{3, Text("a much longer block")}, {4, Text("other")}}));
    EXPECT_EQ(c.SetBlock(-1, Text("never")), -1);
    EXPECT_EQ(c.CountInUse(), 2);
}

// Removing the same key a second time returns false, and the freed entry is left out of the
// flattened form.
TEST(BlockContainerTest, FreedEntriesAreSkippedAndReusedFirst) {
    BlockContainer c;
    c.SetBlock(10, Text("A"));
    c.SetBlock(11, Text("B"));
    c.SetBlock(12, Text("C"));
    ASSERT_TRUE(c.RemoveBlock(10));
    EXPECT_FALSE(c.RemoveBlock(10));
    EXPECT_EQ(c.Serialize(), FlatFixture({{11, Text("B")}, {12, Text("C")}}));

    // The new key takes the freed first entry, so it comes first in the flattened form.
    EXPECT_EQ(c.SetBlock(20, Text("D")), 0);
    EXPECT_EQ(c.Serialize(), FlatFixture({{20, Text("D")}, {11, Text("B")}, {12, Text("C")}}));
}

// FirstFreeKey is the smallest non-negative key not in use, whatever the insertion order: with
// keys {2, 0, 1, 5}, the keys 0 to 2 are taken, so the answer is 3.
TEST(BlockContainerTest, FirstFreeKeyFindsTheSmallestGap) {
    struct Case {
        std::vector<std::int32_t> keys;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{}, 0}, {{0, 1, 3}, 2}, {{1, 2}, 0}, {{0, 1, 2}, 3}, {{2, 0, 1, 5}, 3},
    };
    for (const Case& tc : cases) {
        BlockContainer c;
        for (std::int32_t k : tc.keys) c.SetBlock(k, Text("v"));
        EXPECT_EQ(c.FirstFreeKey(), tc.expected) << "keys " << ::testing::PrintToString(tc.keys);
    }
}

// A match needs equal size and equal bytes, so "abc" does not match "abcd" at index 0 and finds
// index 1. Once that entry is freed, the search goes on to index 2, and content that is in no
// entry gives -1.
TEST(BlockContainerTest, FindBlockByContentMatchesSizeAndBytes) {
    BlockContainer c;
    c.SetBlock(1, Text("abcd"));
    c.SetBlock(2, Text("abc"));
    c.SetBlock(3, Text("abc"));
    EXPECT_EQ(c.FindBlockByContent(Text("abc")), 1);
    EXPECT_EQ(c.FindBlockByContent(Text("abcd")), 0);
    EXPECT_EQ(c.FindBlockByContent(Text("ab")), -1);
    c.RemoveBlock(2);
    EXPECT_EQ(c.FindBlockByContent(Text("abc")), 2);
}

// After Clear, one free entry remains at index 0, and the next key set takes it.
TEST(BlockContainerTest, ClearLeavesOneFreeEntry) {
    BlockContainer c;
    c.SetBlock(1, Text("a"));
    c.SetBlock(2, Text("b"));
    c.Clear();
    ExpectEmpty(c);
    EXPECT_EQ(c.LastIndex(), 0);
    EXPECT_EQ(c.SetBlock(5, Text("c")), 0);
}

// Block 1000 holds a whole flattened container, and 1000 zero bytes after the outer entries must
// not make the parse fail.
TEST(BlockContainerTest, ParsesNestedContainersAndIgnoresTrailingPadding) {
    const Bytes inner = FlatFixture({{0, Text("leaf")}});
    Bytes outer = FlatFixture({{1000, inner}, {1, Text("z")}});
    outer.resize(outer.size() + 1000, 0);
    BlockContainer c;
    ASSERT_TRUE(c.Parse(outer).ok());
    ASSERT_NE(c.GetBlock(1000), nullptr);
    BlockContainer nested;
    ASSERT_TRUE(nested.Parse(*c.GetBlock(1000)).ok());
    EXPECT_EQ(*nested.GetBlock(0), Text("leaf"));
    EXPECT_EQ(*c.GetBlock(1), Text("z"));

    // A container may read from or copy its own blocks.
    c.SetBlock(1, *c.GetBlock(1000));
    EXPECT_EQ(*c.GetBlock(1), inner);
    // After parsing its own block, the container holds only the inner entries, so it flattens to
    // exactly the inner form.
    ASSERT_TRUE(c.Parse(*c.GetBlock(1000)).ok());
    EXPECT_EQ(c.Serialize(), inner);
}

// Counts of 0, -1 and -2 all read as an empty container and drop the block set before, while -3 is
// refused below.
TEST(BlockContainerTest, EmptyCountsReadAsEmpty) {
    for (std::int32_t n : {0, -1, -2}) {
        ByteWriter w;
        w.I32(n);
        BlockContainer c;
        c.SetBlock(9, Text("old"));
        EXPECT_TRUE(c.Parse(w.bytes()).ok()) << n;
        ExpectEmpty(c);
    }
}

TEST(BlockContainerTest, CorruptFlattenedFormsLeaveItEmptyWithAnError) {
    // Builds a flattened form from a raw count, a list of key and size pairs, and a given number
    // of zero data bytes, so each field can be made inconsistent on its own.
    auto withHeader = [](std::int32_t n, std::vector<std::pair<std::int32_t, std::int32_t>> pairs,
                         std::size_t dataBytes) {
        ByteWriter w;
        w.I32(n);
        for (auto [key, size] : pairs) {
            w.I32(key);
            w.I32(size);
        }
        w.Zeros(dataBytes);
        return std::move(w).Release();
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The count of 64000 is within range, but the file ends before its entry table. In the last
    // case, each size is near 2^31, so together they pass the 32-bit signed range, while only 16
    // data bytes follow.
    const Case cases[] = {
        {"no bytes", {}},
        {"count cut short", {1, 0}},
        {"count above 64000", withHeader(64001, {}, 0)},
        {"count below -2", withHeader(-3, {}, 0)},
        {"entry table cut short", withHeader(2, {{0, 0}}, 0)},
        {"huge count in a tiny file", withHeader(64000, {{0, 0}}, 0)},
        {"block past the end", withHeader(2, {{0, 4}, {1, 5}}, 8)},
        {"negative size", withHeader(1, {{0, -4}}, 8)},
        {"size near 2^31", withHeader(2, {{0, 0x7fffffff}, {1, 0x7fffffff}}, 16)},
    };
    for (const Case& tc : cases) {
        BlockContainer c;
        c.SetBlock(9, Text("good data"));
        Status s = c.Parse(tc.bytes, "scene.X2");
        EXPECT_FALSE(s.ok()) << tc.name;
        if (!s.ok()) {
            EXPECT_EQ(s.error().file, "scene.X2") << tc.name;
            EXPECT_FALSE(s.error().reason.empty()) << tc.name;
        }
        // Even on failure the earlier "good data" block must be gone.
        ExpectEmpty(c);
    }
}

TEST(BlockContainerTest, PacksByteForByte) {
    // Small (C below the padded size) and large (C above it, so the checksum is inflated too).
    const std::vector<std::vector<FlatBlock>> sets = {
        {{0, Text("abc")}},
        {{0, Noise(20000, 1)}, {1, Text("tail")}},
        {},
    };
    // The empty set checks that a container with no blocks still packs exactly like the fixture.
    for (const auto& blocks : sets) {
        BlockContainer c;
        for (const FlatBlock& b : blocks) c.SetBlock(b.key, b.data);
        EXPECT_EQ(c.Pack(), PackedFixture(FlatFixture(blocks)));
    }
}

TEST(BlockContainerTest, RoomFieldUsesSinglePrecisionFactor) {
    // F = 12 -> 13.2000003 + 16 -> 29; F = 1000000 -> 1100000.02 + 16 -> 1100016.
    struct Case {
        std::size_t blockBytes;  // a single block: F = 12 + blockBytes
        std::int32_t room;
    };
    // The second case holds 999988 block bytes plus the 12 bytes of count, key and size, so its
    // flattened size is exactly 1000000.
    for (const Case& tc : {Case{0, 29}, Case{999988, 1100016}}) {
        BlockContainer c;
        c.SetBlock(0, Bytes(tc.blockBytes, 7));
        const Bytes packed = c.Pack();
        ASSERT_GE(packed.size(), 8u);
        // The room sits at offset 4, and the length at offset 0 must count every byte after the
        // 8-byte header.
        EXPECT_EQ(static_cast<std::int32_t>(DecodeU32(packed.data() + 4)), tc.room);
        EXPECT_EQ(DecodeU32(packed.data()), packed.size() - 8);
    }
}

TEST(BlockContainerTest, UnpacksFixturesIncludingFilesEightBytesShort) {
    const std::vector<FlatBlock> small = {{3, Text("hello")}, {4, {}}};
    const std::vector<FlatBlock> large = {{0, Noise(30000, 2)}, {7, Text("end")}};
    // Its room is hundreds of times its stream: not inflated in one call into a buffer of the
    // room, but piece by piece, which must give the same blocks.
    const std::vector<FlatBlock> sparse = {{0, Bytes(8 << 20, 0)}, {1, Text("tail")}};
    for (const auto* blocks : {&small, &large, &sparse}) {
        const Bytes flat = FlatFixture(*blocks);
        Bytes packed = PackedFixture(flat);
        // A cut of 8 drops the file's last 8 bytes, and the blocks must still come back whole,
        // without the padding.
        for (std::size_t cut : {0, 8}) {
            Bytes file(packed.begin(), packed.end() - cut);
            BlockContainer c;
            Status s = c.Unpack(file, "short.X2");
            ASSERT_TRUE(s.ok()) << s.Describe() << " cut " << cut;
            EXPECT_EQ(c.Serialize(), flat) << "cut " << cut;
        }
    }
}

TEST(BlockContainerTest, CorruptPackedFormsLeaveItEmptyWithAnError) {
    // Large enough that the room covers the padding, so the stream's checksum is reached.
    const Bytes flat = FlatFixture({{0, Noise(20000, 3)}, {1, Text("x")}});
    const Bytes good = PackedFixture(flat);
    // Overwrites one 32-bit header field of the good packed form, leaving the stream as it was.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        EncodeU32(b.data() + at, v);
        return b;
    };
    Bytes flipped = good;
    flipped[8 + (good.size() - 8) / 2] ^= 0x5a;
    Bytes garbage = good;
    // Replaces every byte after the header with a fixed pattern, so the header stays plausible but
    // the stream is not.
    for (std::size_t i = 8; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 31);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // 0xfffffff0 and 0x80000000 are negative when read as signed 32-bit values. A room of 1 << 29
    // is far more than this stream inflates to, and 100 is less than the 20000-byte block.
    const Case cases[] = {
        {"shorter than the header", Bytes(good.begin(), good.begin() + 6)},
        {"negative stream length", patched(0, 0xfffffff0u)},
        {"negative room", patched(4, 0x80000000u)},
        {"absurd room", patched(4, 0x7fffffffu)},
        {"room the stream cannot fill", patched(4, 1u << 29)},
        {"room smaller than the entries", patched(4, 100)},
        {"stream cut in half", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"flipped byte in the stream", flipped},
        {"garbage stream", garbage},
    };
    for (const Case& tc : cases) {
        BlockContainer c;
        c.SetBlock(9, Text("good data"));
        Status s = c.Unpack(tc.bytes, "project.X2");
        EXPECT_FALSE(s.ok()) << tc.name;
        if (!s.ok()) {
            EXPECT_EQ(s.error().file, "project.X2") << tc.name;
        }
        ExpectEmpty(c);
    }
}

// A packed form kept as one of the container's own blocks, whose stream is sound but whose
// flattened form claims more than it holds: the reading that names the fault must still find
// the bytes (large enough that freeing them returns them to the system), and fail as it does
// on a copy.
TEST(BlockContainerTest, UnpackingBytesThatLieInsideItselfFailsAsOnACopy) {
    Bytes flat = FlatFixture({{0, Noise(300000, 4)}});
    // Offset 8 is the first entry's size field, after the count and the key. It now claims 350000
    // bytes while only 300000 follow.
    EncodeU32(flat.data() + 8, 350000);  // the block's size
    const Bytes packed = PackedFixture(flat);
    BlockContainer copy;
    const Status expected = copy.Unpack(packed, "inner.X2");
    ASSERT_FALSE(expected.ok());

    BlockContainer c;
    c.SetBlock(5, packed);
    // The input is a reference to the container's own block, and the error must read the same as
    // when a separate copy is unpacked.
    const Status s = c.Unpack(*c.GetBlock(5), "inner.X2");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Describe(), expected.error().Describe());
    ExpectEmpty(c);
}

// A few bytes may claim a block as large as the whole room: memory follows the bytes the stream
// really gives, so the claim alone allocates nothing large (run with little address space).
TEST(BlockContainerDeathTest, ClaimedBlockSizeAllocatesOnlyWhatArrives) {
    // A flattened form with one entry whose size claims 900 MiB, followed by only 10 data bytes.
    ByteWriter flat;
    flat.I32(1);
    flat.I32(0);
    flat.I32(900 << 20);
    flat.Raw(Text("0123456789"));
    const Bytes table = std::move(flat).Release();
    uLongf len = compressBound(table.size());
    Bytes stream(len);
    ASSERT_EQ(compress2(stream.data(), &len, table.data(), table.size(), 9), Z_OK);
    stream.resize(len);
    ByteWriter w;
    w.I32(2 << 20);    // claimed stream length; the file ends long before
    w.I32(950 << 20);  // claimed room
    w.Raw(stream);
    const Bytes packed = std::move(w).Release();
    // EXPECT_EXIT runs this in a child process, so the 512 MiB address-space limit binds only
    // there. That limit is below the claimed block and room, so allocating either one up front
    // could not fit. The child exits with 0 only on a refusal whose reason mentions "inside its
    // blocks".
    const auto unpackWithLittleMemory = [&packed] {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 512u << 20;
        ::setrlimit(RLIMIT_AS, &limit);
        BlockContainer c;
        const Status s = c.Unpack(packed, "big.X2");
        const bool refused =
            !s.ok() && s.error().reason.find("inside its blocks") != std::string::npos;
        std::exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(unpackWithLittleMemory(), ::testing::ExitedWithCode(0), "");
}

// dir_ is initialised from temp_, which works because members are initialised in declaration order
// and temp_ comes first.
class BlockContainerFileTest : public ::testing::Test {
protected:
    test::TempDir temp_{"container"};
    std::string dir_ = temp_.Path();
};

// The files written must hold exactly what Pack and Serialize give. A missing file must fail with
// its path and still leave the container empty.
TEST_F(BlockContainerFileTest, WritesAndReadsPackedAndFlatFiles) {
    BlockContainer c;
    c.SetBlock(0, Text("record"));
    c.SetBlock(100, Noise(3000, 4));
    const std::string packedPath = dir_ + "/a.X2";
    const std::string flatPath = dir_ + "/a.P3";
    ASSERT_TRUE(c.WritePackedFile(packedPath).ok());
    ASSERT_TRUE(c.WriteFlatFile(flatPath).ok());
    EXPECT_EQ(*ReadWholeFile(packedPath), c.Pack());
    EXPECT_EQ(*ReadWholeFile(flatPath), c.Serialize());

    BlockContainer packed, flat;
    ASSERT_TRUE(packed.ReadPackedFile(packedPath).ok());
    ASSERT_TRUE(flat.ReadFlatFile(flatPath).ok());
    EXPECT_EQ(packed.Serialize(), c.Serialize());
    EXPECT_EQ(flat.Serialize(), c.Serialize());

    Status missing = packed.ReadPackedFile(dir_ + "/none.X2");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().file, dir_ + "/none.X2");
    ExpectEmpty(packed);
}

// A packed file is read from its head first. Files of every size give what unpacking all their
// bytes gives, and a huge file that is no container (a name that found some other file) is
// refused from its head instead of being read whole.
TEST_F(BlockContainerFileTest, PackedFilesReadFromTheirHeadGiveWhatAllTheirBytesGive) {
    const Bytes small = PackedFixture(FlatFixture({{0, Text("record")}}));
    // Incompressible: its stream runs far past the head.
    const Bytes large = PackedFixture(FlatFixture({{0, Noise(300000, 5)}, {7, Text("tail")}}));
    // A sound stream followed by filler bytes 0x5a, up to 200000 bytes in all.
    Bytes smallThenJunk = small;
    smallThenJunk.resize(200000, 0x5a);
    Bytes largeCut(large.begin(), large.end() - 5000);
    Bytes largeDamagedTail = large;
    largeDamagedTail[large.size() - 2] ^= 0xff;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"small container", small},
        {"large container", large},
        {"stream that ends in the head of a longer file", smallThenJunk},
        {"stream cut past the head", largeCut},
        {"checksum damaged past the head", largeDamagedTail},
        {"large file that is no container", Noise(200000, 6)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string path = dir_ + "/case.X2";
        ASSERT_TRUE(WriteFileAtomic(path, tc.bytes).ok());
        BlockContainer fromFile, fromBytes;
        const Status read = fromFile.ReadPackedFile(path);
        const Status unpacked = fromBytes.Unpack(tc.bytes, path);
        // Reading from the file and unpacking all its bytes must agree on success, on the error
        // text and on the blocks that result.
        ASSERT_EQ(read.ok(), unpacked.ok());
        if (!read.ok()) {
            EXPECT_EQ(read.error().Describe(), unpacked.error().Describe());
        }
        EXPECT_EQ(fromFile.Serialize(), fromBytes.Serialize());
    }

    // A terabyte (sparse) that starts like a program: no attempt to hold it in memory.
    const std::string huge = dir_ + "/huge.X2";
    const Bytes elf = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(WriteFileAtomic(huge, elf).ok());
    // truncate extends the 16-byte file to 2^40 bytes without writing them, so the file is sparse.
    ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{1} << 40), 0);
    BlockContainer c;
    const Status s = c.ReadPackedFile(huge);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().file, huge);
    EXPECT_NE(s.error().reason.find("stream is corrupt"), std::string::npos) << s.Describe();
    ExpectEmpty(c);
}

}  // namespace
}  // namespace scenara
