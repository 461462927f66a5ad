// The player window: plays in a window of its own, windowed or full screen, drawing a frame
// whenever the previous one has been presented. Needs only Qt GUI (no widgets), so the player
// and the headless commands run without the editor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/player_host.h"

class QWindow;

namespace scenara {

class MessageSink;
struct SaverSettings;

inline constexpr int kFallbackFrameRate = 60;

struct PlayerOptions {
    bool fullScreen = false;
    // Screen-saver behaviour: any key release or close request ends the player.
    bool saverMode = false;
    // Ends the player after this many seconds; 0 plays until the window is closed.
    double seconds = 0;
    // Ends the player after this many presented frames; 0 for no limit.
    long maxFrames = 0;
    // Frames a second at most: 0 draws as fast as it can, a negative value follows the display
    // (the driver's vsync where it gives it, else a timer at the screen's refresh rate, or
    // kFallbackFrameRate when that is unknown).
    int fps = 0;
    int windowWidth = 800;
    int windowHeight = 600;
    // Full-screen mode and device choice; defaults are the host's.
    const SaverSettings* settings = nullptr;
    std::uint32_t sceneColour = kPlayerClearColour;
    // Draws into this foreign window (an XScreenSaver window id) instead of a window of its own:
    // the player window becomes its child and takes its size. 0 for none.
    std::uint64_t foreignWindow = 0;
    // Called after every presented frame (tests read the screen here).
    std::function<void(PlayerHost& host, QWindow& window)> afterPresent;
    // Called once the device exists, before the first frame (loads what is played and sets the
    // host's frame drawing); false ends the player with status 1.
    std::function<bool(PlayerHost& host)> onDeviceReady;
    // Called after the last frame, before the device goes.
    std::function<void(PlayerHost& host)> onDeviceClosing;
    // Called just before the process replaces itself to draw with the software rasterizer:
    // whatever the run made on disk is removed here, as nothing after it runs.
    std::function<void()> beforeRestart;
};

// Runs the player until its window closes; makes the QGuiApplication when none exists.
// Returns the process exit status: 0, or 1 when no device could be made (the reason has been
// shown through `messages`).
int RunPlayer(const PlayerOptions& options, MessageSink* messages);

// `scenara play [FILE] [--fullscreen] [--saver] [--seconds N]` (app/play_command.cpp).
int RunPlayCommand(const std::vector<std::string>& args);

}  // namespace scenara
