/*
 * Simulates and draws a particle emitter. ParticleParams hold its settings and are saved as one
 * fixed record. Setters store a value and record an animation key, and Update plays those tracks
 * back into the parameters whenever scene time changes. Update then steps each live particle,
 * turns the emission rate into new particles and spawns them into free slots of a pool that grows
 * up to kMaxParticles. Draw renders live particles as camera-facing quads, one draw each or one
 * indexed batch, with all buffers tied to the last device seen.
 */
#include "objects/kinds/particle_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/device.h"
#include "objects/anim_player.h"
#include "objects/device_matrix.h"
#include "objects/obj.h"
#include "objects/record_fields.h"
#include "scene/context.h"

namespace scenara {

namespace {

// Clamps applied at spawn.
constexpr float kMinLifetime = 0.01f, kMaxLifetime = 10.0f;
// kMaxGravity is 5 x kGravityScale; gravity parameters are multiplied by kGravityScale before this
// clamp.
constexpr float kMinSize = 0.02f, kMaxSize = 4.0f;
constexpr float kMaxGravity = 49.0f;
constexpr float kMaxSpeed = 250.0f;
constexpr float kGravityScale = 9.8f;
// Emission is keyed as value x 100 and read back x 0.01.
constexpr double kEmissionKeyScale = 100.0;
// Example: emission 30 is keyed as 3000 and read back as 3000 x 0.01 = 30.
constexpr double kEmissionReadScale = 0.01;
// A full turn in radians, the range of the random azimuth at spawn.
constexpr float kFullTurn = 6.283f;
constexpr float kDegreesToRadians = 0.01745328f;

// The quad: position, normal, one texture coordinate set.
constexpr gfx::DWORD kQuadFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;
// 32 bytes: three position floats, three normal floats and two texture floats.
constexpr gfx::UINT kQuadStride = 32;
// Corner order is top-left, top-right, bottom-left, bottom-right, as a four-vertex triangle strip
// needs.
constexpr float kQuadCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
constexpr float kQuadTexture[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// The batched path: position, normal, the colour as diffuse (ambient and emissive source),
// (0, 0, 0, alpha) as specular (diffuse source), one texture coordinate set; 4 vertices and 6
// indices per particle, the two triangles in the order and winding of the quad's strip.
constexpr gfx::DWORD kBatchFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE |
                                 gfx::D3DFVF_SPECULAR | gfx::D3DFVF_TEX1;
// 40 bytes: six position and normal floats, two 4-byte colours and two texture floats; DrawBatched
// fills ten 4-byte slots to match.
constexpr gfx::UINT kBatchStride = 40;
// The triangles are (0, 1, 2) and (2, 1, 3): the strip's second triangle (1, 2, 3) with its
// winding flipped, as strips do, so both paths cull alike.
constexpr int kStripOrder[6] = {0, 1, 2, 2, 1, 3};

// Computes a + b x s per channel, used as colour += rate x dt.
ColorValue Add(const ColorValue& a, const ColorValue& b, float s) {
    return {a.r + b.r * s, a.g + b.g * s, a.b + b.b * s, a.a + b.a * s};
}
// Gives the change per second that takes `from` to `to` in `over` seconds: 0 to 1 over 0.5 gives
// 2. Callers pass half a clamped lifetime, so `over` is at least 0.005.
ColorValue Rate(const ColorValue& to, const ColorValue& from, float over) {
    return {(to.r - from.r) / over, (to.g - from.g) / over, (to.b - from.b) / over,
            (to.a - from.a) / over};
}

// Two floats as the device sees a D3DCOLOR of them: clamped to 0..1, rounded to 8 bits.
D3DCOLOR PackColour(const ColorValue& c) {
    return ColorValueToD3D(c);
}

}  // namespace

// --- parameter record

Bytes ParticleParams::Serialize() const {
    // The field order is the record format and must match Parse field for field; colour
    // variability comes before the end colour.
    ByteWriter w;
    WriteVec3(w, previousEmitter);
    WriteVec3(w, emitter);
    WriteVec3(w, reserved);
    WriteVec3(w, box);
    w.F32(sizeStart);
    w.F32(sizeMiddle);
    w.F32(sizeEnd);
    w.F32(sizeVariability);
    WriteColour(w, colourStart);
    WriteColour(w, colourMiddle);
    WriteColour(w, colourVariability);
    WriteColour(w, colourEnd);
    w.F32(speed);
    w.F32(speedVariability);
    w.F32(life);
    w.F32(lifeVariability);
    w.F32(theta);
    w.F32(emissionRemainder);
    w.I32(emission);
    WriteVec3(w, gravityStart);
    WriteVec3(w, gravityEnd);
    WriteVec3(w, gravityStartDirection);
    WriteVec3(w, gravityEndDirection);
    w.F32(gravityStartMagnitude);
    w.F32(gravityEndMagnitude);
    w.F32(gravityVariability);
    return std::move(w).Release();
}

Result<ParticleParams> ParticleParams::Parse(ByteSpan record) {
    // Shorter records are refused. Only the first kParticleParamsSize bytes are read, so extra
    // bytes are ignored, and a reader that ran short fails the parse.
    if (record.size() < kParticleParamsSize)
        return Error{"", "particle parameters are " + std::to_string(record.size()) +
                             " bytes, expected " + std::to_string(kParticleParamsSize)};
    ByteReader r(record.first(kParticleParamsSize));
    ParticleParams p;
    p.previousEmitter = ReadVec3(r);
    p.emitter = ReadVec3(r);
    p.reserved = ReadVec3(r);
    p.box = ReadVec3(r);
    p.sizeStart = r.F32();
    p.sizeMiddle = r.F32();
    p.sizeEnd = r.F32();
    p.sizeVariability = r.F32();
    p.colourStart = ReadColour(r);
    p.colourMiddle = ReadColour(r);
    p.colourVariability = ReadColour(r);
    p.colourEnd = ReadColour(r);
    p.speed = r.F32();
    p.speedVariability = r.F32();
    p.life = r.F32();
    p.lifeVariability = r.F32();
    p.theta = r.F32();
    p.emissionRemainder = r.F32();
    p.emission = r.I32();
    p.gravityStart = ReadVec3(r);
    p.gravityEnd = ReadVec3(r);
    p.gravityStartDirection = ReadVec3(r);
    p.gravityEndDirection = ReadVec3(r);
    p.gravityStartMagnitude = r.F32();
    p.gravityEndMagnitude = r.F32();
    p.gravityVariability = r.F32();
    if (!r.ok()) return Error{"", "particle parameters are cut short"};
    return p;
}

// --- engine

ParticleEngine::ParticleEngine(Context& ctx) : m_ctx(ctx) {
    // Track types are listed in track-index order: three colour, seven vector-2 and two vector-3.
    // The kTrack numbers used elsewhere index this table.
    const TrackType types[kParticleTrackCount] = {
        TrackType::kColour,  TrackType::kColour,  TrackType::kColour,  TrackType::kVector2,
        TrackType::kVector2, TrackType::kVector2, TrackType::kVector2, TrackType::kVector2,
        TrackType::kVector2, TrackType::kVector2, TrackType::kVector3, TrackType::kVector3};
    for (int i = 0; i < kParticleTrackCount; ++i)
        m_tracks[static_cast<std::size_t>(i)] = std::make_unique<AnimTrack>(types[i]);
}

ParticleEngine::~ParticleEngine() = default;

// Keys and playback use the owner's key rate, or a default when no owner is attached.
float ParticleEngine::KeyRate() const {
    return m_owner ? m_owner->Transform().KeyRate() : kDefaultKeyRate;
}

// Scene time is 0 when there is no scene player.
float ParticleEngine::SceneTime() const {
    return m_ctx.scenePlayer ? m_ctx.scenePlayer->Current() : 0.0f;
}

// Empties the pool, so it regrows from the first slot on the next emission.
void ParticleEngine::ResetParticles() {
    m_particles.clear();
    m_liveCount = 0;
}

// Every track with a key in effect overwrites its parameter: the first component of the
// vector-2 tracks, emission from its x100 form, the gravity vectors whole.
void ParticleEngine::PlayTracks(float sceneTime) {
    // Track time is key rate x scene time, matching the two values RecordKey is given.
    const float k = KeyRate() * sceneTime;
    auto colour = [&](int track, ColorValue* out) {
        const float* v = Track(track).Evaluate(k);
        if (Track(track).HasKeyInEffect()) *out = ColorValue{v[0], v[1], v[2], v[3]};
    };
    auto scalar = [&](int track, float* out) {
        const float* v = Track(track).Evaluate(k);
        if (Track(track).HasKeyInEffect()) *out = v[0];
    };
    auto vector3 = [&](int track, D3DXVECTOR3* out) {
        const float* v = Track(track).Evaluate(k);
        if (Track(track).HasKeyInEffect()) *out = D3DXVECTOR3(v[0], v[1], v[2]);
    };
    colour(kTrackColourMiddle, &m_p.colourMiddle);
    colour(kTrackColourStart, &m_p.colourStart);
    colour(kTrackColourEnd, &m_p.colourEnd);
    scalar(kTrackSpeed, &m_p.speed);
    scalar(kTrackTheta, &m_p.theta);
    {
        const float* v = Track(kTrackEmission).Evaluate(k);
        // Example: a track value of 3000 gives emission 30; the cast truncates toward zero.
        if (Track(kTrackEmission).HasKeyInEffect())
            m_p.emission = static_cast<std::int32_t>(v[0] * kEmissionReadScale);
    }
    scalar(kTrackLife, &m_p.life);
    scalar(kTrackSizeMiddle, &m_p.sizeMiddle);
    scalar(kTrackSizeStart, &m_p.sizeStart);
    scalar(kTrackSizeEnd, &m_p.sizeEnd);
    vector3(kTrackGravityStart, &m_p.gravityStart);
    vector3(kTrackGravityEnd, &m_p.gravityEnd);
}

namespace {

// One step of a living particle; false when it died.
inline bool Step(Particle& p, float dt) {
    // Example: lifetime 2, age 1.95 and dt 0.1 reach 2.05, so the particle dies without moving.
    // Age -1 is what a dead slot carries until Spawn sets it to 0.
    if (p.age + dt >= p.lifetime) {
        p.age = -1.0f;
        return false;
    }
    p.age += dt;
    // Position moves with the velocity from before this step's gravity is applied; previous keeps
    // the old position.
    p.previous = p.position;
    p.position += p.velocity * dt;
    // Positive gravity y pulls down.
    p.velocity.x += dt * p.gravity.x * kGravityScale;
    p.velocity.y += dt * p.gravity.y * -kGravityScale;
    p.velocity.z += dt * p.gravity.z * kGravityScale;
    // The first half of life moves toward the middle values and the second half toward the end
    // values; with lifetime 2, the switch happens once age reaches 1.
    if (p.lifetime * 0.5f > p.age) {
        p.colour = Add(p.colour, p.colourRate1, dt);
        p.size += dt * p.sizeRate1;
    } else {
        p.colour = Add(p.colour, p.colourRate2, dt);
        p.size += dt * p.sizeRate2;
    }
    // gravityRate takes the gravity to its end value over the lifetime.
    p.gravity += p.gravityRate * dt;
    return true;
}

}  // namespace

void ParticleEngine::Update(float sceneTime, float dt, const D3DXMATRIX& world) {
    // Tracks play only when scene time has moved, so updates at a still time keep values the
    // setters just stored instead of overwriting them from the tracks.
    if (sceneTime != m_lastSceneTime) {
        m_lastSceneTime = sceneTime;
        PlayTracks(sceneTime);
    }

    D3DXMATRIX m = world;
    // The emitter is the world translation; m keeps only rotation and scale, which are used to
    // turn emission directions.
    m_p.emitter = D3DXVECTOR3(m._41, m._42, m._43);
    m._41 = m._42 = m._43 = 0.0f;

    int live = 0;
    for (Particle& p : m_particles)
        if (p.Alive() && Step(p, dt)) ++live;
    // The count covers survivors of this step; particles spawned below are not in it.
    m_liveCount = live;

    // The integer part is taken as a float: a count beyond the pool (or a damaged remainder)
    // never reaches an int conversion that cannot hold it.
    const float total = static_cast<float>(m_p.emission) * dt + m_p.emissionRemainder;
    // Example: emission 30, dt 0.05 and remainder 0.4 give a total of 1.9, one spawn and a
    // remainder of 0.9. A negative or non-finite total spawns nothing, and a non-finite one also
    // resets the remainder.
    const float whole = std::trunc(total);
    m_p.emissionRemainder = std::isfinite(total) ? total - whole : 0.0f;
    int n = !(whole > 0.0f) ? 0 : whole >= kMaxParticles ? kMaxParticles : static_cast<int>(whole);

    const D3DXVECTOR3 scale = m_owner ? m_owner->Transform().Scale() : D3DXVECTOR3(1, 1, 1);
    // More emissions than free particles: the surplus of this update is dropped.
    for (std::size_t i = 0; n > 0 && i < m_particles.size(); ++i) {
        // Free slots are reused first, lowest index first.
        if (m_particles[i].Alive()) continue;
        Spawn(m_particles[i], m, scale);
        --n;
    }
    // The pool holds the slots used so far; past them every slot is free, so growing it takes
    // the same slots, in the same order, as a pool made whole at the start would.
    for (; n > 0 && m_particles.size() < static_cast<std::size_t>(kMaxParticles); --n)
        Spawn(m_particles.emplace_back(), m, scale);
    // This is saved after spawning, so each Spawn above sees the previous update's emitter
    // position as its start.
    m_p.previousEmitter = m_p.emitter;
}

// `m`: the owner's combined matrix without its translation.
void ParticleEngine::Spawn(Particle& p, const D3DXMATRIX& m, const D3DXVECTOR3& scale) {
    p.age = 0.0f;
    // Lifetime is clamped to 0.01..10 s, which keeps the half-life and lifetime divisors below
    // above zero.
    p.lifetime = std::clamp(m_p.life, kMinLifetime, kMaxLifetime);

    const ColorValue& cv = m_p.colourVariability;
    // Each channel gets its own random variation and is clamped to 0..1.
    p.colour.r = std::clamp(m_p.colourStart.r + m_rand.Vary(cv.r), 0.0f, 1.0f);
    p.colour.g = std::clamp(m_p.colourStart.g + m_rand.Vary(cv.g), 0.0f, 1.0f);
    p.colour.b = std::clamp(m_p.colourStart.b + m_rand.Vary(cv.b), 0.0f, 1.0f);
    p.colour.a = std::clamp(m_p.colourStart.a + m_rand.Vary(cv.a), 0.0f, 1.0f);

    const float half = p.lifetime * 0.5f;
    // Rate1 runs from this particle's own start colour to the middle colour; rate2 runs from
    // middle to end. Example: lifetime 2 with alpha going from 1 to 0.5 gives -0.5 per second.
    p.colourRate1 = Rate(m_p.colourMiddle, p.colour, half);
    p.colourRate2 = Rate(m_p.colourEnd, m_p.colourMiddle, half);

    // Only the start size is clamped; the middle and end sizes are reached as given.
    p.size = std::clamp(m_p.sizeStart + m_rand.Vary(m_p.sizeVariability), kMinSize, kMaxSize);
    p.sizeRate1 = (m_p.sizeMiddle - p.size) / half;
    p.sizeRate2 = (m_p.sizeEnd - m_p.sizeMiddle) / half;

    // One random value is added to all three gravity components.
    const float r = m_rand.Vary(m_p.gravityVariability * kGravityScale);
    const D3DXVECTOR3 g = m_p.gravityStart * kGravityScale;
    p.gravity = D3DXVECTOR3(std::clamp(g.x + r, -kMaxGravity, kMaxGravity),
                            std::clamp(g.y + r, -kMaxGravity, kMaxGravity),
                            std::clamp(g.z + r, -kMaxGravity, kMaxGravity));
    // The per-second change that reaches the scaled end gravity at the end of life.
    p.gravityRate = (m_p.gravityEnd * kGravityScale - p.gravity) / p.lifetime;

    // A point on the line through the previous and the current emitter position, from one step
    // behind the previous position up to the current one. (emitter - previous) stands for
    // velocity x dt, so a zero dt cannot divide by zero.
    if (m_p.previousEmitter == D3DXVECTOR3(0, 0, 0)) m_p.previousEmitter = m_p.emitter;
    // A zero previous emitter counts as none and was replaced by the emitter, so the particle then
    // starts there with no trail.
    const D3DXVECTOR3 travel = m_p.emitter - m_p.previousEmitter;
    p.position = m_p.previousEmitter + travel * m_rand.Vary(1.0f);

    p.position.x += m_p.box.x - 2.0f * m_rand.Vary(1.0f) * m_p.box.x;
    p.position.y += m_p.box.y - 2.0f * m_rand.Vary(1.0f) * m_p.box.y;
    p.position.z += m_p.box.z - 2.0f * m_rand.Vary(1.0f) * m_p.box.z;
    p.previous = m_p.emitter;

    // phi is the azimuth around y and theta the angle from +y: theta 0 gives (0, scale.y, 0),
    // straight up before m turns it.
    const float phi = m_rand.Vary(kFullTurn);
    const float theta = m_rand.Vary(m_p.theta * kDegreesToRadians);
    D3DXVECTOR3 dir(std::cos(phi) * std::sin(theta) * scale.x, std::cos(theta) * scale.y,
                    std::sin(phi) * std::sin(theta) * scale.z);
    D3DXVec3TransformCoord(&dir, &dir, &m);

    // Speed is clamped to 0..250 after variation.
    const float s = std::clamp(m_p.speed + m_rand.Vary(m_p.speedVariability), 0.0f, kMaxSpeed);
    p.velocity = dir * s;
}

// --- setters

void ParticleEngine::KeyVector2(int track, float v) {
    // Vector-2 tracks hold the value in x and 0 in y.
    const float value[2] = {v, 0.0f};
    RecordKey(m_ctx, Track(track), SceneTime(), KeyRate(), value);
}

void ParticleEngine::KeyColour(int track, const ColorValue& c) {
    const float value[4] = {c.r, c.g, c.b, c.a};
    RecordKey(m_ctx, Track(track), SceneTime(), KeyRate(), value);
}

void ParticleEngine::KeyVector3(int track, const D3DXVECTOR3& v) {
    const float value[3] = {v.x, v.y, v.z};
    RecordKey(m_ctx, Track(track), SceneTime(), KeyRate(), value);
}

void ParticleEngine::SetColourStart(const ColorValue& c) {
    // The key is recorded at the current scene time before the value is stored.
    KeyColour(kTrackColourStart, c);
    m_p.colourStart = c;
}
void ParticleEngine::SetColourMiddle(const ColorValue& c) {
    KeyColour(kTrackColourMiddle, c);
    m_p.colourMiddle = c;
}
void ParticleEngine::SetColourEnd(const ColorValue& c) {
    KeyColour(kTrackColourEnd, c);
    m_p.colourEnd = c;
}

// which 1, 2 and 3 set start, middle and end; other values change nothing and still return 1.
int ParticleEngine::SetColor(int which, D3DCOLOR colour) {
    const ColorValue c = D3DToColorValue(colour);
    if (which == 1) SetColourStart(c);
    if (which == 2) SetColourMiddle(c);
    if (which == 3) SetColourEnd(c);
    return 1;
}

namespace {
// Keys only a change: a page writing all its values at once keys just what moved.
template <typename Key>
void SetKeyed(float* stored, float v, Key key) {
    if (v != *stored) key(v);
    *stored = v;
}
}  // namespace

void ParticleEngine::SetSpeed(float v) {
    SetKeyed(&m_p.speed, v, [&](float x) { KeyVector2(kTrackSpeed, x); });
}
void ParticleEngine::SetTheta(float v) {
    SetKeyed(&m_p.theta, v, [&](float x) { KeyVector2(kTrackTheta, x); });
}
void ParticleEngine::SetLife(float v) {
    SetKeyed(&m_p.life, v, [&](float x) { KeyVector2(kTrackLife, x); });
}
void ParticleEngine::SetSizeStart(float v) {
    SetKeyed(&m_p.sizeStart, v, [&](float x) { KeyVector2(kTrackSizeStart, x); });
}
void ParticleEngine::SetSizeMiddle(float v) {
    SetKeyed(&m_p.sizeMiddle, v, [&](float x) { KeyVector2(kTrackSizeMiddle, x); });
}
void ParticleEngine::SetSizeEnd(float v) {
    SetKeyed(&m_p.sizeEnd, v, [&](float x) { KeyVector2(kTrackSizeEnd, x); });
}

// Values are compared in key units as whole numbers: 30.004 keys as 3000, equal to a stored 30, so
// no key is added; 12.5 keys as 1250. The stored emission is the truncated v, here 12.
void ParticleEngine::SetEmission(float v) {
    const double keyed = static_cast<double>(v) * kEmissionKeyScale;
    const auto storedKey = static_cast<std::int64_t>(m_p.emission * kEmissionKeyScale);
    if (static_cast<std::int64_t>(keyed) != storedKey)
        KeyVector2(kTrackEmission, static_cast<float>(keyed));
    m_p.emission = static_cast<std::int32_t>(v);
}

void ParticleEngine::RecomputeGravity() {
    // Each gravity vector is direction times magnitude; the direction is used as given, not
    // normalised.
    m_p.gravityStart = m_p.gravityStartDirection * m_p.gravityStartMagnitude;
    m_p.gravityEnd = m_p.gravityEndDirection * m_p.gravityEndMagnitude;
}

void ParticleEngine::SetGravityStartDirection(const D3DXVECTOR3& d) {
    // Direction and magnitude setters key the whole recomputed vector on every call, whether it
    // changed or not.
    m_p.gravityStartDirection = d;
    RecomputeGravity();
    KeyVector3(kTrackGravityStart, m_p.gravityStart);
}
void ParticleEngine::SetGravityEndDirection(const D3DXVECTOR3& d) {
    m_p.gravityEndDirection = d;
    RecomputeGravity();
    KeyVector3(kTrackGravityEnd, m_p.gravityEnd);
}
void ParticleEngine::SetGravityStartMagnitude(float m) {
    m_p.gravityStartMagnitude = m;
    RecomputeGravity();
    KeyVector3(kTrackGravityStart, m_p.gravityStart);
}
void ParticleEngine::SetGravityEndMagnitude(float m) {
    m_p.gravityEndMagnitude = m;
    RecomputeGravity();
    KeyVector3(kTrackGravityEnd, m_p.gravityEnd);
}

void ParticleEngine::SetColourVariability(float v) {
    // Red, green and blue get the same variability; alpha's is left as it was, and nothing is
    // keyed.
    m_p.colourVariability.r = m_p.colourVariability.g = m_p.colourVariability.b = v;
}

// --- drawing

void ParticleEngine::ReleaseDeviceObjects() {
    // Clearing m_device and the capacity makes the next MakeQuad and MakeBatchBuffers create
    // everything again.
    m_quad.reset();
    for (auto& vb : m_batchVertices) vb.reset();
    m_batchIndices.reset();
    m_batchCapacity = 0;
    m_device = nullptr;
}

bool ParticleEngine::MakeQuad(gfx::Device& device) {
    // Buffers belong to one device; a different device drops them all before anything is made on
    // it.
    if (m_device != &device) ReleaseDeviceObjects();
    m_device = &device;
    if (m_quad) return true;
    std::unique_ptr<gfx::VertexBuffer> vb;
    if (gfx::Failed(device.CreateVertexBuffer(4 * kQuadStride, gfx::D3DUSAGE_WRITEONLY, kQuadFvf,
                                              gfx::D3DPOOL_MANAGED, &vb)))
        return false;
    std::uint8_t* data = nullptr;
    // On failure m_quad stays null, and Draw then draws nothing.
    if (gfx::Failed(vb->Lock(0, 0, &data, 0)) || !data) return false;
    for (int i = 0; i < 4; ++i) {
        const float v[8] = {kQuadCorners[i][0], kQuadCorners[i][1], 0, 0, 0, -1,
                            kQuadTexture[i][0], kQuadTexture[i][1]};
        std::memcpy(data + i * kQuadStride, v, sizeof v);
    }
    vb->Unlock();
    m_quad = std::move(vb);
    return true;
}

bool ParticleEngine::MakeBatchBuffers(gfx::Device& device, int particles) {
    if (m_batchIndices && particles <= m_batchCapacity) return true;
    constexpr int kFirstCapacity = 256;
    // Capacity grows at least twofold from 256, capped at kMaxParticles: 10 particles give 256,
    // and 300 with capacity 256 give 512. Asking for more than the cap fails.
    const int capacity =
        std::min(kMaxParticles, std::max({particles, 2 * m_batchCapacity, kFirstCapacity}));
    if (particles > capacity) return false;
    std::array<std::unique_ptr<gfx::VertexBuffer>, kBatchBuffers> vbs;
    for (auto& vb : vbs)
        if (gfx::Failed(
                device.CreateVertexBuffer(static_cast<gfx::UINT>(capacity) * 4 * kBatchStride,
                                          gfx::D3DUSAGE_WRITEONLY | gfx::D3DUSAGE_DYNAMIC,
                                          kBatchFvf, gfx::D3DPOOL_MANAGED, &vb)))
            return false;
    std::unique_ptr<gfx::IndexBuffer> ib;
    // 16-bit indices, 6 per quad of 4 vertices, written once here for the whole capacity.
    if (gfx::Failed(device.CreateIndexBuffer(static_cast<gfx::UINT>(capacity) * 6 * 2,
                                             gfx::D3DUSAGE_WRITEONLY, gfx::D3DFMT_INDEX16,
                                             gfx::D3DPOOL_MANAGED, &ib)))
        return false;
    std::uint8_t* data = nullptr;
    if (gfx::Failed(ib->Lock(0, 0, &data, 0)) || !data) return false;
    for (int q = 0; q < capacity; ++q)
        for (int i = 0; i < 6; ++i)
            EncodeU16(data + (q * 6 + i) * 2, static_cast<std::uint16_t>(q * 4 + kStripOrder[i]));
    ib->Unlock();
    // The old buffers are replaced only after every new one has been made; an earlier failure
    // keeps them.
    m_batchVertices = std::move(vbs);
    m_batchIndices = std::move(ib);
    m_batchCapacity = capacity;
    // The kBatchBuffers vertex buffers are used in turn, one per batched draw.
    m_batchNext = 0;
    return true;
}

void ParticleEngine::Draw(gfx::Device& device, const D3DXMATRIX& cameraRotation,
                          ParticleDrawPath path) {
    if (!MakeQuad(device)) return;
    D3DXMATRIX r = cameraRotation;
    // Only the rotation is used to turn the quads.
    r._41 = r._42 = r._43 = 0.0f;

    gfx::D3DMATRIX saved;
    // Both paths change the world matrix, so it is saved and put back.
    device.GetTransform(gfx::D3DTS_WORLD, &saved);
    // Every false return of DrawBatched comes before any draw call, so falling back to one-by-one
    // drawing never draws a particle twice.
    if (path != ParticleDrawPath::kBatched || !DrawBatched(device, r)) DrawEach(device, r);
    device.SetTransform(gfx::D3DTS_WORLD, &saved);
}

namespace {
gfx::D3DMATERIAL8 ParticleMaterial(const ColorValue& c) {
    gfx::D3DMATERIAL8 m{};
    // Diffuse is black and carries the alpha; ambient and emissive carry the colour; specular
    // stays zero.
    m.Diffuse = ColorValue{0, 0, 0, c.a};
    m.Ambient = c;
    m.Emissive = c;
    return m;
}
}  // namespace

void ParticleEngine::DrawEach(gfx::Device& device, const D3DXMATRIX& r) {
    device.SetStreamSource(0, m_quad.get(), kQuadStride);
    device.SetVertexShader(kQuadFvf);
    for (const Particle& p : m_particles) {
        if (!p.Alive()) continue;
        const gfx::D3DMATERIAL8 material = ParticleMaterial(p.colour);
        device.SetMaterial(&material);
        D3DXMATRIX world;
        // Example: size 0.5 puts the corners at ±0.5 before turning.
        D3DXMatrixScaling(&world, p.size, p.size, p.size);
        world = world * r;
        world._41 = p.position.x;
        world._42 = p.position.y;
        world._43 = p.position.z;
        const gfx::D3DMATRIX w = ToDeviceMatrix(world);
        device.SetTransform(gfx::D3DTS_WORLD, &w);
        device.DrawPrimitive(gfx::D3DPT_TRIANGLESTRIP, 0, 2);
    }
}

// The quads are placed in world space on the CPU (the same Scaling(size) x R plus position as
// one by one) and drawn under an identity world matrix. Lighting takes the colour from the
// vertices: ambient and emissive from the diffuse vertex colour, diffuse from the specular
// vertex colour (0, 0, 0, alpha), specular from a zero material, which is what the per-particle
// material gives. Unlit, the vertices carry white and no specular, as the plain quad does.
// Where the specular alpha would be seen (fog taken from it) the caller draws one by one.
bool ParticleEngine::DrawBatched(gfx::Device& device, const D3DXMATRIX& r) {
    using namespace gfx;
    DWORD fog = 0, fogTable = 0, fogVertex = 0, lighting = 0;
    device.GetRenderState(D3DRS_FOGENABLE, &fog);
    device.GetRenderState(D3DRS_FOGTABLEMODE, &fogTable);
    device.GetRenderState(D3DRS_FOGVERTEXMODE, &fogVertex);
    if (fog && fogTable == D3DFOG_NONE && fogVertex == D3DFOG_NONE) return false;
    const int count = [&] {
        int n = 0;
        for (const Particle& p : m_particles) n += p.Alive();
        return n;
    }();
    // With no particle alive, the one-by-one path binds the quad and draws nothing, leaving the
    // device as it usually does.
    if (count == 0) {
        DrawEach(device, r);
        return true;
    }
    if (!MakeBatchBuffers(device, count)) return false;
    device.GetRenderState(D3DRS_LIGHTING, &lighting);
    const Particle* last = nullptr;
    // The buffer index is advanced before locking, so the next draw uses the next buffer.
    gfx::VertexBuffer* vb = m_batchVertices[static_cast<std::size_t>(m_batchNext)].get();
    m_batchNext = (m_batchNext + 1) % kBatchBuffers;
    {
        std::uint8_t* data = nullptr;
        // DISCARD covers just the bytes this draw writes.
        if (Failed(
                vb->Lock(0, static_cast<UINT>(count) * 4 * kBatchStride, &data, D3DLOCK_DISCARD)) ||
            !data)
            return false;
        // right and up are the first two rows of r, and the normal is the third row negated and
        // scaled. This is (0, 0, -1) passed through Scaling(size) x R, as in the one-by-one path.
        const D3DXVECTOR3 right(r._11, r._12, r._13), up(r._21, r._22, r._23);
        const D3DXVECTOR3 normal(-r._31, -r._32, -r._33);
        std::uint8_t* out = data;
        for (const Particle& p : m_particles) {
            if (!p.Alive()) continue;
            last = &p;
            // Unlit, the vertices carry white and no specular colour.
            const D3DCOLOR colour1 = lighting ? PackColour(p.colour) : 0xFFFFFFFFu;
            const D3DCOLOR colour2 = lighting ? (FloatToChannel(p.colour.a) << 24) : 0u;
            const D3DXVECTOR3 n = normal * p.size;
            for (int i = 0; i < 4; ++i) {
                const float cx = kQuadCorners[i][0] * p.size, cy = kQuadCorners[i][1] * p.size;
                const D3DXVECTOR3 pos = right * cx + up * cy + p.position;
                float v[10] = {pos.x,
                               pos.y,
                               pos.z,
                               n.x,
                               n.y,
                               n.z,
                               0,
                               0,
                               kQuadTexture[i][0],
                               kQuadTexture[i][1]};
                // The two colours are copied bit for bit into float slots 6 and 7.
                std::memcpy(&v[6], &colour1, 4);
                std::memcpy(&v[7], &colour2, 4);
                std::memcpy(out, v, sizeof v);
                out += kBatchStride;
            }
        }
        vb->Unlock();
    }

    const DWORD sourceStates[5] = {D3DRS_COLORVERTEX, D3DRS_DIFFUSEMATERIALSOURCE,
                                   D3DRS_AMBIENTMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
                                   D3DRS_EMISSIVEMATERIALSOURCE};
    // Colour vertex is on; diffuse comes from the specular colour, ambient and emissive from the
    // diffuse colour, and specular from the zero material.
    const DWORD batchSources[5] = {1, D3DMCS_COLOR2, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_COLOR1};
    DWORD saved[5] = {};
    for (int i = 0; i < 5; ++i) {
        device.GetRenderState(sourceStates[i], &saved[i]);
        device.SetRenderState(sourceStates[i], batchSources[i]);
    }
    const D3DMATERIAL8 zero{};
    device.SetMaterial(&zero);
    const D3DMATRIX identity = IdentityMatrix();
    device.SetTransform(D3DTS_WORLD, &identity);
    device.SetStreamSource(0, vb, kBatchStride);
    device.SetIndices(m_batchIndices.get(), 0);
    device.SetVertexShader(kBatchFvf);
    // Draws count x 4 vertices and count x 2 triangles from the start of the index buffer.
    device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count) * 4, 0,
                                static_cast<UINT>(count) * 2);
    // The saved states are restored in the same order.
    for (int i = 0; i < 5; ++i) device.SetRenderState(sourceStates[i], saved[i]);
    // Leave the device as one-by-one drawing leaves it: the quad bound, the last particle's
    // material set.
    device.SetStreamSource(0, m_quad.get(), kQuadStride);
    device.SetVertexShader(kQuadFvf);
    if (last) {
        const D3DMATERIAL8 material = ParticleMaterial(last->colour);
        device.SetMaterial(&material);
    }
    return true;
}

}  // namespace scenara
