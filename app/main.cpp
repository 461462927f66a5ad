#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli.h"
#include "common/heap_pages.h"
#include "common/message.h"
#include "common/paths.h"
#include "saver/saver_file.h"
#include "saver/saver_install.h"
#include "saver/saver_runtime.h"
#include "saver/saver_startup.h"
#ifdef SCENARA_HAVE_PLAYER
#include "app/saver_play.h"
#include "app/x11_window.h"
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

// A built saver's messages: "scenara: FILE: reason" on standard error, naming the saver's own
// file where the text names the running image (/proc/self/exe, which it reads itself through).
class SaverMessageSink : public scenara::MessageSink {
public:
    explicit SaverMessageSink(std::string own) : m_own(std::move(own)) {}
    void Show(const std::string& text) override {
        static const std::string kSelf = "/proc/self/exe";
        std::string t = text;
        for (std::size_t at = t.find(kSelf); at != std::string::npos; at = t.find(kSelf, at)) {
            t.replace(at, kSelf.size(), m_own);
            at += m_own.size();
        }
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        // A text that names no file is about the saver itself.
        if (t.rfind(m_own, 0) != 0) t = m_own + ": " + t;
        std::fprintf(stderr, "scenara: %s\n", t.c_str());
    }

private:
    std::string m_own;
};

#ifdef SCENARA_HAVE_PAGES
// The "Screen Saver Setup" dialog of the saver at `programPath`.
bool RunSetupDialog(scenara::SaverSettings& settings, const std::string& programPath,
                    scenara::MessageSink& messages) {
    using namespace scenara;
    DisplayHold display;  // open until the toolkit has its own connection
    if (Status s = CheckDisplay(&display); !s.ok()) {
        messages.Show(FormatMessageText(
            "No display to show the Screen Saver Setup on (%s); the settings stay as they are.",
            s.error().reason.c_str()));
        return false;
    }
    // Started from a terminal, the user may not see the dialog open (another desktop, behind
    // the terminal): say what the run is waiting for.
    if (::isatty(STDERR_FILENO))
        std::fprintf(stderr, "scenara: %s: waiting for the Screen Saver Setup dialog to close\n",
                     programPath.c_str());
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

// The heap a playing saver sets aside in huge pages (address space: only what it touches costs
// memory: about 10 MB more than in ordinary pages for the demo), and the largest block that
// stays on it rather than in a mapping of its own (a 2048 x 2048 texture of 32 bits with its
// mipmaps, or a full-HD render target; 32 MiB is as far as glibc lets it go everywhere).
constexpr std::size_t kSaverHeapReserve = std::size_t{256} << 20;
constexpr std::size_t kSaverHeapLargest = std::size_t{32} << 20;

int RunBuiltSaver(const std::vector<std::string>& args) {
    using namespace scenara;
    const std::string own = OwnPath();
    SaverMessageSink messages(own);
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
    hooks.play = [&messages, &own](const SaverCommand& command, const SaverSettings& settings) {
        // Checked before anything is unpacked: the toolkit would abort without a display, and
        // does not check a window it is handed. The check's connection stays open while the
        // toolkit opens its own.
        DisplayHold display;
        if (command.foreignWindow) {
            if (Status s = CheckX11Window(command.foreignWindow, &display); !s.ok()) {
                messages.Show(own + ": " + s.error().reason);
                return 1;
            }
        } else if (Status s = CheckDisplay(&display); !s.ok()) {
            messages.Show(own + ": no display to draw on (" + s.error().reason + ")");
            return 1;
        }
        // The start touches about a hundred megabytes of fresh memory (the driver's shader
        // compiler, textures, render targets) before the first frame; in huge pages that
        // costs a fraction of the page faults (about 100 ms less on a virtual machine).
        if (std::getenv(kSaverOrdinaryPagesVariable)) {
            DebugLog("saver: heap in ordinary pages (%s is set)", kSaverOrdinaryPagesVariable);
        } else {
            const HeapPagesResult pages =
                PreferHugePagesForHeap(kSaverHeapReserve, kSaverHeapLargest);
            if (pages.advised)
                DebugLog("saver: %zu MiB of heap in huge pages", pages.reserved >> 20);
            else
                DebugLog("saver: heap in ordinary pages (%s)", pages.whyNot);
        }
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
