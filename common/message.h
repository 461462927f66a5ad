// User-facing messages. The editor shows them in a box titled "Message"; headless modes
// (player, CLI, tests) write them to standard error. Whoever owns the application context
// chooses the sink, so tests can capture what a user would have seen.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace scenara {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // `text` is what the box shows, already formatted (ending in "\r\n").
    virtual void Show(const std::string& text) = 0;
};

// Writes each message to standard error.
class StderrMessageSink : public MessageSink {
public:
    void Show(const std::string& text) override;
};

// Keeps the messages, for tests.
class RecordingMessageSink : public MessageSink {
public:
    void Show(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// printf-style text, whole however long (paths can be long), followed by "\r\n".
std::string FormatMessageText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Debug trace for ignored calls and recoverable oddities; printed only when SCENARA_DEBUG is set.
void DebugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace scenara
