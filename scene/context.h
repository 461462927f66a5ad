// The process-wide state of a running program, owned by the application (or by a test) and
// passed down explicitly: nothing in the model reaches it through a global.
#pragma once

#include <cstdint>
#include <memory>

#include "common/message.h"

namespace scenara {

// Bits of the "Bounding Boxes" menu that switch the drawing of placeholders and icons.
enum ViewFlag : std::uint32_t {
    kViewObjects = 1,
    kViewCamera = 2,
    kViewLight = 4,
};

struct Context {
    // Seconds since the previous player advance, in [0, 0.5]; read by spins, velocities and
    // particles.
    float frameDelta = 0.0f;
    // "Record Animation": while on, setters of animatable values write keys.
    bool recording = false;
    // True in the editor, false in a playing screen saver, the player and the CLI.
    bool editorMode = false;
    std::uint32_t viewFlags = 0;

    // Where user-facing messages go; never null.
    MessageSink* messages = &stderrSink;

    StderrMessageSink stderrSink;
};

}  // namespace scenara
