/*
 * Runs the executable's subcommands from a fixed table in which each entry pairs a name and its
 * usage text with the function that runs it. RunCli first handles no arguments, -h, --help and
 * --version. It then looks up args[0] and passes the remaining arguments to that command, but a -h
 * or --help anywhere after the name shows that command's help instead. The play entry exists only
 * when SCENARA_HAVE_PLAYER is defined. Help prints one command's usage, or every usage line, and
 * follows either with the shared option notes.
 */
#include "app/cli.h"

#include <cstdio>
#include <string>

#include "app/build_command.h"
#include "app/cli_messages.h"
#include "app/demo.h"
#include "app/describe_command.h"
#include "app/render.h"
#ifdef SCENARA_HAVE_PLAYER
#include "app/play_command.h"
#endif

namespace scenara {
namespace {

// Declared ahead so the table below can point at it, while its body needs FindCommand, which reads
// that table.
int RunHelp(const std::vector<std::string>& args);

// The order here is the order of the usage lines in the full help, and lookup takes the first
// entry whose name matches.
const CliCommand kCommands[] = {
    {"help", "scenara help [COMMAND]", RunHelp},
    {"inspect", "scenara inspect FILE [--compact|--pretty]", RunInspect},
    {"demo", "scenara demo [-o OUT.png|DIR] [--size WxH] [--time T] [--frames N [--fps F]]",
     RunDemoCommand},
    {"build", "scenara build FILE.P3 -o OUTPUT [--allow-missing]", RunBuildCommand},
    {"render",
     "scenara render FILE.X2|FILE.P3 -o OUT.png|DIR [--time T] [--size WxH] [--frames N "
     "[--fps F]]\n"
     "  scenara render FILE.X2|FILE.P3 --video OUT.mp4|OUT.mkv|OUT.webm [--size WxH] [--fps F] "
     "[--seconds N] [--quality Q]",
     RunRender},
#ifdef SCENARA_HAVE_PLAYER
    {"play", "scenara play [FILE.P3|FILE.X2] [--fullscreen] [--saver] [--seconds N]",
     RunPlayCommand},
#endif
};

// What the options mean, below the usage lines.
constexpr const char* kOptionNotes =
    "options:\n"
    "  -o OUT.png|DIR   one frame to OUT.png; several frames (or an existing folder) as\n"
    "                   DIR/frame00000.png ...\n"
    "  --size WxH       frame size, each side 1 to 8192 (render: 320x240, demo: 640x480)\n"
    "  --time T         seconds, time of the first frame (render: 0, demo: 1)\n"
    "  --frames N       frames to draw, 1 to 100000 (default 1)\n"
    "  --fps F          frames per second of a run of frames (default 25)\n"
    "  --video OUT      a video with the music: H.264 and AAC in .mp4 or .mkv, VP9 and Opus\n"
    "                   in .webm (default size 640x480 at 30 fps)\n"
    "  --seconds N      render --video: how long (default the project's length); play: end\n"
    "                   after N seconds\n"
    "  --quality Q      render --video: 0 (smallest file) to 100 (best picture), default 56\n"
    "  --allow-missing  build although files the project names cannot be found\n"
    "  --compact        inspect: one line of JSON (the default when not on a terminal)\n"
    "  -h, --help       this text; --version the version\n";

// Exact, case-sensitive comparison. An unknown name gives nullptr.
const CliCommand* FindCommand(const std::string& name) {
    for (const CliCommand& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Only args[0] is read. For example, "help render" prints render's two usage lines and the notes
// and returns 0, while "help foo" returns 2 through UsageError.
int RunHelp(const std::vector<std::string>& args) {
    if (!args.empty()) {
        if (const CliCommand* c = FindCommand(args[0])) {
            std::printf("usage: %s\n\n%s", c->usage, kOptionNotes);
            return 0;
        }
        return UsageError("help", "unknown command '" + args[0] + "'");
    }
    std::printf("usage:\n");
#ifdef SCENARA_HAVE_PLAYER  // built with the windows, so with the editor
    std::printf("  scenara [FILE.P3|FILE.X2]  (the editor)\n");
#endif
    for (const CliCommand& c : kCommands) std::printf("  %s\n", c.usage);
    std::printf("\n%s", kOptionNotes);
    return 0;
}

bool IsHelp(const std::string& a) {
    return a == "--help" || a == "-h";
}

}  // namespace

// Exit status is 0 for help and version, 2 for an unknown command, and otherwise whatever the
// command returns.
int RunCli(const std::vector<std::string>& args) {
    if (args.empty() || IsHelp(args[0])) return RunHelp({});
    if (args[0] == "--version") {
        std::printf("scenara %s\n", SCENARA_VERSION);
        return 0;
    }
    const CliCommand* c = FindCommand(args[0]);
    if (!c) {
        std::fprintf(stderr, "scenara: unknown command '%s' (see 'scenara help')\n",
                     args[0].c_str());
        return 2;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // For example, "render a.P3 -h" gives rest {"a.P3", "-h"} and so RunHelp({"render"}), and the
    // command never runs. This check also matches "-h" when it is given as an option's value.
    for (const std::string& a : rest)
        if (IsHelp(a)) return RunHelp({c->name});
    return c->run(rest);
}

}  // namespace scenara
