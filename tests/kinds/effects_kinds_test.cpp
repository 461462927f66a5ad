// The particle engine (emission, spawn, step, keyed parameters) and the effect kinds as the model
// sees them: tracks, placeholders, saved data and scene files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/block_container.h"
#include "gfx/recording_device.h"
#include "objects/anim_player.h"
#include "objects/kinds/kind_factory.h"
#include "objects/kinds/lens_flare.h"
#include "objects/kinds/particle_system.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/mesh_services.h"
#include "scene/scene.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Counts live particles by walking the whole pool, dead slots included, and adding one per Alive()
// particle. This differs from LiveCount(), which the tests show is the number that survived the
// last step before spawning.
int Alive(const ParticleEngine& e) {
    int n = 0;
    for (const Particle& p : e.Particles()) n += p.Alive();
    return n;
}

// Returns the first live particle in pool order, or nullptr when none lives. Tests keep this
// pointer across later updates to watch one particle age.
const Particle* First(const ParticleEngine& e) {
    for (const Particle& p : e.Particles())
        if (p.Alive()) return &p;
    return nullptr;
}

// An engine on an owner at the origin, no camera, no device.
struct EngineFixture : ::testing::Test {
    Context ctx;
    CObj owner;
    ParticleEngine engine{ctx};
    // Links the engine to the owner before any test calls Update, so every update has an emitter
    // to read.
    EngineFixture() { engine.Link(&owner); }
    // The engine takes scene time first and the step length second, so Update(0.01f) steps 0.01 s
    // at scene time 0 with the emitter at the origin.
    void Update(float dt, float sceneTime = 0.0f) { engine.Update(sceneTime, dt, Identity()); }
};

using ParticleUpdate = EngineFixture;

// The first four draws from a new generator must match this fixed sequence. Vary(x) is checked as
// (first draw minus second draw) / 32767 times x, so one Vary uses two draws and spans about -x to
// x.
TEST(ParticleRandTest, FollowsTheRuntimeSequenceFromSeedOne) {
    ParticleRand r;
    EXPECT_EQ(r.Next(), 41);
    EXPECT_EQ(r.Next(), 18467);
    EXPECT_EQ(r.Next(), 6334);
    EXPECT_EQ(r.Next(), 26500);
    ParticleRand v;
    EXPECT_FLOAT_EQ(v.Vary(2.0f), (41.0f - 18467.0f) / 32767.0f * 2.0f);
}

TEST_F(ParticleUpdate, EmissionRemainderCarriesFractionsToTheNextUpdate) {
    ASSERT_EQ(engine.Params().emission, 150);
    // 150 particles per second times 0.01 s gives 1.5: one particle spawns and 0.5 waits. The next
    // update has 1.5 + 0.5 = 2, which makes 3 alive.
    Update(0.01f);  // 1.5 particles
    EXPECT_EQ(Alive(engine), 1);
    EXPECT_FLOAT_EQ(engine.Params().emissionRemainder, 0.5f);
    Update(0.01f);  // 1.5 + 0.5
    EXPECT_EQ(Alive(engine), 3);
    EXPECT_NEAR(engine.Params().emissionRemainder, 0.0f, 1e-6f);
    EXPECT_EQ(engine.LiveCount(), 1);  // survivors of the step, before spawning
}

TEST_F(ParticleUpdate, NarrowSpreadLeavesAlongPlusYAtTheSetSpeed) {
    ParticleParams p = engine.Params();
    p.emission = 5000;
    p.speed = 20.0f;
    engine.SetParams(p);
    // 5000 per second over 0.01 s spawns exactly 50 particles.
    Update(0.01f);
    ASSERT_EQ(Alive(engine), 50);
    // The sideways bound is the speed times the sine of 0.01 degrees in radians. Every velocity
    // must lie in that narrow cone around +Y, at full speed along Y.
    const float sideways = 20.0f * std::sin(0.01f * 0.01745328f);
    for (const Particle& q : engine.Particles()) {
        if (!q.Alive()) continue;
        EXPECT_LE(std::abs(q.velocity.x), sideways);
        EXPECT_LE(std::abs(q.velocity.z), sideways);
        EXPECT_NEAR(q.velocity.y, 20.0f, 1e-3f);
    }
}

