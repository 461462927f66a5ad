/*
 * Draws another scene of the project nested at the owner's place, played by the object's own
 * player. Render finds the linked scene by name and evaluates the object's "Key" or "Speed Index"
 * track and its "Data" track at the outer scene's key time. When the online value is nonzero,
 * DrawLinked makes the linked scene current, lends it the outer device, and draws it. Around that
 * draw, SavedDeviceState puts back the device's lights, scene states and transforms. The context's
 * outerScenes chain stops a scene from being drawn inside itself. SaveBlob and LoadBlob keep the
 * settings, the player record and the three tracks in a keyed block container.
 */
#include "objects/kinds/scene_obj.h"

#include <algorithm>
#include <cmath>

#include "common/block_container.h"
#include "common/paths.h"
#include "gfx/device.h"
#include "objects/kinds/targets_placeholder.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {

namespace {

// Owner name while nothing is linked; set on Attach and on ClearScene.
constexpr const char* kNotSpecified = "Scene: not specified";
// Put before the linked scene's stored name, so a scene named "Intro" gives the owner the name
// "Scene: Intro".
constexpr const char* kOwnerPrefix = "Scene: ";
// Lights the device keeps (indices 0..7); a nested scene's lights are undone afterwards.
constexpr gfx::DWORD kDeviceLights = 8;

// Both sides are lowered first, so "Intro" and "INTRO" count as the same name in FindScene.
bool SameName(const std::string& a, const std::string& b) {
    return ToLower(a) == ToLower(b);
}

// What a nested scene changes on the device (its lights, its scene states, and on its first
// draw the view and projection of its own camera), put back as it was when the scope ends.
constexpr gfx::D3DRENDERSTATETYPE kSceneStates[] = {gfx::D3DRS_AMBIENT,  gfx::D3DRS_FOGENABLE,
                                                    gfx::D3DRS_FOGCOLOR, gfx::D3DRS_FOGSTART,
                                                    gfx::D3DRS_FOGEND,   gfx::D3DRS_LIGHTING};
// World, view and projection are kept as well, because the nested scene sets its own transforms
// while it draws.
constexpr gfx::D3DTRANSFORMSTATETYPE kTransforms[] = {gfx::D3DTS_WORLD, gfx::D3DTS_VIEW,
                                                      gfx::D3DTS_PROJECTION};

// Scope guard: the constructor reads the listed device values and the destructor writes them back,
// also when the scope is left early or by an exception.
class SavedDeviceState {
public:
    explicit SavedDeviceState(gfx::Device& d) : d_(d) {
        for (gfx::DWORD i = 0; i < kDeviceLights; ++i) {
            d.GetLight(i, &lights_[i]);
            d.GetLightEnable(i, &enabled_[i]);
        }
        for (std::size_t i = 0; i < std::size(kSceneStates); ++i)
            d.GetRenderState(kSceneStates[i], &states_[i]);
        for (std::size_t i = 0; i < std::size(kTransforms); ++i)
            d.GetTransform(kTransforms[i], &matrices_[i]);
    }
    // All eight lights are written back with their enable flags, whether or not the nested scene
    // touched them; then the states, then the transforms.
    ~SavedDeviceState() {
        for (gfx::DWORD i = 0; i < kDeviceLights; ++i) {
            d_.SetLight(i, &lights_[i]);
            d_.LightEnable(i, enabled_[i]);
        }
        for (std::size_t i = 0; i < std::size(kSceneStates); ++i)
            d_.SetRenderState(kSceneStates[i], states_[i]);
        for (std::size_t i = 0; i < std::size(kTransforms); ++i)
            d_.SetTransform(kTransforms[i], &matrices_[i]);
    }
    // Copying is deleted because each copy would restore the device again when destroyed.
    SavedDeviceState(const SavedDeviceState&) = delete;
    SavedDeviceState& operator=(const SavedDeviceState&) = delete;

private:
    gfx::Device& d_;
    gfx::D3DLIGHT8 lights_[kDeviceLights] = {};
    bool enabled_[kDeviceLights] = {};
    gfx::DWORD states_[std::size(kSceneStates)] = {};
    gfx::D3DMATRIX matrices_[std::size(kTransforms)] = {};
};

// Reads the online int32 from the first four bytes of a data payload. A payload shorter than 4
// bytes counts as online (1), the same as the member's default.
std::int32_t ReadOnline(ByteSpan payload) {
    if (payload.size() < 4) return 1;
    ByteReader r(payload);
    return r.I32();
}

// Builds the four-byte payload in the form ReadOnline reads back.
Bytes OnlinePayload(int online) {
    ByteWriter w;
    w.I32(online);
    return std::move(w).Release();
}

}  // namespace

