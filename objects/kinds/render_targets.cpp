#include "objects/kinds/render_targets.h"

#include <limits>
#include <memory>

#include "gfx/device.h"
#include "objects/camera.h"
#include "objects/device_matrix.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {

namespace {

constexpr float kCubeFov = 1.5707963f;  // 90 degrees: six faces cover every direction
constexpr float kCubeNear = 1.0f;
constexpr float kCubeFar = 1000.0f;
constexpr int kCubeFaces = 6;

bool ValidSize(int size) {
    return size >= kMinTargetSize && size <= kMaxTargetSize;
}

// Draws into a surface for the lifetime of the scope: the matrices, render target, depth
// surface and viewport in force before are put back afterwards.
class TargetScope {
public:
    TargetScope(gfx::Device& d, gfx::Surface* colour, gfx::Surface* depth) : d_(d) {
        d.GetTransform(gfx::D3DTS_VIEW, &view_);
        d.GetTransform(gfx::D3DTS_PROJECTION, &projection_);
        d.GetTransform(gfx::D3DTS_WORLD, &world_);
        d.GetRenderTarget(&colour_);
        d.GetDepthStencilSurface(&depth_);
        d.GetViewport(&viewport_);
        ok_ = colour && gfx::Succeeded(d.SetRenderTarget(colour, depth));
    }
    ~TargetScope() {
        if (ok_) d_.SetRenderTarget(colour_, depth_);
        d_.SetViewport(&viewport_);
        d_.SetTransform(gfx::D3DTS_VIEW, &view_);
        d_.SetTransform(gfx::D3DTS_PROJECTION, &projection_);
        d_.SetTransform(gfx::D3DTS_WORLD, &world_);
    }
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;
    bool Ok() const { return ok_; }

private:
    gfx::Device& d_;
    gfx::D3DMATRIX view_{}, projection_{}, world_{};
    gfx::Surface* colour_ = nullptr;
    gfx::Surface* depth_ = nullptr;
    gfx::D3DVIEWPORT8 viewport_{};
    bool ok_ = false;
};

// The scene draws on `device` while the scope lasts.
class SceneDeviceScope {
public:
    SceneDeviceScope(CScene& scene, gfx::Device& device) : scene_(scene), saved_(scene.Device()) {
        scene.SetDevice(&device);
    }
    ~SceneDeviceScope() { scene_.SetDevice(saved_); }

private:
    CScene& scene_;
    gfx::Device* saved_;
};

void ClearTarget(gfx::Device& d, D3DCOLOR colour) {
    d.Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL,
            colour, 1.0f, 0);
}

void SetIdentityWorld(gfx::Device& d) {
    const gfx::D3DMATRIX identity = gfx::IdentityMatrix();
    d.SetTransform(gfx::D3DTS_WORLD, &identity);
}

// A square render-target texture and its depth-stencil surface, cleared to `colour` so that a
// buffer nobody has drawn yet shows the clear colour rather than undefined texels.
bool MakeTarget(gfx::Device& d, int size, D3DCOLOR colour, std::shared_ptr<gfx::Texture>* tex,
                std::shared_ptr<gfx::Surface>* depth) {
    tex->reset();
    depth->reset();
    if (!ValidSize(size)) return false;
    const gfx::UINT edge = static_cast<gfx::UINT>(size);
    std::unique_ptr<gfx::Texture> t;
    std::unique_ptr<gfx::Surface> s;
    if (gfx::Failed(d.CreateTexture(edge, edge, 1, gfx::D3DUSAGE_RENDERTARGET, d.BackBufferFormat(),
                                    gfx::D3DPOOL_DEFAULT, &t)) ||
        !t)
        return false;
    if (gfx::Failed(d.CreateDepthStencilSurface(edge, edge, d.DepthStencilFormat(),
                                                gfx::D3DMULTISAMPLE_NONE, &s)) ||
        !s)
        return false;
    gfx::Surface* level = nullptr;
    if (gfx::Succeeded(t->GetSurfaceLevel(0, &level)) && level) {
        TargetScope scope(d, level, s.get());
        if (scope.Ok()) ClearTarget(d, colour);
    }
    *tex = std::move(t);
    *depth = std::move(s);
    return true;
}

