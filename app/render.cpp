/*
 * Draws scene files and projects headless and writes the frames as PNG images. HeadlessScene pairs
 * a ProjectSession with its own EGL device. OpenForFrames opens one and records missing project
 * files as warnings; PlayFrames steps the session's clock and passes each frame it reads back to a
 * callback; RenderSceneFrames and RenderSceneFile join the two. RunRender parses the command line,
 * makes the output folder, refuses outputs that would overwrite an input, and writes each frame as
 * it arrives.
 */
#include "app/render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/cli_messages.h"
#include "app/frame_options.h"
#include "app/video_command.h"
#include "common/block_container.h"
#include "common/bytes.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "objects/anim_player.h"
#include "persist/project.h"
#include "scene/file_search.h"
#include "scene/scene.h"

namespace scenara {

Context& HeadlessScene::Ctx() {
    return m_session.Ctx();
}
CScene& HeadlessScene::Scene() {
    return *m_session.CurrentScene();
}
CTextureList& HeadlessScene::Textures() {
    return m_session.Textures();
}
SearchPaths& HeadlessScene::Paths() {
    return m_session.Paths();
}

Result<std::unique_ptr<HeadlessScene>> HeadlessScene::Open(const std::string& path, int width,
                                                           int height, std::vector<Error>* warnings,
                                                           MessageSink* messages) {
    // The check ignores case, so .X2 and .x2 both pass; any other extension is refused before a
    // device is made.
    const std::string ext = ToLower(ExtensionOf(path));
    if (ext != ".x2" && ext != ".p3")
        return Error{path, "only scene files (.X2) and projects (.P3) can be rendered"};

    // Plain new is used because the constructor is private, where make_unique could not reach it.
    std::unique_ptr<HeadlessScene> hs(new HeadlessScene(messages));
    // The device comes first so the textures Open loads have a device to go on; on failure only
    // its reason is kept, under this path.
    if (Status s = hs->m_session.MakeHeadlessDevice(width, height); !s.ok())
        return Error{path, s.error().reason};
    if (Status s = hs->m_session.Open(path, {}, warnings); !s.ok()) return s.error();
    return hs;
}

HeadlessScene::~HeadlessScene() = default;

Result<RenderedFrame> HeadlessScene::Draw(float t) {
    m_session.Seek(t);
    return m_session.DrawAndRead();
}

Status HeadlessScene::Save(const std::string& path) {
    return m_session.SaveScene(Scene(), path);
}

Result<std::unique_ptr<HeadlessScene>> OpenForFrames(const RenderRequest& request,
                                                     std::vector<Error>* warnings,
                                                     const std::string& missingNote) {
    Result<std::unique_ptr<HeadlessScene>> hs = HeadlessScene::Open(
        request.input, request.width, request.height, warnings, request.messages);
    if (!hs.ok()) return hs.error();
    ProjectSession& session = (*hs)->Session();
    // Missing files are listed only for projects and only when the caller collects warnings; each
    // one gets the caller's note as its reason.
    if (warnings && session.IsProject()) {
        for (const std::string& name : session.Project().MissingFiles())
            warnings->push_back({name, missingNote});
    }
    return hs;
}

Status RenderSceneFrames(const RenderRequest& request,
                         const std::function<Status(int, const RenderedFrame&)>& onFrame,
                         std::vector<Error>* warnings) {
    Result<std::unique_ptr<HeadlessScene>> hs =
        OpenForFrames(request, warnings, "not found; drawn without it");
    if (!hs.ok()) return hs.error();
    return PlayFrames((*hs)->Session(), request, onFrame);
}

Status PlayFrames(ProjectSession& session, const RenderRequest& request,
                  const std::function<Status(int, const RenderedFrame&)>& onFrame) {
    // At 25 fps the step is 0.04 s, under kLongestStep, so substeps is 1; at 4 fps the step of
    // 0.25 s gives ceil(2.5) = 3 substeps.
    const float step = 1.0f / request.fps;
    // A project, or a run of frames of a scene, plays from the first frame's time on as a player
    // would show it (a single frame of a scene is drawn at its time). A step longer than a tenth
    // of a second is played in shorter steps that are drawn but not kept, so that what advances
    // per drawn frame (spins, particles) moves as it would on screen.
    constexpr float kLongestStep = 0.1f;
    // A single frame of a scene file is only sought, never played.
    const bool play = session.IsProject() || request.frames > 1;
    const int substeps = play ? std::max(1, static_cast<int>(std::ceil(step / kLongestStep))) : 1;
    for (int f = 0; f < request.frames; ++f) {
        const float t = request.time + static_cast<float>(f) * step;
        // Later frames of a played run advance from wherever the clock was left. The first frame,
        // and every frame of an unplayed run, seeks instead.
        if (play && f > 0) {
            // Steps towards absolute times, so the frame lands exactly on its own time.
            const float previous = t - step;
            for (int k = 1; k < substeps; ++k) {
                // With a step of 0.25, 3 substeps and previous = 1.0, the unkept frames fall at
                // about 1.083 and 1.167, then the kept one at 1.25.
                const float at = previous + step * static_cast<float>(k) / substeps;
                // Advancing by the gap to an absolute target, rather than by a fixed slice, keeps
                // float rounding from building up over frames.
                session.Advance(at - session.Time());
                if (gfx::Failed(session.DrawFrame())) return Error{request.input, "drawing failed"};
            }
            session.Advance(t - session.Time());
        } else {
            session.Seek(t);
            // Play comes after Seek, so playback starts from the first frame's time.
            if (play) session.Play();
        }
        Result<RenderedFrame> frame = session.DrawAndRead();
        if (!frame.ok()) return frame.error();
        // A failure from the callback ends the run with that status, and no later frame is drawn.
        if (Status s = onFrame(f, *frame); !s.ok()) return s;
    }
    return Status::Ok();
}

Result<std::vector<RenderedFrame>> RenderSceneFile(const RenderRequest& request,
                                                   std::vector<Error>* warnings) {
    std::vector<RenderedFrame> frames;
    Status s = RenderSceneFrames(
        request,
        [&frames](int, const RenderedFrame& frame) {
            frames.push_back(frame);
            return Status::Ok();
        },
        warnings);
    if (!s.ok()) return s.error();
    return frames;
}

namespace {

// The files a render reads: the input, and for a project the scenes and music it found.
std::vector<std::string> RenderInputs(const std::string& input) {
    // /proc/self/exe is Linux's link to the running program, so the overwrite check also refuses
    // writing over the program's own file.
    std::vector<std::string> inputs = {input, "/proc/self/exe"};
    if (ToLower(ExtensionOf(input)) != ".p3") return inputs;
    // A read or parse failure falls back to the input and the program alone, with no error
    // reported here.
    Result<Bytes> bytes = ReadWholeFile(input);
    if (!bytes.ok()) return inputs;
    BlockContainer project;
    if (!project.Parse(*bytes).ok()) return inputs;
    SearchPaths search;
    search.projectDir = DirectoryOf(AbsolutePath(input));
    // Each scene slot may be empty. A filled one holds the stored scene path as a fixed string,
    // which the file search resolves from the project's folder; only found paths are added.
    for (int i = 0; i < kMaxScenes; ++i) {
        const Bytes* block = project.GetBlock(kProjectSceneBlockBase + i);
        if (!block) continue;
        ByteReader r(*block);
        std::string found;
        if (FindFile(search, r.FixedString(block->size()), &found, search.projectDir))
            inputs.push_back(found);
    }
    return inputs;
}

// A progress line on standard error, redrawn in place on a terminal, for runs that last.
class Progress {
public:
    explicit Progress(int total) : m_total(total), m_start(Clock::now()) {}
    void Frame(int done) {
        const auto now = Clock::now();
        // Nothing is shown in the first second, so short runs print no progress; after that at
        // most one line appears every 200 ms.
        if (now - m_start < std::chrono::seconds(1) ||
            now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        m_shown = true;
        // On a terminal the line begins with a carriage return and overwrites itself; otherwise
        // each update is a line of its own.
        std::fprintf(stderr, "%sscenara render: frame %d of %d%s", m_tty ? "\r" : "", done, m_total,
                     m_tty ? "" : "\n");
        std::fflush(stderr);
    }
    ~Progress() {
        // Ends the overwritten line so later output starts on a fresh one.
        if (m_shown && m_tty) std::fputc('\n', stderr);
    }

private:
    using Clock = std::chrono::steady_clock;
    int m_total;
    Clock::time_point m_start, m_last;
    bool m_shown = false;
    // Descriptor 2 is standard error, where these lines are written.
    bool m_tty = ::isatty(2) != 0;
};

}  // namespace

int RunRender(const std::vector<std::string>& args) {
    // A video request is handed off whole, before any frame option is parsed.
    if (AsksForVideo(args)) return RunVideoCommand(args);
    FrameOptions o;
    std::string input;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        // A true result with a non-empty error means an option was recognised but malformed.
        if (TakeFrameOption(args, i, o, error)) {
            if (!error.empty()) return UsageError("render", error);
        } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
            input = args[i];
        } else {
            return UsageError("render", "unexpected argument '" + args[i] + "'");
        }
    }
    if (input.empty()) return UsageError("render", "the scene or project file is missing");
    if (o.output.empty()) return UsageError("render", "the output (-o OUT.png|DIR) is missing");
    if (std::string e = CheckFrameOptions(o); !e.empty()) return UsageError("render", e);
    RenderRequest req;
    req.input = input;
    req.output = o.output;
    req.width = o.width;
    req.height = o.height;
    req.time = o.time;
    req.frames = o.frames;
    req.fps = o.fps;
    CliMessageSink messages;
    req.messages = &messages;

