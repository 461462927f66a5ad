// The scene's material set and its parts:
//  - CMaterialManager: 500 slots of CMaterial (slot 0 never used: material number 0 = none);
//  - CMaterial: a name and an ordered list of passes, drawn one after the other;
//  - CShader: a pass; CTextureShader (kind 101) puts the fixed-function pipeline into the state
//    it describes (four texture stages plus render states and optional keyed colours),
//    CNullShader (kind 199) sets nothing so the mesh draws with its own materials and textures.
// The blob formats are documented in material_blob.cpp; the library file in material_library.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "materials/material_colors.h"
#include "objects/anim_track.h"
#include "objects/frame_draw.h"
#include "scene/texture_list.h"

namespace scenara {

namespace gfx {
class Device;
}
struct Context;
class BlobNotes;
class JsonWriter;

// Pass kinds.
inline constexpr std::int32_t kTextureShaderKind = 101;
inline constexpr std::int32_t kNullShaderKind = 199;

inline constexpr int kMaterialSlots = 500;  // slot 0 unused
inline constexpr int kTextureStages = 4;
inline constexpr std::size_t kMaterialNameSize = 20;  // 19 characters and a NUL

// One texture stage of a texture pass (stored as ten int32, 40 bytes, in this order).
struct TextureStage {
    std::int32_t enabled = 0;
    std::int32_t reserved1 = 0;  // carried unchanged
    std::int32_t textureId = 0;
    std::int32_t reserved3 = 0;  // carried unchanged
    std::int32_t colorOp = 4;    // D3DTOP_MODULATE
    std::int32_t alphaOp = 4;
    std::int32_t colorArg1 = 2;  // D3DTA_TEXTURE
    std::int32_t colorArg2 = 1;  // D3DTA_CURRENT
    std::int32_t alphaArg1 = 2;
    std::int32_t alphaArg2 = 1;
    bool operator==(const TextureStage&) const = default;
};

// What a pass needs of the scene it is drawn in. The scene keeps it current before it draws.
struct ShaderEnv {
    Context* ctx = nullptr;                   // texture registry, recording mode, messages
    gfx::Device* device = nullptr;            // nothing is applied without one
    float keyRate = kDefaultMaterialKeyRate;  // the scene's keys per second
    bool reversedWinding = false;             // the scene renderer draws mirrored: cull modes swap
    bool fogEnabled = false;                  // the scene's fog switch, restored after the passes
    // Whether camera slot `n` (0..19) of the active scene holds a camera whose render target
    // exists. Unset: no camera target is ready.
    std::function<bool(int n)> cameraTargetReady;
};

class CShader {
public:
    explicit CShader(std::int32_t kind = 0) : m_kind(kind) {}
    virtual ~CShader() = default;
    CShader(const CShader&) = delete;
    CShader& operator=(const CShader&) = delete;

    // "Texture Shader", "Null" or "none".
    virtual const char* Name() const { return "none"; }
    std::int32_t Kind() const { return m_kind; }

    // Puts the device into the pass's state and sets the outputs below.
    virtual void Apply(float time, ShaderEnv& env) {}
    virtual Bytes Save() const { return {}; }
    // False (and the pass left at its defaults) when the blob cannot be used; noted.
    virtual bool Load(ByteSpan blob, BlobNotes& notes) { return true; }
    virtual void RemapTextures(const CTextureList::IdMapping& mapping) {}
    // Points keyed colours at the scene's key rate.
    virtual void SetKeyRate(const float* rate) {}

    // Outputs of the last Apply, read by the drawer at once.
    int Blended() const { return m_blended; }
    int ColorsApplied() const { return m_colorsApplied; }
    int NotReady() const { return m_notReady; }
    int DefaultTexture() const { return m_defaultTexture; }
    int UsesObjectTexGen() const { return m_usesObjectTexGen; }

    int Enabled() const { return m_enabled; }
    void SetEnabled(int enabled) { m_enabled = enabled; }

protected:
    std::int32_t m_kind;
    int m_blended = 0;
    int m_colorsApplied = 0;
    int m_usesObjectTexGen = 1;
    int m_enabled = 0;
    int m_notReady = 0;
    int m_defaultTexture = 0;
};

class CNullShader : public CShader {
public:
    // Enabled from the start: the pass stores no settings, and a loaded scene's Null pass draws
    // its mesh (the reference renderer's images show it drawn).
    CNullShader() : CShader(kNullShaderKind) { SetEnabled(1); }
    const char* Name() const override { return "Null"; }
    Bytes Save() const override;
};

class CTextureShader : public CShader, public TrackOwner {
public:
    CTextureShader();

    const char* Name() const override { return "Texture Shader"; }
    void Apply(float time, ShaderEnv& env) override;
    Bytes Save() const override;
    bool Load(ByteSpan blob, BlobNotes& notes) override;
    void RemapTextures(const CTextureList::IdMapping& mapping) override;
    void SetKeyRate(const float* rate) override { m_colors.SetKeyRate(rate); }

    // n = 1 sets the texture factor (keyed while recording). Returns 1.
    int SetColor(Context& ctx, int n, D3DCOLOR colour);
    // Title "Shader": "Color", "Specular", "Emissive", "Tex.Factor".
    int ListTracks(TrackListing& out) override;

