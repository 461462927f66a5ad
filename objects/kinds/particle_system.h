// CParticleSystem (kind 103, "Particle System"): the object kind that carries a particle engine.
// It gives its owner an invisible placeholder box, steps the engine once per frame on pass row
// 0 at a tenth of the frame delta, draws the particles on every pass row and keeps the engine's
// parameters and tracks in the scene file.
//
// Saved data (a flattened keyed block container):
//
//   | key     | block                                                                |
//   |---------|----------------------------------------------------------------------|
//   | 0       | the 216-byte parameter record (objects/kinds/particle_engine.h)       |
//   | 10..21  | the track blocks in memory order: "Color Middle", "Color Start",      |
//   |         | "Color End", "Speed", "Theta", "Emission", "Life", "Size Middle",     |
//   |         | "Size Start", "Size End", "Gravity Start", "Gravity End"               |
//
// A missing key leaves its part unchanged.
#pragma once

#include <limits>
#include <memory>

#include "objects/kinds/particle_engine.h"
#include "objects/obj_kind.h"

namespace scenara {

inline constexpr std::int32_t kParticleParamsKey = 0;
inline constexpr std::int32_t kParticleFirstTrackKey = 10;
// The placeholder box the owner carries (width, height, depth).
inline constexpr float kParticleBoxWidth = 2.0f;
inline constexpr float kParticleBoxHeight = 1.0f;
inline constexpr float kParticleBoxDepth = 2.0f;
// The particle clock runs at this share of the frame delta.
inline constexpr float kParticleClockScale = 0.1f;

class CParticleSystem : public CObjKind {
public:
    explicit CParticleSystem(Context& ctx);
    ~CParticleSystem() override;

    // "Particles": the twelve tracks in the timeline's order.
    int ListTracks(TrackListing& out) override;
    CObjKind* GetKindObject() override { return this; }
    int GetKind() const override { return kKindParticleSystem; }
    // Names the owner "Particle System" and links the engine to it.
    void Attach(CObj* owner) override;
    void Render(FrameRenderer& renderer, float t, int row, int materials, int textures) override;
    Bytes SaveBlob() const override;
    Status LoadBlob(ByteSpan block) override;

    ParticleEngine& Engine() { return *m_engine; }
    const ParticleEngine& Engine() const { return *m_engine; }
    // How the particles go to the device (batched unless a test compares the two).
    void SetDrawPath(ParticleDrawPath path) { m_drawPath = path; }

private:
    // The placeholder box, when the owner has no mesh yet and a device is there to make it.
    void Build(FrameRenderer& renderer);
    void DrawPlaceholder(gfx::Device& device);
    // Whether this draw steps the engine (see the .cpp).
    bool StepsNow(FrameRenderer& renderer);

    Context& m_ctx;
    std::unique_ptr<ParticleEngine> m_engine;
    ParticleDrawPath m_drawPath = ParticleDrawPath::kBatched;
    // Application times of the last step and of the last step in an unmarked draw (NaN: none
    // yet), and whether the scene's own draw has shown the system.
    float m_lastStep = std::numeric_limits<float>::quiet_NaN();
    float m_lastUnmarkedStep = std::numeric_limits<float>::quiet_NaN();
    bool m_drawnUnmarked = false;
};

}  // namespace scenara
