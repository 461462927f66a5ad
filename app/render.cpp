#include "app/render.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/paths.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "objects/kinds/render_targets.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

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

// Declared in the order they are made; torn down in reverse, the device last.
struct HeadlessScene::Parts {
    std::unique_ptr<gfx::Device> device;
    Context ctx;
    SearchPaths paths;
    CTextureList textures;
    SceneAlphaStash stash;
    std::unique_ptr<CScene> scene;

    SceneFileEnv Env() {
        SceneFileEnv env;
        env.materials = &static_cast<SceneMaterialSet*>(scene->Materials())->Manager();
        env.paths = &paths;
        return env;
    }
};

HeadlessScene::HeadlessScene() : m(std::make_unique<Parts>()) {}
Context& HeadlessScene::Ctx() {
    return m->ctx;
}
CScene& HeadlessScene::Scene() {
    return *m->scene;
}
CTextureList& HeadlessScene::Textures() {
    return m->textures;
}
SearchPaths& HeadlessScene::Paths() {
    return m->paths;
}

Result<std::unique_ptr<HeadlessScene>> HeadlessScene::Open(const std::string& path, int width,
                                                           int height,
                                                           std::vector<Error>* warnings) {
    const std::string ext = ToLower(ExtensionOf(path));
    if (ext != ".x2") return Error{path, "only scene files (.X2) can be rendered here"};

    std::unique_ptr<HeadlessScene> hs(new HeadlessScene);
    Error deviceError;
    hs->m->device = gfx::CreateHeadlessDevice(static_cast<gfx::UINT>(width),
                                              static_cast<gfx::UINT>(height), &deviceError);
    if (!hs->m->device) return Error{path, "no graphics device: " + deviceError.Describe()};

    hs->m->paths.currentSceneDir = DirectoryOf(path);
    hs->m->paths.programDir = ProgramDirectory();
    if (const char* media = std::getenv("SCENARA_MEDIA_PATH")) hs->m->paths.mediaDir = media;
    hs->m->textures.SetSearchPaths(&hs->m->paths);
    hs->m->textures.UseDevice(hs->m->device.get());
    hs->m->ctx.textures = &hs->m->textures;
    UseRenderTargets(hs->m->ctx);
    hs->m->scene = std::make_unique<CScene>(hs->m->ctx);
    CScene& scene = *hs->m->scene;
    AddMeshServices(hs->m->ctx, scene.Services(), nullptr);
    UseSceneMaterials(hs->m->ctx, scene, &hs->m->stash);
    scene.SetDevice(hs->m->device.get());
    scene.NewScene();
    MakeSceneCurrent(hs->m->ctx, &scene);

    SceneFileEnv env = hs->m->Env();
    std::vector<Error> problems;
    env.problems = &problems;
    Status loaded = LoadSceneFile(hs->m->ctx, scene, path, env);
    // A partial load (its problems listed) still draws what was read; a refused file does not.
    if (!loaded.ok() && problems.empty()) return loaded.error();
    if (warnings) warnings->insert(warnings->end(), problems.begin(), problems.end());

    // The application's device set-up before the first frame.
    hs->m->device->SetRenderState(gfx::D3DRS_ZENABLE, 1);
    hs->m->device->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
    return hs;
}

HeadlessScene::~HeadlessScene() {
    MakeSceneCurrent(m->ctx, nullptr);
    m->scene.reset();
}

Result<RenderedFrame> HeadlessScene::Draw(float t) {
    m->scene->SetTime(t);
    m->ctx.appTime = t;
    FrameSteps steps;
    steps.updateRenderTargets = [this] { UpdateRenderTargets(m->ctx, *m->device); };
    if (gfx::Failed(RenderSceneFrame(m->ctx, *m->device, steps)))
        return Error{m->scene->Path(), "drawing failed"};
    RenderedFrame out;
    gfx::UINT w = 0, h = 0;
    if (gfx::Failed(m->device->ReadRenderTarget(&out.rgba, &w, &h)))
        return Error{m->scene->Path(), "reading the frame back failed"};
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    return out;
}

Status HeadlessScene::Save(const std::string& path) {
    return SaveSceneFile(m->ctx, *m->scene, path, m->Env());
}

Result<std::vector<RenderedFrame>> RenderSceneFile(const RenderRequest& request,
                                                   std::vector<Error>* warnings) {
    Result<std::unique_ptr<HeadlessScene>> hs =
        HeadlessScene::Open(request.input, request.width, request.height, warnings);
    if (!hs.ok()) return hs.error();
    std::vector<RenderedFrame> frames;
    for (int f = 0; f < request.frames; ++f) {
        Result<RenderedFrame> frame =
            (*hs)->Draw(request.time + static_cast<float>(f) / request.fps);
        if (!frame.ok()) return frame.error();
        frames.push_back(std::move(*frame));
    }
    return frames;
}

int RunRender(const std::vector<std::string>& args) {
    RenderRequest req;
    bool haveTime = false;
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
        } else if (a == "--fps" && hasValue) {
            if (!ParseFloat(args[++i], &req.fps)) req.fps = 0;
        } else if (req.input.empty() && !a.empty() && a[0] != '-') {
            req.input = a;
        } else {
            std::fprintf(stderr, "scenara render: unexpected argument '%s'\n", a.c_str());
            return 2;
        }
    }
    if (req.input.empty() || req.output.empty() || !haveTime) {
        std::fprintf(stderr,
                     "usage: scenara render FILE.X2 --time T [--frames N --fps F] --size WxH -o "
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
    if (req.frames > 1 && ::mkdir(req.output.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: cannot make the folder: %s\n", req.output.c_str(),
                     std::strerror(errno));
        return 1;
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
