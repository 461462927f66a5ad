// The particle engine of a particle system object: a fixed pool of 10000 particles emitted from
// the owner's position as camera-facing quads, coloured and sized through start, middle and end
// values, pulled by a gravity that changes over each particle's life, with twelve key tracks
// that animate the parameters.
//
// Parameter record (216 bytes, little-endian; key 0 of the kind's saved data):
//
//   | offset | width     | field                                                  |
//   |--------|-----------|--------------------------------------------------------|
//   | 0      | 3 x float | previous emitter position ((0,0,0): none yet)          |
//   | 12     | 3 x float | emitter position                                       |
//   | 24     | 3 x float | reserved (kept as read)                                |
//   | 36     | 3 x float | emitter box                                            |
//   | 48     | 3 x float | size start, size middle, size end                      |
//   | 60     | float     | size variability                                       |
//   | 64     | 4 x float | colour start r, g, b, a                                |
//   | 80     | 4 x float | colour middle                                          |
//   | 96     | 4 x float | colour variability                                     |
//   | 112    | 4 x float | colour end                                             |
//   | 128    | float     | speed                                                  |
//   | 132    | float     | speed variability                                      |
//   | 136    | float     | life                                                   |
//   | 140    | float     | life variability                                       |
//   | 144    | float     | theta (spread half-angle, degrees)                     |
//   | 148    | float     | emission remainder                                     |
//   | 152    | int32     | emission (particles per time unit)                     |
//   | 156    | 3 x float | gravity start (magnitude x direction)                  |
//   | 168    | 3 x float | gravity end                                            |
//   | 180    | 3 x float | gravity start direction                                |
//   | 192    | 3 x float | gravity end direction                                  |
//   | 204    | float     | gravity start magnitude                                |
//   | 208    | float     | gravity end magnitude                                  |
//   | 212    | float     | gravity variability                                    |
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "common/colour.h"
#include "common/status.h"
#include "math/d3dx_math.h"
#include "objects/anim_track.h"

namespace scenara {

namespace gfx {
class Device;
class VertexBuffer;
class IndexBuffer;
}  // namespace gfx

struct Context;
class CObj;

inline constexpr int kMaxParticles = 10000;
inline constexpr std::size_t kParticleParamsSize = 216;

// The persisted parameters, in record order.
struct ParticleParams {
    D3DXVECTOR3 previousEmitter{0, 0, 0};
    D3DXVECTOR3 emitter{0, 0, 0};
    D3DXVECTOR3 reserved{0, 0, 0};
    D3DXVECTOR3 box{0, 0, 0};
    float sizeStart = 0.1f, sizeMiddle = 0.1f, sizeEnd = 0.1f;
    float sizeVariability = 0.0f;
    ColorValue colourStart{1, 0.5f, 0, 1};
    ColorValue colourMiddle{1, 0.5f, 0, 1};
    ColorValue colourVariability{0, 0, 0, 0};
    ColorValue colourEnd{1, 0.5f, 0, 1};
    float speed = 20.0f;
    float speedVariability = 0.0f;
    float life = 0.5f;
    float lifeVariability = 0.0f;
    float theta = 0.01f;
    float emissionRemainder = 0.0f;
    std::int32_t emission = 150;
    D3DXVECTOR3 gravityStart{0, 0, 0};
    D3DXVECTOR3 gravityEnd{0, 0, 0};
    D3DXVECTOR3 gravityStartDirection{0, 1, 0};
    D3DXVECTOR3 gravityEndDirection{0, 1, 0};
    float gravityStartMagnitude = 0.0f;
    float gravityEndMagnitude = 0.0f;
    float gravityVariability = 0.0f;

    Bytes Serialize() const;
    // Reads the first kParticleParamsSize bytes; an error when the record is shorter.
    static Result<ParticleParams> Parse(ByteSpan record);
};

struct Particle {
    D3DXVECTOR3 previous{0, 0, 0};
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 velocity{0, 0, 0};
    ColorValue colour{0, 0, 0, 0};
    ColorValue colourRate1{0, 0, 0, 0};  // per time unit, start -> middle
    ColorValue colourRate2{0, 0, 0, 0};  // per time unit, middle -> end
    float age = -1.0f;                   // -1: dead
    float lifetime = 0.0f;
    float size = 0.0f;
    float sizeRate1 = 0.0f, sizeRate2 = 0.0f;
    D3DXVECTOR3 gravity{0, 0, 0};  // current acceleration factors
    D3DXVECTOR3 gravityRate{0, 0, 0};

    bool Alive() const { return age >= 0.0f; }
};

// The C runtime's rand() as the particle variations expect it: a 15-bit linear congruential
// sequence (0..32767) that starts from seed 1. Each engine owns one, so a system's particles
// are the same on every run whatever else draws random numbers.
class ParticleRand {
public:
    static constexpr int kMax = 32767;
    int Next() {
        m_seed = m_seed * 214013u + 2531011u;
        return static_cast<int>((m_seed >> 16) & 0x7FFF);
    }
    // (r1 - r2) / 32767 x v: in (-v, v), triangular around 0.
    float Vary(float v) {
        const int r1 = Next();
        const int r2 = Next();
        return static_cast<float>(r1 - r2) / kMax * v;
    }
    void Seed(std::uint32_t seed) { m_seed = seed; }

private:
    std::uint32_t m_seed = 1;
};

// The twelve tracks in memory and file order.
enum ParticleTrack : int {
    kTrackColourMiddle = 0,
    kTrackColourStart,
    kTrackColourEnd,
    kTrackSpeed,
    kTrackTheta,
    kTrackEmission,
    kTrackLife,
    kTrackSizeMiddle,
    kTrackSizeStart,
    kTrackSizeEnd,
    kTrackGravityStart,
    kTrackGravityEnd,
    kParticleTrackCount
};

// How Draw puts the living particles on the device.
enum class ParticleDrawPath {
    // One material change, world matrix and two-triangle draw per particle.
    kEach,
    // All living particles in one vertex buffer and one draw, with the colours carried by the
    // vertices; the image equals kEach's. Falls back to kEach where the device states would make
    // the two differ.
    kBatched,
};

class ParticleEngine {
public:
    explicit ParticleEngine(Context& ctx);
    ~ParticleEngine();
    ParticleEngine(const ParticleEngine&) = delete;
    ParticleEngine& operator=(const ParticleEngine&) = delete;