TEST_F(ParticleUpdate, PositiveGravityPullsDown) {
    // Direction +Y with magnitude 1 at start and end stores the particle's gravity as 9.8 along
    // +Y, yet the step lowers the velocity.
    engine.SetGravityStartDirection({0, 1, 0});
    engine.SetGravityStartMagnitude(1.0f);
    engine.SetGravityEndMagnitude(1.0f);
    ParticleParams p = engine.Params();
    p.life = 5.0f;
    engine.SetParams(p);
    Update(0.01f);
    const Particle* q = First(engine);
    ASSERT_NE(q, nullptr);
    EXPECT_FLOAT_EQ(q->gravity.y, 9.8f);
    const float vy = q->velocity.y;
    Update(0.01f);
    // Over 0.01 s the velocity drops by 96.04 * 0.01, which is 9.8 times the stored 9.8 per
    // second, with the sign opposite to the stored vector.
    EXPECT_NEAR(q->velocity.y - vy, -96.04f * 0.01f, 1e-4f);
}

TEST_F(ParticleUpdate, ShortestLifeDiesAtItsFirstStep) {
    ParticleParams p = engine.Params();
    p.life = 0.001f;  // clamped to 0.01
    p.emission = 100;
    engine.SetParams(p);
    Update(0.01f);
    const Particle* q = First(engine);
    ASSERT_NE(q, nullptr);
    // The particle gets 0.01, the length of one step here, so it must die at its next step.
    EXPECT_FLOAT_EQ(q->lifetime, 0.01f);
    p = engine.Params();
    // Turning emission off keeps the next update from spawning, so an empty pool afterwards shows
    // the first particle died.
    p.emission = 0;
    engine.SetParams(p);
    Update(0.01f);
    EXPECT_EQ(Alive(engine), 0);
    EXPECT_EQ(engine.LiveCount(), 0);
}

TEST_F(ParticleUpdate, SpawnClampsLifetimeSizeSpeedAndGravity) {
    ParticleParams p = engine.Params();
    p.life = 100.0f;
    p.sizeStart = 9.0f;
    p.speed = 1000.0f;
    p.gravityStart = {10, -10, 0};
    p.emission = 100;
    engine.SetParams(p);
    Update(0.01f);
    const Particle* q = First(engine);
    ASSERT_NE(q, nullptr);
    // Each value asked for lies above its limit. Life 100 becomes 10 and start size 9 becomes 4.
    // Speed 1000 gives a velocity of length 250. Gravity 10 per axis, which would be 98 after the
    // 9.8 scale, stops at 49 and keeps its sign.
    EXPECT_FLOAT_EQ(q->lifetime, 10.0f);
    EXPECT_FLOAT_EQ(q->size, 4.0f);
    EXPECT_NEAR(D3DXVec3Length(&q->velocity), 250.0f, 1e-3f);
    EXPECT_FLOAT_EQ(q->gravity.x, 49.0f);
    EXPECT_FLOAT_EQ(q->gravity.y, -49.0f);
}

TEST_F(ParticleUpdate, ColourAndSizeRunStartMiddleEndOverTheLife) {
    ParticleParams p = engine.Params();
    p.life = 1.0f;
    p.emission = 100;
    p.colourStart = {0, 0, 0, 1};
    p.colourMiddle = {1, 0, 0, 1};
    p.colourEnd = {1, 1, 0, 1};
    p.sizeStart = 0.1f;
    p.sizeMiddle = 0.5f;
    p.sizeEnd = 0.3f;
    engine.SetParams(p);
    Update(0.01f);
    // Emission is switched off after the first update so that the particle under watch keeps aging
    // with no new ones spawning.
    p = engine.Params();
    p.emission = 0;
    engine.SetParams(p);
    const Particle* q = First(engine);
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 50; ++i) Update(0.01f);  // age 0.5: at the middle values
    EXPECT_NEAR(q->colour.r, 1.0f, 1e-4f);
    EXPECT_NEAR(q->size, 0.5f, 1e-4f);
    for (int i = 0; i < 40; ++i) Update(0.01f);  // age 0.9
    // Past the middle, values run from middle to end. At age 0.9 the fraction is (0.9 - 0.5) / 0.5
    // = 0.8, so green goes from 0 to 0.8 and size is 0.5 + 0.8 * (0.3 - 0.5) = 0.34.
    EXPECT_NEAR(q->colour.g, 0.8f, 1e-3f);
    EXPECT_NEAR(q->size, 0.34f, 1e-3f);
}

TEST_F(ParticleUpdate, ResetEmptiesThePool) {
    Update(0.1f);
    ASSERT_GT(Alive(engine), 0);
    // ResetParticles kills every particle at once. The zero-length update after it shows that
    // nothing survives a step either.
    engine.ResetParticles();
    EXPECT_EQ(Alive(engine), 0);
    Update(0.0f);
    EXPECT_EQ(engine.LiveCount(), 0);
}

