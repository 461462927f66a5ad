#include "objects/kinds/particle_system.h"

#include <optional>
#include <string>

#include "common/block_container.h"
#include "d3dx/mesh.h"
#include "gfx/device.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

namespace {

constexpr const char* kOwnerName = "Particle System";
constexpr const char* kPlaceholderName = "Settings";
constexpr const char* kNoBoxMessage = "errfdsfds";

// Track names in memory order (keys 10..21), and the timeline's order of the same tracks.
constexpr const char* kTrackNames[kParticleTrackCount] = {
    "Color Middle", "Color Start", "Color End",  "Speed",    "Theta",         "Emission",
    "Life",         "Size Middle", "Size Start", "Size End", "Gravity Start", "Gravity End"};

struct Listed {
    const char* name;
    int track;
};
constexpr Listed kListing[kParticleTrackCount] = {
    {"Color Start", kTrackColourStart},
    {"Color Middle", kTrackColourMiddle},
    {"Color End", kTrackColourEnd},
    {"Speed", kTrackSpeed},
    {"Theta", kTrackTheta},
    {"Emission", kTrackEmission},
    {"Life", kTrackLife},
    {"Size Start", kTrackSizeStart},
    {"Size Middle", kTrackSizeMiddle},
    {"Size End", kTrackSizeEnd},
    {"Gravity Start", kTrackGravityStart},
    {"Gravity End", kTrackGravityEnd},
};

}  // namespace

CParticleSystem::CParticleSystem(Context& ctx)
    : m_ctx(ctx), m_engine(std::make_unique<ParticleEngine>(ctx)) {}

CParticleSystem::~CParticleSystem() = default;

int CParticleSystem::ListTracks(TrackListing& out) {
    out.title = "Particles";
    for (const Listed& l : kListing) out.Add(l.name, &m_engine->Track(l.track));
    return out.Count();
}

// The engine reads its owner's key rate and scale from the first update on, so it is linked
// here and not only when the placeholder is made (an owner that already has a mesh gets none).
void CParticleSystem::Attach(CObj* owner) {
    CObjKind::Attach(owner);
    m_engine->Link(owner);
    if (owner) owner->SetName(kOwnerName);
}

void CParticleSystem::Build(FrameRenderer& renderer) {
    if (!m_owner || m_owner->Mesh()) return;
    gfx::Device* device = renderer.Device();
    if (!device) return;  // nothing to make the box on yet; the next draw tries again
    std::unique_ptr<d3dx::Mesh> box;
    if (gfx::Failed(d3dx::D3DXCreateBox(device, kParticleBoxWidth, kParticleBoxHeight,
                                        kParticleBoxDepth, &box))) {
        m_ctx.messages->Show(FormatMessageText("%s", kNoBoxMessage));
        return;
    }
    auto mesh = std::make_unique<CMeshObj>("Mesh Object");
    mesh->SetName(kPlaceholderName);
    mesh->SetSystemMesh(device, std::move(box));
    mesh->SetVisible(0);
    mesh->RestoreDeviceObjects(device);
    mesh->SetMaterialCount(1);
    m_owner->SetMesh(std::move(mesh));
    m_engine->Link(m_owner);
    m_built = 1;
}

// The particle clock steps once per frame, also when the scene is drawn more than once in it
// (a mirror or a scene object draws it again, marked, with the frames placed differently). The
// scene's own draw steps it; a marked draw steps it only while the system is seen through
// others alone.
bool CParticleSystem::StepsNow(FrameRenderer& renderer) {
    const CScene* scene = renderer.Scene();
    const bool marked = scene && scene->RenderMarker() != 0;
    const float now = m_ctx.appTime;
    if (!marked) {
        m_drawnUnmarked = true;
        if (m_lastUnmarkedStep == now) return false;
        m_lastUnmarkedStep = m_lastStep = now;
        return true;
    }
    if (m_drawnUnmarked || m_lastStep == now) return false;
    m_lastStep = now;
    return true;
}