    // The object whose key rate and scale the engine reads (not owned); may be null.
    void Link(CObj* owner) { m_owner = owner; }
    CObj* Owner() const { return m_owner; }

    // One step of the particle clock: plays the tracks when `sceneTime` changed, takes the
    // emitter position from `world` (the owner's combined matrix), steps every living particle
    // by dt, counts the survivors and spawns emission x dt new ones (fractions carry over).
    void Update(float sceneTime, float dt, const D3DXMATRIX& world);

    // Draws every living particle as a quad facing the camera (`cameraRotation`: the active
    // camera's world matrix; its translation is ignored). The device's world matrix is put back.
    void Draw(gfx::Device& device, const D3DXMATRIX& cameraRotation,
              ParticleDrawPath path = ParticleDrawPath::kBatched);

    // "Reset": every particle dies.
    void ResetParticles();
    int LiveCount() const { return m_liveCount; }
    // The slots used so far, living and dead; the pool grows into more as emission needs them.
    const std::vector<Particle>& Particles() const { return m_particles; }
    ParticleRand& Rand() { return m_rand; }

    // --- parameters. Setters of animated values key their track while recording (see .cpp).
    const ParticleParams& Params() const { return m_p; }
    // Replaces every parameter (loading); no keys.
    void SetParams(const ParticleParams& p) { m_p = p; }

    void SetColourStart(const ColorValue& c);
    void SetColourMiddle(const ColorValue& c);
    void SetColourEnd(const ColorValue& c);
    // Palette target: 1 colour start, 2 colour middle, 3 colour end. Returns 1.
    int SetColor(int which, D3DCOLOR colour);
    void SetSpeed(float v);
    void SetTheta(float v);
    // Stored as an integer (truncated), keyed as value x 100.
    void SetEmission(float v);
    void SetLife(float v);
    void SetSizeStart(float v);
    void SetSizeMiddle(float v);
    void SetSizeEnd(float v);
    // Gravity start := magnitude x direction (likewise end), keyed into "Gravity Start" / "End".
    void SetGravityStartDirection(const D3DXVECTOR3& d);
    void SetGravityEndDirection(const D3DXVECTOR3& d);
    void SetGravityStartMagnitude(float m);
    void SetGravityEndMagnitude(float m);
    // Stored only, never keyed.
    void SetSpeedVariability(float v) { m_p.speedVariability = v; }
    void SetSizeVariability(float v) { m_p.sizeVariability = v; }
    void SetLifeVariability(float v) { m_p.lifeVariability = v; }
    void SetGravityVariability(float v) { m_p.gravityVariability = v; }
    // r, g and b together.
    void SetColourVariability(float v);
    void SetAlphaVariability(float v) { m_p.colourVariability.a = v; }
    void SetEmitterBox(const D3DXVECTOR3& box) { m_p.box = box; }

    AnimTrack& Track(int i) { return *m_tracks[static_cast<std::size_t>(i)]; }
    const AnimTrack& Track(int i) const { return *m_tracks[static_cast<std::size_t>(i)]; }

    // Device buffers of the batched path; made again on the next draw.
    void ReleaseDeviceObjects();

private:
    void PlayTracks(float sceneTime);
    void Spawn(Particle& p, const D3DXMATRIX& m, const D3DXVECTOR3& scale);
    float KeyRate() const;
    float SceneTime() const;
    void KeyVector2(int track, float v);
    void KeyColour(int track, const ColorValue& c);
    void KeyVector3(int track, const D3DXVECTOR3& v);
    void RecomputeGravity();
    bool MakeQuad(gfx::Device& device);
    bool MakeBatchBuffers(gfx::Device& device, int particles);
    void DrawEach(gfx::Device& device, const D3DXMATRIX& r);
    bool DrawBatched(gfx::Device& device, const D3DXMATRIX& r);

    Context& m_ctx;
    CObj* m_owner = nullptr;
    int m_liveCount = 0;
    ParticleParams m_p;
    std::vector<Particle> m_particles;
    std::array<std::unique_ptr<AnimTrack>, kParticleTrackCount> m_tracks;
    float m_lastSceneTime = -1.0f;
    ParticleRand m_rand;

    // Device resources, made on first draw for the device they belong to.
    gfx::Device* m_device = nullptr;
    std::unique_ptr<gfx::VertexBuffer> m_quad;
    // The batched vertices go round a ring of buffers, so that filling one never waits for the
    // draw of the frame before, which may still be reading another.
    static constexpr int kBatchBuffers = 3;
    std::array<std::unique_ptr<gfx::VertexBuffer>, kBatchBuffers> m_batchVertices;
    int m_batchNext = 0;
    std::unique_ptr<gfx::IndexBuffer> m_batchIndices;
    // How many particles the batch buffers hold: what the system has needed so far, grown
    // geometrically, rather than the most any system may have (a few MB per system).
    int m_batchCapacity = 0;
};

}  // namespace scenara
