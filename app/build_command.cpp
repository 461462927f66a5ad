#include "app/build_command.h"

#include <cstdio>

#include "common/file_io.h"
#include "common/message.h"
#include "persist/project.h"
#include "saver/package.h"
#include "saver/packaging_project.h"
#include "saver/saver_file.h"

namespace scenara {

int RunBuildCommand(const std::vector<std::string>& args) {
    std::string input, output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) {
            output = args[++i];
        } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
            input = args[i];
        } else {
            std::fprintf(stderr, "scenara build: unexpected argument '%s'\n", args[i].c_str());
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "usage: scenara build FILE.P3 -o OUTPUT\n");
        return 2;
    }
    if (!FileExists(input)) {
        std::fprintf(stderr, "%s: file not found\n", input.c_str());
        return 1;
    }

    StderrMessageSink sink;
    PackagingProject packaging(&sink);
    CProject& project = packaging.Project();
    if (Status s = project.OpenProject(input); !s.ok()) {
        std::fprintf(stderr, "%s\n", s.Describe().c_str());
        return 1;
    }

    MakeScrRequest request;
    request.programPath = "/proc/self/exe";
    request.outputPath = output;
    // Nothing is unsaved in a project read from disk; saving would only rewrite the user's files.
    request.saveFirst = false;
    request.progress = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    Status s = MakeScr(project, request, sink);
    return s.ok() ? 0 : 1;
}

}  // namespace scenara