TEST_F(ParticleUpdate, SurplusEmissionsAreDroppedWhenThePoolIsFull) {
    ParticleParams p = engine.Params();
    p.emission = 200000;
    p.life = 10.0f;
    engine.SetParams(p);
    Update(0.1f);  // 20000 wanted
    // The pool stops at kMaxParticles, whatever the emission asks for.
    EXPECT_EQ(Alive(engine), kMaxParticles);
    // The surplus is not kept as remainder, so later updates do not try to catch up on it.
    EXPECT_LT(engine.Params().emissionRemainder, 1.0f);
}

// The pool grows only as far as the particles alive at once: the slots of dead particles are
// taken first, so a long-running system keeps a pool of the size of its peak.
TEST_F(ParticleUpdate, DeadSlotsAreTakenBeforeThePoolGrows) {
    ParticleParams p = engine.Params();
    p.emission = 1000;  // 10 per update
    p.life = 0.05f;     // each lives about 5 updates
    engine.SetParams(p);
    for (int i = 0; i < 500; ++i) Update(0.01f);
    EXPECT_GT(Alive(engine), 0);
    // At 10 per update and about 5 updates of life, roughly 50 particles are alive at once. 500
    // updates would need 5000 slots if dead ones were never reused, so a pool of at most 100 shows
    // the reuse.
    EXPECT_LE(engine.Particles().size(), 100u);
}

TEST_F(ParticleUpdate, DamagedEmissionValuesSpawnNothingAndRecover) {
    ParticleParams p = engine.Params();
    // A NaN remainder must not become a particle count. The update spawns nothing and sets the
    // remainder back to 0.
    p.emissionRemainder = std::nanf("");
    engine.SetParams(p);
    Update(0.01f);
    EXPECT_EQ(Alive(engine), 0);
    EXPECT_FLOAT_EQ(engine.Params().emissionRemainder, 0.0f);
    p = engine.Params();
    p.emission = 2000000000;  // 2e7 particles wanted in one update
    engine.SetParams(p);
    Update(0.01f);
    // Even this huge count fills the pool exactly to kMaxParticles.
    EXPECT_EQ(Alive(engine), kMaxParticles);
}

TEST_F(ParticleUpdate, EmitterBoxAndMovementSpreadTheStartPositions) {
    ParticleParams p = engine.Params();
    // A box extent only along x, so particles spread along x while y and z stay at the emitter.
    p.box = {1, 0, 0};
    p.emission = 10000;
    engine.SetParams(p);
    D3DXMATRIX m = Identity();
    m._41 = 5.0f;  // first update: the emitter stands at x = 5
    engine.Update(0, 0.01f, m);
    for (const Particle& q : engine.Particles()) {
        if (!q.Alive()) continue;
        // x := 5 + box - 2 * (+-1) * box: within (4, 8); y and z stay.
        EXPECT_GT(q.position.x, 4.0f);
        EXPECT_LT(q.position.x, 8.0f);
        EXPECT_FLOAT_EQ(q.position.y, 0.0f);
        // Each particle's previous position is the emitter's own spot at x = 5.
        EXPECT_FLOAT_EQ(q.previous.x, 5.0f);
    }
    // The update stores the emitter position it saw, so the next update can compare against it.
    EXPECT_EQ(engine.Params().previousEmitter, D3DXVECTOR3(5, 0, 0));
}

// --- keyed parameters

struct Recording : EngineFixture {
    AnimPlayer player{ctx};
    Recording() {
        // With recording on and a scene player set, setters write keys at the player's key number,
        // which is its time times the owner's key rate.
        ctx.recording = true;
        ctx.scenePlayer = &player;
        owner.Transform().SetKeyRate(10.0f);
        player.SetTime(2.0f);  // key number 20
    }
};

TEST_F(Recording, EmissionIsKeyedTimesOneHundredAndReadBackAsSet) {
    engine.SetEmission(300.0f);
    const Bytes* rec = engine.Track(kTrackEmission).Keys()->Find(20);
    ASSERT_NE(rec, nullptr);
    // The key holds 300 as 30000.
    EXPECT_FLOAT_EQ(AnimKey::Decode(*rec, 2).value[0], 30000.0f);

    ParticleParams p = engine.Params();
    p.emission = 1;
    engine.SetParams(p);
    // Emission is forced to 1 directly, then an update at scene time 2 reads the key and restores
    // 300, so the track overrides the stored value.
    Update(0.0f, 2.0f);
    EXPECT_EQ(engine.Params().emission, 300);
}

