#include "editor/editor_app.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/x11_window.h"
#include "common/paths.h"
#include "document/document.h"
#include "editor/editor.h"
#include "editor/editor_env.h"
#include "saver/saver_startup.h"

namespace scenara {
namespace {

bool IsEditorFile(const std::string& arg) {
    const std::string ext = ToLower(ExtensionOf(arg));
    return ext == ".p3" || ext == ".x2";
}

}  // namespace

bool WantsEditor(const std::vector<std::string>& args) {
    return args.empty() || (args.size() == 1 && IsEditorFile(args[0]));
}

int RunEditor(const std::vector<std::string>& args) {
    // Qt ends the process when it cannot reach the display it was told of, so the display is
    // tried here first; the connection stays open until Qt has its own.
    DisplayHold display;
    if (Status s = CheckDisplay(&display); !s.ok()) {
        std::fprintf(stderr,
                     "scenara: the editor needs a display, and none can be opened (%s).\n"
                     "Without one, 'scenara render' and 'scenara build' still work; see "
                     "'scenara help'.\n",
                     s.error().reason.c_str());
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