// The data track holds plain records of kSceneObjDataRecordSize bytes. The speed and key tracks
// hold two-float values, of which only the first is used.
CSceneObj::CSceneObj(Context& ctx)
    : m_ctx(ctx),
      m_dataTrack(std::make_unique<AnimTrack>(TrackType::kPlain, kSceneObjDataRecordSize)),
      m_speedTrack(std::make_unique<AnimTrack>(TrackType::kVector2)),
      m_keyTrack(std::make_unique<AnimTrack>(TrackType::kVector2)),
      m_player(ctx) {}

CSceneObj::~CSceneObj() = default;

int CSceneObj::ListTracks(TrackListing& out) {
    out.title = "Anima";
    out.Add("Key", m_keyTrack.get());
    out.Add("Data", m_dataTrack.get());
    out.Add("Speed Index", m_speedTrack.get());
    return out.Count();
}

// A null owner is accepted; the name is only set when there is an owner.
void CSceneObj::Attach(CObj* owner) {
    m_owner = owner;
    if (owner) owner->SetName(kNotSpecified);
}

// Does nothing without an owner. m_built is set only when the box is made, so Render calls Build
// again on each draw until it succeeds.
void CSceneObj::Build(gfx::Device* device) {
    if (!m_owner) return;
    if (targets::MakePlaceholderBox(m_ctx, device, *m_owner, kSceneObjBoxEdge, kSceneObjBoxEdge,
                                    kSceneObjBoxEdge, "Settings", true))
        m_built = 1;
}

// Builds only if not yet built, the owner has no mesh, and a current scene can supply the device.
void CSceneObj::RestoreDeviceObjects() {
    // The box is restored with the owner's mesh; a kind without one makes it now.
    if (!m_built && m_owner && m_owner->Mesh() == nullptr && m_ctx.currentScene)
        Build(m_ctx.currentScene->Device());
}

// Cut to at most 51 bytes at a character boundary, so the name fits the 52-byte stored field.
// Clearing the link makes the next Render search again under the new name.
void CSceneObj::SetSceneName(const std::string& name) {
    m_sceneName = std::string(CutAtCharBoundary(name, kSceneObjNameSize - 1));
    m_linked = nullptr;
}

void CSceneObj::ClearScene() {
    m_sceneName.clear();
    m_linked = nullptr;
    if (m_owner) m_owner->SetName(kNotSpecified);
}

// Rate times the scene player's time, truncated: rate 25 at 2.5 s gives 62.5, so key 62. Without a
// scene the default rate is used; without a scene player the time is 0.
int CSceneObj::CurrentKeyNumber() const {
    const CScene* scene = m_ctx.currentScene;
    const float rate = scene ? scene->KeyRate() : kDefaultKeyRate;
    const float time = m_ctx.scenePlayer ? m_ctx.scenePlayer->Current() : 0.0f;
    return static_cast<int>(rate * time);
}

void CSceneObj::SetOnline(int online) {
    m_online = online;
    // Not recording: only the data key already in effect in the current window is rewritten.
    // m_online itself is kept either way.
    if (!m_ctx.recording) {
        // The record in effect is a key: the page's change goes into that key.
        const int key = m_dataTrack->WindowKey(AnimTrack::kCurrent);
        if (m_dataTrack->HasKeyInEffect() && key >= 0)
            m_dataTrack->AddKeyRecord(key, OnlinePayload(online));
        return;
    }
    // Recording: the key goes in at the current key number and is logged in ctx.events. The track
    // is then evaluated there, so m_online shows the key that is actually in effect.
    const int key = CurrentKeyNumber();
    m_dataTrack->AddKeyRecord(key, OnlinePayload(online), &m_ctx.events);
    m_dataTrack->Evaluate(static_cast<float>(key));
    if (m_dataTrack->HasKeyInEffect()) m_online = ReadOnline(m_dataTrack->KeyInEffect());
}

// Ignored unless recording; v is stored as the first of two floats.
void CSceneObj::KeyPosition(float v) {
    if (!m_ctx.recording) return;
    const float value[2] = {v, 0.0f};
    m_keyTrack->AddKey(CurrentKeyNumber(), value, &m_ctx.events);
}

// The player takes the speed at once in both cases; a key is added only while recording.
void CSceneObj::SetSpeed(float v) {
    if (m_ctx.recording) {
        const float value[2] = {v, 0.0f};
        m_speedTrack->AddKey(CurrentKeyNumber(), value, &m_ctx.events);
    }
    m_player.SetSpeed(v);
}

// The linked scene must still be in the scene table (the project may have dropped it).
bool CSceneObj::LinkStillValid() const {
    for (const auto& s : m_ctx.scenes)
        if (s.get() == m_linked) return true;
    return false;
}

