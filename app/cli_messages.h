// How the command-line commands speak: every error line starts with "scenara: ", then the file
// and the reason ("scenara: garden.X2: file not found"); usage errors name the command and the
// argument that is wrong and exit with status 2.
#pragma once

#include <string>
#include <vector>

#include "common/message.h"
#include "common/status.h"

namespace scenara {

// Writes each message to standard error as one "scenara: ..." line and counts them, so that a
// caller can tell whether a failure has been told already.
class CliMessageSink : public MessageSink {
public:
    void Show(const std::string& text) override;
    int Shown() const { return static_cast<int>(m_texts.size()); }
    // True when a message shown already gave the reason of `e`.
    bool Told(const Error& e) const;

private:
    std::vector<std::string> m_texts;
};

// Prints "scenara: FILE: reason"; returns 1 (the exit status of a failed command).
int FileError(const Error& e);

// Prints "scenara COMMAND: what" and a pointer to the command's help; returns 2.
int UsageError(const std::string& command, const std::string& what);

}  // namespace scenara
