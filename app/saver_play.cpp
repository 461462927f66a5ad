#include "app/saver_play.h"

#include <signal.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/frame_timer.h"
#include "app/player/player.h"
#include "app/saver_runtime.h"
#include "common/file_io.h"
#include "common/message.h"
#include "gfx/device.h"
#include "gfx/png_write.h"

namespace scenara {
namespace {

// Set by SIGTERM, SIGINT and SIGHUP: XScreenSaver ends its programs with SIGTERM, and the saver
// must still clean up its folder then.
volatile std::sig_atomic_t g_endRequested = 0;

void RequestEnd(int) {
    g_endRequested = 1;
}

constexpr int kEndPollMs = 100;

int g_argc = 1;
char g_arg0[] = "scenara";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

int RunScr(const SaverCommand& command, const SaverSettings& settings,
           const std::string& programPath, MessageSink& messages) {
    const float t0 = FrameTimer(TimerCommand::kAbsoluteTime);
    Result<UnpackedSaver> unpacked = UnpackSaver(programPath);
    DebugLog("saver: unpacked in %.3f s", FrameTimer(TimerCommand::kAbsoluteTime) - t0);
    if (!unpacked.ok()) {
        messages.Show(FormatMessageText("%s", unpacked.error().Describe().c_str()));
        return 1;
    }
    for (const Error& e : unpacked->files.refused) DebugLog("saver: %s", e.Describe().c_str());
    SaverPlayback playback(std::move(*unpacked), settings, messages);

    PlayerOptions options;
    options.saverMode = true;
    options.settings = &settings;
    options.seconds = command.seconds;
    options.maxFrames = command.frames;
    options.foreignWindow = command.foreignWindow;
    options.fullScreen = command.foreignWindow == 0;
    options.windowWidth = settings.width;
    options.windowHeight = settings.height;
    bool started = false;
    bool failed = false;
    // Debugging aid: the last frame drawn, written as a PNG file when the saver ends.
    const char* snapshot = std::getenv(kSaverSnapshotVariable);
    std::vector<std::uint8_t> lastFrame;
    gfx::UINT lastWidth = 0, lastHeight = 0;
    options.drawScene = [&](gfx::Device& device) {
        if (failed) return;
        // The scene's frame opens its own scene on the device: close the player's around it.
        device.EndScene();
        if (!started) {
            started = true;
            DebugLog("saver: device ready at %.3f s", FrameTimer(TimerCommand::kAbsoluteTime) - t0);
            Status s = playback.Start(device, settings.width, settings.height);
            DebugLog("saver: project loaded at %.3f s",
                     FrameTimer(TimerCommand::kAbsoluteTime) - t0);
            if (!s.ok()) {
                failed = true;
                messages.Show(FormatMessageText("%s", s.Describe().c_str()));
                QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            }
        }
        if (!failed) {
            playback.Draw(device, FrameTimer(TimerCommand::kAppTime));
            if (playback.FramesDrawn() == 1)
                DebugLog("saver: first frame drawn at %.3f s",
                         FrameTimer(TimerCommand::kAbsoluteTime) - t0);
            if (snapshot && *snapshot) device.ReadRenderTarget(&lastFrame, &lastWidth, &lastHeight);
        }
        device.BeginScene();
    };
    options.beforeDeviceStops = [&playback] { playback.Stop(); };
    const char* firstFrameFile = std::getenv(kSaverFirstFrameVariable);
    if (firstFrameFile && *firstFrameFile) {
        options.afterPresent = [firstFrameFile, done = false](PlayerHost&, QWindow&) mutable {
            if (done) return;
            done = true;
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            char text[64];
            const int n = std::snprintf(text, sizeof text, "%.6f\n",
                                        double(now.tv_sec) + double(now.tv_nsec) * 1e-9);
            (void)WriteFileAtomic(firstFrameFile, Bytes(text, text + n));
        };
    }
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QGuiApplication>(g_argc, g_argv);
    struct sigaction action {};
    action.sa_handler = RequestEnd;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    QTimer endPoll;
    QObject::connect(&endPoll, &QTimer::timeout, [] {
        if (g_endRequested) QCoreApplication::quit();
    });
    endPoll.start(kEndPollMs);
    // A window inside another program's window does not end the program when it closes.
    if (command.foreignWindow && command.seconds > 0)
        QTimer::singleShot(static_cast<int>(command.seconds * 1000), qApp,
                           [] { QCoreApplication::quit(); });

    const int status = RunPlayer(options, &messages);

    if (snapshot && *snapshot && !lastFrame.empty()) {
        if (Status s = gfx::WritePng(snapshot, int(lastWidth), int(lastHeight), lastFrame.data());
            !s.ok())
            DebugLog("saver: %s", s.Describe().c_str());
    }
    if (const char* report = std::getenv(kSaverReportVariable); report && *report) {
        const std::string json = playback.ReportJson() + "\n";
        if (Status s = WriteFileAtomic(report, Bytes(json.begin(), json.end())); !s.ok())
            DebugLog("saver: %s", s.Describe().c_str());
    }
    return failed ? 1 : status;
}

}  // namespace scenara
