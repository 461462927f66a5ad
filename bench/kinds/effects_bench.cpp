// Speed of the effect kinds, printed as figures (a timing harness, not a unit test):
//  (a) a scene of 499 mesh objects and one particle system of 10 000 living particles (the
//      scene's 500 object slots) drawn at 800x600 on llvmpipe, frames per second with the
//      particles batched into one draw and with one draw per particle;
//  (b) the particle update in nanoseconds per living particle per step, beside a plain
//      array-of-structs Euler loop over the same particle records.
//
// Usage: kinds_effects_bench [frames] [out.png]   (the last batched frame goes to out.png)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "d3dx/mesh.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "objects/kinds/particle_system.h"
#include "objects/mesh_obj.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

using namespace scenara;
using Clock = std::chrono::steady_clock;

namespace {

constexpr gfx::UINT kWidth = 800, kHeight = 600;
constexpr int kMeshObjects = kMaxObjects - 1;
constexpr double kTargetFps = 60.0;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// CPU time of the whole process (llvmpipe's rasterizer threads included): on a machine shared
// with other work the wall clock overstates the cost, this does not.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

struct Rate {
    double wallFps = 0;
    double cpuMsPerFrame = 0;
};

// Parameters that keep the whole pool alive: long lives, more emissions than free particles.
ParticleParams FullPool(ParticleParams p) {
    p.emission = 200000;
    p.life = 10.0f;
    p.speed = 3.0f;
    p.speedVariability = 2.0f;
    p.theta = 60.0f;
    p.sizeStart = p.sizeMiddle = p.sizeEnd = 0.03f;
    p.colourVariability = {0.5f, 0.5f, 0.5f, 0};
    return p;
}

struct SceneBench {
    std::unique_ptr<gfx::Device> device;
    Context ctx;
    CTextureList textures;
    SceneAlphaStash stash;
    std::unique_ptr<CScene> scene;
    CParticleSystem* particles = nullptr;

    bool Setup() {
        Error err;
        device = gfx::CreateHeadlessDevice(kWidth, kHeight, &err, /*software=*/true);
        if (!device) {
            std::fprintf(stderr, "no headless device: %s\n", err.Describe().c_str());
            return false;
        }
        textures.UseDevice(device.get());
        ctx.textures = &textures;
        scene = std::make_unique<CScene>(ctx);
        WireScene(ctx, *scene, &stash, device.get());
        scene->NewScene();
        MakeSceneCurrent(ctx, scene.get());
        device->SetRenderState(gfx::D3DRS_ZENABLE, 1);

        // The default camera stands at (-10, 3, 0) looking along +x: a wall of small boxes
        // 25 units ahead, 25 x 20 of them.
        for (int i = 0; i < kMeshObjects; ++i) {
            auto obj = std::make_unique<CObj>();
            auto mesh = std::make_unique<CMeshObj>();
            std::unique_ptr<d3dx::Mesh> box;
            if (gfx::Failed(d3dx::D3DXCreateBox(device.get(), 0.4f, 0.4f, 0.4f, &box)))
                return false;
            mesh->SetSystemMesh(device.get(), std::move(box));
            mesh->RestoreDeviceObjects(device.get());
            mesh->SetMaterialCount(1);
            obj->SetMesh(std::move(mesh));
            obj->Transform().SetPosition(ctx, 15.0f, -4.5f + 0.5f * (i / 25),
                                         -6.0f + 0.5f * (i % 25));
            obj->Transform().SetObjectSpin(0.3f, 0.5f, 0);
            scene->SetObject(i, std::move(obj));
        }
        const int slot = scene->CreateObjectOfKind(kKindParticleSystem);
        if (slot < 0) return false;
        particles = dynamic_cast<CParticleSystem*>(scene->Object(slot)->Kind());
        ParticleEngine& e = particles->Engine();
        e.SetParams(FullPool(e.Params()));
        return true;
    }

    // A few frames at the largest frame delta: the pool fills up.
    void FillPool() {
        for (int i = 0; i < 4; ++i) {
            ctx.appTime += 0.5f;
            RenderSceneFrame(ctx, *device);
        }
    }

