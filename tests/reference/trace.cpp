/*
 * Turns the text of a reference trace into a Trace of typed calls. ParseTrace splits the text into
 * lines and each line into ';'-separated calls, runs each call through a fresh Words and
 * ParseCall, and stops at the first error with its line number. ParseCall picks the kind from the
 * first word via KindOf, then fills args, z, matrix, light or material, reading words strictly in
 * the order the trace format writes them. Words keeps only its first error, and its numeric reads
 * return 0 once that error is set, so a call is checked once at the end. CreateDevice also sets
 * the trace's back-buffer size, which ParseTrace requires.
 */
#include "tests/reference/trace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "common/file_io.h"

namespace scenara::reference {
namespace {

using gfx::DWORD;

// The words of one call, with brackets, parentheses and bars treated as spaces
// ("D3DRS_ZENABLE(7)" reads as "D3DRS_ZENABLE 7").
class Words {
public:
    // Turning brackets and bars into spaces lets "(0.5 0.25 1 0)" and "[1 0 0 0 | ...]" read as
    // plain number words.
    explicit Words(std::string_view call) {
        std::string s(call);
        for (char& c : s) {
            if (std::strchr("()[]|", c)) c = ' ';
        }
        std::istringstream in(s);
        for (std::string w; in >> w;) words_.push_back(w);
    }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool AtEnd() const { return pos_ >= words_.size(); }

