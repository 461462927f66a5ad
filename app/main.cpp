#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli.h"
#include "common/message.h"
#include "common/paths.h"
#include "saver/saver_file.h"
#include "saver/saver_install.h"
#include "saver/saver_runtime.h"
#include "saver/saver_startup.h"
#ifdef SCENARA_HAVE_PLAYER
#include "app/saver_play.h"
#endif
#ifdef SCENARA_HAVE_EDITOR
#include "editor/editor_app.h"
#endif
#ifdef SCENARA_HAVE_PAGES
#include <QApplication>
#include <memory>

#include "app/player/qt_system.h"
#include "pages/saver_setup_dialog.h"
#endif

namespace {

// The path of the running file (a built saver names its settings after it).
std::string OwnPath() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return n > 0 ? path.substr(0, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

bool HaveDisplay() {
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
           std::getenv("QT_QPA_PLATFORM");
}

#ifdef SCENARA_HAVE_PAGES
// The "Screen Saver Setup" dialog of the saver at `programPath`.
bool RunSetupDialog(scenara::SaverSettings& settings, const std::string& programPath,
                    scenara::MessageSink& messages) {
    using namespace scenara;
    if (!HaveDisplay()) {
        messages.Show(FormatMessageText(
            "No display to show the Screen Saver Setup on; the settings stay as they are."));
        return false;
    }
    static int argc = 1;
    static char arg0[] = "scenara";
    static char* argv[] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    SetupDialogEnv env;
    env.settingsPath = SaverSettingsPath(programPath);
    env.createSystem = [] { return CreateQtSystem(); };
    if (Result<PackagedProjectInfo> info = ReadPackagedProjectInfo("/proc/self/exe"); info.ok())
        env.projectMusicPath = info->musicPath;
    return RunSaverSetupDialog(settings, env);
}
#endif

int RunBuiltSaver(const std::vector<std::string>& args) {
    using namespace scenara;
    StderrMessageSink messages;
    const std::string own = OwnPath();
    SaverStartupHooks hooks;
#ifdef SCENARA_HAVE_PAGES
    hooks.setupDialog = [&messages, &own](SaverSettings& settings) {
        return RunSetupDialog(settings, own, messages);
    };
#endif
    hooks.install = [&messages](const std::string& programPath) -> Status {
        // The saver is listed under its project's name.
        std::string label = StemOf(programPath);
        if (Result<PackagedProjectInfo> info = ReadPackagedProjectInfo("/proc/self/exe");
            info.ok() && !info->saverName.empty())
            label = info->saverName;
        Result<InstallResult> r = InstallSaver(programPath, label);
        if (!r.ok()) return r.error();
        messages.Show(FormatMessageText("%s", r->advice.c_str()));
        return Status::Ok();
    };
#ifdef SCENARA_HAVE_PLAYER
    hooks.play = [&messages](const SaverCommand& command, const SaverSettings& settings) {
        return RunScr(command, settings, "/proc/self/exe", messages);
    };
#endif
    return RunSaverStartup(args, own, hooks, messages);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // A marked copy of the program is a screen saver; the program itself never is.
    if (scenara::IsThisScr("/proc/self/exe")) return RunBuiltSaver(args);
#ifdef SCENARA_HAVE_EDITOR
    if (scenara::WantsEditor(args)) return scenara::RunEditor(args);
#endif
    return scenara::RunCli(args);
}