D3DCOLOR SceneColour(const CScene& scene) {
    return ColorValueToD3D(scene.SceneColour());
}

// Clears, then PrepareScene and one normal draw of `scene` into `level` with `depth`.
void DrawInto(CScene& scene, gfx::Device& d, gfx::Surface* level, gfx::Surface* depth) {
    TargetScope scope(d, level, depth);
    if (!scope.Ok()) return;
    ClearTarget(d, SceneColour(scene));
    SetIdentityWorld(d);
    scene.PrepareScene();
    if (gfx::Succeeded(d.BeginScene())) {
        scene.DrawScene(0, 0);
        d.EndScene();
    }
}

bool CreateSceneTarget(CScene& scene, gfx::Device& d) {
    CScene::TargetSettings& t = scene.RenderTargetState();
    return MakeTarget(d, t.size, SceneColour(scene), &t.texture, &t.depth);
}

bool CreateCameraTarget(CScene& scene, CameraTargetRecord& t, gfx::Device& d) {
    for (int i = 0; i < 2; ++i) {
        t.textures[i].reset();
        t.depth[i].reset();
    }
    const D3DCOLOR colour = SceneColour(scene);
    if (!MakeTarget(d, t.size, colour, &t.textures[0], &t.depth[0])) return false;
    if (t.doubleBuffered && !MakeTarget(d, t.size, colour, &t.textures[1], &t.depth[1])) {
        t.textures[0].reset();
        t.depth[0].reset();
        return false;
    }
    return true;
}

// The buffer a material samples: the one drawn last, or with double buffering the other one.
int SampledBuffer(const CameraTargetRecord& t) {
    return t.doubleBuffered ? 1 - t.buffer : 0;
}

gfx::Device* CurrentDevice(Context& ctx) {
    return ctx.currentScene ? ctx.currentScene->Device() : nullptr;
}

// True when level 0 of `tex` is the surface being drawn into right now.
bool BeingDrawn(Context& ctx, gfx::Texture* tex) {
    gfx::Device* d = CurrentDevice(ctx);
    if (!d || !tex) return false;
    gfx::Surface* target = nullptr;
    gfx::Surface* level = nullptr;
    d->GetRenderTarget(&target);
    tex->GetSurfaceLevel(0, &level);
    return target && target == level;
}

// Frames counted towards a target's interval; a target nobody asks for counts on without
// overflowing.
void CountFrame(int* counter) {
    if (*counter < std::numeric_limits<int>::max()) ++*counter;
}

}  // namespace

void SetUpSceneTarget(Context& ctx, CScene& scene, gfx::Device& device) {
    CScene::TargetSettings& t = scene.RenderTargetState();
    t.texture.reset();
    t.depth.reset();
    if (!t.enabled) return;
    if (!CreateSceneTarget(scene, device)) return;
    RenderSceneToTexture(ctx, scene, device);
}

void RenderSceneToTexture(Context& ctx, CScene& scene, gfx::Device& device) {
    CScene::TargetSettings& t = scene.RenderTargetState();
    if (!t.enabled) return;
    // Creation and drawing are separate steps, so a target that cannot be made is simply
    // skipped (and tried again at the next request) instead of retrying forever.
    if (!t.texture && !CreateSceneTarget(scene, device)) return;
    gfx::Surface* level = nullptr;
    if (gfx::Failed(t.texture->GetSurfaceLevel(0, &level)) || !level) return;
    SceneDeviceScope deviceScope(scene, device);
    DrawInto(scene, device, level, t.depth.get());
}

void SetUpCameraTarget(Context& ctx, CScene& scene, int slot, gfx::Device& device) {
    CCamera* cam = scene.Camera(slot);
    if (!cam) return;
    CameraTargetRecord& t = cam->TargetState();
    for (int i = 0; i < 2; ++i) {
        t.textures[i].reset();
        t.depth[i].reset();
    }
    if (!t.enabled) return;
    if (!CreateCameraTarget(scene, t, device)) return;
    RenderCameraToTexture(ctx, scene, slot, device);
}

