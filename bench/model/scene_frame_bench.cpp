// Frames per second of a full scene on the headless software device at 800x600: 500 copies of
// a small cube mesh, 8 lights, linear fog and two-pass materials (a lit textured pass and an
// additive one), drawn through RenderSceneFrame as the program draws it. Beside it the floor:
// the same cubes, already placed in world space in one vertex buffer, drawn with one draw call
// each and no state change between them. The scene benchmark reports both rates and their
// ratio (scene fps / floor fps), with the materials' two passes and with the first alone, by
// wall time and by the process's CPU time per frame.
//
// Both read the frame back after drawing it, so that each iteration waits for the rasterizer.
// SCENARA_BENCH_PNG=path writes the scene's last frame there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/message.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "gfx/recording_device.h"
#include "materials/material.h"
#include "objects/device_matrix.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"
#include "scene/scene.h"
#include "scene/texture_list.h"
#include "xfile/x_model.h"

namespace scenara {
namespace {

constexpr gfx::UINT kWidth = 800, kHeight = 600;
constexpr int kObjects = 500;
constexpr int kColumns = 25;  // 25 x 20 cubes
constexpr int kLights = 8;
constexpr float kSpacing = 2.6f;
const std::string kCube = std::string(SCENARA_SHARED_DIR) + "/corpus/x/test_cube_text.x";
const std::string kChecker = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/checker.bmp";

D3DXVECTOR3 CubePosition(int i) {
    const int col = i % kColumns, row = i / kColumns;
    return {(static_cast<float>(col) - (kColumns - 1) / 2.0f) * kSpacing,
            (static_cast<float>(row) - (kObjects / kColumns - 1) / 2.0f) * kSpacing,
            static_cast<float>((col + row) % 5) * 2.0f};
}

// The scene, wired as the program wires one, on its own device.
struct SceneRig {
    std::unique_ptr<gfx::Device> device;
    RecordingMessageSink messages;
    Context ctx;
    SearchPaths paths;
    CTextureList textures;
    SceneAlphaStash stash;
    std::unique_ptr<CScene> scene;
    int checker = 0;
    std::vector<CShader*> secondPasses;
    std::vector<std::uint8_t> readback;

    bool Build() {
        Error error;
        device = gfx::CreateHeadlessDevice(kWidth, kHeight, &error, /*software=*/true);
        if (!device) return false;
        ctx.messages = &messages;
        textures.SetSearchPaths(&paths);
        textures.UseDevice(device.get());
        ctx.textures = &textures;
        scene = std::make_unique<CScene>(ctx);
        WireScene(ctx, *scene, &stash, device.get());
        scene->NewScene();
        MakeSceneCurrent(ctx, scene.get());
        device->SetRenderState(gfx::D3DRS_ZENABLE, 1);
        device->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);

        CCamera& cam = *scene->Camera(0);
        cam.SetPosition(ctx, 0, 0, -60);
        cam.SetOrientation(ctx, {0, 0, 1}, {0, 1, 0});
        scene->SetFogEnabled(true);
        scene->SetColor(kChannelFog, 0xFF607080);
        scene->SetFogStart(40);
        scene->SetFogEnd(90);
        for (int i = 0; i < kLights; ++i) {
            const int type = i % 2 ? gfx::D3DLIGHT_POINT : gfx::D3DLIGHT_DIRECTIONAL;
            if (scene->AddLight(type, i) != i) return false;
            CLight& light = *scene->Light(i);
            light.SetPosition(ctx, static_cast<float>(i * 4 - 14), 6, -6);
            light.SetOrientation(ctx, {0.2f * static_cast<float>(i - 4), -0.5f, 1}, {0, 1, 0});
            light.SetColor(ctx, 1, 0x00404040 + 0x00100804 * static_cast<D3DCOLOR>(i));
        }

