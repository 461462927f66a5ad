// .X parser. Sections:
//   >>header      the 16-byte header and the choice of body decoder
//   >>text        tokenizer of text bodies
//   >>binary      tokenizer of binary bodies
//   >>parser      templates and data objects, shared by both tokenizers
//   >>document    references, lookups, entry points
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "common/file_io.h"
#include "xfile/mszip.h"
#include "xfile/xfile.h"

namespace scenara {

const char* XEncodingName(XEncoding e) {
    switch (e) {
        case XEncoding::kText:
            return "txt";
        case XEncoding::kBinary:
            return "bin";
        case XEncoding::kTextZip:
            return "tzip";
        case XEncoding::kBinaryZip:
            return "bzip";
    }
    return "?";
}

// Formats the GUID as lowercase hex groups of 8-4-4-4-12 without braces or angle brackets. The
// first two bytes of data4 form the fourth group and its last six form the fifth. The 36
// characters and the terminator fit the 40-byte buffer.
std::string XGuid::ToString() const {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", data1, data2,
                  data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                  data4[7]);
    return buf;
}

// Accepts the form ToString writes, optionally wrapped in angle brackets, with whitespace allowed
// inside or outside them. Anything other than exactly 36 characters with dashes at the four group
// boundaries is refused.
std::optional<XGuid> XGuid::Parse(std::string_view t) {
    auto trim = [](std::string_view s) {
        while (!s.empty() &&
               (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
            s.remove_prefix(1);
        while (!s.empty() &&
               (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
            s.remove_suffix(1);
        return s;
    };
    t = trim(t);
    if (!t.empty() && t.front() == '<') t.remove_prefix(1);
    if (!t.empty() && t.back() == '>') t.remove_suffix(1);
    t = trim(t);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return std::nullopt;
    // Parses exactly n hex digits starting at `at`. A parse that stops early, at a non-hex
    // character inside the group, counts as failure, and because the target is unsigned,
    // from_chars accepts no sign.
    auto hex = [&](std::size_t at, std::size_t n, std::uint64_t& out) {
        auto r = std::from_chars(t.data() + at, t.data() + at + n, out, 16);
        return r.ec == std::errc() && r.ptr == t.data() + at + n;
    };
    XGuid g;
    std::uint64_t v;
    if (!hex(0, 8, v)) return std::nullopt;
    g.data1 = static_cast<std::uint32_t>(v);
    if (!hex(9, 4, v)) return std::nullopt;
    g.data2 = static_cast<std::uint16_t>(v);
    if (!hex(14, 4, v)) return std::nullopt;
    g.data3 = static_cast<std::uint16_t>(v);
    // The fourth group's two bytes start at offsets 19 and 21, and the fifth group's six bytes at
    // 24, 26 and so on up to 34. For example, i = 3 gives 24 + 2 = 26.
    for (int i = 0; i < 8; ++i) {
        std::size_t at = i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2);
        if (!hex(at, 2, v)) return std::nullopt;
        g.data4[i] = static_cast<std::uint8_t>(v);
    }
    return g;
}

namespace {

// Everything a tokenizer hands to the parser.
enum class Tok : std::uint8_t {
    kEnd,
    kError,
    kName,
    kString,
    kInteger,
    kFloat,
    kGuid,
    kOBrace,
    kCBrace,
    kOParen,
    kCParen,
    kOBracket,
    kCBracket,
    kOAngle,
    kCAngle,
    kDot,
    kComma,
    kSemicolon,
    kTemplate,
    kArray,
    kPrimitive,
    kValues,  // binary integer or float list outside member data
};

// One token as the parser sees it; only the fields that belong to its kind are set. In text
// bodies, a string's `text` points at the lexer's scratch buffer and is overwritten by the next
// string token, while names and numbers point into the body itself. In binary bodies, names and
// strings point into the body.
struct Token {
    Tok kind = Tok::kEnd;
    std::string_view text;  // names, strings (raw), numbers as written
    XGuid guid;
    XType prim = XType::kDword;
    std::uint32_t integer = 0;
};

// Phrases used in error messages of the form "expected X, found Y".
const char* TokName(Tok t) {
    switch (t) {
        case Tok::kEnd:
            return "end of file";
        case Tok::kError:
            return "invalid data";
        case Tok::kName:
            return "a name";
        case Tok::kString:
            return "a string";
        case Tok::kInteger:
            return "an integer";
        case Tok::kFloat:
            return "a number";
        case Tok::kGuid:
            return "a GUID";
        case Tok::kOBrace:
            return "'{'";
        case Tok::kCBrace:
            return "'}'";
        case Tok::kOParen:
            return "'('";
        case Tok::kCParen:
            return "')'";
        case Tok::kOBracket:
            return "'['";
        case Tok::kCBracket:
            return "']'";
        case Tok::kOAngle:
            return "'<'";
        case Tok::kCAngle:
            return "'>'";
        case Tok::kDot:
            return "'.'";
        case Tok::kComma:
            return "','";
        case Tok::kSemicolon:
            return "';'";
        case Tok::kTemplate:
            return "'template'";
        case Tok::kArray:
            return "'array'";
        case Tok::kPrimitive:
            return "a type";
        case Tok::kValues:
            return "values";
    }
    return "?";
}

// Keywords match case-sensitively in upper case, so the first-letter test rejects most names
// before the table is scanned. Several spellings share one type: BYTE is an unsigned char, and
// LPSTR, CSTRING and UNICODE are all strings.
bool PrimitiveFromKeyword(std::string_view w, XType& out) {
    struct K {
        const char* word;
        XType type;
    };
    static const K kWords[] = {
        {"WORD", XType::kWord},     {"DWORD", XType::kDword},  {"FLOAT", XType::kFloat},
        {"DOUBLE", XType::kDouble}, {"CHAR", XType::kChar},    {"UCHAR", XType::kUchar},
        {"BYTE", XType::kUchar},    {"SWORD", XType::kSword},  {"SDWORD", XType::kSdword},
        {"STRING", XType::kString}, {"LPSTR", XType::kString}, {"CSTRING", XType::kString},
        {"UNICODE", XType::kString}};
    if (w.empty() || w[0] < 'A' || w[0] > 'Z') return false;
    for (const K& k : kWords) {
        if (w == k.word) {
            out = k.type;
            return true;
        }
    }
    return false;
}

// Makes room for `more` values without giving up the vector's geometric growth (reserving
// exact sizes element by element would copy the whole array each time).
void Grow(XNumbers& v, std::uint64_t more) {
    // Example: with size 10, capacity 16 and 10 more values, need is 20, so 32 is reserved rather
    // than 20, and later calls do not reallocate at every step.
    std::size_t need = v.size() + static_cast<std::size_t>(more);
    if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

// >>text -------------------------------------------------------------------------------------

inline bool IsSpace(char c) {
    // NUL counts as whitespace, so stray zero bytes in a text body are skipped like blanks.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}
// These characters end a bare word. '.' is not among them, so "..." and "1.5" each stay a single
// word.
inline bool IsPunct(char c) {
    switch (c) {
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case '<':
        case '>':
        case ',':
        case ';':
        case '"':
            return true;
        default:
            return false;
    }
}

// Turns a text body into tokens for the parser and counts lines for error positions. It also reads
// member data (numbers, strings, skipped object bodies) directly, without going through tokens.
class TextLexer {
public:
    TextLexer(const char* begin, const char* end, std::uint32_t first_line)
        : p_(begin), end_(end), line_(first_line) {}

    std::string Where() const { return "line " + std::to_string(line_); }
    std::uint32_t Location() const { return line_; }
    // An upper bound on the primitive values the rest of the body can hold.
    std::size_t MaxValues() const { return static_cast<std::size_t>(end_ - p_); }
    const std::string& error() const { return error_; }

    // Single-character punctuation is returned at once, '<' starts a GUID and '"' starts a string.
    // Anything else is read as a bare word and then classed as a number, keyword, primitive type
    // or name.
    Token Next() {
        Token t;
        SkipSpace();
        if (p_ >= end_) return t;
        char c = *p_;
        switch (c) {
            case '{':
                ++p_;
                t.kind = Tok::kOBrace;
                return t;
            case '}':
                ++p_;
                t.kind = Tok::kCBrace;
                return t;
            case '(':
                ++p_;
                t.kind = Tok::kOParen;
                return t;
            case ')':
                ++p_;
                t.kind = Tok::kCParen;
                return t;
            case '[':
                ++p_;
                t.kind = Tok::kOBracket;
                return t;
            case ']':
                ++p_;
                t.kind = Tok::kCBracket;
                return t;
            case '>':
                ++p_;
                t.kind = Tok::kCAngle;
                return t;
            case ',':
                ++p_;
                t.kind = Tok::kComma;
                return t;
            case ';':
                ++p_;
                t.kind = Tok::kSemicolon;
                return t;
            case '<': {
                // The closing '>' must lie within 64 characters, so a lone '<' cannot turn the
                // rest of the body into one huge GUID text.
                const char* close = static_cast<const char*>(std::memchr(p_, '>', end_ - p_));
                if (!close || close - p_ > 64) return Fail(t, "unterminated GUID");
                auto g = XGuid::Parse(std::string_view(p_ + 1, close - p_ - 1));
                if (!g) return Fail(t, "malformed GUID");
                p_ = close + 1;
                t.kind = Tok::kGuid;
                t.guid = *g;
                return t;
            }
            case '"': {
                if (!ReadQuoted(scratch_)) return Fail(t, error_);
                t.kind = Tok::kString;
                t.text = scratch_;
                return t;
            }
            default:
                break;
        }
        std::string_view w = Word();
        t.text = w;
        // The word cannot be empty here: every punctuation character that ends a word was handled
        // above, and SkipSpace stopped on a non-space character.
        char f = w[0];
        if ((f >= '0' && f <= '9') || f == '-' || f == '+' ||
            (f == '.' && w.size() > 1 && w[1] >= '0' && w[1] <= '9')) {
            std::uint32_t v;
            // Only a plain unsigned decimal that fits in 32 bits becomes an integer token. "-5",
            // "+5", "4294967296" and "1.0" all become kFloat, and the written text is kept in
            // `text`.
            auto r = std::from_chars(w.data(), w.data() + w.size(), v);
            if (r.ec == std::errc() && r.ptr == w.data() + w.size()) {
                t.kind = Tok::kInteger;
                t.integer = v;
            } else {
                t.kind = Tok::kFloat;
            }
            return t;
        }
        // Both keywords are lower case and must match exactly, so "Template" is a name.
        if (w == "template")
            t.kind = Tok::kTemplate;
        else if (w == "array")
            t.kind = Tok::kArray;
        else if (PrimitiveFromKeyword(w, t.prim))
            t.kind = Tok::kPrimitive;
        else
            t.kind = Tok::kName;
        return t;
    }

    // Consumes a GUID when one comes next.
    bool TryGuid(XGuid& g) {
        // Nothing is consumed unless the next character after whitespace and comments is '<'.
        SkipSpace();
        if (p_ < end_ && *p_ == '<') {
            Token t = Next();
            if (t.kind != Tok::kGuid) return false;
            g = t.guid;
            return true;
        }
        return false;
    }

    // The next number of member data; separators before it are skipped.
    bool ReadNumber(double& v) {
        // Commas and semicolons between values are skipped, so "1;2;3;;" and "1,2,3" read the
        // same.
        SkipSeparators();
        if (p_ >= end_) return FailB("unexpected end of file where a number was expected");
        const char* s = p_;
        if (FastNumber(v)) return true;
        // FastNumber moves p_ only when it succeeds; p_ is reset anyway so the slow path scans the
        // whole word from its first character.
        p_ = s;
        while (p_ < end_ && !IsSpace(*p_) && !IsPunct(*p_)) ++p_;
        if (p_ == s) return FailB(std::string("expected a number, found '") + *p_ + "'");
        const char* b = s;
        // from_chars for doubles does not accept a leading '+', so it is stepped over here. A word
        // such as "1e400" fails the fast path and comes back from from_chars as out of range.
        if (*b == '+') ++b;
        auto rf = std::from_chars(b, p_, v);
        if (rf.ec == std::errc() && rf.ptr == p_) return true;
        if (rf.ec == std::errc::result_out_of_range && rf.ptr == p_) {
            v = 0;  // denormals and overflows: keep going with a harmless value
            return true;
        }
        return FailB("expected a number, found '" +
                     std::string(s, std::min<std::size_t>(p_ - s, 40)) + "'");
    }

    // Appends the next n numbers to `out`.
    bool ReadNumbers(XNumbers& out, std::uint64_t n) {
        Grow(out, n);
        for (std::uint64_t i = 0; i < n; ++i) {
            double v;
            if (!ReadNumber(v)) return false;
            out.push_back(v);
        }
        return true;
    }

    bool ReadString(std::string& out) {
        // An unquoted word is also accepted as a string, running up to the next space or
        // punctuation character.
        SkipSeparators();
        if (p_ >= end_) return FailB("unexpected end of file where a string was expected");
        if (*p_ == '"') return ReadQuoted(out);
        const char* s = p_;
        while (p_ < end_ && !IsSpace(*p_) && !IsPunct(*p_)) ++p_;
        if (p_ == s) return FailB(std::string("expected a string, found '") + *p_ + "'");
        out.assign(s, p_);
        return true;
    }

    // Skips the rest of a data object whose '{' has been read.
    bool SkipObjectBody() {
        // Counts braces until the one that matches the '{' already read. Quoted strings are read
        // whole so braces inside them do not count, and SkipSpace drops comments.
        std::size_t depth = 1;
        while (true) {
            SkipSpace();
            if (p_ >= end_) return FailB("unexpected end of file inside an object");
            char c = *p_;
            if (c == '"') {
                std::string ignored;
                if (!ReadQuoted(ignored)) return false;
                continue;
            }
            ++p_;
            if (c == '{')
                ++depth;
            else if (c == '}' && --depth == 0)
                return true;
        }
    }

private:
    // A failed token replaces any earlier message, whereas FailB keeps the first message recorded.
    Token Fail(Token& t, std::string why) {
        error_ = std::move(why);
        t.kind = Tok::kError;
        return t;
    }
    bool FailB(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }

    // Decimal numbers whose digits fit a double exactly and whose power of ten is at most
    // 22 (nearly all numbers in .X files) are computed exactly as digits × or ÷ 10^k, which
    // rounds correctly. Anything else returns false and goes through from_chars.
    bool FastNumber(double& v) {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        // Works on a local pointer so p_ moves only on success. Example: "-0.125" gives a negative
        // sign, mantissa 125 and exponent -3, so 125 / 1e3 = 0.125; "1.5e2" gives 15 with exponent
        // -1 + 2 = 1, so 150.
        const char* p = p_;
        bool neg = false;
        if (p < end_ && (*p == '-' || *p == '+')) neg = *p++ == '-';
        std::uint64_t mant = 0;
        int exp10 = 0;
        int digits = 0;
        while (p < end_ && static_cast<unsigned>(*p - '0') < 10) {
            // Stopping before the mantissa reaches 2^53 / 10 keeps mant * 10 + 9 below 2^53, so
            // every accumulated mantissa is an exact double.
            if (mant >= (std::uint64_t(1) << 53) / 10) return false;
            mant = mant * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        if (p < end_ && *p == '.') {
            ++p;
            while (p < end_ && static_cast<unsigned>(*p - '0') < 10) {
                if (mant >= (std::uint64_t(1) << 53) / 10) return false;
                mant = mant * 10 + static_cast<unsigned>(*p - '0');
                --exp10;
                ++p;
                ++digits;
            }
        }
        // A lone sign or dot has no digits and is left to the slow path.
        if (digits == 0) return false;
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            bool eneg = false;
            if (p < end_ && (*p == '-' || *p == '+')) eneg = *p++ == '-';
            int e = 0;
            int edigits = 0;
            while (p < end_ && static_cast<unsigned>(*p - '0') < 10) {
                // The exponent is accumulated only while small; any exponent over 22 is refused
                // below anyway.
                if (e > 1000) return false;
                e = e * 10 + (*p++ - '0');
                ++edigits;
            }
            if (edigits == 0) return false;
            exp10 += eneg ? -e : e;
        }
        // The number must end where a word ends, so text such as "1.5f" is not taken here.
        if (p < end_ && !IsSpace(*p) && !IsPunct(*p)) return false;
        // Powers of ten up to 1e22 are exact doubles, so the single multiplication or division
        // below is the only rounding step.
        if (exp10 < -22 || exp10 > 22) return false;
        double d = static_cast<double>(mant);
        d = exp10 < 0 ? d / kPow10[-exp10] : d * kPow10[exp10];
        v = neg ? -d : d;
        p_ = p;
        return true;
    }

    // A newline advances the line count. '#' and '//' comments run to the end of the line but
    // leave the newline in place, so it is still counted.
    void SkipSpace() {
        while (p_ < end_) {
            char c = *p_;
            if (c == '\n') {
                ++line_;
                ++p_;
            } else if (IsSpace(c)) {
                ++p_;
            } else if (c == '#' || (c == '/' && p_ + 1 < end_ && p_[1] == '/')) {
                while (p_ < end_ && *p_ != '\n') ++p_;
            } else {
                return;
            }
        }
    }
    void SkipSeparators() {
        while (true) {
            SkipSpace();
            if (p_ < end_ && (*p_ == ',' || *p_ == ';'))
                ++p_;
            else
                return;
        }
    }
    std::string_view Word() {
        const char* s = p_;
        while (p_ < end_ && !IsSpace(*p_) && !IsPunct(*p_)) ++p_;
        return std::string_view(s, p_ - s);
    }
    // A double-quoted string; \" and \\ are the only escapes (other backslashes stay, so
    // Windows paths written with single backslashes keep them).
    bool ReadQuoted(std::string& out) {
        // Called with p_ on the opening quote. A newline inside the string still advances the line
        // count. Example: C:\dir\x keeps both backslashes, while a\"b gives a"b.
        out.clear();
        ++p_;
        while (p_ < end_) {
            char c = *p_++;
            if (c == '"') return true;
            if (c == '\n') ++line_;
            if (c == '\\' && p_ < end_ && (*p_ == '"' || *p_ == '\\')) c = *p_++;
            out.push_back(c);
        }
        return FailB("unterminated string");
    }

    const char* p_;
    const char* end_;
    std::uint32_t line_;
    std::string error_;
    std::string scratch_;  // the text of the last string token
};

// >>binary -----------------------------------------------------------------------------------

// Token codes of binary bodies (16-bit little-endian).
enum BinaryToken : std::uint16_t {
    kBinName = 1,
    kBinString = 2,
    kBinInteger = 3,
    kBinGuid = 5,
    kBinIntegerList = 6,
    kBinFloatList = 7,
    kBinOBrace = 10,
    kBinCBrace = 11,
    kBinOParen = 12,
    kBinCParen = 13,
    kBinOBracket = 14,
    kBinCBracket = 15,
    kBinOAngle = 16,
    kBinCAngle = 17,
    kBinDot = 18,
    kBinComma = 19,
    kBinSemicolon = 20,
    kBinTemplate = 31,
    kBinWord = 40,
    kBinDword = 41,
    kBinFloat = 42,
    kBinDouble = 43,
    kBinChar = 44,
    kBinUchar = 45,
    kBinSword = 46,
    kBinSdword = 47,
    // VOID has no case in Next, so it is reported as an unknown binary token.
    kBinVoid = 48,
    kBinLpstr = 49,
    kBinUnicode = 50,
    kBinCstring = 51,
    kBinArray = 52,
};

// Reads binary bodies: 16-bit token codes followed by their payloads. Integer and float lists are
// counted runs of values that ReadNumber and ReadNumbers take one or many at a time. list_left_
// tracks how many entries remain, and Next discards whatever is left of an open list as a single
// kValues token.
class BinaryLexer {
public:
    // The header parse allows only 32 or 64 float bits, so float list entries are 4 or 8 bytes.
    // base_offset is added to every position so positions count from the start of the uncompressed
    // file.
    BinaryLexer(const std::uint8_t* begin, const std::uint8_t* end, int float_bits,
                std::size_t base_offset)
        : begin_(begin), p_(begin), end_(end), float_size_(float_bits / 8), base_(base_offset) {}

    std::string Where() const { return "byte " + std::to_string(Location()); }
    // Truncated to 32 bits to fit XDataObject::location alongside the line numbers of text bodies.
    std::uint32_t Location() const { return static_cast<std::uint32_t>(base_ + (p_ - begin_)); }
    // Every value takes at least 4 bytes.
    std::size_t MaxValues() const { return static_cast<std::size_t>(end_ - p_) / 4 + list_left_; }
    const std::string& error() const { return error_; }

    Token Next() {
        Token t;
        // A list left open where the parser wants structure is dropped whole and reported as
        // values; the child loop of ParseObject and SkipObjectBody pass over it.
        if (list_left_ > 0) {
            DiscardValues();
            t.kind = Tok::kValues;
            return t;
        }
        if (p_ >= end_) return t;
        std::uint16_t code;
        if (!U16(code)) return Fail(t, "truncated token");
        switch (code) {
            case kBinName:
            case kBinString: {
                std::uint32_t n;
                // Names and strings are a uint32 length followed by that many bytes. The length is
                // checked against the remaining bytes before the view is made.
                if (!U32(n) || n > static_cast<std::size_t>(end_ - p_))
                    return Fail(t, code == kBinName
                                       ? "name length runs past the end of the file"
                                       : "string length runs past the end of the file");
                t.text = std::string_view(reinterpret_cast<const char*>(p_), n);
                p_ += n;
                t.kind = code == kBinName ? Tok::kName : Tok::kString;
                // A string token may be followed by its own ';' or ',' terminator, which is
                // consumed together with it.
                if (code == kBinString) SkipTerminator();
                return t;
            }
            case kBinInteger:
                if (!U32(t.integer)) return Fail(t, "truncated integer");
                t.kind = Tok::kInteger;
                return t;
            case kBinGuid:
                // A GUID takes 16 bytes: four for data1, two each for data2 and data3, then
                // data4's eight bytes copied as they stand.
                if (end_ - p_ < 16) return Fail(t, "truncated GUID");
                t.guid.data1 = DecodeU32(p_);
                t.guid.data2 = DecodeU16(p_ + 4);
                t.guid.data3 = DecodeU16(p_ + 6);
                std::memcpy(t.guid.data4.data(), p_ + 8, 8);
                p_ += 16;
                t.kind = Tok::kGuid;
                return t;
            case kBinIntegerList:
            case kBinFloatList:
                // A list met as a token is checked against the remaining bytes and then skipped
                // entirely.
                if (!StartList(code)) return Fail(t, error_);
                DiscardValues();
                t.kind = Tok::kValues;
                return t;
            case kBinOBrace:
                t.kind = Tok::kOBrace;
                return t;
            case kBinCBrace:
                t.kind = Tok::kCBrace;
                return t;
            case kBinOParen:
                t.kind = Tok::kOParen;
                return t;
            case kBinCParen:
                t.kind = Tok::kCParen;
                return t;
            case kBinOBracket:
                t.kind = Tok::kOBracket;
                return t;
            case kBinCBracket:
                t.kind = Tok::kCBracket;
                return t;
            case kBinOAngle:
                t.kind = Tok::kOAngle;
                return t;
            case kBinCAngle:
                t.kind = Tok::kCAngle;
                return t;
            case kBinDot:
                t.kind = Tok::kDot;
                return t;
            case kBinComma:
                t.kind = Tok::kComma;
                return t;
            case kBinSemicolon:
                t.kind = Tok::kSemicolon;
                return t;
            case kBinTemplate:
                t.kind = Tok::kTemplate;
                return t;
            case kBinArray:
                t.kind = Tok::kArray;
                return t;
            case kBinWord:
                return Prim(t, XType::kWord);
            case kBinDword:
                return Prim(t, XType::kDword);
            case kBinFloat:
                return Prim(t, XType::kFloat);
            case kBinDouble:
                return Prim(t, XType::kDouble);
            case kBinChar:
                return Prim(t, XType::kChar);
            case kBinUchar:
                return Prim(t, XType::kUchar);
            case kBinSword:
                return Prim(t, XType::kSword);
            case kBinSdword:
                return Prim(t, XType::kSdword);
            case kBinLpstr:
            case kBinUnicode:
            case kBinCstring:
                return Prim(t, XType::kString);
            default:
                return Fail(t, "unknown binary token " + std::to_string(code));
        }
    }

    bool TryGuid(XGuid& g) {
        // Peeks at the next code and consumes nothing unless it is the GUID token.
        if (list_left_ > 0 || end_ - p_ < 2 || DecodeU16(p_) != kBinGuid) return false;
        Token t = Next();
        if (t.kind != Tok::kGuid) return false;
        g = t.guid;
        return true;
    }

    bool ReadNumber(double& v) {
        // While no list is open: separators are skipped, a single integer token gives one value,
        // and a list token opens a list and loops to take its first entry. Any other token is put
        // back by stepping p_ back over its code.
        while (list_left_ == 0) {
            std::uint16_t code;
            if (!U16(code)) return FailB("unexpected end of file where a number was expected");
            if (code == kBinComma || code == kBinSemicolon) continue;
            if (code == kBinInteger) {
                std::uint32_t i;
                if (!U32(i)) return FailB("truncated integer");
                v = i;
                return true;
            }
            if (code == kBinIntegerList || code == kBinFloatList) {
                if (!StartList(code)) return false;
                continue;
            }
            p_ -= 2;
            return FailB("expected a number, found token " + std::to_string(code));
        }
        --list_left_;
        // StartList already checked that the list's bytes are present, so entries are decoded
        // without further bounds checks. A 64-bit float is assembled low word first and its bits
        // copied into the double; integer entries become their unsigned value.
        if (list_is_float_) {
            if (float_size_ == 8) {
                std::uint64_t u =
                    std::uint64_t(DecodeU32(p_)) | (std::uint64_t(DecodeU32(p_ + 4)) << 32);
                std::memcpy(&v, &u, 8);
            } else {
                v = BitsFloat(DecodeU32(p_));
            }
            p_ += float_size_;
        } else {
            v = DecodeU32(p_);
            p_ += 4;
        }
        return true;
    }

    // Appends the next n numbers to `out`, a list at a time.
    bool ReadNumbers(XNumbers& out, std::uint64_t n) {
        // Copies min(n, list_left_) entries per pass. Example: with 10 wanted and 4 left in the
        // open list, it takes those 4. ReadNumber then opens the next list (say of 8) and returns
        // its first entry. A final pass copies 5, leaving 2 open.
        Grow(out, n);
        while (n > 0) {
            if (list_left_ == 0) {
                double v;
                if (!ReadNumber(v)) return false;  // opens the next list (or reads one integer)
                out.push_back(v);
                --n;
                continue;
            }
            std::uint32_t k = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, list_left_));
            std::size_t at = out.size();
            out.resize(at + k);
            double* d = out.data() + at;
            if (!list_is_float_) {
                for (std::uint32_t i = 0; i < k; ++i) d[i] = DecodeU32(p_ + 4 * i);
                p_ += 4 * std::size_t(k);
            } else if (float_size_ == 4) {
                for (std::uint32_t i = 0; i < k; ++i) d[i] = BitsFloat(DecodeU32(p_ + 4 * i));
                p_ += 4 * std::size_t(k);
            } else {
                for (std::uint32_t i = 0; i < k; ++i) {
                    std::uint64_t u = std::uint64_t(DecodeU32(p_ + 8 * i)) |
                                      (std::uint64_t(DecodeU32(p_ + 8 * i + 4)) << 32);
                    std::memcpy(&d[i], &u, 8);
                }
                p_ += 8 * std::size_t(k);
            }
            list_left_ -= k;
            n -= k;
        }
        return true;
    }

    bool ReadString(std::string& out) {
        // A string can never come from inside a numeric list.
        if (list_left_ > 0) return FailB("expected a string, found numbers");
        while (true) {
            if (end_ - p_ < 2) return FailB("unexpected end of file where a string was expected");
            std::uint16_t code = DecodeU16(p_);
            if (code == kBinComma || code == kBinSemicolon) {
                p_ += 2;
                continue;
            }
            // Name tokens are accepted as strings too; Next consumes a string token's terminator.
            if (code != kBinString && code != kBinName)
                return FailB("expected a string, found token " + std::to_string(code));
            Token t = Next();
            if (t.kind == Tok::kError) return false;
            out.assign(t.text);
            return true;
        }
    }

    // Uses Next, so names, strings and lists are skipped by their lengths and only brace tokens
    // change the depth.
    bool SkipObjectBody() {
        std::size_t depth = 1;
        while (true) {
            Token t = Next();
            switch (t.kind) {
                case Tok::kError:
                    return false;
                case Tok::kEnd:
                    return FailB("unexpected end of file inside an object");
                case Tok::kOBrace:
                    ++depth;
                    break;
                case Tok::kCBrace:
                    if (--depth == 0) return true;
                    break;
                default:
                    break;
            }
        }
    }

    // Drops what is left of the current integer or float list.
    void DiscardValues() {
        // Skips list_left_ entries of 4 or float_size_ bytes each, all known to be present from
        // StartList's check.
        p_ += static_cast<std::size_t>(list_left_) * (list_is_float_ ? float_size_ : 4);
        list_left_ = 0;
    }

private:
    Token Fail(Token& t, std::string why) {
        if (error_.empty()) error_ = std::move(why);
        t.kind = Tok::kError;
        return t;
    }
    bool FailB(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }
    Token Prim(Token& t, XType type) {
        t.kind = Tok::kPrimitive;
        t.prim = type;
        return t;
    }
    bool U16(std::uint16_t& v) {
        if (end_ - p_ < 2) return false;
        v = DecodeU16(p_);
        p_ += 2;
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (end_ - p_ < 4) return false;
        v = DecodeU32(p_);
        p_ += 4;
        return true;
    }
    // Reads a list's count and checks that its values are all present.
    bool StartList(std::uint16_t code) {
        std::uint32_t n;
        if (!U32(n)) return FailB("truncated value list");
        std::size_t size = code == kBinFloatList ? float_size_ : 4;
        // Dividing the remaining bytes instead of multiplying n cannot overflow. With 10 bytes
        // left and 8-byte floats, at most 1 entry is allowed.
        if (n > static_cast<std::size_t>(end_ - p_) / size)
            return FailB("value list of " + std::to_string(n) +
                         " entries runs past the end of the file");
        list_left_ = n;
        list_is_float_ = code == kBinFloatList;
        return true;
    }
    void SkipTerminator() {
        if (end_ - p_ >= 2) {
            std::uint16_t c = DecodeU16(p_);
            if (c == kBinSemicolon || c == kBinComma) p_ += 2;
        }
    }

    const std::uint8_t* begin_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::size_t float_size_;
    std::size_t base_;
    std::uint32_t list_left_ = 0;
    bool list_is_float_ = false;
    std::string error_;
};

// >>parser -----------------------------------------------------------------------------------

// A template prepared for reading data: member types resolved to layouts, array sizes to the
// index of the member that holds them.
struct Layout;
struct LayoutMember {
    // Points at the member inside the template this layout was built from, so that template must
    // outlive the layout.
    const XTemplateMember* decl = nullptr;
    XType type = XType::kDword;
    const Layout* sub = nullptr;  // for template-typed members
    // Per dimension: a fixed size, or (when >= 0) the index of the earlier member holding it.
    std::vector<std::pair<std::uint32_t, int>> dims;
};
// min_values counts member-sized arrays as zero, so it is only a lower bound, used to refuse
// impossible counts. building is true while the members are being resolved.
struct Layout {
    const XTemplate* templ = nullptr;
    std::vector<LayoutMember> members;
    std::size_t min_values = 0;  // fewest primitives one instance can hold
    // When every member is a number and every array has a fixed size: the count of numbers
    // in one instance (Vector 3, Matrix4x4 16, IndexedColor 5...), read in one loop.
    int fixed_numbers = -1;
    bool building = false;
};

// Saturating size arithmetic for layouts: nested fixed arrays can multiply past any bound.
constexpr std::size_t kSizeCap = std::size_t(1) << 40;
// The cap is 2^40, so a product such as 2^30 × 2^20 gives 2^40 instead of 2^50. Capped inputs stay
// small enough that SatAdd's plain sum cannot wrap a 64-bit size.
std::size_t SatMul(std::size_t a, std::size_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kSizeCap / b ? kSizeCap : a * b;
}
std::size_t SatAdd(std::size_t a, std::size_t b) {
    return std::min(a + b, kSizeCap);
}

// Builds and caches layouts; `find` maps a template name to its declaration.
class LayoutBuilder {
public:
    using Find = std::function<const XTemplate*(const std::string&)>;
    explicit LayoutBuilder(Find find) : find_(std::move(find)) {}

    const std::string& error() const { return error_; }

    // Layouts are cached by template pointer. The new layout enters the cache before its members
    // are resolved, marked as building. A member type that leads back to the same template then
    // finds it and fails instead of recursing without end.
    const Layout* Get(const XTemplate* tp, int depth = 0) {
        auto it = layouts_.find(tp);
        if (it != layouts_.end()) {
            if (it->second->building) return Fail("template " + tp->name + " contains itself");
            return it->second.get();
        }
        if (depth > kXMaxDepth)
            return Fail("templates nested deeper than " + std::to_string(kXMaxDepth));
        auto owned = std::make_unique<Layout>();
        Layout* l = owned.get();
        layouts_.emplace(tp, std::move(owned));
        l->templ = tp;
        l->building = true;
        bool fixed = true;
        std::size_t fixed_numbers = 0;
        for (const XTemplateMember& m : tp->members) {
            LayoutMember lm;
            lm.decl = &m;
            lm.type = m.type;
            // per is the fewest primitives one element holds: 1 for a number or string, or the
            // sub-layout's min_values for a template.
            std::size_t per = 1;
            if (m.type == XType::kTemplate) {
                const XTemplate* sub = find_(m.type_name);
                if (!sub) return Fail("template " + tp->name + " uses unknown type " + m.type_name);
                lm.sub = Get(sub, depth + 1);
                if (!lm.sub) return nullptr;
                per = lm.sub->min_values;
                if (lm.sub->fixed_numbers < 0) fixed = false;
            } else if (m.type == XType::kString) {
                fixed = false;
            }
            std::size_t count = 1;
            for (const auto& d : m.dims) {
                if (d.member.empty()) {
                    lm.dims.emplace_back(d.fixed, -1);
                    // Fixed sizes multiply, capped at 2^32, and a zero size makes the member
                    // empty. Example: FLOAT m[4][4] gives 4, then 16.
                    count = d.fixed == 0 ? 0 : count * d.fixed;
                    if (count > (std::size_t(1) << 32)) count = std::size_t(1) << 32;
                    continue;
                }
                // The size of a member-sized dimension is only known while reading, so the layout
                // stops being fixed and the member adds nothing to min_values.
                fixed = false;
                int found = -1;
                // Only earlier members are searched, since l->members holds just those so far. If
                // a name repeats, the last earlier match wins.
                for (std::size_t k = 0; k < l->members.size(); ++k) {
                    if (l->members[k].decl->name == d.member) found = static_cast<int>(k);
                }
                if (found < 0)
                    return Fail("array " + m.name + " of template " + tp->name +
                                " is sized by unknown member " + d.member);
                const LayoutMember& sizer = l->members[found];
                // The sizer must be a single plain number so ReadInstance can take its one value
                // as the count.
                if (sizer.type == XType::kTemplate || sizer.type == XType::kString ||
                    !sizer.dims.empty())
                    return Fail("array " + m.name + " of template " + tp->name + " is sized by " +
                                d.member + ", which is not a number");
                lm.dims.emplace_back(0, found);
                count = 0;  // may be empty
            }
            // Example: Vector's three FLOATs give 3. A template holding a Vector and array FLOAT
            // w[2] gives 3 + 2 = 5.
            if (fixed)
                fixed_numbers =
                    SatAdd(fixed_numbers, SatMul(count, lm.sub ? lm.sub->fixed_numbers : 1));
            l->min_values = SatAdd(l->min_values, SatMul(per, count));
            l->members.push_back(std::move(lm));
        }
        // Layouts whose fixed count is zero or reaches 4096 keep -1 and are read member by member.
        if (fixed && fixed_numbers > 0 && fixed_numbers < 4096)
            l->fixed_numbers = static_cast<int>(fixed_numbers);
        l->building = false;
        return l;
    }

private:
    const Layout* Fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return nullptr;
    }

    Find find_;
    std::unordered_map<const XTemplate*, std::unique_ptr<Layout>> layouts_;
    std::string error_;
};

// Layouts of the standard templates, all built on first use; afterwards Get only finds them,
// so parses on several threads can share them.
LayoutBuilder& StandardLayouts() {
    // Built once, under the thread-safe initialization of a function-local static, and kept for
    // the program's life. Every standard template is built eagerly, so later Get calls only look
    // up the cache.
    static LayoutBuilder* builder = [] {
        const auto& std_templates = XStandardTemplates();
        auto* b = new LayoutBuilder([&std_templates](const std::string& name) -> const XTemplate* {
            auto it = std_templates.find(name);
            return it == std_templates.end() ? nullptr : &it->second;
        });
        for (const auto& [name, t] : std_templates) b->Get(&t);
        return b;
    }();
    return *builder;
}

using StandardMap = XTemplateMap;

// Reads templates and data objects from either lexer's tokens into an XDocument. Templates are
// stored in the document and in a name map. Data objects are matched to templates, whose layouts
// drive reading their values, and named references between objects are resolved at the end. The
// first error message is kept, prefixed with the lexer's position.
template <typename Lexer>
class Parser {
public:
    // `standard` is the built-in template set (null while that set itself is being read).
    Parser(Lexer& lex, XDocument& doc, const std::string& file, const StandardMap* standard)
        : lex_(lex), doc_(doc), file_(file), standard_(standard) {}

    // At the top level separators are skipped. Reaching the end of the input completes the
    // document by resolving references.
    Status Run() {
        while (true) {
            Token t = lex_.Next();
            switch (t.kind) {
                case Tok::kEnd:
                    return ResolveReferences();
                case Tok::kError:
                    return Fail(lex_.error());
                case Tok::kComma:
                case Tok::kSemicolon:
                    continue;
                case Tok::kTemplate:
                    if (!ParseTemplate()) return Failed();
                    continue;
                case Tok::kName: {
                    XDataObject* o = nullptr;
                    if (!ParseObject(t.text, 0, o)) return Failed();
                    if (o) doc_.top_level.push_back(o);
                    continue;
                }
                case Tok::kOBrace: {
                    // A reference at the top level refers to nothing; skip it.
                    if (!SkipReference()) return Failed();
                    continue;
                }
                default:
                    return Fail(std::string("expected a template or a data object, found ") +
                                TokName(t.kind));
            }
        }
    }

private:
    Status Fail(std::string why) {
        // Only the first failure message is kept, so the innermost cause survives as failures
        // propagate outward.
        if (error_.empty()) error_ = lex_.Where() + ": " + why;
        return Error{file_, error_};
    }
    Status Failed() {
        // Used after a callee already failed: it reports that callee's message if one was
        // recorded, otherwise the lexer's error.
        return Error{file_, error_.empty() ? lex_.Where() + ": " + lex_.error() : error_};
    }
    bool FailB(std::string why) {
        Fail(std::move(why));
        return false;
    }
    bool LexFail() { return FailB(lex_.error()); }

    // When the lexer itself failed, its own error is reported; otherwise the message names what
    // was wanted and what came instead.
    bool Expect(Tok want, Token& t, const char* what) {
        t = lex_.Next();
        if (t.kind == want) return true;
        if (t.kind == Tok::kError) return LexFail();
        return FailB(std::string("expected ") + TokName(want) + " " + what + ", found " +
                     TokName(t.kind));
    }

    // template Name { <guid> members [restriction] }
    bool ParseTemplate() {
        auto tp = std::make_unique<XTemplate>();
        Token t;
        if (!Expect(Tok::kName, t, "after 'template'")) return false;
        tp->name = std::string(t.text);
        if (!Expect(Tok::kOBrace, t, "after the template name")) return false;
        // A GUID right after the opening brace is optional; the result is ignored, so a template
        // without one keeps the default guid.
        lex_.TryGuid(tp->guid);
        while (true) {
            t = lex_.Next();
            if (t.kind == Tok::kCBrace) break;
            if (t.kind == Tok::kError) return LexFail();
            // A restriction ends the member list, and only the closing brace may follow it.
            if (t.kind == Tok::kOBracket) {
                if (!ParseRestriction(*tp)) return false;
                if (!Expect(Tok::kCBrace, t, "after the template restriction")) return false;
                break;
            }
            XTemplateMember m;
            if (t.kind == Tok::kArray) {
                m.is_array = true;
                t = lex_.Next();
            }
            if (t.kind == Tok::kPrimitive) {
                m.type = t.prim;
            } else if (t.kind == Tok::kName) {
                m.type = XType::kTemplate;
                m.type_name = std::string(t.text);
            } else if (t.kind == Tok::kError) {
                return LexFail();
            } else {
                return FailB("expected a member type in template " + tp->name + ", found " +
                             TokName(t.kind));
            }
            if (!Expect(Tok::kName, t, "(member name)")) return false;
            m.name = std::string(t.text);
            if (m.is_array) {
                // Each dimension is "[n]" or "[member]", repeated until ';'. Example: "array FLOAT
                // m[4][4];" gives two fixed dimensions.
                while (true) {
                    t = lex_.Next();
                    if (t.kind == Tok::kSemicolon) break;
                    if (t.kind != Tok::kOBracket)
                        return FailB("expected '[' or ';' after array " + m.name);
                    t = lex_.Next();
                    XTemplateMember::Dim d;
                    if (t.kind == Tok::kInteger)
                        d.fixed = t.integer;
                    else if (t.kind == Tok::kName)
                        d.member = std::string(t.text);
                    else
                        return FailB("expected an array size for " + m.name);
                    m.dims.push_back(std::move(d));
                    if (!Expect(Tok::kCBracket, t, "after the array size")) return false;
                }
                if (m.dims.empty()) return FailB("array " + m.name + " has no size");
            } else if (!Expect(Tok::kSemicolon, t, "after a template member")) {
                return false;
            }
            tp->members.push_back(std::move(m));
        }
        // Files often repeat the standard declarations word for word; those keep using the
        // standard template (and its prepared layout).
        auto st = standard_ ? standard_->find(tp->name) : StandardMap::const_iterator();
        if (standard_ && st != standard_->end() && st->second == *tp) {
            templates_[tp->name] = &st->second;
        } else {
            // A template that shares a standard name but differs marks the whole parse, after
            // which LayoutOf builds even standard templates through this parser's own builder. A
            // later definition of a name replaces an earlier one in the map. doc_.templates still
            // keeps every template parsed, including unused repeats.
            if (standard_ && st != standard_->end()) redefines_standard_ = true;
            templates_[tp->name] = tp.get();
        }
        doc_.templates.push_back(std::move(tp));
        return true;
    }

    // After '[': "...", or a list of template names with optional GUIDs, up to ']'.
    bool ParseRestriction(XTemplate& tp) {
        // In text bodies "..." arrives as one name token; in binary bodies it arrives as separate
        // dot tokens, which the loop consumes up to ']'.
        Token t = lex_.Next();
        if (t.kind == Tok::kDot || (t.kind == Tok::kName && t.text == "...")) {
            tp.restriction = XTemplate::Restriction::kOpen;
            while (true) {
                t = lex_.Next();
                if (t.kind == Tok::kCBracket) return true;
                if (t.kind != Tok::kDot) return FailB("expected ']' after '...'");
            }
        }
        // Template names go into `allowed`; GUIDs and commas between them are passed over.
        tp.restriction = XTemplate::Restriction::kRestricted;
        while (true) {
            if (t.kind == Tok::kCBracket) return true;
            if (t.kind == Tok::kName)
                tp.allowed.emplace_back(t.text);
            else if (t.kind != Tok::kGuid && t.kind != Tok::kComma)
                return FailB(std::string("unexpected ") + TokName(t.kind) +
                             " in the restriction of template " + tp.name);
            t = lex_.Next();
        }
    }

    // Lookup order is the file's own templates, then the standard set by exact name, then by
    // case-insensitive name. Without a standard set, only the file's templates are found.
    const XTemplate* FindTemplate(std::string_view name) {
        auto it = templates_.find(name);
        if (it != templates_.end()) return it->second;
        if (!standard_) return nullptr;
        auto s = standard_->find(name);
        if (s != standard_->end()) return &s->second;
        // Some exporters spell standard names in another case ("TextureFileName").
        for (const auto& [std_name, t] : *standard_) {
            if (std_name.size() == name.size() &&
                std::equal(name.begin(), name.end(), std_name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                }))
                return &t;
        }
        return nullptr;
    }

    const Layout* LayoutOf(const XTemplate* tp) {
        // Standard templates use the shared layouts unless the file redefined one of them.
        const Layout* l = nullptr;
        if (standard_ && !redefines_standard_) {
            auto it = standard_->find(tp->name);
            // The pointer comparison limits the shared layouts to the standard object itself, not
            // to a file template that merely shares its name.
            if (it != standard_->end() && &it->second == tp) l = StandardLayouts().Get(tp);
        }
        if (!l) l = layouts_.Get(tp);
        if (!l) FailB(layouts_.error());
        return l;
    }

    // After the template name: [name] [<guid>] '{' [<guid>] members children '}'.
    // `out` stays null when the template is unknown and the object was skipped.
    // `template_name` points into the body (names are never decoded), so it outlives the
    // tokens read here.
    bool ParseObject(std::string_view template_name, int depth, XDataObject*& out) {
        out = nullptr;
        // The depth limit stops deeply nested children before the recursion gets deep.
        if (depth >= kXMaxDepth)
            return FailB("data objects nested deeper than " + std::to_string(kXMaxDepth));
        // The position just after the template name; XDocument::Where reports it as a line or a
        // byte.
        std::uint32_t location = lex_.Location();
        std::string name;
        std::optional<XGuid> guid;
        Token t = lex_.Next();
        // An object's name may be written as a name, a number or a string; the token's text is
        // copied.
        if (t.kind == Tok::kName || t.kind == Tok::kInteger || t.kind == Tok::kFloat ||
            t.kind == Tok::kString) {
            name = std::string(t.text);
            t = lex_.Next();
        }
        if (t.kind == Tok::kGuid) {
            guid = t.guid;
            t = lex_.Next();
        }
        if (t.kind == Tok::kError) return LexFail();
        if (t.kind != Tok::kOBrace)
            return FailB("expected '{' after data object " + std::string(template_name) +
                         ", found " + TokName(t.kind));
        XGuid g;
        // A GUID may stand before the '{' or right after it; one inside the braces replaces the
        // outer one.
        if (lex_.TryGuid(g)) guid = g;

        const XTemplate* tp = FindTemplate(template_name);
        // An object of an unknown template is skipped whole and is not an error; out stays null.
        if (!tp) {
            if (!lex_.SkipObjectBody()) return LexFail();
            return true;
        }
        const Layout* layout = LayoutOf(tp);
        if (!layout) return false;

        auto owned = std::make_unique<XDataObject>();
        XDataObject* o = owned.get();
        // The document owns the object from here, so a failure later in its body still leaves it
        // in doc_.objects.
        doc_.objects.push_back(std::move(owned));
        o->template_name = tp->name;
        o->templ = tp;
        o->name = std::move(name);
        o->guid = guid;
        o->location = location;
        o->members.reserve(layout->members.size());
        if (!ReadInstance(*layout, *o, true, 0)) return false;

        // Children: nested objects and references, up to the closing brace.
        while (true) {
            t = lex_.Next();
            switch (t.kind) {
                case Tok::kCBrace:
                    out = o;
                    return true;
                case Tok::kComma:
                case Tok::kSemicolon:
                // Stray value lists between children are passed over.
                case Tok::kValues:
                    continue;
                case Tok::kError:
                    return LexFail();
                case Tok::kEnd:
                    return FailB("unexpected end of file inside " + std::string(o->template_name) +
                                 (o->name.empty() ? "" : " '" + o->name + "'"));
                case Tok::kOBrace: {
                    XChild c;
                    c.is_reference = true;
                    if (!ReadReference(c.reference_name)) return false;
                    // A reference holding only a GUID has an empty name and is dropped.
                    if (!c.reference_name.empty()) o->children.push_back(std::move(c));
                    continue;
                }
                case Tok::kName: {
                    XDataObject* child = nullptr;
                    if (!ParseObject(t.text, depth + 1, child)) return false;
                    if (child) o->children.push_back(XChild{child, false, {}});
                    continue;
                }
                default:
                    return FailB(std::string("unexpected ") + TokName(t.kind) + " in " +
                                 std::string(o->template_name) +
                                 (o->name.empty() ? "" : " '" + o->name + "'"));
            }
        }
    }

    // After '{': Name [<guid>] '}' (or just a GUID).
    bool ReadReference(std::string& name) {
        while (true) {
            Token t = lex_.Next();
            switch (t.kind) {
                case Tok::kCBrace:
                    return true;
                case Tok::kName:
                case Tok::kInteger:
                case Tok::kFloat:
                case Tok::kString:
                    // When several names appear, the last one wins.
                    name = std::string(t.text);
                    continue;
                case Tok::kGuid:
                case Tok::kComma:
                case Tok::kSemicolon:
                    continue;
                case Tok::kError:
                    return LexFail();
                default:
                    return FailB(std::string("unexpected ") + TokName(t.kind) + " in a reference");
            }
        }
    }
    bool SkipReference() {
        std::string ignored;
        return ReadReference(ignored);
    }

    // Reads one instance of `layout` into o's value arrays. At the top level (`top`) each
    // member's slice is recorded in o.members.
    bool ReadInstance(const Layout& layout, XDataObject& o, bool top, int depth) {
        if (depth > kXMaxDepth) return FailB("templates nested too deeply");
        // Index of each member's first number, to read array sizes from.
        std::uint32_t firsts_small[16];
        std::vector<std::uint32_t> firsts_big;
        std::uint32_t* firsts = firsts_small;
        // Templates with up to 16 members use the stack array; larger ones use the vector.
        if (layout.members.size() > 16) {
            firsts_big.resize(layout.members.size());
            firsts = firsts_big.data();
        }
        for (std::size_t k = 0; k < layout.members.size(); ++k) {
            const LayoutMember& m = layout.members[k];
            // Recorded before each member is read, so a later array can find its sizer's value at
            // this index.
            firsts[k] = static_cast<std::uint32_t>(o.numbers.size());
            XMemberValues mv;
            mv.decl = m.decl;
            mv.first_number = firsts[k];
            mv.first_string = static_cast<std::uint32_t>(o.strings.size());
            std::uint64_t count = 1;
            for (const auto& [fixed, index] : m.dims) {
                std::uint64_t n = fixed;
                if (index >= 0) {
                    // The sizer is a single plain number, as LayoutBuilder checked, so its only
                    // value sits at firsts[index]. It must be a whole number from 0 to 2^32 - 1:
                    // 3.0 is taken, while 2.5, -1 and NaN are refused.
                    double v = o.numbers[firsts[index]];
                    if (!(v >= 0 && v <= 4294967295.0) ||
                        v != static_cast<double>(static_cast<std::uint64_t>(v)))
                        return FailB("array " + m.decl->name + " of " + layout.templ->name +
                                     " has an invalid size");
                    n = static_cast<std::uint64_t>(v);
                }
                // The sizes of several dimensions multiply, and a product past 32 bits stops the
                // read.
                count *= n;
                if (count > 0xFFFFFFFFull)
                    return FailB("array " + m.decl->name + " of " + layout.templ->name +
                                 " is too large");
            }
            // Refuse counts the rest of the file cannot hold before reserving anything.
            std::size_t per = m.sub ? std::max<std::size_t>(m.sub->min_values, 1) : 1;
            // Example: a text body with 100 bytes left bounds the values at 100. An array of 1000
            // Vectors, at 3 values each, exceeds 100 / 3 = 33 and fails before any memory is
            // reserved.
            if (!m.dims.empty() && count > lex_.MaxValues() / per)
                return FailB("array " + m.decl->name + " of " + layout.templ->name + " claims " +
                             std::to_string(count) + " entries, more than the file holds");
            mv.elements = static_cast<std::uint32_t>(count);
            // Elements with a fixed number count, such as Vector, are read as one run of count ×
            // fixed_numbers values, which a binary list can copy in bulk.
            if (m.type == XType::kTemplate && m.sub->fixed_numbers > 0) {
                std::uint64_t n = count * static_cast<std::uint64_t>(m.sub->fixed_numbers);
                if (!lex_.ReadNumbers(o.numbers, n)) return LexFail();
            } else if (m.type == XType::kTemplate) {
                // Variable-size elements (faces, timed keys) usually hold a few values more
                // than their minimum; room for that spares most regrowth copies.
                Grow(o.numbers,
                     std::min<std::uint64_t>(count * (m.sub->min_values + 3), lex_.MaxValues()));
                for (std::uint64_t i = 0; i < count; ++i)
                    if (!ReadInstance(*m.sub, o, false, depth + 1)) return false;
            } else if (m.type == XType::kString) {
                for (std::uint64_t i = 0; i < count; ++i) {
                    o.strings.emplace_back();
                    if (!lex_.ReadString(o.strings.back())) return LexFail();
                }
            } else {
                if (!lex_.ReadNumbers(o.numbers, count)) return LexFail();
            }
            // Only top-level members get entries. Nested instances only append values, so a
            // template member's entry spans all the numbers and strings of its elements.
            if (top) {
                mv.number_count = static_cast<std::uint32_t>(o.numbers.size()) - mv.first_number;
                mv.string_count = static_cast<std::uint32_t>(o.strings.size()) - mv.first_string;
                o.members.push_back(mv);
            }
        }
        return true;
    }

    Status ResolveReferences() {
        // The keys view the objects' own name strings, which stay put because each object is held
        // through a unique_ptr. emplace keeps the first-created object of each name, so a
        // reference to a repeated name resolves to that one. Unmatched references keep their
        // object pointer unchanged, and the result is always Ok.
        std::unordered_map<std::string_view, XDataObject*> by_name;
        for (const auto& o : doc_.objects)
            if (!o->name.empty()) by_name.emplace(o->name, o.get());
        for (const auto& o : doc_.objects) {
            for (XChild& c : o->children) {
                if (!c.is_reference) continue;
                auto it = by_name.find(c.reference_name);
                if (it != by_name.end()) c.object = it->second;
            }
        }
        return Status::Ok();
    }

    Lexer& lex_;
    XDocument& doc_;
    const std::string& file_;
    std::string error_;
    std::unordered_map<std::string, const XTemplate*, XNameHash, std::equal_to<>> templates_;
    LayoutBuilder layouts_{[this](const std::string& name) { return FindTemplate(name); }};
    const StandardMap* standard_;
    bool redefines_standard_ = false;
};

// >>header -----------------------------------------------------------------------------------

bool Digits(const std::uint8_t* p, int n, int& out) {
    // Reads n ASCII digits as a decimal; any non-digit fails. Example: the header "xof 0302txt
    // 0032" gives 3 from "03", 2 from "02" and 32 from "0032".
    out = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        out = out * 10 + (p[i] - '0');
    }
    return true;
}

}  // namespace

