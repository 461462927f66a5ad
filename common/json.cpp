/*
 * Escapes text as JSON string literals, writes colours as hex, builds compact JSON through
 * JsonWriter and lays compact JSON out for reading. JsonQuote copies valid UTF-8 sequences
 * unchanged, escapes quotes, backslashes and control bytes, and re-encodes each invalid byte as
 * two UTF-8 bytes of the same value. JsonWriter keeps one flag per open container; each value
 * method calls BeforeValue, which puts a comma before every element but the first. PrettyJson
 * makes one pass and tracks whether it is inside a string, so brackets, commas and colons there
 * are copied untouched.
 */
#include "common/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace scenara {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    // The lead byte gives the length and the top code point bits: 0xE2 gives n = 3 and cp = 2.
    if ((c & 0xE0) == 0xC0)
        n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        n = 4, cp = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static const std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below kMin[2] = 0x80, so it is overlong; ED A0 80 decodes to 0xD800, a
    // surrogate.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonColour(std::uint32_t argb) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(argb));
    return buf;
}

std::string JsonQuote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char buf[8];
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\b':
                out += "\\b";
                ++i;
                continue;
            case '\f':
                out += "\\f";
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
            continue;
        }
        std::size_t n = Utf8SequenceLength(s, i);
        if (n == 0) {
            // A stray byte: write it as the Latin-1 character of that value.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    out.push_back('"');
    return out;
}

void JsonWriter::BeforeValue() {
    // The comma for this member was already written by Key.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_elements_.empty()) {
        // For [1,2], the first value finds false and writes no comma; the second finds true and
        // writes one.
        if (has_elements_.back()) out_.push_back(',');
        has_elements_.back() = true;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    out_.push_back('{');
    has_elements_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_.push_back('}');
    has_elements_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    out_.push_back('[');
    has_elements_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_.push_back(']');
    has_elements_.pop_back();
    return *this;
}

// The key takes the member's comma and its flag, and after_key_ stops the following value from
// adding another.
JsonWriter& JsonWriter::Key(std::string_view name) {
    if (!has_elements_.empty()) {
        if (has_elements_.back()) out_.push_back(',');
        has_elements_.back() = true;
    }
    out_ += JsonQuote(name);
    out_.push_back(':');
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view s) {
    BeforeValue();
    out_ += JsonQuote(s);
    return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t v) {
    BeforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::UInt(std::uint64_t v) {
    BeforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::Double(double v) {
    BeforeValue();
    // JSON has no NaN or infinity.
    if (!std::isfinite(v)) {
        out_ += "null";
        return *this;
    }
    char buf[32];
    // to_chars without a precision writes the shortest text that reads back as the same double.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
    BeforeValue();
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
    return *this;
}

std::string PrettyJson(std::string_view in) {
    std::string out;
    out.reserve(in.size() * 2);
    int depth = 0;
    bool inString = false;
    auto newline = [&out, &depth] {
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (inString) {
            out += c;
            // The escaped character is copied with its backslash, so an escaped quote does not end
            // the string.
            if (c == '\\' && i + 1 < in.size()) {
                out += in[++i];
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                out += c;
                break;
            case '{':
            case '[':
                out += c;
                // An empty container stays on one line only when its closing bracket follows at
                // once, as in compact input.
                if (i + 1 < in.size() && (in[i + 1] == '}' || in[i + 1] == ']')) {
                    out += in[++i];
                } else {
                    ++depth;
                    newline();
                }
                break;
            case '}':
            case ']':
                // The closing bracket goes on its own line, one level out.
                --depth;
                newline();
                out += c;
                break;
            case ',':
                out += c;
                newline();
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace scenara
