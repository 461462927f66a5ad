// The scene render pass: PrepareScene, DrawScene with its three object passes, the deferred
// translucent frames and the editor overlays, the motion-blur layer, and the frame the
// application's RenderScene hook draws.
#include "scene/render_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "gfx/device.h"
#include "objects/device_matrix.h"
#include "objects/icon_drawer.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

namespace {

using gfx::FloatToDword;

// The motion-blur quad: position, normal, one texture coordinate.
constexpr gfx::DWORD kBlurFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;
// 32 bytes per vertex: three position floats, three normal floats and two texture floats, matching
// the eight floats written per corner in DrawMotionBlur.
constexpr gfx::UINT kBlurStride = 32;
constexpr int kBlurVertices = 4;
// Scene-colour alpha above which motion blur gives way to a normal clear.
constexpr std::uint32_t kBlurMaxAlpha = 240;
// The quad stands this far in front of the camera.
constexpr float kBlurDistance = 2.0f;

// The debug marker looks these names up by the render-order constant itself.
constexpr const char* kPassNames[3] = {"Middle", "First", "Last"};

}  // namespace

// Without a device this does nothing; the matrix is converted to the device layout first.
void CScene::SetWorld(const D3DXMATRIX& m) {
    if (!m_device) return;
    const gfx::D3DMATRIX d = ToDeviceMatrix(m);
    m_device->SetTransform(gfx::D3DTS_WORLD, &d);
}

void CScene::ResetMaterialState() {
    m_renderer.ResetRenderStates();
}

// Advance, animated colours and fog, the frame's render states, the active camera.
void CScene::PrepareScene() {
    if (m_device) m_device->DebugMarker("PrepareScene");
    Advance();

    const float position = Current();
    // Colours and fog are evaluated again only when the position differs from the last one drawn.
    // Keys are looked up at position × key rate: position 2.5 at a rate of 30 gives key time 75.
    if (position != m_lastDrawn) {
        const float k = position * m_keyRate;
        auto colour = [k](AnimTrack& track, ColorValue* out) {
            const float* v = track.Evaluate(k);
            // A track with no key in effect leaves the current value as it is.
            if (track.HasKeyInEffect()) *out = ColorValue{v[0], v[1], v[2], v[3]};
        };
        colour(m_sceneColourTrack, &m_sceneColour);
        colour(m_ambientTrack, &m_ambientColour);
        colour(m_fogColourTrack, &m_fogColour);
        if (m_fogEnabled) {
            const float* s = m_fogStartTrack.Evaluate(k);
            if (m_fogStartTrack.HasKeyInEffect()) m_fogStart = s[0];
            const float* e = m_fogEndTrack.Evaluate(k);
            if (m_fogEndTrack.HasKeyInEffect()) m_fogEnd = e[0];
            // Example: start 50 with end 20 gives start 20; start -5 with end 10 gives start 0.
            // The end is then raised to the start if it lies below it.
            if (m_fogStart > m_fogEnd) m_fogStart = m_fogEnd;
            if (m_fogStart < 0.0f) m_fogStart = 0.0f;
            if (m_fogEnd < m_fogStart) m_fogEnd = m_fogStart;
        }
    }

    if (gfx::Device* d = m_device) {
        d->SetRenderState(gfx::D3DRS_FOGENABLE, m_fogEnabled ? 1 : 0);
        d->SetRenderState(gfx::D3DRS_FOGCOLOR, ColorValueToD3D(m_fogColour));
        d->SetRenderState(gfx::D3DRS_FOGSTART, FloatToDword(m_fogStart));
        // The end is passed as at least the start again, because the clamps above run only with
        // fog on and a new position.
        d->SetRenderState(gfx::D3DRS_FOGEND, FloatToDword(std::max(m_fogEnd, m_fogStart)));
        d->SetRenderState(gfx::D3DRS_FOGDENSITY, FloatToDword(0.0f));
        d->SetRenderState(gfx::D3DRS_FOGVERTEXMODE, gfx::D3DFOG_NONE);
        d->SetRenderState(gfx::D3DRS_FOGTABLEMODE, gfx::D3DFOG_LINEAR);
        d->SetRenderState(gfx::D3DRS_RANGEFOGENABLE, 0);
        d->SetRenderState(gfx::D3DRS_LIGHTING, 1);
        d->SetRenderState(gfx::D3DRS_AMBIENT, ColorValueToD3D(m_ambientColour));
        d->SetRenderState(gfx::D3DRS_DITHERENABLE, 1);
    }

    // With no active camera, the view and projection transforms and m_cameraWorld keep their
    // earlier values.
    if (CCamera* cam = Active()) {
        m_cameraWorld = cam->Update(m_ctx, position);
        m_cameraPosition = cam->Position();
        if (gfx::Device* d = m_device) {
            const gfx::D3DMATRIX view = ToDeviceMatrix(cam->View());
            const gfx::D3DMATRIX proj = ToDeviceMatrix(cam->Projection());
            d->SetTransform(gfx::D3DTS_VIEW, &view);
            d->SetTransform(gfx::D3DTS_PROJECTION, &proj);
        }
    }
}

