#include "editor/editor_app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "saver/saver_startup.h"
#include "common/paths.h"
#include "editor/editor_env.h"
#include "document/document.h"
#include "editor/editor.h"

// Xlib last: it defines macros that collide with Qt names.
#include <X11/Xlib.h>

namespace scenara {
namespace {

// Qt ends the process when it cannot reach the display it was told of, so the display is
// tried here first.
bool HaveDisplay() {
    if (std::getenv("QT_QPA_PLATFORM") || std::getenv("WAYLAND_DISPLAY")) return true;
    if (!std::getenv("DISPLAY")) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

bool IsEditorFile(const std::string& arg) {
    const std::string ext = ToLower(ExtensionOf(arg));
    return ext == ".p3" || ext == ".x2";
}

}  // namespace

bool WantsEditor(const std::vector<std::string>& args) {
    return args.empty() || (args.size() == 1 && IsEditorFile(args[0]));
}

int RunEditor(const std::vector<std::string>& args) {
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "scenara: the editor needs a display, and none can be opened (is DISPLAY "
                     "or WAYLAND_DISPLAY set?).\n"
                     "Without one, 'scenara render' and 'scenara build' still work; see "
                     "'scenara help'.\n");
        return 1;
    }
    InstanceLock lock;
    if (!lock.Acquire()) return 0;  // another copy of the editor runs: end without a window

    static int argc = 1;
    static char arg0[] = "scenara";
    static char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Orvenna");
    QApplication::setApplicationName("Scenara");

    Editor editor(DefaultEditorEnv());
    editor.Show();
    // A file named on the command line opens unless recovered work took its place.
    if (!args.empty() && !editor.Doc().Modified()) editor.OpenFile(args[0]);
    return app.exec();
}

}  // namespace scenara
