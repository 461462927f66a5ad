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
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf) + "\r\n";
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