void RenderCameraToTexture(Context& ctx, CScene& scene, int slot, gfx::Device& device) {
    CCamera* cam = scene.Camera(slot);
    if (!cam) return;
    CameraTargetRecord& t = cam->TargetState();
    t.buffer = t.doubleBuffered ? 1 - t.buffer : 0;
    if (!t.enabled) return;
    if (!t.textures[t.buffer] && !CreateCameraTarget(scene, t, device)) return;
    gfx::Surface* level = nullptr;
    if (gfx::Failed(t.textures[t.buffer]->GetSurfaceLevel(0, &level)) || !level) return;

    SceneDeviceScope deviceScope(scene, device);
    // The frame's own draw comes next and must not find the time already drawn: it still
    // plays the colour tracks and camera cuts for it.
    const int previous = scene.ActiveCamera();
    const float lastDrawn = scene.LastDrawnPosition();
    scene.SetActiveCamera(slot);
    DrawInto(scene, device, level, t.depth[t.buffer].get());
    scene.SetActiveCamera(previous);
    scene.SetLastDrawnPosition(lastDrawn);
}

void RenderCubeTexture(Context& ctx, int id, const D3DXVECTOR3& centre, gfx::Device& device) {
    CScene* scene = ctx.currentScene;
    CTextureList* textures = ctx.textures;
    const int index = id - kFirstCubeTextureId;
    if (!scene || !textures || index < 1 || index >= kCubeTextureSlots) return;
    CTextureList::CubeEntry& cube = textures->Cube(index);
    if (cube.texture) {
        // Made again when its edge was changed since.
        gfx::D3DSURFACE_DESC desc{};
        if (gfx::Failed(cube.texture->GetLevelDesc(0, &desc)) ||
            static_cast<int>(desc.Width) != cube.edge) {
            cube.texture.reset();
            cube.depth.reset();
        }
    }
    if (!cube.texture) {
        if (cube.edge == 0) cube.edge = kDefaultCubeEdge;
        if (!ValidSize(cube.edge)) return;
        const gfx::UINT edge = static_cast<gfx::UINT>(cube.edge);
        std::unique_ptr<gfx::CubeTexture> tex;
        std::unique_ptr<gfx::Surface> depth;
        if (gfx::Failed(device.CreateCubeTexture(edge, 1, gfx::D3DUSAGE_RENDERTARGET,
                                                 device.BackBufferFormat(), gfx::D3DPOOL_DEFAULT,
                                                 &tex)) ||
            gfx::Failed(device.CreateDepthStencilSurface(edge, edge, device.DepthStencilFormat(),
                                                         gfx::D3DMULTISAMPLE_NONE, &depth)) ||
            !tex || !depth)
            return;
        cube.texture = std::move(tex);
        cube.depth = std::move(depth);
    }

    // Face order of Direct3D cube maps: +x, -x, +y, -y, +z, -z.
    static const D3DXVECTOR3 kLook[kCubeFaces] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    static const D3DXVECTOR3 kUp[kCubeFaces] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1},
                                                {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, kCubeFov, 1.0f, kCubeNear, kCubeFar);
    const gfx::D3DMATRIX proj = ToDeviceMatrix(projection);

    SceneDeviceScope deviceScope(*scene, device);
    // Restoring the scene's device objects prepares the scene (its camera's view): done
    // before the faces set their own views.
    if (!scene->DeviceReady()) scene->RestoreSceneDevice();
    for (int face = 0; face < kCubeFaces; ++face) {
        gfx::Surface* surface = nullptr;
        if (gfx::Failed(cube.texture->GetCubeMapSurface(static_cast<gfx::D3DCUBEMAP_FACES>(face), 0,
                                                        &surface)) ||
            !surface)
            continue;
        TargetScope scope(device, surface, cube.depth.get());
        if (!scope.Ok()) continue;
        ClearTarget(device, SceneColour(*scene));
        const D3DXVECTOR3 at = centre + kLook[face];
        D3DXMATRIX viewMatrix;
        D3DXMatrixLookAtLH(&viewMatrix, &centre, &at, &kUp[face]);
        const gfx::D3DMATRIX view = ToDeviceMatrix(viewMatrix);
        device.SetTransform(gfx::D3DTS_VIEW, &view);
        device.SetTransform(gfx::D3DTS_PROJECTION, &proj);
        SetIdentityWorld(device);
        if (gfx::Succeeded(device.BeginScene())) {
            // Drawn as part of the frame: no editor overlays, the objects as animated now.
            scene->DrawScene(1, 1, scene);
            device.EndScene();
        }
    }
}

