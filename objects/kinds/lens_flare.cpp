/*
 * Implements the lens flare kind: its 24-byte settings record, its device objects and its drawing.
 * Build gives the owner an undrawn placeholder box and fills a four-vertex quad. Render builds on
 * first use, runs the visibility test on row 0, then draws the quad as a camera-facing glow and
 * optionally as a burnout. InvalidateDeviceObjects drops the quad, and RestoreDeviceObjects builds
 * again on the device Build remembered.
 */
#include "objects/kinds/lens_flare.h"

#include <cstring>

#include "d3dx/mesh.h"
#include "gfx/device.h"
#include "objects/device_matrix.h"
#include "objects/load_x.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

namespace {

constexpr const char* kOwnerName = "Lens Flare";
constexpr const char* kPlaceholderName = "Settings";
constexpr const char* kNoBoxMessage = "errfdsfds";
constexpr float kPlaceholderEdge = 1.0f;

constexpr gfx::DWORD kQuadFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;
// 32 bytes per vertex: three position floats, three normal floats and two texture floats. Four
// vertices make the two-triangle strip.
constexpr gfx::UINT kQuadStride = 32;
constexpr gfx::UINT kQuadBytes = 4 * kQuadStride;

}  // namespace

Bytes LensFlareSettings::Serialize() const {
    ByteWriter w;
    w.F32(intensity);
    w.I32(visible);
    w.I32(screenBurnout);
    w.F32(burnoutAmount);
    w.F32(fadeIn);
    w.F32(fadeOut);
    return std::move(w).Release();
}

// A shorter record is refused with both sizes in the message; bytes past the 24 that are read are
// ignored.
Result<LensFlareSettings> LensFlareSettings::Parse(ByteSpan record) {
    if (record.size() < kLensFlareRecordSize)
        return Error{"", "lens flare data is " + std::to_string(record.size()) +
                             " bytes, expected " + std::to_string(kLensFlareRecordSize)};
    ByteReader r(record);
    LensFlareSettings s;
    s.intensity = r.F32();
    s.visible = r.I32();
    s.screenBurnout = r.I32();
    s.burnoutAmount = r.F32();
    s.fadeIn = r.F32();
    s.fadeOut = r.F32();
    return s;
}

CLensFlare::CLensFlare(Context& ctx) : m_ctx(ctx) {}

CLensFlare::~CLensFlare() = default;

void CLensFlare::Attach(CObj* owner) {
    // The base attach runs first; a null owner stops before the owner is touched.
    CObjKind::Attach(owner);
    if (!owner) return;
    owner->SetName(kOwnerName);
    // A flare draws after everything else, also before its first build.
    owner->SetRenderOrder(kRenderLast);
}

Bytes CLensFlare::SaveBlob() const {
    return m_s.Serialize();
}

Status CLensFlare::LoadBlob(ByteSpan block) {
    Result<LensFlareSettings> s = LensFlareSettings::Parse(block);
    // On a parse error the settings stay as they were. After a load the built flag is cleared, so
    // the next Render calls Build again.
    if (!s.ok()) return s.error();
    m_s = *s;
    m_built = 0;
    return Status::Ok();
}

void CLensFlare::RestoreDeviceObjects() {
    m_quad.reset();
    // This only rebuilds after an earlier Build recorded a device; before that, Render does the
    // first build.
    if (m_device) Build(*m_device);
}

void CLensFlare::InvalidateDeviceObjects() {
    // m_device is kept, so the matching restore can build again.
    m_quad.reset();
}

void CLensFlare::Build(gfx::Device& device) {
    // The device is recorded before the owner check, so a later restore can still build.
    m_device = &device;
    if (!m_owner) return;
    if (!m_owner->Mesh()) m_owner->SetMesh(std::make_unique<CMeshObj>("Mesh Object"));

    m_quad.reset();
    // If creation or locking fails, m_quad stays null and Render returns without drawing.
    std::unique_ptr<gfx::VertexBuffer> vb;
    if (gfx::Succeeded(device.CreateVertexBuffer(kQuadBytes, gfx::D3DUSAGE_WRITEONLY, kQuadFvf,
                                                 gfx::D3DPOOL_MANAGED, &vb))) {
        std::uint8_t* data = nullptr;
        if (gfx::Succeeded(vb->Lock(0, 0, &data, 0)) && data) {
            // Corners (±1, ±1, 0) come in strip order top-left, top-right, bottom-left,
            // bottom-right, with normal (0, 0, -1) and texture coordinates 0..1.
            const float v[4][8] = {{-1, 1, 0, 0, 0, -1, 0, 0},
                                   {1, 1, 0, 0, 0, -1, 1, 0},
                                   {-1, -1, 0, 0, 0, -1, 0, 1},
                                   {1, -1, 0, 0, 0, -1, 1, 1}};
            std::memcpy(data, v, sizeof v);
            vb->Unlock();
            m_quad = std::move(vb);
        }
    }

    // The placeholder only gives the object a box to pick and show; it is never drawn and gets
    // no device copy.
    if (auto* mesh = dynamic_cast<CMeshObj*>(m_owner->Mesh())) {
        std::unique_ptr<d3dx::Mesh> box;
        if (gfx::Succeeded(d3dx::D3DXCreateBox(&device, kPlaceholderEdge, kPlaceholderEdge,
                                               kPlaceholderEdge, &box))) {
            mesh->SetSystemMesh(&device, std::move(box));
            mesh->SetVisible(0);
            mesh->SetName(kPlaceholderName);
            mesh->SetMaterialCount(1);
        } else {
            m_ctx.messages->Show(FormatMessageText("%s", kNoBoxMessage));
        }
        ComputeObjectBoxes(*m_owner);
    }
    m_owner->SetRenderOrder(kRenderLast);
    m_built = 1;
}