TEST_F(Recording, ScalarsAreKeyedOnlyWhenTheyChange) {
    // Setting speed to its present value writes nothing, and the track stays without any key list.
    engine.SetSpeed(engine.Params().speed);
    EXPECT_EQ(engine.Track(kTrackSpeed).Keys(), nullptr);
    engine.SetSpeed(42.0f);
    ASSERT_NE(engine.Track(kTrackSpeed).Keys(), nullptr);
    EXPECT_NE(engine.Track(kTrackSpeed).Keys()->Find(20), nullptr);
    engine.SetSpeedVariability(3.0f);  // variabilities are never keyed
    EXPECT_FLOAT_EQ(engine.Params().speedVariability, 3.0f);
}

TEST_F(Recording, GravitySettersStoreMagnitudeTimesDirectionAndKeyTheVector) {
    engine.SetGravityEndDirection({0, 0, 2});
    engine.SetGravityEndMagnitude(1.5f);
    // The direction (0,0,2) is not normalised: 1.5 times it stores (0,0,3).
    EXPECT_EQ(engine.Params().gravityEnd, D3DXVECTOR3(0, 0, 3));
    const Bytes* rec = engine.Track(kTrackGravityEnd).Keys()->Find(20);
    ASSERT_NE(rec, nullptr);
    EXPECT_FLOAT_EQ(AnimKey::Decode(*rec, 3).value[2], 3.0f);
}

TEST_F(Recording, PaletteColoursKeyTheirTrack) {
    // Index 3 goes to the end colour. Alpha 0x80 and red 0xFF arrive as 128/255 and 1, and only
    // the end colour's track gets a key.
    EXPECT_EQ(engine.SetColor(3, 0x80FF0000), 1);
    EXPECT_FLOAT_EQ(engine.Params().colourEnd.r, 1.0f);
    EXPECT_NEAR(engine.Params().colourEnd.a, 128 / 255.0f, 1e-6f);
    EXPECT_NE(engine.Track(kTrackColourEnd).Keys()->Find(20), nullptr);
    EXPECT_EQ(engine.Track(kTrackColourStart).Keys(), nullptr);
}

// --- the kind

// Draws on `device` (none: nothing is drawn), outside any scene.
struct NoDeviceRenderer : FrameRenderer {
    Context& ctx;
    gfx::Device* device;
    explicit NoDeviceRenderer(Context& c, gfx::Device* d = nullptr) : ctx(c), device(d) {}
    Context& Ctx() override { return ctx; }
    gfx::Device* Device() override { return device; }
    // Every material hook does nothing or reports no passes, so only the particle kind's own
    // drawing reaches the device.
    bool ApplyColours(MaterialBinding&, float, float*) override { return false; }
    void Stash(CFrame&, MaterialBinding*, int, int) override {}
    int MaterialPassCount(int) override { return 0; }
    PassInfo MaterialPass(int, int) override { return {}; }
    void ApplyWraps(CFrame&, MaterialBinding&, int) override {}
    PassApplyResult ApplyPass(int, int, float) override { return {}; }
    void ResetRenderStates() override {}
};

struct StubMesh : FrameMesh {
    // Draws nothing. Giving one to the owner lets a test run the kind with a mesh already in
    // place.
    void SetDrawState(const D3DXMATRIX&, int) override {}
    void DrawSubsets(FrameRenderer&, float, int, int) override {}
    void RestoreDeviceObjects() override {}
    void InvalidateDeviceObjects() override {}
    void ReleaseResources() override {}
};

TEST(ParticleSystemKind, AnOwnerWithAMeshStillDrivesTheEngineFromTheFirstUpdate) {
    Context ctx;
    ctx.frameDelta = 0.1f;
    CObj obj;
    // The owner already has a mesh, so the kind builds no placeholder and Built() stays 0.
    obj.SetMesh(std::make_unique<StubMesh>());
    obj.Transform().SetKeyRate(10.0f);
    auto kind = std::make_unique<CParticleSystem>(ctx);
    CParticleSystem* ps = kind.get();
    const float speed[2] = {7.0f, 0.0f};
    // A speed of 7 at key number 10, which a render at time 1.0 must pick up.
    ps->Engine().Track(kTrackSpeed).AddKey(10, speed);
    obj.SetKind(std::move(kind));
    ps->Attach(&obj);
    EXPECT_EQ(obj.Name(), "Particle System");

    NoDeviceRenderer renderer(ctx);
    ps->Render(renderer, 1.0f, 0, 1, 1);  // key number 10 with the owner's key rate
    EXPECT_EQ(ps->Built(), 0);
    EXPECT_FLOAT_EQ(ps->Engine().Params().speed, 7.0f);
    ps->Render(renderer, 1.0f, 1, 1, 1);  // other rows draw but do not step
    ps->Render(renderer, 1.0f, 0, 1, 1);  // drawn again in the same frame (a mirror): no step
    EXPECT_EQ(Alive(ps->Engine()), 1);    // 150 x 0.1 x 0.1: one update, 1.5 particles
    // A changed appTime marks a new frame, so the next row-0 render steps again: 1.5 + 0.5 = 2
    // more particles, giving 3.
    ctx.appTime = 0.1f;                   // the next frame
    ps->Render(renderer, 1.0f, 0, 1, 1);
    EXPECT_EQ(Alive(ps->Engine()), 3);
}

