/*
 * Puts materials into effect on the fixed-function device and keeps the scene's material slots.
 * The manager owns up to 499 materials in slots 1..499, each an ordered list of passes. For each
 * row the drawer asks MaterialPassCount and MaterialPass, then ApplyPass, which sets the device to
 * that pass's state and reports NotReady, Blended and ColorsApplied. A texture pass only switches
 * fog and lighting off, never on, and ResetRenderStates puts them back after the passes. Every
 * material reads the key rate through a pointer into the manager's ShaderEnv, so a change to that
 * rate reaches all keyed colours at once.
 */
#include "materials/material.h"

#include <cstdio>

#include "gfx/device.h"
#include "materials/blob_notes.h"
#include "math/d3dx_math.h"
#include "objects/device_matrix.h"
#include "scene/context.h"

namespace scenara {

using namespace gfx;

namespace {

// A track counts as keyed only when it has a key store with at least one key in use, so an empty
// track never overwrites a texture factor that was set directly.
bool HasKeys(const AnimTrack& track) {
    return track.Keys() && track.Keys()->CountInUse() > 0;
}

// Null without a context; stage textures are then neither looked up nor marked used.
CTextureList* Textures(const ShaderEnv& env) {
    return env.ctx ? env.ctx->textures : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CTextureShader

CTextureShader::CTextureShader() : CShader(kTextureShaderKind) {
    // Texture passes start enabled; the base class default is disabled.
    m_enabled = 1;
}

// Device calls in a fixed order (stage textures and ops, colours, texture factor, cull, fog,
// blending, depth, fill, lighting, specular); traces of real runs depend on this order.
void CTextureShader::Apply(float time, ShaderEnv& env) {
    m_notReady = 0;
    // MaterialPass makes the same test before any apply, so both agree on when the mesh's own
    // texture is drawn.
    m_defaultTexture = (stages[0].enabled && stages[0].textureId == kMeshOwnTextureId) ? 1 : 0;
    Device* dev = env.device;
    CTextureList* textures = Textures(env);

    for (int i = 0; i < kTextureStages; ++i) {
        const TextureStage& s = stages[i];
        const DWORD st = static_cast<DWORD>(i);
        // A disabled stage unbinds its texture and turns its colour and alpha ops off, and the
        // loop still goes on to the later stages.
        if (!s.enabled) {
            if (dev) {
                dev->SetTexture(st, nullptr);
                dev->SetTextureStageState(st, D3DTSS_COLOROP, D3DTOP_DISABLE);
                dev->SetTextureStageState(st, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            }
            continue;
        }
        const int id = s.textureId;
        // A stage that shows a camera's render target waits for that target. When the target is
        // not ready the pass stops here, leaving later stages, colours and every render state
        // untouched, and the drawer learns this through NotReady. kFirstCameraTargetId stands for
        // camera slot 0.
        if (id >= kFirstCameraTargetId && id <= kLastCameraTargetId) {
            const bool ready =
                env.cameraTargetReady && env.cameraTargetReady(id - kFirstCameraTargetId);
            if (!ready) {
                m_notReady = 1;
                return;
            }
        }
        // The mesh's own texture id binds nothing, so whatever texture the mesh sets stays in
        // place. Any other id is looked up in the registry (null when it is unknown or there is no
        // registry) and marked used.
        if (id != kMeshOwnTextureId) {
            BaseTexture* tex = textures ? textures->Lookup(id) : nullptr;
            if (dev) dev->SetTexture(st, tex);
            if (textures) textures->MarkUsed(id);
        }
        if (dev) {
            dev->SetTextureStageState(st, D3DTSS_COLOROP, static_cast<DWORD>(s.colorOp));
            dev->SetTextureStageState(st, D3DTSS_COLORARG1, static_cast<DWORD>(s.colorArg1));
            dev->SetTextureStageState(st, D3DTSS_COLORARG2, static_cast<DWORD>(s.colorArg2));
            dev->SetTextureStageState(st, D3DTSS_ALPHAOP, static_cast<DWORD>(s.alphaOp));
            dev->SetTextureStageState(st, D3DTSS_ALPHAARG1, static_cast<DWORD>(s.alphaArg1));
            dev->SetTextureStageState(st, D3DTSS_ALPHAARG2, static_cast<DWORD>(s.alphaArg2));
        }
    }

    // Blending is worked out again on every apply. Keyed colours with a diffuse alpha below 1
    // force it, so alpha 0.5 blends even when alphaBlend is 0.
    m_blended = 0;
    if (m_colors.Use() == 1) {
        m_colors.SetKeyRate(&env.keyRate);
        m_colors.Evaluate(time);
        if (dev) dev->SetMaterial(&m_colors.Material());
        if (m_colors.Material().Diffuse.a < 1.0f) m_blended = 1;
        m_colorsApplied = 1;
    } else {
        m_colorsApplied = 0;
    }

    // The texture factor track is read again only when the time changes or SetColor has cleared
    // m_evaluated. The time is scaled by the key rate, so time 2 at 30 keys per second reads the
    // track at 60. A track without keys leaves the directly set factor as it is.
    if (!m_evaluated || time != m_lastTime) {
        m_evaluated = true;
        m_lastTime = time;
        const float* v = m_textureFactorTrack.Evaluate(time * env.keyRate);
        if (HasKeys(m_textureFactorTrack))
            textureFactor = ColorValueToD3D(ColorValue{v[0], v[1], v[2], v[3]});
    }
    // Without a device nothing is set, but Blended still reports the pass's blending to the
    // caller.
    if (!dev) {
        if (alphaBlend || m_blended) m_blended = 1;
        return;
    }
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, textureFactor);

    // A mirrored scene swaps CCW and CW so that the same faces stay culled; D3DCULL_NONE is left
    // alone.
    DWORD cull = static_cast<DWORD>(cullMode);
    if (env.reversedWinding) {
        if (cull == D3DCULL_CCW)
            cull = D3DCULL_CW;
        else if (cull == D3DCULL_CW)
            cull = D3DCULL_CCW;
    }
    dev->SetRenderState(D3DRS_CULLMODE, cull);
    // Fog and lighting are only switched off here, never on; ResetRenderStates restores lighting
    // and the scene's fog switch after the passes.
    if (noFog) dev->SetRenderState(D3DRS_FOGENABLE, 0);
    if (alphaBlend || m_blended) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, static_cast<DWORD>(srcBlend));
        dev->SetRenderState(D3DRS_DESTBLEND, static_cast<DWORD>(destBlend));
        m_blended = 1;
    } else {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    dev->SetRenderState(D3DRS_ZWRITEENABLE, static_cast<DWORD>(zWrite));
    // With zTest 0 every pixel passes the depth test; zWrite decides separately whether depth is
    // written.
    dev->SetRenderState(D3DRS_ZFUNC, zTest ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    dev->SetRenderState(D3DRS_FILLMODE, static_cast<DWORD>(fillMode));
    if (!lighting) dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_SPECULARENABLE, 1);
}

// Each stage takes the first mapping entry whose file id matches its own and is then flagged, so
// later entries and later mappings leave it alone. With entries 3→7 and 7→9, a stage holding 3
// ends at 7, not 9.
void CTextureShader::RemapTextures(const CTextureList::IdMapping& mapping) {
    for (int i = 0; i < kTextureStages; ++i) {
        for (const auto& [fileId, registryId] : mapping) {
            if (stageRemapped[i]) break;
            if (stages[i].textureId == fileId) {
                stages[i].textureId = registryId;
                stageRemapped[i] = 1;
            }
        }
    }
}

// Only n = 1, the texture factor, is handled; any other n is ignored and 1 is still returned.
int CTextureShader::SetColor(Context& ctx, int n, D3DCOLOR colour) {
    if (n != 1) return 1;
    textureFactor = colour;
    const ColorValue c = D3DToColorValue(colour);
    const float v[4] = {c.r, c.g, c.b, c.a};
    // The factor takes effect at once and is also handed to RecordKey at the scene time. Clearing
    // m_evaluated makes the next Apply read the track again even at an unchanged time.
    RecordKey(ctx, m_textureFactorTrack, SceneTime(ctx), m_colors.KeyRate(), v);
    m_evaluated = false;
    return 1;
}

// Lists the three keyed colour tracks and then the texture factor track, and returns the listing's
// count.
int CTextureShader::ListTracks(TrackListing& out) {
    out.title = "Shader";
    out.Add("Color", &m_colors.DiffuseTrack());
    out.Add("Specular", &m_colors.SpecularTrack());
    out.Add("Emissive", &m_colors.EmissiveTrack());
    out.Add("Tex.Factor", &m_textureFactorTrack);
    return out.Count();
}

// ---------------------------------------------------------------------------------------------
// CMaterial

CMaterial::CMaterial(std::string name, const float* keyRate) : m_keyRate(keyRate) {
    SetName(name);
}

CMaterial::~CMaterial() = default;

// Cuts to 19 bytes without splitting a multi-byte character, which leaves room for the NUL of the
// 20-byte stored name.
void CMaterial::SetName(std::string_view name) {
    m_name = std::string(CutAtCharBoundary(name, kMaterialNameSize - 1));
}

// Any kind other than 101 or 199 returns null and leaves the list unchanged. Each new pass gets
// the material's key-rate pointer, so its keyed colours follow the scene's rate.
CShader* CMaterial::AddPass(std::int32_t kind) {
    std::unique_ptr<CShader> pass;
    if (kind == kTextureShaderKind)
        pass = std::make_unique<CTextureShader>();
    else if (kind == kNullShaderKind)
        pass = std::make_unique<CNullShader>();
    else
        return nullptr;
    pass->SetKeyRate(m_keyRate);
    m_passes.push_back(std::move(pass));
    return m_passes.back().get();
}

// Destroys the pass. Later passes move down one place, so every row above n shifts.
bool CMaterial::RemoveNthPass(int n) {
    if (n < 0 || n >= PassCount()) return false;
    m_passes.erase(m_passes.begin() + n);
    return true;
}

CShader* CMaterial::Pass(int n) const {
    return (n >= 0 && n < PassCount()) ? m_passes[static_cast<std::size_t>(n)].get() : nullptr;
}

void CMaterial::RemapTextures(const CTextureList::IdMapping& mapping) {
    for (auto& pass : m_passes) pass->RemapTextures(mapping);
}

// ---------------------------------------------------------------------------------------------
// CMaterialManager

CMaterialManager::CMaterialManager(Context& ctx) {
    // The device stays null until the scene sets it; until then, applies and resets touch no
    // device.
    m_env.ctx = &ctx;
}

CMaterialManager::~CMaterialManager() = default;

// The search starts at 1 because material number 0 means none.
int CMaterialManager::FirstFreeSlot() const {
    for (int s = 1; s < kMaterialSlots; ++s)
        if (!m_slots[s]) return s;
    return -1;
}

int CMaterialManager::Count() const {
    int n = 0;
    for (int s = 1; s < kMaterialSlots; ++s) n += m_slots[s] ? 1 : 0;
    return n;
}

CMaterial* CMaterialManager::Material(int slot) const {
    if (slot < 1 || slot >= kMaterialSlots) return nullptr;
    return m_slots[slot].get();
}

CMaterial* CMaterialManager::NewMaterial(int* slotOut) {
    const int slot = FirstFreeSlot();
    if (slotOut) *slotOut = slot;
    if (slot < 0) return nullptr;
    char name[32];
    std::snprintf(name, sizeof name, "Material #%d", slot);
    m_slots[slot] = std::make_unique<CMaterial>(name, &m_env.keyRate);
    return m_slots[slot].get();
}

void CMaterialManager::DeleteMaterial(int slot) {
    if (slot >= 1 && slot < kMaterialSlots) m_slots[slot].reset();
}

// Copies by saving the source and loading that blob into a new slot. The copy therefore holds what
// a saved scene keeps, including the source's name, which replaces "Material #n". The blob is
// taken before the new slot is made. Messages from the load carry the "material data" prefix,
// since no file is named.
CMaterial* CMaterialManager::CopyMaterial(int slot, int* slotOut) {
    if (slotOut) *slotOut = -1;
    const CMaterial* source = Material(slot);
    if (!source) return nullptr;
    const Bytes blob = source->Save();
    int copySlot = -1;
    CMaterial* copy = NewMaterial(&copySlot);
    if (!copy) return nullptr;
    BlobNotes notes({}, m_env.ctx->messages);
    copy->Load(blob, notes);
    if (slotOut) *slotOut = copySlot;
    return copy;
}

void CMaterialManager::Clear() {
    for (auto& slot : m_slots) slot.reset();
}

void CMaterialManager::RemapTextures(const CTextureList::IdMapping& mapping) {
    for (auto& m : m_slots)
        if (m) m->RemapTextures(mapping);
}

// Without a device nothing is reset. Otherwise every stage is unbound and given an identity
// texture transform, coordinate set 0, texture and current as arguments, disabled ops, and linear
// filtering without mipmaps. Stage 0 then modulates again, and fog follows the scene's switch.
void CMaterialManager::ResetRenderStates() {
    Device* dev = m_env.device;
    if (!dev) return;
    dev->SetRenderState(D3DRS_LIGHTING, 1);
    dev->SetRenderState(D3DRS_DITHERENABLE, 1);
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // This default matches the swap Apply makes for a mirrored scene.
    dev->SetRenderState(D3DRS_CULLMODE, m_env.reversedWinding ? D3DCULL_CW : D3DCULL_CCW);
    dev->SetRenderState(D3DRS_SPECULARENABLE, 1);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRS_ZVISIBLE, 1);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    const D3DMATRIX identity = ToDeviceMatrix(id);
    for (DWORD i = 0; i < static_cast<DWORD>(kTextureStages); ++i) {
        dev->SetTexture(i, nullptr);
        dev->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        dev->SetTransform(D3DTS_TEXTURE0 + i, &identity);
        dev->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, 0);
        dev->SetTextureStageState(i, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(i, D3DTSS_COLORARG2, D3DTA_CURRENT);
        dev->SetTextureStageState(i, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(i, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        dev->SetTextureStageState(i, D3DTSS_COLOROP, D3DTOP_DISABLE);
        dev->SetTextureStageState(i, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        dev->SetTextureStageState(i, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(i, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(i, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    }
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetRenderState(D3DRS_FOGENABLE, m_env.fogEnabled ? 1 : 0);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRS_ZVISIBLE, 1);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

// Returns 0 for an empty or out-of-range slot.
int CMaterialManager::MaterialPassCount(int slot) const {
    const CMaterial* m = Material(slot);
    return m ? m->PassCount() : 0;
}

// An empty slot or a missing row gives a default PassInfo.
PassInfo CMaterialManager::MaterialPass(int slot, int row) const {
    PassInfo info;
    const CMaterial* m = Material(slot);
    const CShader* pass = m ? m->Pass(row) : nullptr;
    if (!pass) return info;
    info.enabled = pass->Enabled() != 0;
    info.usesObjectTexGen = pass->UsesObjectTexGen() != 0;
    // Asked before the pass applies, so decided from the stage data rather than from the last
    // apply's output.
    if (pass->Kind() == kNullShaderKind) {
        // A Null pass always draws with the mesh's own textures.
        info.meshTextures = true;
    } else if (const auto* ts = dynamic_cast<const CTextureShader*>(pass)) {
        info.meshTextures = ts->stages[0].enabled && ts->stages[0].textureId == kMeshOwnTextureId;
    }
    return info;
}

// A missing slot or row applies nothing and returns a default result. Otherwise the pass's outputs
// are read straight after its Apply, because they describe only the last apply.
PassApplyResult CMaterialManager::ApplyPass(int slot, int row, float time) {
    PassApplyResult result;
    CMaterial* m = Material(slot);
    CShader* pass = m ? m->Pass(row) : nullptr;
    if (!pass) return result;
    pass->Apply(time, m_env);
    result.notReady = pass->NotReady() != 0;
    result.blended = pass->Blended() != 0;
    result.colorsApplied = pass->ColorsApplied() != 0;
    return result;
}

}  // namespace scenara