void CScene::LightsStep(const D3DXMATRIX& world) {
    if (m_device) m_device->DebugMarker("lights");
    const float position = Current();
    // Only the first kLightSlotsDrawn slots reach the device; an empty slot disables its device
    // index so that an index enabled earlier is switched off.
    for (int i = 0; i < kLightSlotsDrawn; ++i) {
        CLight* light = m_lights[i].get();
        const gfx::DWORD index = static_cast<gfx::DWORD>(i);
        if (!light) {
            if (m_device) m_device->LightEnable(index, false);
            continue;
        }
        light->Evaluate(m_ctx, m_device, position);
        if (m_device) {
            if (light->On()) {
                m_device->SetLight(index, &light->Light());
                m_device->LightEnable(index, true);
            } else {
                m_device->LightEnable(index, false);
            }
            // Light icons are drawn only in a top-level draw (marker 0) with the light view bit
            // set.
            if ((m_ctx.viewFlags & kViewLight) && m_renderMarker == 0)
                light->DrawIcon(*m_device, m_services.icons);
        }
        // The world transform is set back after each light, because evaluating the light or
        // drawing its icon may have changed it.
        SetWorld(world);
    }
}

void CScene::OverlayStep() {
    gfx::Device* d = m_device;
    if (d) {
        // Overlays draw with white ambient light and without fog; both are restored from the
        // scene's values at the end.
        d->SetRenderState(gfx::D3DRS_AMBIENT, 0xFFFFFFFF);
        d->SetRenderState(gfx::D3DRS_FOGENABLE, 0);
    }
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (d) {
        gfx::D3DMATRIX w;
        // The world transform in effect on entry is read back so it can be restored after the
        // grid.
        d->GetTransform(gfx::D3DTS_WORLD, &w);
        world = FromDeviceMatrix(w);
    }
    // Material state is reset before and after the grid, so the grid neither inherits render
    // states nor leaves them behind.
    ResetMaterialState();
    if (d && m_services.drawGrid) m_services.drawGrid(*d, m_cameraPosition);
    SetWorld(world);
    ResetMaterialState();

    if (d && (m_ctx.viewFlags & kViewObjects) && m_services.drawBox && m_services.selectionBox) {
        if (CFrame* box = m_services.selectionBox(*this)) m_services.drawBox(*d, *box);
    }

    // Camera cuts follow the track while the player runs on its own.
    const float position = Current();
    // Cuts are taken only while the player moves on its own (non-zero direction, no target) and
    // the position has changed. The key time is floored: position 1.99 at a rate of 30 gives 59.7,
    // so key 59.
    if (Direction() != 0 && Target() == kNoTarget && position != m_lastDrawn) {
        const int k = static_cast<int>(std::floor(position * m_keyRate));
        m_cameraCutTrack.Evaluate(static_cast<float>(k));
        int camera = 0;
        if (m_cameraCutTrack.HasKeyInEffect()) {
            const ByteSpan payload = m_cameraCutTrack.KeyInEffect();
            // The payload's first byte is the camera slot; no key in effect or an empty payload
            // selects camera 0.
            if (!payload.empty()) camera = payload[0];
        }
        // A key naming an empty or unknown slot falls back to the default camera.
        if (!Camera(camera)) camera = 0;
        m_activeCamera = camera;
    }

    if (d) {
        d->SetRenderState(gfx::D3DRS_AMBIENT, ColorValueToD3D(m_ambientColour));
        d->SetRenderState(gfx::D3DRS_FOGENABLE, m_fogEnabled ? 1 : 0);
    }
    SetWorld(world);
}

