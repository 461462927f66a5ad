/*
 * Checks ByteReader and ByteWriter with little-endian values. A read past the end fails, returns
 * zero or empty, and leaves the reader failed. Fixed-size strings are cut on a UTF-8 character
 * boundary and padded with zeros, and written values read back unchanged.
 */
#include "common/bytes.h"

#include <gtest/gtest.h>

namespace scenara {
namespace {

TEST(ByteReader, ReadsLittleEndianAndStopsAtTheEnd) {
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3F, 0xFF};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.U32(), 0x04030201u);
    // Bytes 00 00 80 3F, read little-endian, form 0x3F800000, the IEEE single-precision bit
    // pattern of 1.0.
    EXPECT_EQ(r.F32(), 1.0f);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.I16(), 0);  // only one byte left
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.U8(), 0);  // a failed reader stays failed
    EXPECT_TRUE(r.Take(1).empty());
}

TEST(ByteReader, HugeSkipFailsWithoutMoving) {
    const std::uint8_t data[4] = {};
    ByteReader r(data, sizeof data);
    // A skip of SIZE_MAX must fail instead of wrapping the position, so pos stays 0.
    r.Skip(SIZE_MAX);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.pos(), 0u);
}

TEST(ByteWriter, FixedStringCutsAtCharacterBoundaryAndPads) {
    struct Case {
        std::string text;
        std::size_t field;
        std::string stored;
    };
    const Case cases[] = {
        {"abc", 6, std::string("abc\0\0\0", 6)},
        {"abcdef", 4, std::string("abc\0", 4)},
        // "é" is two bytes: a 3-byte field holds "a" and the zero, never half a character.
        {"a\xC3\xA9", 3, std::string("a\0\0", 3)},
        {"", 2, std::string("\0\0", 2)},
    };
    for (const Case& c : cases) {
        ByteWriter w;
        w.FixedString(c.text, c.field);
        std::string got(w.bytes().begin(), w.bytes().end());
        EXPECT_EQ(got, c.stored) << c.text;
        ByteReader r(w.bytes());
        // Reading the field back stops at the first zero byte.
        EXPECT_EQ(r.FixedString(c.field), c.stored.substr(0, c.stored.find('\0')));
    }
}

TEST(ByteWriter, RoundTripsThroughReader) {
    ByteWriter w;
    w.I32(-2);
    w.I16(-3);
    w.F32(1.1f);
    ByteReader r(w.bytes());
    EXPECT_EQ(r.I32(), -2);
    EXPECT_EQ(r.I16(), -3);
    EXPECT_EQ(r.F32(), 1.1f);
    EXPECT_TRUE(r.AtEnd());
}

}  // namespace
}  // namespace scenara
