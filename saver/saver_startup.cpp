/*
 * Decides what one start of a saver does. RunSaverStartup loads the settings, or creates them on a
 * first run. It parses the arguments together with XSCREENSAVER_WINDOW into a SaverCommand, and
 * exits with 2 on a usage error or with 0 on an action that ends at once. It then takes a per-user
 * instance lock scoped by window, and runs the setup dialog, the install or play through the
 * hooks. XScreenSaver options always lead to play. The Windows-style switches are looked for
 * anywhere in the remaining words, lowercased.
 */
#include "saver/saver_startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/message.h"
#include "common/number_text.h"
#include "common/paths.h"

namespace scenara {
namespace {

// --seconds and --frames bounds: a timer in milliseconds holds a little over 24 days.
constexpr double kMinSaverSeconds = 0.001;
// 2,000,000 s is 2,000,000,000 ms, which stays below 2,147,483,647, the largest signed 32-bit
// value.
constexpr double kMaxSaverSeconds = 2000000.0;
constexpr long kMaxSaverFrames = 1000000000L;

}  // namespace

// Accepts decimal, or hexadecimal after 0x or 0X: 0x1a00003 gives 27262979. Empty text, trailing
// characters, overflow (errno set) and zero are rejected. "0x" alone is parsed as decimal and
// fails at the x. On failure *id is left unchanged.
bool ParseWindowId(const std::string& text, std::uint64_t* id) {
    if (text.empty()) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* start = text.c_str() + (hex ? 2 : 0);
    // strtoull accepts a sign itself, and "-1" would wrap to the largest value.
    if (*start == '\0' || *start == '-' || *start == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(start, &end, hex ? 16 : 10);
    if (*end != '\0' || errno != 0 || v == 0) return false;
    *id = v;
    return true;
}

SaverCommand ParseSaverCommandLine(const std::vector<std::string>& args,
                                   const char* xscreensaverWindow, bool firstRun) {
    SaverCommand cmd;
    std::string line;
    bool xscreensaver = xscreensaverWindow != nullptr;
    // A value that cannot be parsed still means XScreenSaver mode, only with no foreign window.
    if (xscreensaverWindow) ParseWindowId(xscreensaverWindow, &cmd.foreignWindow);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((a == "--seconds" || a == "--frames") && !hasValue) {
            cmd.usageError = a + " needs a value";
        } else if (a == "--seconds") {
            // The value is consumed by ++i, so it never joins the words of the line. When several
            // options fail, the last error is the one kept.
            Result<double> s = ParseNumberOption(a, args[++i], kMinSaverSeconds, kMaxSaverSeconds);
            if (s.ok()) {
                cmd.seconds = *s;
            } else {
                cmd.usageError = s.error().reason;
            }
        } else if (a == "--frames") {
            Result<long> n = ParseCountOption(a, args[++i], 1, kMaxSaverFrames);
            if (n.ok()) {
                cmd.frames = *n;
            } else {
                cmd.usageError = n.error().reason;
            }
        } else if (a == "--fps" && !hasValue) {
            cmd.usageError = a + " needs a value";
        } else if (a == "--fps") {
            Result<long> n = ParseCountOption(a, args[++i], 0, kMaxFrameRate);
            if (n.ok()) {
                cmd.fps = static_cast<int>(*n);
            } else {
                cmd.usageError = n.error().reason;
            }
        } else if ((a == "-window-id" || a == "--window-id") && hasValue) {
            xscreensaver = true;
            ParseWindowId(args[++i], &cmd.foreignWindow);
        } else if (a == "-root" || a == "--root") {
            xscreensaver = true;
        } else {
            if (!line.empty()) line += ' ';
            line += a;
        }
    }
    // In XScreenSaver mode the saver plays even on a first run, so the install never happens from
    // there.
    if (xscreensaver) {
        cmd.action = SaverAction::kPlay;
        cmd.fromXScreenSaver = true;
        return cmd;
    }

    line = ToLower(line);
    auto has = [&line](const char* s) { return line.find(s) != std::string::npos; };
    // "/s" is tested before "/c", so "/c /s" plays. Matching is by substring: "/C:1234" lowercases
    // to "/c:1234" and opens setup, and no words at all means play.
    if (has("/s") || line.empty())
        cmd.action = firstRun ? SaverAction::kInstall : SaverAction::kPlay;
    else if (has("/c"))
        cmd.action = SaverAction::kSetup;
    else
        cmd.action = SaverAction::kEndAtOnce;  // "/a", "/testpreview", "/p", anything else
    return cmd;
}

// A foreign window gives "window-<id>" and XScreenSaver without a window gives "root".
// Windows-style modes share the empty scope, so two /s runs exclude each other, but a /s run and a
// -root run do not.
std::string LockScopeFor(const SaverCommand& command) {
    if (command.foreignWindow) return "window-" + std::to_string(command.foreignWindow);
    if (command.fromXScreenSaver) return "root";
    return {};
}

// Returns true to go on and false only when another process holds the lock. For uid 1000 and scope
// "root" the file is scenara-1000-root.lock, in XDG_RUNTIME_DIR when that is absolute, else in
// TMPDIR, else in /tmp.
bool InstanceLock::Acquire(const std::string& scope) {
    if (m_fd >= 0) return true;
    std::string dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        dir = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        dir = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    }
    const std::string name = "scenara-" + std::to_string(::getuid()) +
                             (scope.empty() ? std::string() : "-" + scope) + ".lock";
    const std::string path = JoinPath(dir, name);
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_CLOEXEC keeps
    // programs started later from holding the descriptor and so the lock.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Without a lock file to hold there is no guard; run rather than refuse. Outside the private
    // runtime folder another user could have made the file first (and hold its lock): such a
    // file is not ours to honour.
    if (m_fd < 0) return true;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(m_fd);
        m_fd = -1;
        return true;
    }
    // A non-blocking exclusive flock fails at once when another descriptor holds it. The lock
    // lasts until m_fd is closed.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