void UpdateRenderTargets(Context& ctx, gfx::Device& device) {
    CScene* current = ctx.currentScene;
    for (const auto& entry : ctx.scenes) {
        CScene* scene = entry.get();
        if (!scene || scene == current) continue;
        CScene::TargetSettings& t = scene->RenderTargetState();
        if (!t.enabled) continue;
        CountFrame(&t.counter);
        if (t.counter >= t.interval && t.updateRequested) {
            MakeSceneCurrent(ctx, scene);
            t.counter = -1;
            t.updateRequested = 0;
            RenderSceneToTexture(ctx, *scene, device);
            t.counter = 0;
        }
    }
    MakeSceneCurrent(ctx, current);
    if (!current) return;

    for (int slot = 0; slot < kMaxCameras; ++slot) {
        CCamera* cam = current->Camera(slot);
        if (!cam) continue;
        CameraTargetRecord& t = cam->TargetState();
        if (!t.enabled) continue;
        CountFrame(&t.counter);
        if (t.counter >= t.interval && t.updateRequested) {
            if (t.excludeSelf) t.counter = -1;
            t.updateRequested = 0;
            RenderCameraToTexture(ctx, *current, slot, device);
            t.counter = 0;
        }
    }

    // Cube textures that exist and have an interval, from where the active camera stands.
    if (!ctx.textures) return;
    for (int i = 1; i < kCubeTextureSlots; ++i) {
        CTextureList::CubeEntry& cube = ctx.textures->Cube(i);
        if (cube.edge <= 0) {
            // Unmade (an undone "New Cube Texture"): its device objects go now.
            cube.texture.reset();
            cube.depth.reset();
            continue;
        }
        if (cube.value1 <= 0) continue;
        CountFrame(&cube.value2);
        if (cube.value2 < cube.value1) continue;
        cube.value2 = 0;
        RenderCubeTexture(ctx, kFirstCubeTextureId + i, current->CameraPosition(), device);
    }
}

gfx::BaseTexture* LookupRenderTarget(Context& ctx, int id) {
    gfx::Texture* tex = nullptr;
    if (id >= kFirstSceneTargetId && id <= kLastSceneTargetId) {
        CScene* scene = ctx.scenes[static_cast<std::size_t>(id - (kFirstSceneTargetId - 1))].get();
        if (!scene || !scene->RenderTarget().enabled) return nullptr;
        CScene::TargetSettings& t = scene->RenderTargetState();
        t.updateRequested = 1;
        tex = t.texture.get();
    } else if (id >= kFirstCameraTargetId && id <= kLastCameraTargetId) {
        CCamera* cam =
            ctx.currentScene ? ctx.currentScene->Camera(id - kFirstCameraTargetId) : nullptr;
        if (!cam) return nullptr;
        CameraTargetRecord& t = cam->TargetState();
        t.updateRequested = 1;
        tex = t.textures[SampledBuffer(t)].get();
    } else {
        return nullptr;
    }
    // A texture cannot be read while it is being drawn into; the material draws without it.
    if (BeingDrawn(ctx, tex)) return nullptr;
    return tex;
}

bool CameraTargetReady(Context& ctx, int slot) {
    CCamera* cam = ctx.currentScene ? ctx.currentScene->Camera(slot) : nullptr;
    if (!cam) return false;
    CameraTargetRecord& t = cam->TargetState();
    if (t.counter == -1) return false;
    if (!t.textures[SampledBuffer(t)]) {
        if (t.enabled) t.updateRequested = 1;
        return false;
    }
    return true;
}

void UseRenderTargets(Context& ctx) {
    if (!ctx.textures) return;
    Context* c = &ctx;
    ctx.textures->SetRenderTargetLookup([c](int id) { return LookupRenderTarget(*c, id); });
}

}  // namespace scenara
