// CLensFlare (kind 104, "Lens Flare"): a camera-facing glow quad at the owner's position whose
// size grows with its distance from the camera, and optionally a screen-filling burnout quad
// whose strength grows as the flare nears the screen centre. It draws in the Last pass;
// textures and blending come from the owner's material passes. Fade in, fade out and the
// visible flag are kept, edited and saved; the drawing does not use them.
//
// Saved data (24 bytes, little-endian):
//
//   | offset | width | field                                  |
//   |--------|-------|----------------------------------------|
//   | 0      | float | intensity (alpha of the glow)          |
//   | 4      | int32 | visible (last visibility test)         |
//   | 8      | int32 | screen burnout ("Screen Burnout")      |
//   | 12     | float | burnout amount                         |
//   | 16     | float | fade in                                |
//   | 20     | float | fade out                               |
#pragma once

#include <memory>

#include "common/colour.h"
#include "math/d3dx_math.h"
#include "objects/obj_kind.h"

namespace scenara {

namespace gfx {
class Device;
class VertexBuffer;
}  // namespace gfx

struct Context;

inline constexpr std::size_t kLensFlareRecordSize = 24;
// Glow width per unit of distance from the camera (times the owner's x scale), and the scale
// of the burnout quad.
inline constexpr float kFlareSizePerDistance = 0.2f;
inline constexpr float kBurnoutScale = 1000.0f;

struct LensFlareSettings {
    float intensity = 1.0f;
    int visible = 0;
    int screenBurnout = 0;
    float burnoutAmount = 0.5f;
    float fadeIn = 0.05f;
    float fadeOut = 0.1f;

    Bytes Serialize() const;
    static Result<LensFlareSettings> Parse(ByteSpan record);
};

class CLensFlare : public CObjKind {
public:
    explicit CLensFlare(Context& ctx);
    ~CLensFlare() override;

    CObjKind* GetKindObject() override { return this; }
    int GetKind() const override { return kKindLensFlare; }
    // Names the owner "Lens Flare".
    void Attach(CObj* owner) override;
    void Render(FrameRenderer& renderer, float t, int row, int materials, int textures) override;
    Bytes SaveBlob() const override;
    Status LoadBlob(ByteSpan block) override;
    // Release the quad and build again on the device of the last build.
    void RestoreDeviceObjects() override;
    void InvalidateDeviceObjects() override;

    LensFlareSettings& Settings() { return m_s; }
    const LensFlareSettings& Settings() const { return m_s; }
    // The centre factor of the last pass-0 draw: 1 at the screen centre, below 0 near the
    // corners.
    float LastCentreFactor() const { return m_lastFactor; }

    // The glow's world matrix for a flare at `position` seen from `cameraPosition`, the camera
    // turned by `cameraRotation`: Scaling(d x 0.2 x scaleX) x R, placed at the flare.
    static D3DXMATRIX GlowWorld(const D3DXVECTOR3& position, const D3DXVECTOR3& cameraPosition,
                                const D3DXMATRIX& cameraRotation, float scaleX);

private:
    // Owner placeholder box, the quad, render order Last.
    void Build(gfx::Device& device);

    Context& m_ctx;
    LensFlareSettings m_s;
    gfx::Device* m_device = nullptr;
    std::unique_ptr<gfx::VertexBuffer> m_quad;
    float m_lastFactor = 0.0f;
};

}  // namespace scenara
