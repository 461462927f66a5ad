/*
 * Parses a whole command-line string as a bounded decimal or whole number. On refusal it returns
 * an Error with an empty file, whose reason quotes the option, the text and the accepted range.
 */
#include "common/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace scenara {
namespace {

std::string Trimmed(double v) {
    char buf[32];
    // %g keeps the bounds short in the message: 0.5 and 100 print as "0.5" and "100".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

Error Wrong(const std::string& option, const std::string& text, const std::string& want) {
    return Error{"", option + ": '" + text + "' is not " + want};
}

}  // namespace

Result<double> ParseNumberOption(const std::string& option, const std::string& text, double min,
                                 double max) {
    const std::string want = "a number from " + Trimmed(min) + " to " + Trimmed(max);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // end == text.c_str() means no digits were read, and *end != '\0' catches trailing text such
    // as "3x". isfinite refuses "inf" and "nan", which strtod accepts.
    if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE ||
        !std::isfinite(v) || v < min || v > max)
        return Wrong(option, text, want);
    return v;
}

Result<long> ParseCountOption(const std::string& option, const std::string& text, long min,
                              long max) {
    const std::string want =
        "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE || v < min ||
        v > max)
        return Wrong(option, text, want);
    return v;
}

}  // namespace scenara