    std::string Word() {
        // Records the error and still returns an empty word, so callers can keep reading and check
        // ok() once.
        if (AtEnd()) return Fail("line ends early"), std::string();
        return words_[pos_++];
    }
    void Expect(const char* word) {
        std::string w = Word();
        if (ok() && w != word) Fail("expected '" + std::string(word) + "', found '" + w + "'");
    }
    // Decimal, or hexadecimal with 0x.
    DWORD Uint() {
        std::string w = Word();
        if (!ok()) return 0;
        errno = 0;
        char* end = nullptr;
        // Base 0 lets strtoull read a 0x prefix as hex and a leading 0 as octal, so "010" is 8.
        // Values over 32 bits and any leading '-' are refused, because strtoull would otherwise
        // turn "-1" into a huge number.
        const unsigned long long v = std::strtoull(w.c_str(), &end, 0);
        if (w.empty() || *end != 0 || errno != 0 || v > 0xFFFFFFFFull || w[0] == '-') {
            Fail("'" + w + "' is not an unsigned number");
            return 0;
        }
        return DWORD(v);
    }
    float Float() {
        std::string w = Word();
        if (!ok()) return 0;
        char* end = nullptr;
        const float v = std::strtof(w.c_str(), &end);
        if (w.empty() || *end != 0) Fail("'" + w + "' is not a number");
        return v;
    }
    gfx::D3DCOLORVALUE Colour(const char* label) {
        Expect(label);
        gfx::D3DCOLORVALUE c;
        c.r = Float();
        c.g = Float();
        c.b = Float();
        c.a = Float();
        return c;
    }
    gfx::D3DVECTOR Vector(const char* label) {
        Expect(label);
        gfx::D3DVECTOR v;
        v.x = Float();
        v.y = Float();
        v.z = Float();
        return v;
    }
    // Only the first failure is kept, so the reported reason is the earliest problem in the call.
    void Fail(const std::string& why) {
        if (error_.empty()) error_ = why;
    }

private:
    std::vector<std::string> words_;
    std::size_t pos_ = 0;
    std::string error_;
};

// "NAME" and number of a state, checked against each other.
DWORD StateId(Words& w, const char* (*name_of)(DWORD)) {
    // The written name must equal the table's name for the written number. "D3DRS_ZENABLE(8)"
    // fails because 8 has a different table name, and a number the table doesn't know yields null
    // and fails too.
    const std::string name = w.Word();
    const DWORD id = w.Uint();
    if (!w.ok()) return 0;
    const char* known = name_of(id);
    if (!known || name != known)
        w.Fail("state " + name + " does not have number " + std::to_string(id));
    return id;
}

DWORD TransformId(Words& w) {
    const std::string name = w.Word();
    // WORLD maps straight to D3DTS_WORLD. Any other name is searched among transform ids 0 to 511,
    // skipping ids whose name is null or empty.
    if (name == "WORLD") return gfx::D3DTS_WORLD;
    for (DWORD t = 0; t < 512; ++t) {
        const char* known = gfx::TransformName(t);
        if (known && *known && name == known) return t;
    }
    w.Fail("unknown transform " + name);
    return 0;
}

// The call name is matched exactly and case-sensitively; an unknown name gives nullopt.
std::optional<CallKind> KindOf(const std::string& word) {
    static const std::pair<const char*, CallKind> kKinds[] = {
        {"CreateDevice", CallKind::kCreateDevice},
        {"Clear", CallKind::kClear},
        {"BeginScene", CallKind::kBeginScene},
        {"EndScene", CallKind::kEndScene},
        {"Present", CallKind::kPresent},
        {"SetRenderState", CallKind::kSetRenderState},
        {"SetTextureStageState", CallKind::kSetTextureStageState},
        {"SetTransform", CallKind::kSetTransform},
        {"SetTexture", CallKind::kSetTexture},
        {"SetLight", CallKind::kSetLight},
        {"LightEnable", CallKind::kLightEnable},
        {"SetMaterial", CallKind::kSetMaterial},
        {"SetVertexShader", CallKind::kSetVertexShader},
        {"SetStreamSource", CallKind::kSetStreamSource},
        {"SetIndices", CallKind::kSetIndices},
        {"DrawIndexedPrimitive", CallKind::kDrawIndexedPrimitive},
    };
    for (const auto& [name, kind] : kKinds) {
        if (word == name) return kind;
    }
    return std::nullopt;
}

// Parses one call into `call`; false with w's error set otherwise.
void ParseCall(Words& w, TraceCall& call, Trace& trace) {
    // Failure is reported only through w's error; `return w.Fail(...)` compiles because both
    // return void.
    const std::string head = w.Word();
    const std::optional<CallKind> kind = KindOf(head);
    if (!kind) return w.Fail("unknown call '" + head + "'");
    call.kind = *kind;
    auto& a = call.args;
    switch (*kind) {
        case CallKind::kCreateDevice: {
            w.Word();  // device type
            const std::string size = w.Word();
            unsigned width = 0, height = 0;
            char tail = 0;
            // sscanf returns 2 only when nothing follows the height: "320x240" passes, "320x240p"
            // returns 3, and "0x240" reads width 0, so both are refused. Each side is limited to
            // 16384.
            if (std::sscanf(size.c_str(), "%ux%u%c", &width, &height, &tail) != 2 || !width ||
                !height || width > 16384 || height > 16384) {
                return w.Fail("bad back-buffer size '" + size + "'");
            }
            // The size goes both into args and onto the trace, and ParseTrace later requires the
            // trace size to be non-zero.
            a = {width, height};
            trace.width = width;
            trace.height = height;
            while (!w.AtEnd()) w.Word();  // formats and flags: the replay uses its own device
            return;
        }
        case CallKind::kClear:
            w.Expect("flags");
            a.push_back(w.Uint());
            w.Expect("colour");
            a.push_back(w.Uint());
            w.Expect("z");
            call.z = w.Float();
            w.Expect("stencil");
            a.push_back(w.Uint());
            break;
        case CallKind::kBeginScene:
        case CallKind::kEndScene:
        case CallKind::kPresent:
        case CallKind::kSetIndices:
            break;
        case CallKind::kSetRenderState: {
            // The state is read first because it decides how its value parses. A float state such
            // as D3DRS_FOGEND reads "36.5" as a float and stores its bit pattern through
            // FloatToDword.
            const DWORD state = StateId(w, gfx::RenderStateName);
            a.push_back(state);
            a.push_back(gfx::IsFloatRenderState(state) ? gfx::FloatToDword(w.Float()) : w.Uint());
            break;
        }
        case CallKind::kSetTextureStageState: {
            a.push_back(w.Uint());
            const DWORD state = StateId(w, gfx::TextureStageStateName);
            a.push_back(state);
            a.push_back(gfx::IsFloatStageState(state) ? gfx::FloatToDword(w.Float()) : w.Uint());
            break;
        }
        case CallKind::kSetTransform:
            a.push_back(TransformId(w));
            // Reads sixteen floats row by row, with the brackets and bars already gone, so the
            // fourth written row "0 -3 10 1" lands in m[3].
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) call.matrix.m[r][c] = w.Float();
            }
            break;
        case CallKind::kSetTexture: {
            a.push_back(w.Uint());
            const std::string what = w.Word();
            w.Expect("id");
            const DWORD id = w.Uint();
            // NULL must come with id 0, and "texture" must come with a non-zero id; only the stage
            // and id are kept in args.
            if (w.ok() && (what == "NULL") != (id == 0)) w.Fail("texture id and NULL disagree");
            if (what != "NULL" && what != "texture") w.Fail("unknown texture kind " + what);
            a.push_back(id);
            break;
        }
        case CallKind::kSetLight: {
            a.push_back(w.Uint());
            gfx::D3DLIGHT8& l = call.light;
            // The labels must appear in exactly this order; any other order fails at the first
            // Expect that differs.
            w.Expect("type");
            l.Type = w.Uint();
            l.Diffuse = w.Colour("diffuse");
            l.Specular = w.Colour("specular");
            l.Ambient = w.Colour("ambient");
            l.Position = w.Vector("position");
            l.Direction = w.Vector("direction");
            w.Expect("range");
            l.Range = w.Float();
            w.Expect("falloff");
            l.Falloff = w.Float();
            w.Expect("attenuation");
            l.Attenuation0 = w.Float();
            l.Attenuation1 = w.Float();
            l.Attenuation2 = w.Float();
            w.Expect("theta");
            l.Theta = w.Float();
            w.Expect("phi");
            l.Phi = w.Float();
            break;
        }
        case CallKind::kLightEnable:
            a.push_back(w.Uint());
            a.push_back(w.Uint());
            break;
        case CallKind::kSetMaterial: {
            gfx::D3DMATERIAL8& m = call.material;
            m.Diffuse = w.Colour("diffuse");
            m.Ambient = w.Colour("ambient");
            m.Specular = w.Colour("specular");
            m.Emissive = w.Colour("emissive");
            w.Expect("power");
            m.Power = w.Float();
            break;
        }
        case CallKind::kSetVertexShader:
            a.push_back(w.Uint());
            break;
        case CallKind::kSetStreamSource:
            a.push_back(w.Uint());
            w.Expect("stride");
            a.push_back(w.Uint());
            break;
        case CallKind::kDrawIndexedPrimitive: {
            const std::string type = w.Word();
            DWORD t = 0;
            // Primitive types 1 to 6 are compared by name; a name that matches none leaves t at 0.
            for (DWORD k = 1; k <= 6; ++k) {
                if (type == gfx::PrimitiveTypeName(k)) t = k;
            }
            if (!t) return w.Fail("unknown primitive type " + type);
            a.push_back(t);
            // These four are min index, vertex count, start index and primitive count.
            for (int k = 0; k < 4; ++k) a.push_back(w.Uint());
            break;
        }
    }
    // Extra words, as in "BeginScene now", are an error once the rest of the call has parsed;
    // CreateDevice returned before reaching this check.
    if (w.ok() && !w.AtEnd()) w.Fail("unexpected words at the end of the call");
}

}  // namespace