        checker = textures.Add(kChecker);
        if (checker <= 0) return false;
        auto& materials = static_cast<SceneMaterialSet*>(scene->Materials())->Manager();
        // Two materials, alternating: the same two passes with different added colours.
        int slots[2] = {0, 0};
        for (int m = 0; m < 2; ++m) {
            CMaterial* material = materials.NewMaterial(&slots[m]);
            auto* lit = static_cast<CTextureShader*>(material->AddPass(kTextureShaderKind));
            lit->stages[0].enabled = 1;
            lit->stages[0].textureId = checker;
            lit->stages[0].colorArg2 = 0;  // texture x lit colour
            auto* glow = static_cast<CTextureShader*>(material->AddPass(kTextureShaderKind));
            glow->stages[0].enabled = 1;
            glow->stages[0].colorOp = gfx::D3DTOP_SELECTARG1;
            glow->stages[0].colorArg1 = 3;  // texture factor
            glow->stages[0].alphaOp = gfx::D3DTOP_SELECTARG1;
            glow->stages[0].alphaArg1 = 3;
            glow->textureFactor = m ? 0x40402000 : 0x40002040;
            glow->alphaBlend = 1;  // source alpha, one: additive
            glow->lighting = 0;
            secondPasses.push_back(glow);
        }
        for (int i = 0; i < kObjects; ++i) {
            if (scene->AddObject(kCube, i) != i) return false;
            CObj& obj = *scene->Object(i);
            const D3DXVECTOR3 p = CubePosition(i);
            obj.Transform().SetPosition(ctx, p.x, p.y, p.z);
            obj.SetMaterialSlot(slots[i % 2]);
            obj.SetMaterialEnabled(1);
        }
        scene->RestoreSceneDevice();
        return messages.messages.empty();
    }