void CScene::DrawScene(int marker, int ownerTime, const AnimPlayer* ownerPlayer) {
    gfx::Device* d = m_device;
    if (d) d->DebugMarker("DrawScene");
    // Device objects are restored before drawing: the whole scene when it is not ready, then any
    // objects still pending.
    if (!m_ready) RestoreSceneDevice();
    if (!m_devicePending.empty()) RestorePendingObjects();
    // ownerTime 0 marks a top-level draw, which takes the frame's animation time from the scene
    // time base.
    if (!ownerTime) m_ctx.frameAnimationTime = m_ctx.animationTime;
    m_renderMarker = marker;
    if (m_services.stash) m_services.stash->Clear();

    // A nested scene given an owner player draws at that player's position instead of its own.
    const float t = (ownerTime && ownerPlayer) ? ownerPlayer->Current() : Current();

    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (d) {
        gfx::D3DMATRIX w;
        d->GetTransform(gfx::D3DTS_WORLD, &w);
        world = FromDeviceMatrix(w);
    }
    // A reflecting draw keeps the m_drawParent set by the last non-reflecting draw.
    if (!m_reflecting) m_drawParent = world;

    for (int i = 0; i < kMaxCameras; ++i) {
        CCamera* cam = m_cameras[i].get();
        // The active camera is skipped here because PrepareScene has already updated it.
        if (!cam || i == m_activeCamera) continue;
        cam->Update(m_ctx, t);
        if (d && (m_ctx.viewFlags & kViewCamera)) cam->DrawIcon(*d, m_services.icons);
    }

    // A top-level draw always counts as new time; a nested draw counts only when the frame's
    // animation time changed since this scene last animated, so a scene drawn several times in one
    // frame animates once.
    const bool timeNew = !ownerTime || m_lastAnimated != m_ctx.frameAnimationTime;
    const D3DXMATRIX* cameraWorld = Active() ? &m_cameraWorld : nullptr;
    for (auto& obj : m_objects)
        if (obj) obj->UpdateFrames(m_ctx, t, world, timeNew, cameraWorld);
    m_lastAnimated = m_ctx.frameAnimationTime;

    // Overlays and camera cuts run only for a top-level, unmarked draw.
    if (marker == 0 && !ownerTime) OverlayStep();

    SetWorld(world);
    LightsStep(world);
    SetWorld(world);

    // Every object gets each pass before the next pass starts, with the material state reset
    // before every object.
    for (int order : {kRenderFirst, kRenderMiddle, kRenderLast}) {
        if (d) d->DebugMarker(std::string("object pass ") + kPassNames[order]);
        for (auto& obj : m_objects) {
            if (!obj) continue;
            ResetMaterialState();
            obj->RenderPass(m_renderer, t, order);
        }
        if (order != kRenderFirst) ResetMaterialState();
        if (order != kRenderLast) SetWorld(world);
    }

    // Translucent frames deferred during the passes are drawn after all three passes, ordered from
    // the active camera's position; with no camera, no position is given.
    if (m_services.stash) m_services.stash->Flush(m_renderer, t, Active());
    ResetMaterialState();
    SetWorld(world);

    m_renderMarker = 0;
    // Recording t lets PrepareScene and OverlayStep skip evaluation on a later frame at the same
    // position.
    m_lastDrawn = t;
}

