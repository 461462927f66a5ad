// A small streaming JSON writer for the `inspect` commands and tests.
//
// JsonWriter inserts the commas and colons itself: open containers with BeginObject /
// BeginArray, name object members with Key, write values, close with EndObject / EndArray.
// Output is compact (one line). Strings are escaped; bytes that are not valid UTF-8 are written
// as the Latin-1 character of the same value, so text from old files always yields valid JSON.
// Non-finite numbers are written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scenara {

// `s` as a quoted JSON string literal.
std::string JsonQuote(std::string_view s);
// A colour as the inspect output writes it: "0xAARRGGBB".
std::string JsonColour(std::uint32_t argb);

// Compact JSON (as JsonWriter writes it) laid out for reading: one member or element per line,
// indented by two spaces per level; empty containers stay "{}" and "[]". Strings are copied as
// they are.
std::string PrettyJson(std::string_view compact);

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The name of the next member of the current object.
    JsonWriter& Key(std::string_view name);

    JsonWriter& String(std::string_view s);
    JsonWriter& Int(std::int64_t v);
    JsonWriter& UInt(std::uint64_t v);
    JsonWriter& Double(double v);
    JsonWriter& Bool(bool v);
    JsonWriter& Null();

    // Key(name) followed by the value.
    JsonWriter& Field(std::string_view name, std::string_view s) { return Key(name).String(s); }
    JsonWriter& Field(std::string_view name, const char* s) { return Key(name).String(s); }
    JsonWriter& Field(std::string_view name, std::int64_t v) { return Key(name).Int(v); }
    JsonWriter& Field(std::string_view name, int v) { return Key(name).Int(v); }
    JsonWriter& Field(std::string_view name, std::uint32_t v) { return Key(name).UInt(v); }
    JsonWriter& Field(std::string_view name, std::uint64_t v) { return Key(name).UInt(v); }
    JsonWriter& Field(std::string_view name, double v) { return Key(name).Double(v); }
    JsonWriter& Field(std::string_view name, bool v) { return Key(name).Bool(v); }

    // The text written so far (complete once every container is closed).
    const std::string& str() const { return out_; }
    // True when every container opened has been closed.
    bool Complete() const { return has_elements_.empty() && !out_.empty(); }

private:
    void BeforeValue();

    std::string out_;
    // One entry per open container: whether it already holds an element (so a comma is due
    // before the next one).
    std::vector<bool> has_elements_;
    bool after_key_ = false;
};

}  // namespace scenara
