#include "app/cli.h"

#include <cstdio>

#include "app/build_command.h"
#include "app/demo.h"
#include "app/describe_command.h"
#include "app/render.h"
#ifdef SCENARA_HAVE_PLAYER
#include "app/play_command.h"
#endif

namespace scenara {
namespace {

int RunHelp(const std::vector<std::string>& args);

const CliCommand kCommands[] = {
    {"help", "scenara help", RunHelp},
    {"inspect", "scenara inspect FILE", RunInspect},
    {"demo", "scenara demo [-o OUT.png|DIR] [--size WxH] [--time T] [--frames N --fps F]",
     RunDemoCommand},
    {"build", "scenara build FILE.P3 -o OUTPUT", RunBuildCommand},
    {"render",
     "scenara render FILE.X2|FILE.P3 --time T [--frames N --fps F] --size WxH -o OUT.png|DIR",
     RunRender},
#ifdef SCENARA_HAVE_PLAYER
    {"play", "scenara play [FILE.P3|FILE.X2] [--fullscreen] [--saver] [--seconds N]",
     RunPlayCommand},
#endif
};

int RunHelp(const std::vector<std::string>&) {
    std::printf("usage:\n");
    for (const CliCommand& c : kCommands) std::printf("  %s\n", c.usage);
    return 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& args) {
    if (args.empty()) return RunHelp(args);
    for (const CliCommand& c : kCommands) {
        if (args[0] == c.name) return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
    std::fprintf(stderr, "scenara: unknown command '%s' (try 'scenara help')\n", args[0].c_str());
    return 2;
}

}  // namespace scenara
