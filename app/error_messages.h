// The render host's error and warning texts, word for word as users have always seen them.
#pragma once

#include <string>

#include "app/host_types.h"

namespace scenara {

enum class ErrorKind {
    kWarning = 0,              // the bare message
    kMustExit = 1,             // the message, then the program closes its device window
    kSwitchedToReference = 2,  // the message, then the note that the software device takes over
};

// The fixed message of a result code ("Generic application error..." for unknown codes).
const char* ErrorMessageText(HRESULT code);

// The whole text of the box: the message plus the suffix of its kind.
std::string ErrorBoxText(HRESULT code, ErrorKind kind);

}  // namespace scenara