// >>document ---------------------------------------------------------------------------------

const XMemberValues* XDataObject::Member(std::string_view n) const {
    // Returns the first top-level member with the name, found by a linear search.
    for (const XMemberValues& m : members)
        if (m.decl->name == n) return &m;
    return nullptr;
}

std::span<const double> XDataObject::Numbers(std::string_view n) const {
    const XMemberValues* m = Member(n);
    if (!m) return {};
    return std::span<const double>(numbers.data() + m->first_number, m->number_count);
}

double XDataObject::Number(std::string_view n, double fallback) const {
    auto s = Numbers(n);
    // The fallback also covers a member that exists but holds no numbers, such as an empty array
    // or a string member.
    return s.empty() ? fallback : s[0];
}

const std::string& XDataObject::String(std::string_view n) const {
    static const std::string kEmpty;
    const XMemberValues* m = Member(n);
    // Returns a reference to a static empty string when the member is absent or holds no strings,
    // so the reference stays valid.
    if (!m || m->string_count == 0) return kEmpty;
    return strings[m->first_string];
}

bool XDataObject::Is(std::string_view tn, const XGuid& g) const {
    // Matches by template name or by the template's GUID, so a file template with another name but
    // the same GUID still matches; templ may be null.
    return template_name == tn || (templ && templ->guid == g);
}

