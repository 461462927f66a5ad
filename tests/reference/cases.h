// The Direct3D 8 reference scenes, read in place from the shared test data.
#pragma once

#include <string>
#include <vector>

namespace scenara::reference {

// The folder holding NAME.calls.txt, NAME.png and NAME.X2 for each case.
std::string CasesDir();

// Case names (NAME, those with a trace), sorted; empty when the folder is missing.
std::vector<std::string> CaseNames();

// Names of the cases that have a scene file (NAME.X2), sorted.
std::vector<std::string> SceneNames();

}  // namespace scenara::reference