    std::array<TextureStage, kTextureStages> stages{};
    std::array<int, kTextureStages> stageRemapped{};
    // The stages whose records the last Load read (a file stores only some of them).
    std::array<bool, kTextureStages> stageStored{};
    int alphaBlend = 0;
    int srcBlend = 5;   // D3DBLEND_SRCALPHA
    int destBlend = 2;  // D3DBLEND_ONE
    D3DCOLOR textureFactor = 0;
    int fillMode = 3;  // D3DFILL_SOLID
    int cullMode = 3;  // D3DCULL_CCW
    int zWrite = 1;
    int zTest = 1;
    int lighting = 1;
    int noFog = 0;

    CMaterialColors& Colors() { return m_colors; }
    const CMaterialColors& Colors() const { return m_colors; }
    AnimTrack& TextureFactorTrack() { return m_textureFactorTrack; }

private:
    CMaterialColors m_colors{0};
    AnimTrack m_textureFactorTrack{TrackType::kColour};
    float m_lastTime = -1.0f;
    bool m_evaluated = false;
};

class CMaterial {
public:
    // `keyRate`: the scene's key rate its passes' keyed colours follow (not owned; may be null).
    explicit CMaterial(std::string name = {}, const float* keyRate = nullptr);
    ~CMaterial();
    CMaterial(const CMaterial&) = delete;
    CMaterial& operator=(const CMaterial&) = delete;

    const std::string& Name() const { return m_name; }
    // Keeps at most 19 bytes (cut at a character boundary).
    void SetName(std::string_view name);

    // A new pass of kind 101 or 199 appended at the tail; null for any other kind.
    CShader* AddPass(std::int32_t kind);
    // Unlinks the n-th pass (0-based); false when there is none.
    bool RemoveNthPass(int n);
    int PassCount() const { return static_cast<int>(m_passes.size()); }
    CShader* Pass(int n) const;
    const std::vector<std::unique_ptr<CShader>>& Passes() const { return m_passes; }

    void RemapTextures(const CTextureList::IdMapping& mapping);

    Bytes Save() const;
    // Replaces name and passes with the blob's; what cannot be read is skipped and noted.
    // False when the blob itself does not parse (the material is left unchanged).
    bool Load(ByteSpan blob, BlobNotes& notes);

private:
    std::string m_name;
    const float* m_keyRate;
    std::vector<std::unique_ptr<CShader>> m_passes;
};

class CMaterialManager {
public:
    explicit CMaterialManager(Context& ctx);
    ~CMaterialManager();
    CMaterialManager(const CMaterialManager&) = delete;
    CMaterialManager& operator=(const CMaterialManager&) = delete;

    ShaderEnv& Env() { return m_env; }
    Context& Ctx() { return *m_env.ctx; }

    // A material in the first empty slot from 1, named "Material #<slot>"; null when all 499
    // slots are taken. `slotOut` receives the slot.
    CMaterial* NewMaterial(int* slotOut = nullptr);
    void DeleteMaterial(int slot);
    // "Make Copy": the source's passes and name in the first empty slot; null when full or
    // the source slot is empty.
    CMaterial* CopyMaterial(int slot, int* slotOut = nullptr);
    void Clear();
    CMaterial* Material(int slot) const;
    int FirstFreeSlot() const;  // -1 when full
    int Count() const;

    // The materials blob (key 100 + slot per material).
    Bytes SaveAll() const;
    // Without merge each material goes to its stored slot (replacing what was there); with
    // merge, to the first empty slot. A merge that finds the set full refuses the remaining
    // materials with one message and overwrites nothing. What cannot be read is skipped and
    // noted under `file`. Returns the number of materials loaded.
    int LoadAll(ByteSpan blob, bool merge, std::string_view file = {});
    void RemapTextures(const CTextureList::IdMapping& mapping);
    // Replaces the set with one stored in the older form of early scene files; damaged parts
    // are skipped and noted under `file`. Returns the number of materials made.
    int LoadOlderSet(ByteSpan blob, std::string_view file = {});

    // The ".qzM" library: texture list (block 0) and materials blob (block 1), packed.
    Status SaveLibrary(const std::string& path) const;
    // Merges a library into the set: its textures into the registry, its materials into free
    // slots, then the texture-id mapping over the merged materials (those already in the set
    // keep their ids).
    Status MergeLibrary(const std::string& path);

    // Puts back the render states the passes change.
    void ResetRenderStates();

    // --- the drawer's view (FrameRenderer)
    int MaterialPassCount(int slot) const;
    PassInfo MaterialPass(int slot, int row) const;
    PassApplyResult ApplyPass(int slot, int row, float time);

private:
    ShaderEnv m_env;
    std::array<std::unique_ptr<CMaterial>, kMaterialSlots> m_slots;
};

// Text shown when a material finds no free slot.
inline constexpr const char* kMaterialsFullMessage = "Maximum number of Materials is 499!";

// A materials blob as `scenara inspect` prints it, read the way a scene loads it: an array of
// {"slot", "name", "passes": [{"kind", "enabled", and for texture passes "alpha_blend",
// "src_blend", "dest_blend", "texture_factor", "fill_mode", "cull_mode", "z_write", "z_test",
// "lighting", "no_fog", "colors" (WriteColoursJson), "stages": [{"stage", "enabled",
// "texture_id", "color_op", "alpha_op", "color_arg1", "color_arg2", "alpha_arg1",
// "alpha_arg2"}] (the stages the blob stores)}]}.
void WriteMaterialsJson(JsonWriter& w, ByteSpan blob);

// `scenara inspect` of a material library (".qzM"): {"type": "qzm", "blocks", "textures",
// "materials"}. Fails on a file that holds neither a texture list nor materials.
Result<std::string> InspectMaterialLibraryFile(const std::string& path);

}  // namespace scenara
