/*
 * Splits and joins path strings and finds the per-user configuration and data folders. The
 * name-part helpers split at the last '/' or '\', while JoinPath treats only '/' as a separator.
 * The folder helpers follow the XDG variables and fall back to HOME.
 */
#include "common/paths.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace scenara {
namespace {

std::size_t LastSeparator(std::string_view p) {
    return p.find_last_of("/\\");
}

std::string XdgDirectory(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // Only an absolute XDG value is used; an unset or relative one falls back to HOME plus the
    // default subfolder.
    if (value && value[0] == '/') return JoinPath(value, "scenara");
    const char* home = std::getenv("HOME");
    // Without HOME the result is relative, e.g. ".config/scenara".
    return JoinPath(JoinPath(home ? home : "", fallback), "scenara");
}

}  // namespace

std::string FileNameOf(std::string_view path) {
    std::size_t s = LastSeparator(path);
    return std::string(s == std::string_view::npos ? path : path.substr(s + 1));
}

std::string DirectoryOf(std::string_view path) {
    std::size_t s = LastSeparator(path);
    if (s == std::string_view::npos) return {};
    // A separator at position 0 keeps the root, so "/b.x" gives "/" rather than "".
    if (s == 0) return std::string(path.substr(0, 1));
    return std::string(path.substr(0, s));
}

std::string StemOf(std::string_view path) {
    std::string name = FileNameOf(path);
    std::size_t dot = name.find_last_of('.');
    // A leading dot is not an extension, so ".profile" keeps its whole name as stem.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ExtensionOf(std::string_view path) {
    std::string name = FileNameOf(path);
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

std::string JoinPath(std::string_view a, std::string_view b) {
    // An empty a or an absolute b returns b unchanged; past this check r is non-empty, so back()
    // is valid.
    if (a.empty() || (!b.empty() && b.front() == '/')) return std::string(b);
    std::string r(a);
    if (r.back() != '/') r += '/';
    r += b;
    return r;
}

std::string AbsolutePath(std::string_view path) {
    if (path.empty()) return {};
    std::error_code ec;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(path), ec);
    return ec ? std::string(path) : absolute.string();
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
    std::string p(path);
    std::size_t s = LastSeparator(p);
    std::size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && (s == std::string::npos || dot > s + 1)) p.erase(dot);
    return p + std::string(ext);
}

std::string ToLower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string UserConfigDirectory() {
    return XdgDirectory("XDG_CONFIG_HOME", ".config");
}

std::string UserDataDirectory() {
    return XdgDirectory("XDG_DATA_HOME", ".local/share");
}

}  // namespace scenara
