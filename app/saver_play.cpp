#include "app/saver_play.h"

#include <signal.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <set>

#include "app/player/player.h"
#include "app/project_session.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/message.h"
#include "gfx/device.h"
#include "gfx/png_write.h"
#include "music/music_player.h"
#include "persist/project.h"
#include "saver/saver_runtime.h"
#include "scene/context.h"
#include "scene/scene.h"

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

// What a run did, for the report.
struct RunRecord {
    int scenesLoaded = 0;
    long frames = 0;
    std::set<int> shown;  // table entries drawn
    std::string music;
    // The foreign window drawn into (an XScreenSaver window), 0 for a window of our own.
    std::uint64_t window = 0;
    // The back buffer drawn into, before it is scaled to the screen or window.
    gfx::UINT backBufferWidth = 0, backBufferHeight = 0;
    gfx::D3DFORMAT backBufferFormat = 0;
};

std::string ReportJson(const UnpackedSaver& unpacked, const RunRecord& run) {
    JsonWriter w;
    w.BeginObject();
    w.Field("extract_dir", unpacked.dir.Path());
    w.Key("files").BeginArray();
    for (const std::string& f : unpacked.files.written) w.String(f);
    w.EndArray();
    w.Field("refused", static_cast<std::int64_t>(unpacked.files.refused.size()));
    w.Field("scenes_loaded", run.scenesLoaded);
    w.Field("frames", static_cast<std::int64_t>(run.frames));
    w.Key("scenes_shown").BeginArray();
    for (int i : run.shown) w.Int(i);
    w.EndArray();
    w.Field("music", run.music);
    w.Field("window", static_cast<std::int64_t>(run.window));
    w.Key("back_buffer").BeginObject();
    w.Field("width", static_cast<std::int64_t>(run.backBufferWidth));
    w.Field("height", static_cast<std::int64_t>(run.backBufferHeight));
    w.Field("format", run.backBufferFormat == gfx::D3DFMT_R5G6B5 ? "R5G6B5" : "X8R8G8B8");
    w.EndObject();
    w.EndObject();
    return w.str();
}

double MonotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void WriteFirstFrameTime(const char* path) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.6f\n", MonotonicSeconds());
    (void)WriteFileAtomic(path, Bytes(text, text + n));
}

// A start-up step in the debug trace, at the monotonic clock's seconds, which a caller outside
// the process compares with the time it started the saver (the start-up benchmark does).
void TraceStep(const char* step) {
    DebugLog("saver: step %s at %.6f", step, MonotonicSeconds());
}

// Music starts on a thread of its own: opening the audio libraries, the decoder and the sound
// device takes longer than a frame and is not on the first frame's path. The player is handed
// to the project once it plays.
class MusicStarter {
public:
    void Start(const std::string& path, MessageSink* messages) {
        m_pending = std::async(std::launch::async, [path, messages] {
            MusicOptions music;
            music.screenSaverMode = true;
            if (const char* driver = std::getenv("SDL_AUDIODRIVER")) music.audioDriver = driver;
            auto player = std::make_shared<MusicPlayer>(messages, music);
            player->PlayMusic(path);
            TraceStep("music playing");
            return player;
        });
    }
    // The player once it plays (then only once), else null. `wait`: until it does.
    std::shared_ptr<MusicPlayer> Take(bool wait) {
        if (!m_pending.valid()) return nullptr;
        if (!wait && m_pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return nullptr;
        return m_pending.get();
    }

private:
    std::future<std::shared_ptr<MusicPlayer>> m_pending;
};

}  // namespace

