/*
 * Checks command-line option parsing and message formatting. ParseNumberOption accepts only text
 * that is wholly a finite number within the given bounds. ParseCountOption accepts only a whole
 * number within its bounds. Both report a failure with the option name first. FormatMessageText
 * fills a printf-style template with no length cap and ends the text with CRLF.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include "common/message.h"

namespace scenara {
namespace {

TEST(NumberOptionTest, AcceptsFiniteNumbersInRangeAndNamesTheOptionOtherwise) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"0", true, 0},        {"2.5", true, 2.5}, {"-3", true, -3},   {"1e2", true, 100},
        {"nan", false, 0},     {"inf", false, 0},  {"-inf", false, 0}, {"1e309", false, 0},
        {"", false, 0},        {"abc", false, 0},  {"4x", false, 0},   {"1000.5", false, 0},
        {"-1000.5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<double> v = ParseNumberOption("--time", c.text, -1000, 1000);
        ASSERT_EQ(v.ok(), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(*v, c.value);
        } else {
            // A failure must start with the option and the quoted input, for example "--time:
            // 'abc'"; 1e309 overflows a double and is refused like inf.
            EXPECT_EQ(v.error().reason.rfind("--time: '" + std::string(c.text) + "'", 0), 0u)
                << v.error().reason;
        }
    }
}

TEST(NumberOptionTest, CountsAreWholeNumbersInRange) {
    EXPECT_EQ(*ParseCountOption("--frames", "40", 1, 100000), 40);
    // The twenty-digit case overflows long and must be refused, not wrapped, and every message
    // must also name the upper bound.
    for (const char* bad : {"0", "-1", "100001", "1.5", "abc", "", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        Result<long> v = ParseCountOption("--frames", bad, 1, 100000);
        ASSERT_FALSE(v.ok());
        EXPECT_NE(v.error().reason.find("--frames"), std::string::npos);
        EXPECT_NE(v.error().reason.find("100000"), std::string::npos);
    }
}

TEST(MessageTextTest, LongTextIsKeptWhole) {
    // At 600 characters the path exceeds any small fixed buffer a formatter might use, yet it must
    // come back whole.
    const std::string path(600, 'p');
    const std::string text = FormatMessageText("Cannot write %s: disk full", path.c_str());
    EXPECT_EQ(text, "Cannot write " + path + ": disk full\r\n");
}

}  // namespace
}  // namespace scenara
