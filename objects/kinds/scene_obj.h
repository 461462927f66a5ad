// CSceneObj (kind 106, "Scene As Object"): another scene of the project drawn inside the
// current one at the owner's place, played by the object's own player. The scene is found by
// name (not case-sensitive) among the project's scenes on a draw; a keyable "Online" value
// switches the drawing on and off.
//
// A scene is never drawn inside itself: the current scene and every scene around the draw in
// progress (ctx.outerScenes) are skipped, so scenes that contain each other through scene
// objects draw each other once and stop.
//
// Saved data (kind data of the scene file): a flattened keyed container
//
//   | key | block                                                        |
//   |-----|--------------------------------------------------------------|
//   | 0   | 56 bytes: char[52] scene name, int32 continuous (0 or 1)     |
//   | 1   | player record, 40 bytes (objects/anim_player.h)              |
//   | 10  | "Data" track block: plain 12-byte keys, int32 online at 8    |
//   | 11  | "Speed Index" track block (2 floats)                         |
//   | 12  | "Key" track block (2 floats)                                 |
#pragma once

#include <memory>
#include <string>

#include "objects/anim_player.h"
#include "objects/anim_track.h"
#include "objects/obj_kind.h"
#include "scene/material_adapters.h"

namespace scenara {

struct Context;
class CScene;

inline constexpr std::int32_t kSceneObjSettingsKey = 0;
inline constexpr std::int32_t kSceneObjPlayerKey = 1;
inline constexpr std::int32_t kSceneObjDataTrackKey = 10;
inline constexpr std::int32_t kSceneObjSpeedTrackKey = 11;
inline constexpr std::int32_t kSceneObjKeyTrackKey = 12;
inline constexpr std::size_t kSceneObjSettingsSize = 56;
inline constexpr std::size_t kSceneObjNameSize = 52;
// A data key: the 8-byte key header and the int32 online value.
inline constexpr int kSceneObjDataRecordSize = 12;
inline constexpr float kSceneObjBoxEdge = 10.0f;

class CSceneObj : public CObjKind {
public:
    explicit CSceneObj(Context& ctx);
    ~CSceneObj() override;

    // "Anima": "Key", "Data", "Speed Index".
    int ListTracks(TrackListing& out) override;
    CObjKind* GetKindObject() override { return this; }
    int GetKind() const override { return kKindSceneObject; }
    // Names the owner "Scene: not specified".
    void Attach(CObj* owner) override;
    void Render(FrameRenderer& renderer, float t, int row, int materials, int textures) override;
    Bytes SaveBlob() const override;
    // Everything or nothing: a damaged container, record or track leaves the object as it was.
    Status LoadBlob(ByteSpan block) override;
    // The placeholder box.
    void RestoreDeviceObjects() override;

    // Gives the owner its placeholder box (10 x 10 x 10, kept out of drawing).
    void Build(gfx::Device* device);

    // --- the page's settings
    const std::string& SceneName() const { return m_sceneName; }
    // At most 51 characters are kept (the stored field); the link is looked up again.
    void SetSceneName(const std::string& name);
    // "None" on the page: no scene, nothing linked.
    void ClearScene();
    int Continuous() const { return m_continuous; }
    void SetContinuous(int continuous) { m_continuous = continuous; }
    // The online value of the data record in effect.
    int Online() const { return m_online; }
    // The page changed the online value: kept in the record in effect, and keyed at the scene's
    // current key number while recording.
    void SetOnline(int online);
    // "Obj. Anim. Key": a key of the "Key" track while recording; nothing otherwise.
    void KeyPosition(float v);
    // "Speed Index": player speed; also a key while recording.
    void SetSpeed(float v);

    AnimPlayer& Player() { return m_player; }
    AnimTrack& DataTrack() { return *m_dataTrack; }
    AnimTrack& SpeedTrack() { return *m_speedTrack; }
    AnimTrack& KeyTrack() { return *m_keyTrack; }
    CScene* Linked() const { return m_linked; }
    float LastKeyTime() const { return m_lastKeyTime; }

private:
    void FindScene();
    bool LinkStillValid() const;
    void DrawLinked(FrameRenderer& renderer, CScene& outer);
    int CurrentKeyNumber() const;

    Context& m_ctx;
    std::string m_sceneName;
    CScene* m_linked = nullptr;
    std::unique_ptr<AnimTrack> m_dataTrack;
    std::unique_ptr<AnimTrack> m_speedTrack;
    std::unique_ptr<AnimTrack> m_keyTrack;
    int m_online = 1;
    AnimPlayer m_player;
    float m_lastKeyTime = 0.0f;
    int m_continuous = 0;
    // The nested scene's translucent frames; the outer scene's list keeps what it holds.
    SceneAlphaStash m_stash;
};

}  // namespace scenara
