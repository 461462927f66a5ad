#include "editor/editor_env.h"

#include <chrono>
#include <cstdlib>

namespace scenara {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else $HOME + fallback.
std::string XdgDir(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/" + fallback;
}

}  // namespace

EditorEnv DefaultEditorEnv() {
    EditorEnv env;
    env.settingsPath = XdgDir("XDG_CONFIG_HOME", ".config") + "/Orvenna/Scenara.ini";
    env.recoveryDir = XdgDir("XDG_STATE_HOME", ".local/state") + "/scenara/recovery";
    const auto start = std::chrono::steady_clock::now();
    env.clock = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    return env;
}

}  // namespace scenara