void CScene::DrawMotionBlur() {
    gfx::Device* d = m_device;
    if (!d) return;
    // The quad is built once and kept. If creating or locking the buffer fails, m_blurQuad stays
    // null, nothing is drawn, and the next call tries again.
    if (!m_blurQuad) {
        std::unique_ptr<gfx::VertexBuffer> vb;
        if (gfx::Succeeded(d->CreateVertexBuffer(kBlurVertices * kBlurStride,
                                                 gfx::D3DUSAGE_WRITEONLY, kBlurFvf,
                                                 gfx::D3DPOOL_MANAGED, &vb))) {
            std::uint8_t* data = nullptr;
            if (gfx::Succeeded(vb->Lock(0, 0, &data, 0)) && data) {
                // A 20 × 20 square at z 0 facing -z; the corner order makes a two-triangle strip.
                const float corners[kBlurVertices][2] = {
                    {-10, 10}, {10, 10}, {-10, -10}, {10, -10}};
                for (int i = 0; i < kBlurVertices; ++i) {
                    const float v[8] = {corners[i][0], corners[i][1], 0, 0, 0, -1, 0, 0};
                    std::memcpy(data + i * kBlurStride, v, sizeof v);
                }
                vb->Unlock();
                m_blurQuad = std::move(vb);
            }
        }
        if (!m_blurQuad) return;
    }

    const D3DCOLOR scene = ColorValueToD3D(m_sceneColour);
    const std::uint32_t a = scene >> 24;
    // Example: alpha 255 clears normally with the scene colour, while alpha 128 blends the quad at
    // 128/255 ≈ 0.5 over the previous image.
    if (a > kBlurMaxAlpha) {
        d->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, scene, 1.0f, 0);
        return;
    }

    gfx::D3DMATERIAL8 material;
    // Diffuse is black carrying only the alpha; the ambient and emissive terms supply the colour.
    material.Diffuse = ColorValue{0, 0, 0, a / 255.0f};
    material.Ambient = m_sceneColour;
    material.Emissive = m_sceneColour;

    gfx::D3DMATRIX saved;
    d->GetTransform(gfx::D3DTS_WORLD, &saved);
    D3DXMATRIX quad;
    D3DXMatrixTranslation(&quad, 0, 0, kBlurDistance);
    // The quad is moved 2 units along z in camera space and then placed by the camera's world
    // matrix; with no camera it sits at z 2 in world space.
    if (CCamera* cam = Active()) D3DXMatrixMultiply(&quad, &quad, &cam->World());

    d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
    d->SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
    d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    // With ZFUNC set to always and depth writes off, the quad covers everything without changing
    // the depth of what is drawn next.
    d->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_ALWAYS);
    d->SetMaterial(&material);
    SetWorld(quad);
    d->SetStreamSource(0, m_blurQuad.get(), kBlurStride);
    d->SetVertexShader(kBlurFvf);
    d->DrawPrimitive(gfx::D3DPT_TRIANGLESTRIP, 0, 2);
    // The states are set to fixed values (blending off, depth writes on, LESSEQUAL), not to values
    // read beforehand.
    d->SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL);
    d->SetTransform(gfx::D3DTS_WORLD, &saved);
}

gfx::HRESULT RenderSceneFrame(Context& ctx, gfx::Device& device, const FrameSteps& steps) {
    device.DebugMarker("RenderScene");
    // The time base uses the scene's speed before the project advances: speed 0.5 at appTime 10
    // gives 5.
    if (ctx.currentScene) ctx.animationTime = ctx.currentScene->SceneSpeed() * ctx.appTime;
    if (steps.updateRenderTargets) steps.updateRenderTargets();
    if (!ctx.currentScene) return gfx::D3D_OK;
    if (steps.advanceProject) steps.advanceProject();
    CScene* scene = ctx.currentScene;
    // The current scene is checked again because the project step may have switched or cleared it.
    if (!scene) return gfx::D3D_OK;
    scene->SetDevice(&device);

    const D3DCOLOR clear = ColorValueToD3D(scene->SceneColour());
    if (scene->MotionBlur()) {
        // With motion blur only depth is cleared, keeping the previous image for the quad to fade.
        device.Clear(0, nullptr, gfx::D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        scene->DrawMotionBlur();
    } else {
        device.Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    }
    // If BeginScene fails the draw is skipped, yet the result is still D3D_OK.
    if (gfx::Succeeded(device.BeginScene())) {
        scene->PrepareScene();
        scene->DrawScene(0, 0);
        device.EndScene();
    }
    return gfx::D3D_OK;
}

}  // namespace scenara
