/*
 * Runs `render --video`: RunVideoCommand parses the arguments into a VideoExportRequest and
 * FrameOptions, then calls ExportVideo with a progress callback and a cancel flag. StopSignals
 * installs SIGINT and SIGTERM handlers for the export's duration; they only set g_stop, which the
 * export reads through req.cancel. ProgressBar paces its output on standard error by whether that
 * is a terminal. The exit status is 0 on success, 1 on failure and 130 when a signal stopped the
 * export.
 */
#include "app/video_command.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/cli_messages.h"
#include "app/frame_options.h"
#include "app/video_export.h"
#include "common/number_text.h"

namespace scenara {
namespace {

// One day, 24 × 3600 seconds, is the longest --seconds accepted.
constexpr double kMaxVideoSeconds = 86400.0;

// Set by SIGINT and SIGTERM while an export runs; the export stops at the next frame.
std::atomic<bool> g_stop{false};
// The handler only stores to this flag; being lock-free makes that store usable inside a signal
// handler.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) {
    g_stop.store(true);
}

// Installs the stop handlers for its lifetime, then puts back what was there.
class StopSignals {
public:
    // Clears any stop left from an earlier export. The flags stay zero, so SA_RESTART is not set.
    StopSignals() {
        g_stop = false;
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &m_oldInt);
        ::sigaction(SIGTERM, &sa, &m_oldTerm);
    }
    ~StopSignals() {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    // Not copyable, so the saved handlers are put back only once.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

// "[#########...........]  120/300 frames  45.2 fps  0:04 left" on standard error: redrawn in
// place on a terminal, a line every few seconds otherwise.
class ProgressBar {
public:
    // Redraws at most every 200 ms on a terminal and every 5 s otherwise; the call with done ==
    // total always prints.
    void Update(int done, int total) {
        const auto now = Clock::now();
        const bool last = done == total;
        if (!last &&
            now - m_last < (m_tty ? std::chrono::milliseconds(200) : std::chrono::seconds(5)))
            return;
        m_last = now;
        const double elapsed = std::chrono::duration<double>(now - m_start).count();
        const double fps = elapsed > 0.0 ? done / elapsed : 0.0;
        // With 120 of 300 frames done at 45.2 fps, 180 / 45.2 ≈ 3.98 rounds to 4, printed as
        // "0:04".
        const long left = fps > 0.0 ? std::lround((total - done) / fps) : 0;
        constexpr int kWidth = 30;
        // 120 × 30 / 300 gives 12 '#' characters; the product is taken in long long so large
        // counts do not overflow int.
        const int filled =
            total > 0 ? static_cast<int>(static_cast<long long>(done) * kWidth / total) : 0;
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        // On a terminal the leading "\r" rewrites the same line; otherwise each update is a line
        // of its own.
        std::fprintf(stderr, "%s[%s] %d/%d frames  %.1f fps  %ld:%02ld left%s", m_tty ? "\r" : "",
                     bar, done, total, fps, left / 60, left % 60, m_tty ? "" : "\n");
        std::fflush(stderr);
        m_shown = true;
    }
    ~ProgressBar() {
        // Ends the redrawn line so later output starts on a fresh one.
        if (m_shown && m_tty) std::fputc('\n', stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = m_start;
    bool m_tty = ::isatty(2) != 0;
    bool m_shown = false;
};

}  // namespace

// Only an exact "--video" argument counts, wherever it appears in the list.
bool AsksForVideo(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--video") != args.end();
}

// The frame options start from the request's defaults, so size and rate keep those values unless
// given.
int RunVideoCommand(const std::vector<std::string>& args) {
    VideoExportRequest req;
    FrameOptions frame;
    frame.width = req.width;
    frame.height = req.height;
    frame.fps = static_cast<float>(req.fps);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--video" || a == "--seconds" || a == "--quality") {
            // A value option given as the last argument has nothing to consume.
            if (i + 1 >= args.size()) return UsageError("render", a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--video") {
                req.output = v;
            } else if (a == "--seconds") {
                Result<double> n = ParseNumberOption(a, v, 0.001, kMaxVideoSeconds);
                if (!n.ok()) return UsageError("render", n.error().reason);
                req.seconds = static_cast<float>(*n);
            } else {
                Result<long> q = ParseCountOption(a, v, kMinVideoQuality, kMaxVideoQuality);
                if (!q.ok()) return UsageError("render", q.error().reason);
                req.quality = static_cast<int>(*q);
            }
        } else if (a == "-o" || a == "--output" || a == "--time" || a == "--frames") {
            return UsageError("render", a + " does not go with --video (its length is --seconds)");
        } else if (std::string error; TakeFrameOption(args, i, frame, error)) {
            if (!error.empty()) return UsageError("render", error);
        } else if (req.input.empty() && !a.empty() && a[0] != '-') {
            req.input = a;
        } else {
            return UsageError("render", "unexpected argument '" + a + "'");
        }
    }
    if (req.input.empty()) return UsageError("render", "the scene or project file is missing");
    if (req.output.empty()) return UsageError("render", "--video needs the output file");
    req.width = frame.width;
    req.height = frame.height;
    req.fps = frame.fps;

    CliMessageSink messages;
    req.messages = &messages;
    ProgressBar progress;
    req.onProgress = [&progress](int done, int total) { progress.Update(done, total); };
    // Installed only for the export; its destructor restores the old handlers when the function
    // returns.
    StopSignals signals;
    req.cancel = &g_stop;
    std::vector<Error> warnings;
    Result<VideoExportInfo> info = ExportVideo(req, &warnings);
    // Warnings, such as missing music, are printed even when the export fails.
    for (const Error& w : warnings) FileError(w);
    if (!info.ok()) {
        // Skips printing an error the message sink already showed.
        if (!messages.Told(info.error())) FileError(info.error());
        // 130 is the shell convention of 128 + SIGINT, returned for SIGTERM as well.
        return g_stop ? 130 : 1;
    }
    std::printf("Wrote %s (%dx%d, %d frames at %g fps, %.3g s, %s)\n", req.output.c_str(),
                req.width, req.height, info->frames, req.fps, info->seconds,
                info->musicFile.empty() ? "silent" : ("music " + info->musicFile).c_str());
    return 0;
}

}  // namespace scenara