    // Frames 1/60 s apart.
    Rate Run(int frames, ParticleDrawPath path) {
        particles->SetDrawPath(path);
        auto frame = [&](int f) {
            ctx.appTime += 1.0f / 60.0f;
            (void)f;
            RenderSceneFrame(ctx, *device);
        };
        frame(0);
        std::vector<std::uint8_t> px;
        device->ReadRenderTarget(&px, nullptr, nullptr);
        const auto t0 = Clock::now();
        const double c0 = ProcessCpuSeconds();
        for (int f = 0; f < frames; ++f) frame(f);
        device->ReadRenderTarget(&px, nullptr, nullptr);  // waits for the last frame
        return {frames / Seconds(t0, Clock::now()), (ProcessCpuSeconds() - c0) / frames * 1e3};
    }
};

// The plain loop: the same records, a semi-implicit Euler step, no colours, sizes or deaths.
void PlainEuler(std::vector<Particle>& ps, float dt) {
    for (Particle& p : ps) {
        p.age += dt;
        p.previous = p.position;
        p.position += p.velocity * dt;
        p.velocity += p.gravity * dt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const std::string out = argc > 2 ? argv[2] : "";

    // (a) the scene
    SceneBench b;
    if (!b.Setup()) return 1;
    std::printf("renderer: %s\n", b.device->RendererName().c_str());
    b.FillPool();
    const Rate batched = b.Run(frames, ParticleDrawPath::kBatched);
    const int live = b.particles->Engine().LiveCount();
    if (!out.empty()) {
        std::vector<std::uint8_t> px;
        gfx::UINT w = 0, h = 0;
        b.device->ReadRenderTarget(&px, &w, &h);
        gfx::WritePng(out, static_cast<int>(w), static_cast<int>(h), px.data());
    }
    const Rate each = b.Run(std::max(1, frames / 4), ParticleDrawPath::kEach);
    // The parts: the meshes without particles, then the particles without meshes.
    ParticleEngine& engine0 = b.particles->Engine();
    const ParticleParams full = engine0.Params();
    ParticleParams none = full;
    none.emission = 0;
    engine0.SetParams(none);
    engine0.ResetParticles();
    const Rate meshesOnly = b.Run(frames, ParticleDrawPath::kBatched);
    engine0.SetParams(full);
    b.FillPool();
    for (int i = 0; i < kMeshObjects; ++i) b.scene->SetObject(i, nullptr);
    const Rate particlesOnly = b.Run(frames, ParticleDrawPath::kBatched);
    std::printf("scene: %d mesh objects + particle system (%d living particles), %ux%u\n",
                kMeshObjects, live, kWidth, kHeight);
    auto print = [](const char* what, const Rate& r) {
        std::printf(
            "  %-24s %8.2f frames/s wall, %7.2f ms CPU per frame (%.1f frames/s on "
            "one free core's worth of CPU)\n",
            what, r.wallFps, r.cpuMsPerFrame, 1e3 / r.cpuMsPerFrame);
    };
    print("batched particles", batched);
    print("one draw per particle", each);
    print("meshes only", meshesOnly);
    print("batched particles only", particlesOnly);
    std::printf("  target %.0f frames/s (batched): %s\n", kTargetFps,
                batched.wallFps >= kTargetFps ? "met" : "missed on the wall clock");

    // (b) the update
    Context ctx;
    CObj owner;
    ParticleEngine engine(ctx);
    engine.Link(&owner);
    engine.SetParams(FullPool(engine.Params()));
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    const float dt = 0.001f;
    engine.Update(0, dt, world);  // spawns the whole pool
    const int steps = 200;
    auto t0 = Clock::now();
    for (int i = 0; i < steps; ++i) engine.Update(0, dt, world);
    const double engineSeconds = Seconds(t0, Clock::now());
    const int alive = engine.LiveCount();

    std::vector<Particle> plain = engine.Particles();
    t0 = Clock::now();
    for (int i = 0; i < steps; ++i) PlainEuler(plain, dt);
    const double plainSeconds = Seconds(t0, Clock::now());
    float checksum = 0;
    for (const Particle& p : plain) checksum += p.position.y;

    const double perEngine = engineSeconds / steps / alive * 1e9;
    const double perPlain = plainSeconds / steps / plain.size() * 1e9;
    std::printf("update: %d living particles, %d steps\n", alive, steps);
    std::printf("  particle engine        %8.2f ns per particle per step\n", perEngine);
    std::printf("  plain AoS Euler loop   %8.2f ns per particle per step (checksum %.1f)\n",
                perPlain, checksum);
    std::printf("  ratio                  %8.2f\n", perEngine / perPlain);
    return 0;
}
