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

Result<std::vector<RenderedFrame>> RenderSceneFile(const RenderRequest& request,
                                                   std::vector<Error>* warnings) {
    const std::string ext = ToLower(ExtensionOf(request.input));
    if (ext != ".x2") return Error{request.input, "only scene files (.X2) can be rendered here"};

    Error deviceError;
    std::unique_ptr<gfx::Device> dev =
        gfx::CreateHeadlessDevice(static_cast<gfx::UINT>(request.width),
                                  static_cast<gfx::UINT>(request.height), &deviceError);
    if (!dev) return Error{request.input, "no graphics device: " + deviceError.Describe()};

    // The program's state for one scene, torn down before the device.
    Context ctx;
    SearchPaths paths;
    paths.currentSceneDir = DirectoryOf(request.input);
    paths.programDir = ProgramDirectory();
    if (const char* media = std::getenv("SCENARA_MEDIA_PATH")) paths.mediaDir = media;
    CTextureList textures;
    textures.SetSearchPaths(&paths);
    textures.UseDevice(dev.get());
    ctx.textures = &textures;
    SceneAlphaStash stash;
    auto scene = std::make_unique<CScene>(ctx);
    AddMeshServices(ctx, scene->Services(), nullptr);
    UseSceneMaterials(ctx, *scene, &stash);
    scene->SetDevice(dev.get());
    scene->NewScene();
    MakeSceneCurrent(ctx, scene.get());

    SceneFileEnv env;
    env.materials = &static_cast<SceneMaterialSet*>(scene->Materials())->Manager();
    env.paths = &paths;
    std::vector<Error> problems;
    env.problems = &problems;
    Status loaded = LoadSceneFile(ctx, *scene, request.input, env);
    // A partial load (its problems listed) still draws what was read; a refused file does not.
    if (!loaded.ok() && problems.empty()) return loaded.error();
    if (warnings) warnings->insert(warnings->end(), problems.begin(), problems.end());

    // The application's device set-up before the first frame.
    dev->SetRenderState(gfx::D3DRS_ZENABLE, 1);
    dev->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);

    std::vector<RenderedFrame> frames;
    for (int f = 0; f < request.frames; ++f) {
        const float t = request.time + static_cast<float>(f) / request.fps;
        scene->SetTime(t);
        ctx.appTime = t;
        if (gfx::Failed(RenderSceneFrame(ctx, *dev))) return Error{request.input, "drawing failed"};
        RenderedFrame out;
        gfx::UINT w = 0, h = 0;
        if (gfx::Failed(dev->ReadRenderTarget(&out.rgba, &w, &h)))
            return Error{request.input, "reading the frame back failed"};
        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
        frames.push_back(std::move(out));
    }
    MakeSceneCurrent(ctx, nullptr);
    scene.reset();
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