// The first scene in table order whose name matches wins; null entries and the current scene are
// skipped. With no match the link stays null, and Render searches again on the next draw.
void CSceneObj::FindScene() {
    if (m_sceneName.empty()) return;
    const CScene* current = m_ctx.currentScene;
    for (const auto& entry : m_ctx.scenes) {
        CScene* s = entry.get();
        if (!s || s == current || !SameName(s->Name(), m_sceneName)) continue;
        m_linked = s;
        // The object's player takes over where the scene's own player stands, then always
        // runs at its own speed.
        m_player.LoadRecord(s->SaveRecord());
        m_player.SetTarget(kAlwaysAtSpeed);
        m_player.SetSpeed(1.0f);
        // Uses the scene's own spelling of its name, not the case the user typed.
        if (m_owner) m_owner->SetName(kOwnerPrefix + s->Name());
        return;
    }
}

// The time argument and the two material flags are not used. Key time comes from the outer scene
// instead.
void CSceneObj::Render(FrameRenderer& renderer, float t, int row, int, int) {
    gfx::Device* device = renderer.Device();
    if (!m_built) Build(device);
    // The box wireframe is drawn only for row 0 and only when the objects view flag is set.
    if (row == 0 && device && (m_ctx.viewFlags & kViewObjects) && m_owner)
        if (auto* box = dynamic_cast<CMeshObj*>(m_owner->Mesh()))
            targets::DrawPlaceholderWireframe(*device, *box);

    CScene* outer = m_ctx.currentScene;
    if (!outer) return;
    // A scene dropped from the table clears the link; this call then only searches and draws
    // nothing.
    if (m_linked && !LinkStillValid()) m_linked = nullptr;
    if (!m_linked) {
        FindScene();
        return;
    }

    // Kept as a float, unlike CurrentKeyNumber, so the tracks are evaluated between whole keys
    // too.
    const float k = outer->KeyRate() * outer->Current();
    // Continuous: the speed track sets the player's speed. Otherwise the key track sets the
    // player's position directly.
    if (m_continuous) {
        const float* v = m_speedTrack->Evaluate(k);
        if (m_speedTrack->HasKeyInEffect()) m_player.SetSpeed(v[0]);
    } else {
        const float* v = m_keyTrack->Evaluate(k);
        if (m_keyTrack->HasKeyInEffect()) m_player.SetCurrent(v[0]);
    }
    // Without a data key in effect, the previous online value stays.
    m_dataTrack->Evaluate(k);
    if (m_dataTrack->HasKeyInEffect()) m_online = ReadOnline(m_dataTrack->KeyInEffect());
    m_lastKeyTime = k;

    if (m_online != 0) DrawLinked(renderer, *outer);
}

void CSceneObj::DrawLinked(FrameRenderer& renderer, CScene& outer) {
    CScene& linked = *m_linked;
    // Never inside itself: not the scene being drawn, nor any scene around it.
    if (&linked == &outer) return;
    auto& chain = m_ctx.outerScenes;
    // The chain holds the scenes already being drawn around this one. If A holds B and B holds A,
    // drawing B inside A has pushed A, so B's object for A stops here.
    if (std::find(chain.begin(), chain.end(), &linked) != chain.end()) return;
    gfx::Device* device = renderer.Device();

    // Pushed before the switch and popped after it, so the chain always matches the current
    // nesting.
    chain.push_back(&outer);
    MakeSceneCurrent(m_ctx, &linked);
    // The linked scene borrows the outer device and reflecting flag; its own values are put back
    // after the draw.
    gfx::Device* savedDevice = linked.Device();
    linked.SetDevice(device);
    const bool savedReflecting = linked.IsReflecting();
    linked.SetReflecting(outer.IsReflecting());
    DeferredFrames* savedStash = linked.Services().stash;
    // Only a scene that has a stash gets the object's stash in its place, so nested translucent
    // frames collect in m_stash.
    if (savedStash) linked.Services().stash = &m_stash;

    // The player steps before the draw, so the scene is drawn at this frame's position.
    m_player.Advance();
    if (device) {
        // Its destructor runs at the end of this block, after DrawScene and before the scene's own
        // settings are restored.
        SavedDeviceState saved(*device);
        // A scene drawn for the first time restores its device objects, which prepares it
        // with its own camera; the outer view is put back before its objects draw.
        if (!linked.DeviceReady()) {
            gfx::D3DMATRIX view{}, projection{};
            device->GetTransform(gfx::D3DTS_VIEW, &view);
            device->GetTransform(gfx::D3DTS_PROJECTION, &projection);
            linked.RestoreSceneDevice();
            device->SetTransform(gfx::D3DTS_VIEW, &view);
            device->SetTransform(gfx::D3DTS_PROJECTION, &projection);
        }
        // Drawn with the object's player rather than the scene's own.
        linked.DrawScene(1, 1, &m_player);
    } else {
        linked.DrawScene(1, 1, &m_player);
    }

    // Changes are undone in reverse order: stash, reflecting, device, current scene, chain.
    linked.Services().stash = savedStash;
    linked.SetReflecting(savedReflecting);
    linked.SetDevice(savedDevice);
    MakeSceneCurrent(m_ctx, &outer);
    chain.pop_back();
}