    void Frame(float t) {
        scene->SetTime(t);
        ctx.appTime = t;
        RenderSceneFrame(ctx, *device);
        gfx::UINT w = 0, h = 0;
        device->ReadRenderTarget(&readback, &w, &h);
    }
};

// The cube's triangles (position, normal, texture coordinates).
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
std::vector<Vertex> CubeTriangles() {
    std::vector<Vertex> out;
    Result<XModel> model = LoadXModel(kCube);
    if (!model.ok() || model->AllMeshes().empty()) return out;
    const XMesh& m = *model->AllMeshes()[0];
    for (std::size_t f = 0; f < m.faces.size(); ++f) {
        const auto poly = m.faces.Face(f);
        for (std::size_t j = 1; j + 1 < poly.size(); ++j)
            for (std::size_t c : {std::size_t{0}, j, j + 1}) {
                Vertex v{};
                const XVec3& p = m.positions[poly[c]];
                v.x = p[0], v.y = p[1], v.z = p[2];
                if (m.has_normals) {
                    const XVec3& n = m.normals[m.face_normals.Face(f)[c]];
                    v.nx = n[0], v.ny = n[1], v.nz = n[2];
                }
                if (m.has_texcoords) v.u = m.texcoords[poly[c]][0], v.v = m.texcoords[poly[c]][1];
                out.push_back(v);
            }
    }
    return out;
}

SceneRig* Rig() {
    static SceneRig* rig = [] {
        auto* r = new SceneRig;
        if (!r->Build()) {
            std::fprintf(stderr, "scene set-up failed\n");
            delete r;
            return static_cast<SceneRig*>(nullptr);
        }
        return r;
    }();
    return rig;
}

// Frames per second of wall time, and the process's CPU time per frame over all its threads
// (the rasterizer works on threads of its own). On a busy machine the wall rate mostly shows
// how much of the CPU the process got; the CPU time per frame does not depend on that.
struct Timing {
    double fps = 0;
    double cpuMs = 0;
};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class Stopwatch {
public:
    Timing Stop(const benchmark::State& state) const {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        const double cpu = ProcessCpuSeconds() - m_cpu;
        const auto n = static_cast<double>(state.iterations());
        Timing t;
        if (wall > 0) t.fps = n / wall;
        if (n > 0) t.cpuMs = cpu * 1000 / n;
        return t;
    }

private:
    std::chrono::steady_clock::time_point m_wall = std::chrono::steady_clock::now();
    double m_cpu = ProcessCpuSeconds();
};

Timing g_floor;

// The same cubes in world space in one buffer; the scene's lights, fog and texture set once,
// then one draw per cube.
void BM_Floor(benchmark::State& state) {
    SceneRig* rig = Rig();
    if (!rig) {
        state.SkipWithError("no headless GL or scene set-up failed");
        return;
    }
    // Lights, fog, camera and the scene's own states as one frame leaves them.
    rig->Frame(0);
    gfx::Device& d = *rig->device;
    const std::vector<Vertex> cube = CubeTriangles();
    if (cube.empty()) {
        state.SkipWithError("cube did not load");
        return;
    }
    const auto perCube = static_cast<gfx::UINT>(cube.size());
    const gfx::DWORD fvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;
    std::unique_ptr<gfx::VertexBuffer> vb;
    d.CreateVertexBuffer(perCube * kObjects * sizeof(Vertex), gfx::D3DUSAGE_WRITEONLY, fvf,
                         gfx::D3DPOOL_MANAGED, &vb);
    std::uint8_t* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    for (int i = 0; i < kObjects; ++i) {
        const D3DXVECTOR3 p = CubePosition(i);
        for (gfx::UINT k = 0; k < perCube; ++k) {
            Vertex v = cube[k];
            v.x += p.x, v.y += p.y, v.z += p.z;
            std::memcpy(data + (i * perCube + k) * sizeof(Vertex), &v, sizeof v);
        }
    }
    vb->Unlock();
    const gfx::D3DMATRIX identity = gfx::IdentityMatrix();
    d.SetTransform(gfx::D3DTS_WORLD, &identity);
    d.SetTexture(0, rig->textures.Lookup(rig->checker));
    d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
    d.SetTextureStageState(0, gfx::D3DTSS_COLORARG1, 2);
    d.SetTextureStageState(0, gfx::D3DTSS_COLORARG2, 0);
    gfx::D3DMATERIAL8 material;
    material.Diffuse = material.Ambient = {0.6f, 0.6f, 0.6f, 1};
    d.SetMaterial(&material);
    d.SetStreamSource(0, vb.get(), sizeof(Vertex));
    d.SetVertexShader(fvf);
    const Stopwatch watch;
    for (auto _ : state) {
        d.Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d.BeginScene();
        for (int i = 0; i < kObjects; ++i)
            d.DrawPrimitive(gfx::D3DPT_TRIANGLELIST, static_cast<gfx::UINT>(i) * perCube,
                            perCube / 3);
        d.EndScene();
        gfx::UINT w = 0, h = 0;
        d.ReadRenderTarget(&rig->readback, &w, &h);
    }
    g_floor = watch.Stop(state);
    d.SetStreamSource(0, nullptr, 0);
    d.SetTexture(0, nullptr);
    state.counters["fps"] = g_floor.fps;
    state.counters["cpu_ms"] = g_floor.cpuMs;
}

// Argument: the passes the materials draw (2 as built; 1 switches the additive pass off, which
// leaves the render path's own cost beside the floor's single pass).
void BM_SceneFrame(benchmark::State& state) {
    SceneRig* rig = Rig();
    if (!rig) {
        state.SkipWithError("no headless GL or scene set-up failed");
        return;
    }
    for (CShader* pass : rig->secondPasses) pass->SetEnabled(state.range(0) > 1 ? 1 : 0);
    // The calls one frame makes through the device (meshes draw on the device they were made
    // on, so their draws are not among them).
    {
        gfx::RecordingDevice recorder(kWidth, kHeight, rig->device.get());
        RenderSceneFrame(rig->ctx, recorder);
        state.counters["device_calls"] = static_cast<double>(recorder.Lines().size());
    }
    float t = 0;
    const Stopwatch watch;
    for (auto _ : state) {
        rig->Frame(t);
        t += 0.04f;
    }
    const Timing scene = watch.Stop(state);
    state.counters["fps"] = scene.fps;
    state.counters["cpu_ms"] = scene.cpuMs;
    if (const char* png = std::getenv("SCENARA_BENCH_PNG"))
        (void)gfx::WritePng(png, kWidth, kHeight, rig->readback.data());
    if (g_floor.fps > 0 && scene.cpuMs > 0) {
        // Scene rate over floor rate, by wall time and by CPU time per frame.
        const double ratio = scene.fps / g_floor.fps, cpuRatio = g_floor.cpuMs / scene.cpuMs;
        state.counters["floor_fps"] = g_floor.fps;
        state.counters["ratio"] = ratio;
        state.counters["cpu_ratio"] = cpuRatio;
        char label[64];
        std::snprintf(label, sizeof label, "scene/floor %.2f (by cpu time %.2f)", ratio, cpuRatio);
        state.SetLabel(label);
    }
}

// The floor first: the scene benchmark reports the ratio to it.
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SceneFrame)
    ->ArgName("passes")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace scenara

BENCHMARK_MAIN();