std::string XDocument::Where(const XDataObject& o) const {
    // location is a line for text bodies and a byte offset for binary ones.
    bool text = encoding == XEncoding::kText || encoding == XEncoding::kTextZip;
    return (text ? "line " : "byte ") + std::to_string(o.location);
}

namespace {

// The header is "xof ", a two-digit major and minor version, a four-character format and a
// four-digit float size: 16 bytes in all.
Result<XDocument> Parse(ByteSpan data, const std::string& file, const StandardMap* standard) {
    if (data.empty()) return Error{file, "empty file"};
    if (data.size() < kXHeaderSize || std::memcmp(data.data(), "xof ", 4) != 0)
        return Error{file, "not a .X file (no \"xof \" header)"};
    XDocument doc;
    const std::uint8_t* h = data.data();
    int vmaj, vmin, fbits;
    if (!Digits(h + 4, 2, vmaj) || !Digits(h + 6, 2, vmin))
        return Error{file, "malformed .X header version"};
    doc.version_major = vmaj;
    doc.version_minor = vmin;
    std::string_view fmt(reinterpret_cast<const char*>(h + 8), 4);
    if (fmt == "txt ")
        doc.encoding = XEncoding::kText;
    else if (fmt == "bin ")
        doc.encoding = XEncoding::kBinary;
    else if (fmt == "tzip")
        doc.encoding = XEncoding::kTextZip;
    else if (fmt == "bzip")
        doc.encoding = XEncoding::kBinaryZip;
    else
        return Error{file, "unknown .X encoding \"" + std::string(fmt) + "\""};
    // Only 32 or 64 bits are accepted; the value sets the width of binary float lists.
    if (!Digits(h + 12, 4, fbits) || (fbits != 32 && fbits != 64))
        return Error{file, "unsupported float size in the .X header"};
    doc.float_bits = fbits;

    ByteSpan body = data.subspan(kXHeaderSize);
    Bytes inflated;
    // Compressed bodies are inflated first. body then points into `inflated`, which must live
    // until lexing and parsing are done.
    if (doc.encoding == XEncoding::kTextZip || doc.encoding == XEncoding::kBinaryZip) {
        auto r = InflateMsZip(body, file);
        if (!r.ok()) return r.error();
        inflated = std::move(r.value());
        body = inflated;
    }
    Status st;
    if (doc.encoding == XEncoding::kText || doc.encoding == XEncoding::kTextZip) {
        const char* b = reinterpret_cast<const char*>(body.data());
        // Text lines count from 1.
        TextLexer lex(b, b + body.size(), 1);
        st = Parser<TextLexer>(lex, doc, file, standard).Run();
    } else {
        // Binary positions start at the header size, so they match offsets in the uncompressed
        // file, since the inflated body excludes the header.
        BinaryLexer lex(body.data(), body.data() + body.size(), doc.float_bits, kXHeaderSize);
        st = Parser<BinaryLexer>(lex, doc, file, standard).Run();
    }
    if (!st.ok()) return st.error();
    return doc;
}

}  // namespace

Result<XDocument> ParseX(ByteSpan data, const std::string& file) {
    // Uses the standard templates both for lookup and for the shared layouts.
    return Parse(data, file, &XStandardTemplates());
}

Result<XDocument> ParseXTemplateText(ByteSpan data, const std::string& file) {
    // With no standard set, only templates declared in the data itself resolve objects, and every
    // layout comes from the parser's own builder.
    return Parse(data, file, nullptr);
}

Result<XDocument> LoadXDocument(const std::string& path) {
    // A read failure is returned as the error, and the path names the file in parse errors.
    auto bytes = ReadWholeFileBulk(path);
    if (!bytes.ok()) return bytes.error();
    return ParseX(*bytes, path);
}

}  // namespace scenara
