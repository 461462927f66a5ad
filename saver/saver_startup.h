// Start-up of a built screen saver: the command line decides what the run does.
//
// The Windows switches are tested in this order on the lower-cased command line after the
// program name, by substring: "/s" or an empty line plays (the first start installs instead),
// "/c" shows the setup dialog, "/a" (password change, owned by the screen locker here) ends at
// once, "/testpreview", "/p" and anything else end at once. XScreenSaver starts its programs
// with "-root", "-window-id ID" / "--window-id ID" or with $XSCREENSAVER_WINDOW set: these
// play (into that window when one is named) and never install, as XScreenSaver already runs
// the saver from where it was installed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/status.h"
#include "saver/saver_settings.h"

namespace scenara {

class MessageSink;

enum class SaverAction {
    kPlay,       // play full screen (or into the foreign window)
    kInstall,    // first start: setup dialog, then install
    kSetup,      // the setup dialog
    kEndAtOnce,  // password change, preview, unknown switch
};

// The frame cap that follows the display (its vsync or refresh rate, else 60 fps).
inline constexpr int kDisplayFrameRate = -1;
// The highest rate --fps accepts; a larger value is ignored.
inline constexpr int kMaxFrameRate = 1000;

struct SaverCommand {
    SaverAction action = SaverAction::kEndAtOnce;
    // The window to draw into (XScreenSaver); 0 for a window of our own.
    std::uint64_t foreignWindow = 0;
    // From XScreenSaver: play without the first-start installation.
    bool fromXScreenSaver = false;
    // Our own options, taken out before the switches are tested.
    double seconds = 0;  // --seconds N: end after N seconds (0: until a key is released)
    long frames = 0;     // --frames N: end after N presented frames (0: no limit)
    // A bad value of one of our own options ("--seconds: 'abc' is not ..."); such a run ends at
    // once with the message instead of running without its limit.
    std::string usageError;
    // --fps N: at most N frames a second (0: as fast as it can draw); kDisplayFrameRate: the
    // display's refresh rate.
    int fps = kDisplayFrameRate;
};

// Decides what a run does from its arguments (without the program name), the value of
// $XSCREENSAVER_WINDOW (null when unset) and the settings' first-run flag. An unreadable
// window id is ignored (a window of our own is used).
SaverCommand ParseSaverCommandLine(const std::vector<std::string>& args,
                                   const char* xscreensaverWindow, bool firstRun);

// Parses a window id as XScreenSaver writes it: decimal or 0x-prefixed hexadecimal.
bool ParseWindowId(const std::string& text, std::uint64_t* id);

// What a saver run needs from the layers above (Qt windows and dialogs) and beside it.
struct SaverStartupHooks {
    // The "Screen Saver Setup" dialog: edits the settings; true when closed with OK.
    std::function<bool(SaverSettings&)> setupDialog;
    // Plays the package; returns the exit status.
    std::function<int(const SaverCommand&, const SaverSettings&)> play;
    // The first-start installation of the running file; returns what it did for the user.
    std::function<Status(const std::string& programPath)> install;
};

// The lock scope of a run: "" (one per user) for the Windows-style modes, "window-ID" for a copy
// given a window, "root" for a copy told to draw on the root window.
std::string LockScopeFor(const SaverCommand& command);

// Runs a built saver: loads its settings, dispatches the command line. `programPath` is the
// running file's real path (it names the settings file). Returns the exit status.
int RunSaverStartup(const std::vector<std::string>& args, const std::string& programPath,
                    const SaverStartupHooks& hooks, MessageSink& messages);

// The single-instance guard: a lock file in $XDG_RUNTIME_DIR (else $TMPDIR or /tmp, under a
// per-user name). The Windows-style modes hold one lock per user; a copy that draws into a
// window it was given (XScreenSaver runs one per screen) holds one per window instead, so that
// copies for different windows run side by side. Held until the object goes.
class InstanceLock {
public:
    // True when this process now holds the lock; false when another copy holds it. `scope`
    // empty: the per-user lock; otherwise a lock of that name (see LockScopeFor).
    bool Acquire(const std::string& scope = {});
    ~InstanceLock();

private:
    int m_fd = -1;
};

}  // namespace scenara