TEST(ParticleSystemKind, PlaceholderBoxIsDrawnInWireframeOnlyWithTheObjectsViewFlag) {
    Context ctx;
    gfx::RecordingDevice device;
    NoDeviceRenderer renderer(ctx, &device);
    CObj obj;
    auto kind = std::make_unique<CParticleSystem>(ctx);
    CParticleSystem* ps = kind.get();
    obj.SetKind(std::move(kind));
    ps->Attach(&obj);
    ParticleParams p = ps->Engine().Params();
    // Emission 0 keeps the engine from spawning, so any draw recorded comes from the placeholder
    // box.
    p.emission = 0;
    ps->Engine().SetParams(p);

    ps->Render(renderer, 0, 0, 1, 1);
    // With no mesh on the owner, the first render builds a hidden CMeshObj named "Settings" sized
    // (2,1,2) and sets Built() to 1. Without kViewObjects the fill mode is never touched.
    ASSERT_EQ(ps->Built(), 1);
    auto* box = dynamic_cast<CMeshObj*>(obj.Mesh());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Name(), "Settings");
    EXPECT_EQ(box->Visible(), 0);
    EXPECT_EQ(box->Box().size, D3DXVECTOR3(2, 1, 2));
    EXPECT_EQ(device.Text().find("D3DRS_FILLMODE"), std::string::npos);

    // Unusual states are set first so the test can see that drawing the box puts them back.
    device.SetRenderState(gfx::D3DRS_FILLMODE, gfx::D3DFILL_POINT);
    device.SetTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_ADD);
    ctx.viewFlags = kViewObjects;
    device.ClearLines();
    ps->Render(renderer, 0, 1, 1, 1);  // only row 0 shows the box
    EXPECT_EQ(device.Text().find("DrawIndexedPrimitive"), std::string::npos);
    ps->Render(renderer, 0, 0, 1, 1);
    const std::string text = device.Text();
    // In Direct3D 9, fill mode 2 is D3DFILL_WIREFRAME and cull mode 1 is D3DCULL_NONE. Both must
    // be set before the box's indexed draw.
    const auto wire = text.find("D3DRS_FILLMODE(8) 2");
    const auto draw = text.find("DrawIndexedPrimitive", wire);
    ASSERT_NE(wire, std::string::npos) << text;
    ASSERT_NE(draw, std::string::npos) << text;
    EXPECT_LT(text.find("D3DRS_CULLMODE(22) 1"), draw);
    gfx::DWORD v = 0;
    // After the draw, the fill mode and the colour op of texture stage 1 are back to what the test
    // set.
    device.GetRenderState(gfx::D3DRS_FILLMODE, &v);
    EXPECT_EQ(v, gfx::D3DFILL_POINT);
    device.GetTextureStageState(1, gfx::D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, gfx::D3DTOP_ADD);
}

// What each drawing path sends to the device for the same living particles.
TEST(ParticleDrawCalls, BatchedIsOneDrawAndOneByOneIsADrawPerParticle) {
    Context ctx;
    ParticleEngine e(ctx);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    e.Update(0, 0.1f, world);  // 15 particles
    ASSERT_EQ(Alive(e), 15);
    struct Case {
        ParticleDrawPath path;
        bool specularAlphaFog;
        int indexedDraws, draws;
    } cases[] = {{ParticleDrawPath::kBatched, false, 1, 0},
                 {ParticleDrawPath::kEach, false, 0, 15},
                 {ParticleDrawPath::kBatched, true, 0, 15}};
    // Each case gets a new recording device so states from one case cannot leak into the next.
    for (const Case& c : cases) {
        gfx::RecordingDevice device;
        // Fog on with both fog modes at NONE makes the batched path fall back to one draw per
        // particle, as the third case expects.
        if (c.specularAlphaFog) {
            device.SetRenderState(gfx::D3DRS_FOGENABLE, 1);
            device.SetRenderState(gfx::D3DRS_FOGTABLEMODE, gfx::D3DFOG_NONE);
            device.SetRenderState(gfx::D3DRS_FOGVERTEXMODE, gfx::D3DFOG_NONE);
        }
        device.ClearLines();
        e.Draw(device, world, c.path);
        int indexed = 0, plain = 0;
        for (const std::string& line : device.Lines()) {
            indexed += line.rfind("DrawIndexedPrimitive", 0) == 0;
            // The trailing space counts only lines whose call name is exactly DrawPrimitive.
            plain += line.rfind("DrawPrimitive ", 0) == 0;
        }
        EXPECT_EQ(indexed, c.indexedDraws) << device.Text();
        EXPECT_EQ(plain, c.draws) << device.Text();
        gfx::DWORD source = 0;
        device.GetRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, &source);
        EXPECT_EQ(source, gfx::D3DMCS_COLOR1);  // put back as it was
    }
}

