#include "tests/reference/cases.h"

#include <algorithm>
#include <filesystem>

namespace scenara::reference {

std::string CasesDir() {
    return std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases";
}

std::vector<std::string> CaseNames() {
    constexpr std::string_view kSuffix = ".calls.txt";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(CasesDir(), ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > kSuffix.size() && file.ends_with(kSuffix)) {
            names.push_back(file.substr(0, file.size() - kSuffix.size()));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace scenara::reference
