/*
 * Builds user-facing message text ending in "\r\n", prints messages to standard error, and writes
 * a debug trace only when an environment variable is set.
 */
#include "common/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace scenara {

void StderrMessageSink::Show(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    std::fprintf(stderr, "%s\n", t.c_str());
}

std::string FormatMessageText(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // Measuring with vsnprintf consumes ap, so the copy feeds the second pass that writes the
    // text.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text + "\r\n";
}

void DebugLog(const char* fmt, ...) {
    static const bool enabled = std::getenv("SCENARA_DEBUG") != nullptr;
    if (!enabled) return;
    va_list ap;
    va_start(ap, fmt);
    std::fputs("scenara: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
}

}  // namespace scenara
