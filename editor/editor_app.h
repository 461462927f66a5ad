// `scenara` with no arguments, or with one ".P3" or ".X2" file: the editor.
#pragma once

#include <string>
#include <vector>

namespace scenara {

// True when the command line asks for the editor rather than a command.
bool WantsEditor(const std::vector<std::string>& args);

// Runs the editor until its window closes; returns the exit status. Without a display it says
// so on standard error and returns 1. When another copy of the editor runs, it ends silently
// with 0, as a second copy should.
int RunEditor(const std::vector<std::string>& args);

}  // namespace scenara
