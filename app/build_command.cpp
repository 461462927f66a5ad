#include "app/build_command.h"

#include <cstdio>

#include "app/cli_messages.h"
#include "common/file_io.h"
#include "common/message.h"
#include "persist/project.h"
#include "saver/package.h"
#include "saver/packaging_project.h"
#include "saver/saver_file.h"

namespace scenara {

int RunBuildCommand(const std::vector<std::string>& args) {
    std::string input, output;
    bool allowMissing = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" || args[i] == "--output") {
            if (i + 1 >= args.size()) return UsageError("build", args[i] + " needs a file name");
            output = args[++i];
        } else if (args[i] == "--allow-missing") {
            allowMissing = true;
        } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
            input = args[i];
        } else {
            return UsageError("build", "unexpected argument '" + args[i] + "'");
        }
    }
    if (input.empty()) return UsageError("build", "the project file (FILE.P3) is missing");
    if (output.empty()) return UsageError("build", "the output file (-o OUTPUT) is missing");
    if (!FileExists(input)) return FileError({input, "file not found"});

    CliMessageSink sink;
    PackagingProject packaging(&sink);
    CProject& project = packaging.Project();
    if (Status s = project.OpenProject(input); !s.ok()) {
        // The project tells most of its failures itself; say the rest once.
        if (!sink.Told(s.error())) FileError(s.error());
        return 1;
    }

    MakeScrRequest request;
    request.programPath = "/proc/self/exe";
    request.outputPath = output;
    // Nothing is unsaved in a project read from disk; saving would only rewrite the user's files.
    request.saveFirst = false;
    request.allowMissing = allowMissing;
    request.progress = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    // A failure has been told through the sink, with --allow-missing named where it helps.
    Status s = MakeScr(project, request, sink);
    return s.ok() ? 0 : 1;
}

}  // namespace scenara