int RunScr(const SaverCommand& command, const SaverSettings& settings,
           const std::string& programPath, MessageSink& messages) {
    TraceStep("run started");
    // The package unpacks while Qt, the window and the device come up; the project is loaded
    // from it once the device exists.
    std::future<Result<UnpackedSaver>> unpacking = std::async(std::launch::async, [&programPath] {
        Result<UnpackedSaver> r = UnpackSaver(programPath);
        TraceStep("unpacked");
        return r;
    });
    std::optional<UnpackedSaver> unpacked;
    auto waitUnpacked = [&]() -> bool {
        if (unpacked) return true;
        if (!unpacking.valid()) return false;
        Result<UnpackedSaver> r = unpacking.get();
        if (!r.ok()) {
            messages.Show(FormatMessageText("%s", r.error().Describe().c_str()));
            return false;
        }
        unpacked.emplace(std::move(*r));
        for (const Error& e : unpacked->files.refused) DebugLog("saver: %s", e.Describe().c_str());
        return true;
    };

    PlayerOptions options;
    options.saverMode = true;
    options.settings = &settings;
    options.seconds = command.seconds;
    options.maxFrames = command.frames;
    options.fps = command.fps;
    options.foreignWindow = command.foreignWindow;
    options.fullScreen = command.foreignWindow == 0;
    options.windowWidth = settings.width;
    options.windowHeight = settings.height;

    RunRecord run;
    run.window = command.foreignWindow;
    MusicStarter music;
    std::unique_ptr<ProjectSession> session;
    // Debugging aid: the last frame drawn, written as a PNG file when the saver ends.
    const char* snapshot = std::getenv(kSaverSnapshotVariable);
    std::vector<std::uint8_t> lastFrame;
    gfx::UINT lastWidth = 0, lastHeight = 0;

    options.onDeviceReady = [&](PlayerHost& host) {
        gfx::Device* device = host.Device();
        if (!device) return false;
        TraceStep("window and device ready");
        if (!waitUnpacked()) return false;
        run.backBufferWidth = device->BackBufferWidth();
        run.backBufferHeight = device->BackBufferHeight();
        run.backBufferFormat = device->BackBufferFormat();
        session = std::make_unique<ProjectSession>(&messages);
        session->UseDevice(device);
        SearchPaths folders;
        folders.saverTempDir = unpacked->dir.Path();
        if (Status s = session->Open(unpacked->projectFile, folders); !s.ok()) {
            messages.Show(FormatMessageText("%s", s.Describe().c_str()));
            return false;
        }
        session->Project().SetPackageFlag(1);
        session->Ctx().viewFlags = 0;
        for (const auto& scene : session->Ctx().scenes)
            if (scene && !scene->Path().empty()) ++run.scenesLoaded;
        TraceStep("project loaded");

        // The music starts once the first frame is on the screen (see afterPresent).
        run.music = SaverMusicPath(settings, unpacked->projectMusic, unpacked->dir.Path());
        session->Seek(0.0f);
        session->Play();

        host.m_renderFrame = [&](gfx::Device& d) {
            if (auto player = music.Take(false)) session->Ctx().music = std::move(player);
            session->UseDevice(&d);
            session->Advance(host.m_elapsedTime);
            session->DrawFrame();
            ++run.frames;
            for (int i = 0; i < static_cast<int>(session->Ctx().scenes.size()); ++i)
                if (session->Ctx().scenes[i] &&
                    session->Ctx().scenes[i].get() == session->CurrentScene())
                    run.shown.insert(i);
            if (run.frames == 1) TraceStep("first frame drawn");
            if (snapshot && *snapshot) d.ReadRenderTarget(&lastFrame, &lastWidth, &lastHeight);
        };
        host.m_releaseDeviceObjects = [&] { ReleaseSceneDevices(session->Ctx()); };
        // A window inside another program's window does not end the program when it closes:
        // --seconds counts from here, once the project is loaded, as in a window of our own.
        if (command.foreignWindow && command.seconds > 0)
            QTimer::singleShot(static_cast<int>(command.seconds * 1000), qApp,
                               [] { QCoreApplication::quit(); });
        return true;
    };
    options.onDeviceClosing = [&](PlayerHost& host) {
        host.m_renderFrame = nullptr;
        host.m_releaseDeviceObjects = nullptr;
        if (auto player = music.Take(true); player && session) session->Ctx().music = player;
        if (session && session->Ctx().music) session->Ctx().music->StopMusic();
        session.reset();
    };
    // Starting again on the software rasterizer replaces this process: the unpacked folder goes
    // first, or every such start would leave a copy of the package behind.
    options.beforeRestart = [&] {
        if (waitUnpacked()) unpacked->dir.CleanUp();
    };
    // Music starts with the first frame shown: opening the audio stack and the decoder on the
    // way to it would take processor time from the first frame, whose animation starts at 0.
    const char* firstFrameFile = std::getenv(kSaverFirstFrameVariable);
    options.afterPresent = [&, firstFrameFile, done = false](PlayerHost&, QWindow&) mutable {
        if (done) return;
        done = true;
        TraceStep("first frame presented");
        if (firstFrameFile && *firstFrameFile) WriteFirstFrameTime(firstFrameFile);
        if (!run.music.empty() && FileExists(run.music)) music.Start(run.music, &messages);
    };

    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QGuiApplication>(g_argc, g_argv);
    TraceStep("Qt started");
    struct sigaction action {};
    action.sa_handler = RequestEnd;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    QTimer endPoll;
    QObject::connect(&endPoll, &QTimer::timeout, [] {
        if (g_endRequested) QCoreApplication::quit();
    });
    endPoll.start(kEndPollMs);

    const int status = RunPlayer(options, &messages);
    // A player that ended before loading (no device) still cleans up what was unpacked.
    const bool haveUnpacked = waitUnpacked();

    if (snapshot && *snapshot && !lastFrame.empty()) {
        if (Status s = gfx::WritePng(snapshot, int(lastWidth), int(lastHeight), lastFrame.data());
            !s.ok())
            DebugLog("saver: %s", s.Describe().c_str());
    }
    if (const char* report = std::getenv(kSaverReportVariable); report && *report) {
        const std::string json = (haveUnpacked ? ReportJson(*unpacked, run) : "{}") + "\n";
        if (Status s = WriteFileAtomic(report, Bytes(json.begin(), json.end())); !s.ok())
            DebugLog("saver: %s", s.Describe().c_str());
    }
    return status;
}

}  // namespace scenara