// Settings block: the 52-byte fixed name followed by the int32 continuous flag, 56 bytes in all,
// the size LoadBlob checks.
Bytes CSceneObj::SaveBlob() const {
    BlockContainer c;
    ByteWriter settings;
    settings.FixedString(m_sceneName, kSceneObjNameSize);
    settings.I32(m_continuous);
    c.SetBlock(kSceneObjSettingsKey, settings.bytes());
    c.SetBlock(kSceneObjPlayerKey, m_player.SaveRecord());
    c.SetBlock(kSceneObjDataTrackKey, m_dataTrack->SaveBlob());
    c.SetBlock(kSceneObjSpeedTrackKey, m_speedTrack->SaveBlob());
    c.SetBlock(kSceneObjKeyTrackKey, m_keyTrack->SaveBlob());
    return c.Serialize();
}

Status CSceneObj::LoadBlob(ByteSpan block) {
    if (block.empty()) {
        // Nothing stored: the defaults stay; the link is looked up again.
        m_linked = nullptr;
        // Clearing m_built makes the next Render build the placeholder box again.
        m_built = 0;
        return Status::Ok();
    }
    BlockContainer c;
    if (Status s = c.Parse(block); !s.ok())
        return Error{{}, "scene object data: " + s.error().reason};

    // Starting from the current values means a missing settings block keeps them.
    std::string name = m_sceneName;
    int continuous = m_continuous;
    if (const Bytes* b = c.GetBlock(kSceneObjSettingsKey)) {
        // A shorter block is rejected; any bytes past 56 are ignored.
        if (b->size() < kSceneObjSettingsSize)
            return Error{{},
                         "scene object settings are cut short (" + std::to_string(b->size()) +
                             " of 56 bytes)"};
        ByteReader r(*b);
        name = r.FixedString(kSceneObjNameSize);
        continuous = r.I32();
    }
    const Bytes* player = c.GetBlock(kSceneObjPlayerKey);
    // The player record must be exactly the stated size, no more and no less.
    if (player && player->size() != kPlayerRecordSize)
        return Error{
            {},
            "scene object player record has " + std::to_string(player->size()) + " bytes, not 40"};

    // The tracks are read into new ones first, so that a damaged one changes nothing.
    struct TrackBlock {
        std::int32_t key;
        const char* what;
        // The member to replace once every block has parsed.
        std::unique_ptr<AnimTrack>* target;
        // The parsed copy, held until the commit below.
        std::unique_ptr<AnimTrack> loaded;
    };
    TrackBlock tracks[] = {
        {kSceneObjDataTrackKey, "\"Data\" track", &m_dataTrack, nullptr},
        {kSceneObjSpeedTrackKey, "\"Speed Index\" track", &m_speedTrack, nullptr},
        {kSceneObjKeyTrackKey, "\"Key\" track", &m_keyTrack, nullptr},
    };
    for (TrackBlock& tb : tracks) {
        const Bytes* b = c.GetBlock(tb.key);
        // A missing block keeps that track as it is.
        if (!b) continue;
        const AnimTrack& old = **tb.target;
        // The new track takes the old one's type; a plain track also needs the record size.
        tb.loaded = old.Type() == TrackType::kPlain
                        ? std::make_unique<AnimTrack>(TrackType::kPlain, kSceneObjDataRecordSize)
                        : std::make_unique<AnimTrack>(old.Type());
        // On the first failing track, the parsed copies die with the array and the members are
        // untouched.
        if (Status s = tb.loaded->LoadBlob(*b); !s.ok())
            return Error{{}, std::string("scene object ") + tb.what + ": " + s.error().reason};
    }

    // From here on nothing can fail, so every change is made together.
    m_sceneName = name;
    m_continuous = continuous;
    if (player) m_player.LoadRecord(*player);
    for (TrackBlock& tb : tracks)
        if (tb.loaded) *tb.target = std::move(tb.loaded);
    // The link is cleared so that the next Render finds the scene under the loaded name.
    m_linked = nullptr;
    m_built = 0;
    return Status::Ok();
}

}  // namespace scenara
