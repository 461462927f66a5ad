// Playing a built screen saver in the player window (needs Qt GUI; the startup's `play`).
#pragma once

#include <string>

#include "saver/saver_settings.h"
#include "saver/saver_startup.h"

namespace scenara {

class MessageSink;

// RunScr: unpacks the saver at `programPath`, plays its project full screen (or into the
// foreign window) until a key is released, the window closes or command.seconds pass, then
// cleans up. Writes the run's report to $SCENARA_SAVER_REPORT when set. Returns the exit
// status (1 when the package cannot be unpacked or the project not loaded, with a message).
int RunScr(const SaverCommand& command, const SaverSettings& settings,
           const std::string& programPath, MessageSink& messages);

}  // namespace scenara
