#include "tests/reference/cases.h"

#include <algorithm>
#include <filesystem>

namespace scenara::reference {

std::string CasesDir() {
    return std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases";
}

namespace {

// Sorted names of the files in the cases folder that end in `suffix`, the suffix taken off.
std::vector<std::string> NamesEndingIn(std::string_view suffix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(CasesDir(), ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > suffix.size() && file.ends_with(suffix)) {
            names.push_back(file.substr(0, file.size() - suffix.size()));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> CaseNames() {
    return NamesEndingIn(".calls.txt");
}

std::vector<std::string> SceneNames() {
    return NamesEndingIn(".X2");
}

}  // namespace scenara::reference
