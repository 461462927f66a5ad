// `scenara build FILE.P3 -o OUTPUT`: builds a screen saver from a project file, headless, with
// progress lines on standard error; and `scenara inspect` of a built saver.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace scenara {

int RunBuildCommand(const std::vector<std::string>& args);

// {"type": "saver", "mark_offset", "package_bytes", "files": [{"name", "bytes"}],
//  "project": {the ".P3" object}}.
Result<std::string> InspectSaverFile(const std::string& path);

}  // namespace scenara
