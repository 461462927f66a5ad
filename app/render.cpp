#include "app/render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/paths.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "objects/anim_player.h"
#include "scene/scene.h"

namespace scenara {
namespace {

constexpr int kMaxImageEdge = 8192;
constexpr int kMaxFrames = 100000;

bool ParseSize(const std::string& s, int* w, int* h) {
    unsigned a = 0, b = 0;
    char x = 0;
    if (std::sscanf(s.c_str(), "%u%c%u", &a, &x, &b) != 3 || (x != 'x' && x != 'X')) return false;
    if (a < 1 || b < 1 || a > kMaxImageEdge || b > kMaxImageEdge) return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

bool ParseFloat(const std::string& s, float* out) {
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(s.c_str(), &end);
    if (end == s.c_str() || *end != 0 || errno != 0) return false;
    *out = v;
    return true;
}

}  // namespace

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
                                                           int height,
                                                           std::vector<Error>* warnings) {
    const std::string ext = ToLower(ExtensionOf(path));
    if (ext != ".x2" && ext != ".p3")
        return Error{path, "only scene files (.X2) and projects (.P3) can be rendered"};

    std::unique_ptr<HeadlessScene> hs(new HeadlessScene);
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

Result<std::vector<RenderedFrame>> RenderSceneFile(const RenderRequest& request,
                                                   std::vector<Error>* warnings) {
    Result<std::unique_ptr<HeadlessScene>> hs =
        HeadlessScene::Open(request.input, request.width, request.height, warnings);
    if (!hs.ok()) return hs.error();
    ProjectSession& session = (*hs)->Session();
    const float step = 1.0f / request.fps;
    // A project, or a run of frames of a scene, plays from the first frame's time on as a player
    // would show it (a single frame of a scene is drawn at its time). A step longer than a tenth
    // of a second is played in shorter steps that are drawn but not kept, so that what advances
    // per drawn frame (spins, particles) moves as it would on screen.
    constexpr float kLongestStep = 0.1f;
    const bool play = session.IsProject() || request.frames > 1;
    const int substeps = play ? std::max(1, static_cast<int>(std::ceil(step / kLongestStep))) : 1;
    std::vector<RenderedFrame> frames;
    for (int f = 0; f < request.frames; ++f) {
        const float t = request.time + static_cast<float>(f) * step;
        if (play && f > 0) {
            // Steps towards absolute times, so the frame lands exactly on its own time.
            const float previous = t - step;
            for (int k = 1; k < substeps; ++k) {
                const float at = previous + step * static_cast<float>(k) / substeps;
                session.Advance(at - session.Time());
                if (gfx::Failed(session.DrawFrame())) return Error{request.input, "drawing failed"};
            }
            session.Advance(t - session.Time());
        } else {
            session.Seek(t);
            if (play) session.Play();
        }
        Result<RenderedFrame> frame = session.DrawAndRead();
        if (!frame.ok()) return frame.error();
        frames.push_back(std::move(*frame));
    }
    return frames;
}

int RunRender(const std::vector<std::string>& args) {
    RenderRequest req;
    bool haveTime = false, haveFrames = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((a == "-o" || a == "--output") && hasValue) {
            req.output = args[++i];
        } else if (a == "--size" && hasValue) {
            if (!ParseSize(args[++i], &req.width, &req.height)) {
                std::fprintf(stderr, "scenara render: bad size '%s' (want WxH)\n", args[i].c_str());
                return 2;
            }
        } else if (a == "--time" && hasValue) {
            if (!ParseFloat(args[++i], &req.time)) {
                std::fprintf(stderr, "scenara render: bad time '%s'\n", args[i].c_str());
                return 2;
            }
            haveTime = true;
        } else if (a == "--frames" && hasValue) {
            req.frames = std::atoi(args[++i].c_str());
            haveFrames = true;
        } else if (a == "--fps" && hasValue) {
            if (!ParseFloat(args[++i], &req.fps)) req.fps = 0;
        } else if (req.input.empty() && !a.empty() && a[0] != '-') {
            req.input = a;
        } else {
            std::fprintf(stderr, "scenara render: unexpected argument '%s'\n", a.c_str());
            return 2;
        }
    }
    // A run of frames starts at 0 unless --time says otherwise.
    if (req.input.empty() || req.output.empty() || (!haveTime && !haveFrames)) {
        std::fprintf(
            stderr,
            "usage: scenara render FILE.X2|FILE.P3 --time T [--frames N --fps F] --size WxH -o "
            "OUT.png|DIR\n");
        return 2;
    }
    if (req.frames < 1 || req.frames > kMaxFrames || !(req.fps > 0)) {
        std::fprintf(stderr, "scenara render: --frames must be 1 or more and --fps above 0\n");
        return 2;
    }
    std::vector<Error> warnings;
    Result<std::vector<RenderedFrame>> frames = RenderSceneFile(req, &warnings);
    for (const Error& w : warnings) std::fprintf(stderr, "%s\n", w.Describe().c_str());
    if (!frames.ok()) {
        std::fprintf(stderr, "%s\n", frames.error().Describe().c_str());
        return 1;
    }
    if (req.frames > 1) {
        // The output folder and any missing parents, as `mkdir -p` makes them.
        std::error_code ec;
        std::filesystem::create_directories(req.output, ec);
        if (ec) {
            std::fprintf(stderr, "%s: cannot make the folder: %s\n", req.output.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    for (std::size_t f = 0; f < frames->size(); ++f) {
        const RenderedFrame& fr = (*frames)[f];
        char name[32];
        std::snprintf(name, sizeof name, "frame%05zu.png", f);
        const std::string path = req.frames > 1 ? JoinPath(req.output, name) : req.output;
        Status s = gfx::WritePng(path, fr.width, fr.height, fr.rgba.data());
        if (!s.ok()) {
            std::fprintf(stderr, "%s\n", s.Describe().c_str());
            return 1;
        }
        std::printf("Wrote %s (%dx%d)\n", path.c_str(), fr.width, fr.height);
    }
    return 0;
}

}  // namespace scenara