// The batch buffers start small and grow with the particles: many more particles on the same
// device are still one draw.
TEST(ParticleDrawCalls, BatchedStaysOneDrawAsTheParticlesGrow) {
    Context ctx;
    ParticleEngine e(ctx);
    ParticleParams p = e.Params();
    p.emission = 5000;
    p.life = 5.0f;
    e.SetParams(p);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    gfx::RecordingDevice device;
    int before = 0;
    for (int round = 0; round < 4; ++round) {
        // 500 new particles per round with a life of 5 means none die in four rounds. The count
        // climbs 500, 1000, 1500, 2000, and each round must still be one indexed draw.
        e.Update(0, 0.1f, world);
        ASSERT_GT(Alive(e), before);
        before = Alive(e);
        device.ClearLines();
        e.Draw(device, world, ParticleDrawPath::kBatched);
        int indexed = 0, plain = 0;
        for (const std::string& line : device.Lines()) {
            indexed += line.rfind("DrawIndexedPrimitive", 0) == 0;
            plain += line.rfind("DrawPrimitive ", 0) == 0;
        }
        EXPECT_EQ(indexed, 1) << Alive(e) << " particles";
        EXPECT_EQ(plain, 0) << Alive(e) << " particles";
    }
    EXPECT_GT(before, 1000);
}

TEST(ParticleSystemKind, ListsItsTwelveTracksInTimelineOrder) {
    Context ctx;
    CParticleSystem ps(ctx);
    TrackListing list;
    // ListTracks returns the count and fills names and track pointers in the same order. The
    // pointers must be the engine's own tracks, not copies.
    EXPECT_EQ(ps.ListTracks(list), 12);
    EXPECT_EQ(list.title, "Particles");
    const std::vector<std::string> names = {
        "Color Start", "Color Middle", "Color End",   "Speed",    "Theta",         "Emission",
        "Life",        "Size Start",   "Size Middle", "Size End", "Gravity Start", "Gravity End"};
    EXPECT_EQ(list.names, names);
    EXPECT_EQ(list.tracks[0], &ps.Engine().Track(kTrackColourStart));
    EXPECT_EQ(list.tracks[1], &ps.Engine().Track(kTrackColourMiddle));
    EXPECT_EQ(list.tracks[8], &ps.Engine().Track(kTrackSizeMiddle));
    EXPECT_EQ(list.tracks[11], &ps.Engine().Track(kTrackGravityEnd));
}

// --- saved data, built by hand from the layout

void F(ByteWriter& w, std::initializer_list<float> v) {
    // Writes each value as a 32-bit float, in order, matching the saved layout.
    for (float f : v) w.F32(f);
}

// The parameter record with a distinct value in every field.
Bytes HandMadeRecord() {
    ByteWriter w;
    F(w, {1, 2, 3});                          // previous emitter
    F(w, {4, 5, 6});                          // emitter
    F(w, {7, 8, 9});                          // reserved
    F(w, {0.5f, 0.25f, 0.125f});              // box
    F(w, {0.2f, 0.3f, 0.4f});                 // sizes
    F(w, {0.05f});                            // size variability
    F(w, {0.1f, 0.2f, 0.3f, 0.4f});           // colour start
    F(w, {0.5f, 0.6f, 0.7f, 0.8f});           // colour middle
    F(w, {0.01f, 0.02f, 0.03f, 0.04f});       // colour variability
    F(w, {0.9f, 0.8f, 0.7f, 0.6f});           // colour end
    F(w, {33, 3, 2.5f, 0.5f, 12.0f, 0.75f});  // speed, var, life, var, theta, remainder
    w.I32(420);                               // emission
    // Fifteen floats of gravity data. The load test checks gravityStart (0,2,0),
    // gravityEndDirection (0,-1,0), start magnitude 2 and variability 0.3 among them.
    F(w, {0, 2, 0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 2, 1, 0.3f});  // gravity
    // The written size must equal kParticleParamsSize, so any drift in the layout fails here.
    EXPECT_EQ(w.size(), kParticleParamsSize);
    return std::move(w).Release();
}

