/*
 * Prints every command-line message to standard error as one "scenara: " line, and keeps each
 * shown text so that Told can later find whether an error's reason was already printed.
 */
#include "app/cli_messages.h"

#include <cstdio>

namespace scenara {

void CliMessageSink::Show(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    std::fprintf(stderr, "scenara: %s\n", t.c_str());
    m_texts.push_back(std::move(t));
}

// A substring search of the error's reason in every kept text.
bool CliMessageSink::Told(const Error& e) const {
    for (const std::string& t : m_texts)
        if (t.find(e.reason) != std::string::npos) return true;
    return false;
}

int FileError(const Error& e) {
    std::fprintf(stderr, "scenara: %s\n", e.Describe().c_str());
    return 1;
}

int UsageError(const std::string& command, const std::string& what) {
    std::fprintf(stderr, "scenara: %s: %s (see 'scenara help')\n", command.c_str(), what.c_str());
    return 2;
}

}  // namespace scenara