Result<Trace> ParseTrace(std::string_view text, const std::string& file) {
    Trace trace;
    int line_no = 0;
    while (!text.empty()) {
        // A trailing '\r' is removed below, so CRLF files parse. A '#' marks a comment only in the
        // first column.
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The last line may lack a newline; npos then makes it the whole remaining text.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        while (!line.empty()) {
            const std::size_t semi = line.find(';');
            std::string_view one = line.substr(0, semi);
            // Each piece is trimmed of spaces, and empty pieces are skipped, so "SetIndices;" and
            // a trailing "; " add no call.
            line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
            while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
            while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
            if (one.empty()) continue;
            TraceCall call;
            // Every call on a joined line keeps that line's number and its own trimmed text, and
            // the round-trip test compares that text.
            call.line = line_no;
            call.text = std::string(one);
            Words w(one);
            ParseCall(w, call, trace);
            if (!w.ok()) {
                return Error{file, "line " + std::to_string(line_no) + ": " + w.error()};
            }
            trace.calls.push_back(std::move(call));
        }
    }
    // CreateDevice refuses a zero width, so width 0 here means no CreateDevice line was parsed.
    if (trace.width == 0) return Error{file, "no CreateDevice line"};
    return trace;
}

Result<Trace> LoadTrace(const std::string& path) {
    Result<Bytes> text = ReadWholeFile(path);
    if (!text) return text.error();
    return ParseTrace(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                      path);
}

}  // namespace scenara::reference
