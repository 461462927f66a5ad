#include <unistd.h>

#include <string>
#include <vector>

#include "app/cli.h"
#include "app/saver_install.h"
#include "app/saver_startup.h"
#include "common/message.h"
#include "common/paths.h"
#include "saver/saver_file.h"
#ifdef SCENARA_HAVE_PLAYER
#include "app/saver_play.h"
#endif

namespace {

// The path of the running file (a built saver names its settings after it).
std::string OwnPath() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? path.substr(0, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

int RunBuiltSaver(const std::vector<std::string>& args) {
    using namespace scenara;
    StderrMessageSink messages;
    SaverStartupHooks hooks;
    hooks.install = [&messages](const std::string& programPath) -> Status {
        Result<InstallResult> r = InstallSaver(programPath, StemOf(programPath));
        if (!r.ok()) return r.error();
        messages.Show(FormatMessageText("%s", r->advice.c_str()));
        return Status::Ok();
    };
#ifdef SCENARA_HAVE_PLAYER
    hooks.play = [&messages](const SaverCommand& command, const SaverSettings& settings) {
        return RunScr(command, settings, "/proc/self/exe", messages);
    };
#endif
    return RunSaverStartup(args, OwnPath(), hooks, messages);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A marked copy of the program is a screen saver; the program itself never is.
    if (scenara::IsThisScr("/proc/self/exe")) return RunBuiltSaver(args);
    return scenara::RunCli(args);
}
