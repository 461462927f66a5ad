// `scenara build FILE.P3 -o OUTPUT`: builds a screen saver from a project file, headless, with
// progress lines on standard error.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace scenara {

int RunBuildCommand(const std::vector<std::string>& args);

}  // namespace scenara
