// The command line of the scenara executable: `play`, `render`, `build`, `inspect`, or the
// editor. Each command writes its errors to standard error with the file and the reason and
// returns a non-zero exit status.
#pragma once

#include <string>
#include <vector>

namespace scenara {

struct CliCommand {
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};

// Runs the command named by args[0]; returns the process exit status.
int RunCli(const std::vector<std::string>& args);

}  // namespace scenara
