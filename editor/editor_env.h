// What the editor takes from its surroundings, given once when it starts: where its settings
// and recovery files live, the clock, and whether frames run by themselves. Tests make one per
// test with folders of their own and step frames by hand; the program takes the defaults.
#pragma once

#include <functional>
#include <string>

namespace scenara {

struct EditorEnv {
    // The INI file that holds the window arrangement (the "Orvenna" profile).
    std::string settingsPath;
    // Autosaves of unsaved work, and the record of where their originals live.
    std::string recoveryDir;
    // Seconds on a clock that only moves forward; frames advance the scene by its steps.
    std::function<double()> clock;
    // true: the viewport draws one frame per StepFrame() call only (tests); false: it draws
    // continuously, each frame scheduled when the previous one was presented.
    bool manualFrames = false;
    // Seconds between autosaves while the document has unsaved changes.
    double autosaveSeconds = 180.0;
    // Non-native file dialogs, so that tests can answer them like any other dialog.
    bool plainDialogs = true;
    // The Caps Lock state (sub-mesh mode); empty: asked of the X server's keyboard.
    std::function<bool()> capsLock;
};

// The defaults for this user: $XDG_CONFIG_HOME/Orvenna/Scenara.ini,
// $XDG_STATE_HOME/scenara/recovery, the monotonic clock.
EditorEnv DefaultEditorEnv();

}  // namespace scenara
