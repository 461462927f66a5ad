/*
 * Plays a scene, a project or the built-in demo in a player window. RunPlayCommand parses the
 * arguments, checks the file and the display, and hands over to PlayFile. PlayFile sets callbacks
 * on the options: onDeviceReady builds the demo or a project session and installs the per-frame
 * draw and release hooks on the host, and onDeviceClosing removes them. The session and demo live
 * in PlayFile's frame and are captured by reference, so they exist only while RunPlayer runs.
 */
#include "app/play_command.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/cli_messages.h"
#include "app/demo.h"
#include "app/project_session.h"
#include "app/x11_window.h"
#include "common/file_io.h"
#include "common/message.h"
#include "common/number_text.h"
#include "common/paths.h"
#include "music/music_player.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/scene.h"

namespace scenara {

std::string DemoProjectPath() {
    const std::string path = JoinPath(JoinPath(ProgramDirectory(), "demo"), "demo.P3");
    // An empty result makes PlayFile use the built-in demo drawer instead of a project.
    return FileExists(path) ? path : std::string();
}

int PlayFile(const std::string& file, PlayerOptions options, MessageSink* messages,
             const PlayFileOptions& play) {
    StderrMessageSink stderrSink;
    // The local sink outlives every callback, because RunPlayer returns before PlayFile does.
    if (!messages) messages = &stderrSink;
    const std::string path = file.empty() ? DemoProjectPath() : file;

    std::unique_ptr<ProjectSession> session;
    std::unique_ptr<DemoDrawer> demo;
    options.onDeviceReady = [&](PlayerHost& host) {
        gfx::Device* device = host.Device();
        if (!device) return false;
        if (path.empty()) {
            demo = std::make_unique<DemoDrawer>();
            if (!demo->Build(*device)) {
                messages->Show("The demo could not be made on this device.");
                return false;
            }
            // The hook reads host.m_time at each frame, so the demo follows the host's clock.
            host.m_renderFrame = [&host, &demo](gfx::Device& d) { demo->Draw(d, host.m_time); };
            return true;
        }
        session = std::make_unique<ProjectSession>(messages);
        session->UseDevice(device);
        // The music player is placed in the context before Open, so it is already there when the
        // file is opened.
        if (play.music) {
            MusicOptions music;
            music.audioDriver = play.audioDriver;
            music.screenSaverMode = options.saverMode;
            session->Ctx().music = std::make_shared<MusicPlayer>(messages, music);
        }
        if (Status s = session->Open(path); !s.ok()) {
            // A project file that exists but cannot be read has been told about already.
            if (!IsProjectFileName(path) || !FileExists(path)) messages->Show(s.Describe());
            return false;
        }
        if (session->IsProject()) {
            for (const std::string& name : session->Project().MissingFiles())
                messages->Show(
                    FormatMessageText("%s: not found; playing without it", name.c_str()));
        }
        // Playback starts at time 0, and the music starts after the session is set playing.
        session->Seek(0.0f);
        session->Play();
        session->StartMusic();
        if (play.onOpened) play.onOpened(*session);
        host.m_renderFrame = [&host, &session](gfx::Device& d) {
            session->UseDevice(&d);
            // Each frame moves the session on by the host's elapsed time before drawing it.
            session->Advance(host.m_elapsedTime);
            session->DrawFrame();
        };
        host.m_releaseDeviceObjects = [&session] { ReleaseSceneDevices(session->Ctx()); };
        return true;
    };
    options.onDeviceClosing = [&](PlayerHost& host) {
        // The hooks are cleared before the session is destroyed, so no frame or release call can
        // reach it afterwards.
        host.m_renderFrame = nullptr;
        host.m_releaseDeviceObjects = nullptr;
        // The music is stopped before the session and its context go away.
        if (session && session->Ctx().music) session->Ctx().music->StopMusic();
        session.reset();
        demo.reset();
    };
    return RunPlayer(options, messages);
}

int RunPlayCommand(const std::vector<std::string>& args) {
    PlayerOptions options;
    std::string file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--fullscreen") {
            options.fullScreen = true;
        } else if (a == "--saver") {
            options.saverMode = true;
        } else if (a == "--seconds") {
            if (i + 1 >= args.size()) return UsageError("play", "--seconds needs a value");
            // A timer in milliseconds holds a little over 24 days.
            Result<double> v = ParseNumberOption(a, args[++i], 0, 2000000);
            if (!v.ok()) return UsageError("play", v.error().reason);
            options.seconds = *v;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("play", "unknown option '" + a + "'");
        } else if (file.empty()) {
            file = a;
        } else {
            return UsageError("play", "only one file can be played");
        }
    }
    // A missing file is reported before its type is checked.
    if (!file.empty() && !FileExists(file)) return FileError({file, "no such file"});
    // Projects are recognised by IsProjectFileName, and scenes by a ".x2" extension in any case; a
    // wrong type exits with code 2.
    if (!file.empty() && !IsProjectFileName(file) && ToLower(ExtensionOf(file)) != ".x2") {
        std::fprintf(stderr, "%s: only scene files (.X2) and projects (.P3) can be played\n",
                     file.c_str());
        return 2;
    }
    // Without a display Qt would abort; say what is missing instead. The check's connection
    // stays open while Qt opens its own.
    DisplayHold display;
    if (Status s = CheckDisplay(&display); !s.ok()) {
        std::fprintf(stderr,
                     "scenara: no display to open a window on (%s; set DISPLAY, or run it "
                     "under xvfb-run)\n",
                     s.error().reason.c_str());
        // Exit code 1 marks a missing display, as distinct from the usage errors.
        return 1;
    }
    StderrMessageSink sink;
    return PlayFile(file, options, &sink);
}

}  // namespace scenara