void CParticleSystem::Render(FrameRenderer& renderer, float t, int row, int, int) {
    if (!m_built) Build(renderer);
    if (row == 0 && m_owner && StepsNow(renderer)) {
        m_engine->Update(t, m_ctx.frameDelta * kParticleClockScale,
                         m_owner->Transform().Combined());
    }

    gfx::Device* device = renderer.Device();
    if (!device) return;
    D3DXMATRIX rotation;
    D3DXMatrixIdentity(&rotation);
    if (CScene* scene = renderer.Scene())
        if (CCamera* camera = scene->Active()) rotation = camera->Rotation();
    m_engine->Draw(*device, rotation, m_drawPath);

    if (row == 0 && (m_ctx.viewFlags & kViewObjects)) DrawPlaceholder(*device);
}

// The placeholder box in wireframe, culling off, texture stages 0 and 1 off; the states are
// put back afterwards.
void CParticleSystem::DrawPlaceholder(gfx::Device& device) {
    if (!m_built || !m_owner) return;
    auto* mesh = dynamic_cast<CMeshObj*>(m_owner->Mesh());
    if (!mesh || !mesh->DeviceMesh()) return;
    using namespace gfx;
    DWORD fill = 0, cull = 0, ops[2][2] = {};
    device.GetRenderState(D3DRS_FILLMODE, &fill);
    device.GetRenderState(D3DRS_CULLMODE, &cull);
    for (DWORD s = 0; s < 2; ++s) {
        device.GetTextureStageState(s, D3DTSS_COLOROP, &ops[s][0]);
        device.GetTextureStageState(s, D3DTSS_ALPHAOP, &ops[s][1]);
        device.SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device.SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    device.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mesh->DeviceMesh()->DrawSubset(0);
    device.SetRenderState(D3DRS_FILLMODE, fill);
    device.SetRenderState(D3DRS_CULLMODE, cull);
    for (DWORD s = 0; s < 2; ++s) {
        device.SetTextureStageState(s, D3DTSS_COLOROP, ops[s][0]);
        device.SetTextureStageState(s, D3DTSS_ALPHAOP, ops[s][1]);
    }
}

Bytes CParticleSystem::SaveBlob() const {
    BlockContainer c;
    c.SetBlock(kParticleParamsKey, m_engine->Params().Serialize());
    for (int i = 0; i < kParticleTrackCount; ++i)
        c.SetBlock(kParticleFirstTrackKey + i, m_engine->Track(i).SaveBlob());
    return c.Serialize();
}

// Everything is read and checked before anything changes, so a damaged blob leaves the system
// as it was.
Status CParticleSystem::LoadBlob(ByteSpan block) {
    BlockContainer c;
    if (Status s = c.Parse(block); !s.ok())
        return Error{"", "particle system data: " + s.error().reason};
    std::optional<ParticleParams> params;
    if (const Bytes* rec = c.GetBlock(kParticleParamsKey)) {
        Result<ParticleParams> p = ParticleParams::Parse(*rec);
        if (!p.ok()) return Error{"", "particle system data: " + p.error().reason};
        params = *p;
    }
    for (int i = 0; i < kParticleTrackCount; ++i) {
        const Bytes* b = c.GetBlock(kParticleFirstTrackKey + i);
        if (!b) continue;
        AnimTrack probe(m_engine->Track(i).Type());
        if (Status s = probe.LoadBlob(*b); !s.ok())
            return Error{"", std::string("particle system data: track \"") + kTrackNames[i] +
                                 "\": " + s.error().reason};
    }
    if (params) m_engine->SetParams(*params);
    for (int i = 0; i < kParticleTrackCount; ++i)
        if (const Bytes* b = c.GetBlock(kParticleFirstTrackKey + i))
            m_engine->Track(i).LoadBlob(*b);
    m_built = 0;
    return Status::Ok();
}

}  // namespace scenara
