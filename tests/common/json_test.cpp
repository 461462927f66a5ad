/*
 * Checks the JSON helpers by their exact text output. JsonWriter's chained builder puts commas
 * between siblings at every nesting level. JsonQuote escapes control characters and repairs bytes
 * that are not valid UTF-8. PrettyJson re-indents compact text by two spaces per level and leaves
 * string contents untouched.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace scenara {
namespace {

TEST(JsonWriter, NestsContainersWithCommas) {
    JsonWriter w;
    w.BeginObject()
        .Field("a", 1)
        .Key("list")
        .BeginArray()
        .Int(-2)
        .BeginObject()
        .EndObject()
        .BeginArray()
        .EndArray()
        .Bool(false)
        .Null()
        .EndArray()
        .Field("b", "x")
        .Field("d", 0.5)
        .Field("inf", std::numeric_limits<double>::infinity())
        .EndObject();
    // Empty containers stay "{}" and "[]", a double prints in short form such as 0.5, and a
    // non-finite double becomes null because JSON has no infinity.
    EXPECT_EQ(w.str(), R"({"a":1,"list":[-2,{},[],false,null],"b":"x","d":0.5,"inf":null})");
    // Complete is expected to be true only once every Begin has its matching End.
    EXPECT_TRUE(w.Complete());
}

TEST(JsonQuote, EscapesAndRepairsText) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\n\r\t\x01", R"("\n\r\t\u0001")"},
        {"C:\\tex\\a.png", R"("C:\\tex\\a.png")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},    // valid UTF-8 passes through
        {"caf\xE9", "\"caf\xC3\xA9\""},        // a Latin-1 byte becomes its character
        {"\xC0\xAF", "\"\xC3\x80\xC2\xAF\""},  // an overlong form is not UTF-8
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    };
    // Each byte of a rejected sequence is re-encoded as its own Latin-1 character, so the two
    // input bytes of the overlong case come out as two two-byte characters.
    for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
}

TEST(PrettyJson, LaysOutContainersAndLeavesStringsAlone) {
    struct Case {
        const char* compact;
        const char* pretty;
    };
    const Case cases[] = {
        {"{}", "{}"},
        {"[]", "[]"},
        {"{\"a\":1,\"b\":[]}", "{\n  \"a\": 1,\n  \"b\": []\n}"},
        {"[1,{\"c\":{}}]", "[\n  1,\n  {\n    \"c\": {}\n  }\n]"},
        {"{\"s\":\"a,b:{c}[d]\\\"e\\\\\"}", "{\n  \"s\": \"a,b:{c}[d]\\\"e\\\\\"\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compact);
        // The last case puts commas, colons, brackets and escaped quotes inside a string, so the
        // printer must track string and escape state, or it would break lines there.
        EXPECT_EQ(PrettyJson(c.compact), c.pretty);
    }
}

}  // namespace
}  // namespace scenara