// Scaling comes first, then the camera rotation turns the quad to face the camera, then the
// translation is set. Example: 50 units away with scaleX 1 gives s = 50 x 0.2 = 10, putting the
// corners at ±10.
D3DXMATRIX CLensFlare::GlowWorld(const D3DXVECTOR3& position, const D3DXVECTOR3& cameraPosition,
                                 const D3DXMATRIX& cameraRotation, float scaleX) {
    const D3DXVECTOR3 diff = cameraPosition - position;
    const float s = D3DXVec3Length(&diff) * kFlareSizePerDistance * scaleX;
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, s, s, s);
    world = world * cameraRotation;
    world._41 = position.x;
    world._42 = position.y;
    world._43 = position.z;
    return world;
}

// The glow (and the burnout) are placed at the flare's world position and face the camera.
// Depth writes are off and the depth test passes always while they draw.
void CLensFlare::Render(FrameRenderer& renderer, float t, int row, int, int) {
    gfx::Device* device = renderer.Device();
    if (!device) return;
    if (!m_built) Build(*device);
    CScene* scene = renderer.Scene();
    CCamera* camera = scene ? scene->Active() : nullptr;
    if (!m_owner || !m_quad || !camera) return;

    using namespace gfx;
    D3DXMATRIX r = camera->Rotation();
    r._41 = r._42 = r._43 = 0.0f;
    D3DMATRIX savedWorld;
    device->GetTransform(D3DTS_WORLD, &savedWorld);
    D3DMATERIAL8 savedMaterial;
    device->GetMaterial(&savedMaterial);
    // The flare's position is read from the world matrix the caller set for the owner.
    const D3DXVECTOR3 p(savedWorld._41, savedWorld._42, savedWorld._43);

    float factor = 0.0f;
    // Only row 0 runs the visibility test; on other rows, visible and m_lastFactor keep their
    // values and the local factor stays 0.
    if (row == 0) {
        // P is a world position: it is projected with an identity world matrix.
        const D3DMATRIX identity = IdentityMatrix();
        device->SetTransform(D3DTS_WORLD, &identity);
        m_s.visible = scene->IsPointVisible(p, &factor);
        device->SetTransform(D3DTS_WORLD, &savedWorld);
        m_lastFactor = factor;
    }
    // Negative intensity is clamped, and the clamped value is stored back in the settings.
    if (m_s.intensity < 0.0f) m_s.intensity = 0.0f;

    D3DMATERIAL8 material{};
    // The diffuse colour comes from the pass material the caller set, with alpha equal to
    // intensity; ambient and emissive are white with alpha 0.
    material.Diffuse = ColorValue{savedMaterial.Diffuse.r, savedMaterial.Diffuse.g,
                                  savedMaterial.Diffuse.b, m_s.intensity};
    material.Ambient = material.Emissive = ColorValue{1, 1, 1, 0};
    device->SetMaterial(&material);

    const D3DXMATRIX glow =
        GlowWorld(p, scene->CameraPosition(), r, m_owner->Transform().Scale().x);
    const D3DMATRIX glowWorld = ToDeviceMatrix(glow);
    device->SetTransform(D3DTS_WORLD, &glowWorld);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetStreamSource(0, m_quad.get(), kQuadStride);
    device->SetVertexShader(kQuadFvf);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);

    if (m_s.screenBurnout) {
        // Example: amount 0.5, intensity 1 and factor 0.8 give alpha 0.4.
        material.Diffuse.a = m_s.burnoutAmount * m_s.intensity * factor;
        device->SetMaterial(&material);
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        D3DXMATRIX burn;
        D3DXMatrixScaling(&burn, kBurnoutScale, kBurnoutScale, kBurnoutScale);
        burn = burn * r;
        burn._41 = p.x;
        burn._42 = p.y;
        burn._43 = p.z;
        const D3DMATRIX burnWorld = ToDeviceMatrix(burn);
        device->SetTransform(D3DTS_WORLD, &burnWorld);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }

    // The material and world are put back as saved; the depth states are set to write on and
    // LESSEQUAL, not to their earlier values.
    device->SetMaterial(&savedMaterial);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetTransform(D3DTS_WORLD, &savedWorld);
    (void)t;
}

}  // namespace scenara
