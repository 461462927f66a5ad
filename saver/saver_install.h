// First-start installation of a built screen saver for the current user:
//
//  1. the running file is copied (executable, atomically) to $XDG_DATA_HOME/scenara/savers/;
//  2. an XScreenSaver settings description NAME.xml is written beside it;
//  3. when the user has an XScreenSaver configuration (~/.xscreensaver), the copy is appended
//     to its "programs:" list; the user's entries are kept as they were, in their order, and
//     the file before the change is kept as ~/.xscreensaver.scenara-backup. A saver already
//     listed is not listed twice.
// Without an XScreenSaver configuration the result says how to run the saver.
#pragma once

#include <string>

#include "common/status.h"

namespace scenara {

inline constexpr const char* kXScreenSaverFile = ".xscreensaver";
inline constexpr const char* kXScreenSaverBackupSuffix = ".scenara-backup";

struct InstallResult {
    std::string installedPath;  // the copy
    std::string xmlPath;        // the settings description
    bool listed = false;        // added to (or already in) ~/.xscreensaver
    std::string advice;         // what to tell the user
};

// The "programs:" resource of an XScreenSaver configuration with `command` appended under
// `label`. Returns the text unchanged when the command is listed already; a text without a
// "programs:" resource gets one at the end.
std::string AddToXScreenSaverPrograms(const std::string& config, const std::string& label,
                                      const std::string& command);

// The XScreenSaver settings description of a saver.
std::string XScreenSaverDescription(const std::string& name, const std::string& label);

// Installs the saver file at `programPath` under the label `label` for the user whose home is
// $HOME.
Result<InstallResult> InstallSaver(const std::string& programPath, const std::string& label);

}  // namespace scenara
