// `scenara play [FILE.P3|FILE.X2] [--fullscreen] [--saver] [--seconds N]`: plays a project or a
// scene file in the player window, with the project's music. Without a file it plays the demo
// project beside the program ("demo/demo.P3"), or the built-in demo when that is missing.
#pragma once

#include <string>
#include <vector>

#include "app/player/player.h"

namespace scenara {

class MessageSink;
class ProjectSession;

// The demo project beside the program, or "" when it is not there.
std::string DemoProjectPath();

struct PlayFileOptions {
    // Plays the project's music (when it has a music file the file search finds).
    bool music = true;
    // SDL audio driver for the music ("" lets SDL choose).
    std::string audioDriver;
    // Called once the file is open and playing, before the first frame.
    std::function<void(ProjectSession& session)> onOpened;
};

// Plays `file` (empty: the demo) in the player window until it closes. Returns 0, or 1 when
// no device could be made or the file was refused (the reason has been shown).
int PlayFile(const std::string& file, PlayerOptions options, MessageSink* messages,
             const PlayFileOptions& play = {});

}  // namespace scenara