    // Inputs are collected before the folder is made or any frame is written, so the overwrite
    // check sees the files as they were.
    const std::vector<std::string> inputs = RenderInputs(req.input);
    const bool intoFolder = WritesIntoFolder(o);
    if (intoFolder) {
        // The output folder and any missing parents, as `mkdir -p` makes them.
        std::error_code ec;
        std::filesystem::create_directories(req.output, ec);
        if (ec) return FileError({req.output, "cannot make the folder: " + ec.message()});
    }
    auto framePath = [&o](int f) { return FramePath(o, f); };
    // Frame 0's path is checked before anything is drawn, so a clash fails early; later frame
    // paths are checked as each one is written.
    if (Status s = CheckOutputIsNoInput(framePath(0), inputs); !s.ok()) return FileError(s.error());

    std::vector<Error> warnings;
    Progress progress(req.frames);
    int written = 0;
    Status s = RenderSceneFrames(
        req,
        [&](int f, const RenderedFrame& fr) -> Status {
            const std::string path = framePath(f);
            if (f > 0) {
                if (Status c = CheckOutputIsNoInput(path, inputs); !c.ok()) return c;
            }
            if (Status w = gfx::WritePng(path, fr.width, fr.height, fr.rgba.data()); !w.ok())
                return w;
            ++written;
            // A one-frame run names its file; a longer run prints a single summary at the end.
            if (req.frames == 1)
                std::printf("Wrote %s (%dx%d)\n", path.c_str(), fr.width, fr.height);
            progress.Frame(written);
            return Status::Ok();
        },
        &warnings);
    // Warnings are printed whether or not the run succeeded, before any final error.
    for (const Error& w : warnings) FileError(w);
    if (!s.ok()) {
        // Opening a project tells its own failures; say the others once.
        if (!messages.Told(s.error())) FileError(s.error());
        return 1;
    }
    // The summary reports the requested size, not the size each frame read back.
    if (req.frames > 1)
        std::printf("Wrote %d frames to %s (%dx%d)\n", written, req.output.c_str(), req.width,
                    req.height);
    return 0;
}

}  // namespace scenara
