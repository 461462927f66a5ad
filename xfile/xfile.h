// Reader for DirectX .X files: a generic tree of data objects.
//
// A .X file starts with a 16-byte header, "xof " + version ("0302", "0303") + encoding ("txt ",
// "bin ", "tzip", "bzip") + float size ("0032", "0064"). The body is a list of template
// declarations and data objects, either as text or as a binary token stream; "tzip"/"bzip"
// hold the text/binary body MSZIP-compressed (see xfile/mszip.h).
//
// ParseX reads the body with the standard templates built in (XStandardTemplates) plus any
// templates the file declares (a declaration in the file replaces a built-in of the same name).
// Each data object keeps its template, optional name and GUID, its member values (flattened,
// see XDataObject) and its children: nested data objects and references `{ Name }`, resolved
// by name once the whole file is read. Data objects of unknown templates are skipped.
//
// Every count, array size, name length and nesting depth is checked against the bytes that
// remain: a corrupt file yields an Error{file, reason}, never a crash or a huge allocation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/bulk_allocator.h"
#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

enum class XEncoding { kText, kBinary, kTextZip, kBinaryZip };

// "txt", "bin", "tzip" or "bzip".
const char* XEncodingName(XEncoding e);

struct XGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0, data3 = 0;
    std::array<std::uint8_t, 8> data4{};
    bool operator==(const XGuid&) const = default;
    // "3d82ab44-62da-11cf-ab39-0020af71e433"
    std::string ToString() const;
    // Parses the form above (with or without the angle brackets); nullopt when malformed.
    static std::optional<XGuid> Parse(std::string_view text);
};

// Primitive member types of a template. kString covers STRING, LPSTR, CSTRING and UNICODE.
enum class XType : std::uint8_t {
    kWord,
    kDword,
    kFloat,
    kDouble,
    kChar,
    kUchar,
    kSword,
    kSdword,
    kString,
    kTemplate,  // a member whose type is another template (XTemplateMember::type_name)
};

struct XTemplateMember {
    XType type = XType::kDword;
    std::string type_name;  // for kTemplate
    std::string name;
    bool is_array = false;
    // Array dimensions: a fixed size, or the name of an earlier member holding the size.
    struct Dim {
        std::uint32_t fixed = 0;
        std::string member;  // empty for a fixed size
        bool operator==(const Dim&) const = default;
    };
    std::vector<Dim> dims;
    bool operator==(const XTemplateMember&) const = default;
};

struct XTemplate {
    enum class Restriction { kClosed, kOpen, kRestricted };
    std::string name;
    XGuid guid;
    std::vector<XTemplateMember> members;
    Restriction restriction = Restriction::kClosed;
    std::vector<std::string> allowed;  // template names, for kRestricted
    bool operator==(const XTemplate&) const = default;
};

// String hashing that also accepts string_view keys (lookups without a copy).
struct XNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using XTemplateMap = std::unordered_map<std::string, XTemplate, XNameHash, std::equal_to<>>;

// The standard retained-mode templates (Header, Vector, Mesh, Frame, AnimationKey, skin
// templates, ...), parsed once. Keyed by template name.
const XTemplateMap& XStandardTemplates();

// The numbers of a data object, in file order.
using XNumbers = std::vector<double, BulkAllocator<double>>;

// One member of a data object. Its values are a slice of the object's flat value arrays:
// every primitive of the member in file order (arrays and nested templates flattened).
struct XMemberValues {
    const XTemplateMember* decl = nullptr;  // the template member (owned by the document)
    std::uint32_t first_number = 0, number_count = 0;
    std::uint32_t first_string = 0, string_count = 0;
    std::uint32_t elements = 1;  // array length (1 for a plain member)
};

struct XDataObject;

// A child of a data object: a nested object, or a reference `{ Name }` to another object.
struct XChild {
    XDataObject* object = nullptr;  // the nested or referenced object; null when unresolved
    bool is_reference = false;
    std::string reference_name;  // for references
};

struct XDataObject {
    std::string_view template_name;  // templ->name
    const XTemplate* templ = nullptr;
    std::string name;  // "" when the object has none
    std::optional<XGuid> guid;
    // Where the object starts: a line number for text bodies, a byte offset in the
    // (uncompressed) body for binary ones. Used in error messages.
    std::uint32_t location = 0;

    // Every numeric primitive in file order (integers are exact), and every string.
    XNumbers numbers;
    std::vector<std::string> strings;
    std::vector<XMemberValues> members;
    std::vector<XChild> children;

    // The member named `name`, or null.
    const XMemberValues* Member(std::string_view name) const;
    // The numbers of member `name` (empty when there is no such member).
    std::span<const double> Numbers(std::string_view name) const;
    // The first number of member `name`, or `fallback`.
    double Number(std::string_view name, double fallback = 0) const;
    // The first string of member `name`, or "".
    const std::string& String(std::string_view name) const;
    // True when the template is `template_name` or has the GUID `guid`.
    bool Is(std::string_view template_name, const XGuid& guid) const;
};

struct XDocument {
    int version_major = 3, version_minor = 3;
    XEncoding encoding = XEncoding::kText;
    int float_bits = 32;
    // Templates declared in the file, in order.
    std::vector<std::unique_ptr<XTemplate>> templates;
    // Top-level data objects in file order (references at top level are dropped).
    std::vector<XDataObject*> top_level;
    // Owns every data object.
    std::vector<std::unique_ptr<XDataObject>> objects;
    // "line N" / "byte N" for an object's location.
    std::string Where(const XDataObject& o) const;
};

// Deepest nesting of data objects (and of templates within templates) accepted.
constexpr int kXMaxDepth = 64;
// The fixed header length.
constexpr std::size_t kXHeaderSize = 16;

// Parses a whole .X file held in `data`; `file` names it in errors.
Result<XDocument> ParseX(ByteSpan data, const std::string& file);
// ParseX without the built-in templates (used to read the built-in set itself).
Result<XDocument> ParseXTemplateText(ByteSpan data, const std::string& file);
// Reads and parses the file at `path`.
Result<XDocument> LoadXDocument(const std::string& path);

}  // namespace scenara