// A track block: last key number, then (with keys) the key list of 2-float records.
Bytes TrackBlock(int lastKey, int key = -1, float value = 0) {
    BlockContainer c;
    ByteWriter last;
    last.I32(lastKey);
    // Block 0 holds only the last key number.
    c.SetBlock(0, last.bytes());
    // With the default negative key, key list block 10 is left out, which gives a track with no
    // keys.
    if (key >= 0) {
        ByteWriter list;
        list.I32(1);
        list.I32(key);
        F(list, {0, 0, value, 0});  // reserved header words as zero floats, then (value, 0)
        c.SetBlock(10, list.bytes());
    }
    return c.Serialize();
}

Bytes HandMadeBlob() {
    BlockContainer c;
    // Block 0 is the parameter record and block 10 + i is track i. Only the speed track carries a
    // key: 55 at key number 6.
    c.SetBlock(0, HandMadeRecord());
    for (int i = 0; i < kParticleTrackCount; ++i)
        c.SetBlock(10 + i, i == kTrackSpeed ? TrackBlock(6, 6, 55.0f) : TrackBlock(0));
    return c.Serialize();
}

TEST(ParticleSystemBlob, HandMadeDataLoadsFieldByFieldAndSavesByteForByte) {
    Context ctx;
    CParticleSystem ps(ctx);
    // Built is set to 1 first, so the test can see that a good load puts it back to 0.
    ps.SetBuilt(1);
    const Bytes blob = HandMadeBlob();
    ASSERT_TRUE(ps.LoadBlob(blob).ok());
    EXPECT_EQ(ps.Built(), 0);
    const ParticleParams& p = ps.Engine().Params();
    EXPECT_EQ(p.previousEmitter, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(p.reserved, D3DXVECTOR3(7, 8, 9));
    EXPECT_FLOAT_EQ(p.sizeVariability, 0.05f);
    EXPECT_FLOAT_EQ(p.colourMiddle.b, 0.7f);
    EXPECT_FLOAT_EQ(p.colourVariability.a, 0.04f);
    EXPECT_FLOAT_EQ(p.colourEnd.r, 0.9f);
    EXPECT_FLOAT_EQ(p.theta, 12.0f);
    EXPECT_FLOAT_EQ(p.emissionRemainder, 0.75f);
    EXPECT_EQ(p.emission, 420);
    EXPECT_EQ(p.gravityStart, D3DXVECTOR3(0, 2, 0));
    EXPECT_EQ(p.gravityEndDirection, D3DXVECTOR3(0, -1, 0));
    EXPECT_FLOAT_EQ(p.gravityStartMagnitude, 2.0f);
    EXPECT_FLOAT_EQ(p.gravityVariability, 0.3f);
    EXPECT_NE(ps.Engine().Track(kTrackSpeed).Keys()->Find(6), nullptr);
    // Saving right after loading gives the same bytes, so every field, reserved words and
    // remainder included, goes back where it came from.
    EXPECT_EQ(ps.SaveBlob(), blob);
}

TEST(ParticleSystemBlob, DamagedDataLeavesTheSystemAsItWasAndSaysWhy) {
    Bytes cutRecord;
    {
        BlockContainer c;
        Bytes rec = HandMadeRecord();
        // Cut to 100 bytes, shorter than a full record. The reason must name that size.
        rec.resize(100);
        c.SetBlock(0, rec);
        cutRecord = c.Serialize();
    }
    Bytes badTrack;
    {
        BlockContainer c;
        c.SetBlock(0, HandMadeRecord());
        BlockContainer t;
        ByteWriter list;
        list.I32(1000);  // a thousand keys in four bytes
        t.SetBlock(10, list.bytes());
        // The broken track sits in the life slot, so the reason must name "Life".
        c.SetBlock(10 + kTrackLife, t.Serialize());
        badTrack = c.Serialize();
    }
    // Bytes that do not parse as a block container at all.
    Bytes notAContainer = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    struct Case {
        const char* name;
        Bytes blob;
        const char* reasonHas;
    } cases[] = {{"cut record", cutRecord, "100 bytes"},
                 {"bad track", badTrack, "\"Life\""},
                 {"not a container", notAContainer, "particle system data"}};
    for (const Case& c : cases) {
        Context ctx;
        CParticleSystem ps(ctx);
        const float life[2] = {3.0f, 0};
        ps.Engine().Track(kTrackLife).AddKey(4, life);
        ps.SetBuilt(1);
        // Each case starts from a system with a life key and Built 1, and snapshots its saved
        // bytes first.
        const Bytes before = ps.SaveBlob();
        Status s = ps.LoadBlob(c.blob);
        ASSERT_FALSE(s.ok()) << c.name;
        EXPECT_NE(s.error().reason.find(c.reasonHas), std::string::npos)
            << c.name << ": " << s.error().reason;
        // After any failure the saved bytes and Built are unchanged, so a failed load never
        // half-applies.
        EXPECT_EQ(ps.SaveBlob(), before) << c.name;
        EXPECT_EQ(ps.Built(), 1) << c.name;
    }
}

TEST(ParticleSystemBlob, MissingKeysLeaveTheirPartUnchanged) {
    Context ctx;
    CParticleSystem ps(ctx);
    ParticleParams p = ps.Engine().Params();
    p.speed = 99.0f;
    ps.Engine().SetParams(p);
    BlockContainer c;
    c.SetBlock(10 + kTrackTheta, TrackBlock(3, 3, 45.0f));
    // Only the theta track block is present: there is no record block and no other track.
    ASSERT_TRUE(ps.LoadBlob(c.Serialize()).ok());
    // Without a record block, the parameters keep the speed set before the load.
    EXPECT_FLOAT_EQ(ps.Engine().Params().speed, 99.0f);
    EXPECT_NE(ps.Engine().Track(kTrackTheta).Keys()->Find(3), nullptr);
}

// Saves a scene holding one object of `kind` (prepared by `edit`) and loads it into a new scene;
// the loaded object's kind data must equal the saved one byte for byte.
void ExpectSceneFileKeeps(int kind, void (*edit)(CObjKind&)) {
    const scenara::test::TempDir dir("fx");
    const std::string path = dir.File("effects.X2");

    Context ctx;
    CScene scene(ctx);
    // Both scenes get the same setup: mesh services, then NewScene, before objects are created or
    // loaded.
    AddMeshServices(ctx, scene.Services(), nullptr);
    scene.NewScene();
    const int slot = scene.CreateObjectOfKind(kind);
    ASSERT_GE(slot, 0);
    CObjKind& k = *scene.Object(slot)->Kind();
    edit(k);
    // The kind's bytes are taken before the scene is saved, as the reference for the loaded copy.
    const Bytes saved = k.SaveBlob();
    ASSERT_TRUE(SaveSceneFile(ctx, scene, path).ok());

    Context ctx2;
    CScene loaded(ctx2);
    AddMeshServices(ctx2, loaded.Services(), nullptr);
    loaded.NewScene();
    Status s = LoadSceneFile(ctx2, loaded, path);
    // The file is removed before any ASSERT can return early, so a failed load does not leave it
    // behind.
    std::remove(path.c_str());
    ASSERT_TRUE(s.ok()) << s.Describe();
    // The loaded object is expected at the same slot it was created in.
    CObj* obj = loaded.Object(slot);
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(obj->Kind(), nullptr);
    EXPECT_EQ(obj->Kind()->GetKind(), kind);
    // Loading must relink the kind to its new owner object.
    EXPECT_EQ(obj->Kind()->Owner(), obj);
    EXPECT_EQ(obj->Kind()->SaveBlob(), saved);
    // Lens flares render last, and the other kind tested here renders in the middle.
    EXPECT_EQ(obj->GetRenderOrder(), kind == kKindLensFlare ? kRenderLast : kRenderMiddle);
}

TEST(EffectKindsInSceneFiles, ParticleSystemKeepsParametersAndTracks) {
    // A lambda without captures converts to the plain function pointer that edit takes.
    ExpectSceneFileKeeps(kKindParticleSystem, [](CObjKind& k) {
        auto& ps = dynamic_cast<CParticleSystem&>(k);
        ps.Engine().SetSpeed(77.0f);
        ps.Engine().SetEmitterBox({1, 2, 3});
        const float c[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        ps.Engine().Track(kTrackColourEnd).AddKey(9, c);
    });
}

TEST(EffectKindsInSceneFiles, LensFlareKeepsItsSettings) {
    ExpectSceneFileKeeps(kKindLensFlare, [](CObjKind& k) {
        auto& flare = dynamic_cast<CLensFlare&>(k);
        // Non-default values, so a byte-equal reload shows the settings were actually written and
        // read.
        flare.Settings().intensity = 0.3f;
        flare.Settings().screenBurnout = 1;
        flare.Settings().fadeIn = 0.5f;
    });
}

}  // namespace
}  // namespace scenara