int RunSaverStartup(const std::vector<std::string>& args, const std::string& programPath,
                    const SaverStartupHooks& hooks, MessageSink& messages) {
    const std::string settingsPath = SaverSettingsPath(programPath);
    Status settingsWritten;
    SaverSettings settings = LoadSaverSettings(settingsPath, &settingsWritten);
    // A settings file that could not be written is only logged; the start goes on.
    if (!settingsWritten.ok()) DebugLog("saver: %s", settingsWritten.Describe().c_str());

    const SaverCommand cmd =
        ParseSaverCommandLine(args, std::getenv("XSCREENSAVER_WINDOW"), settings.firstRun != 0);
    if (!cmd.usageError.empty()) {
        messages.Show(FormatMessageText("%s: %s", programPath.c_str(), cmd.usageError.c_str()));
        return 2;
    }
    // This check comes before the lock, so these starts never contend with a running copy.
    if (cmd.action == SaverAction::kEndAtOnce) return 0;

    // A second copy (of the Windows-style modes, or for the same window) ends silently.
    InstanceLock lock;
    // The lock lives until this function returns, so it covers the dialog, the install and the
    // whole of play.
    if (!lock.Acquire(LockScopeFor(cmd))) return 0;

    switch (cmd.action) {
        case SaverAction::kSetup:
            // Settings are saved only when the dialog reports true.
            if (hooks.setupDialog && hooks.setupDialog(settings))
                if (Status s = SaveSaverSettings(settings, settingsPath); !s.ok())
                    messages.Show(FormatMessageText("%s", s.Describe().c_str()));
            return 0;
        case SaverAction::kInstall: {
            // LoadSaverSettings already wrote the file at this start, so the next start is not a
            // first run whether or not the dialog is confirmed.
            if (hooks.setupDialog && hooks.setupDialog(settings)) {
                settings.firstRun = 0;
                if (Status s = SaveSaverSettings(settings, settingsPath); !s.ok())
                    messages.Show(FormatMessageText("%s", s.Describe().c_str()));
            }
            if (!hooks.install) return 0;
            Status s = hooks.install(programPath);
            // Only a failed install gives exit code 1; the play hook's result becomes the exit
            // code, and a missing hook gives 0.
            if (!s.ok()) {
                messages.Show(FormatMessageText("%s", s.Describe().c_str()));
                return 1;
            }
            return 0;
        }
        case SaverAction::kPlay:
            return hooks.play ? hooks.play(cmd, settings) : 0;
        case SaverAction::kEndAtOnce:
            break;
    }
    return 0;
}

}  // namespace scenara
