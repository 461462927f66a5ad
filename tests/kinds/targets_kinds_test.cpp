// The saved data, tracks and scene-file life of the scene object and the plane mirror, and the
// scene object's linking rules, without a device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "objects/kinds/kind_factory.h"
#include "objects/kinds/plane_mirror.h"
#include "objects/kinds/scene_obj.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/scene.h"
#include "tests/persist/flat_fixture.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

using test::FlatBlock;
using test::FlatFixture;

// A 52-byte name field, zero-padded, followed by an i32 continuous flag: 56 bytes in all.
Bytes Settings(const std::string& name, std::int32_t continuous) {
    ByteWriter w;
    Bytes field(52, 0);
    std::copy(name.begin(), name.end(), field.begin());
    w.Raw(field);
    w.I32(continuous);
    return std::move(w).Release();
}

// Forty bytes: two zero i32 words, then eight fields at offsets 8 to 36. This matches the player
// layout used by the skinned mesh test.
Bytes PlayerRecord(float current, float lastClock, float length, int mode, int direction,
                   float target, int savedDirection, float speed) {
    ByteWriter w;
    w.I32(0);
    w.I32(0);
    w.F32(current);
    w.F32(lastClock);
    w.F32(length);
    w.I32(mode);
    w.I32(direction);
    w.F32(target);
    w.I32(savedDirection);
    w.F32(speed);
    return std::move(w).Release();
}

// A track block without keys: key 0 = last key number 0.
Bytes EmptyTrack() {
    // The last key number is 0, and there is no key-list block.
    ByteWriter last;
    last.I32(0);
    return FlatFixture({{0, std::move(last).Release()}});
}

// A "Data" track with one key (online 0 at key 12), as the track module writes it.
Bytes DataTrackWithKey() {
    // A plain track whose keys are raw records; its one key, at 12, holds four zero bytes.
    AnimTrack track(TrackType::kPlain, kSceneObjDataRecordSize);
    const std::uint8_t online[4] = {0, 0, 0, 0};
    track.AddKeyRecord(12, ByteSpan(online, 4));
    return track.SaveBlob();
}

Bytes HandMadeBlob() {
    // Block 0 holds settings ("Inner", continuous 1) and block 1 the player record, whose mode 2
    // the loading test reads as loop. Block 10 is the "Data" track; blocks 11 and 12 are empty
    // tracks.
    return FlatFixture({{0, Settings("Inner", 1)},
                        {1, PlayerRecord(1.5f, 0.25f, 7.0f, 2, 1, -123.0f, 0, 2.0f)},
                        {10, DataTrackWithKey()},
                        {11, EmptyTrack()},
                        {12, EmptyTrack()}});
}

// Owns a context with a message sink that records messages; every scene is wired to the one shared
// alpha stash.
struct Fixture {
    Context ctx;
    RecordingMessageSink messages;
    SceneAlphaStash stash;
    Fixture() { ctx.messages = &messages; }
    ~Fixture() {
        // The current scene is cleared before the scenes are released, so the context never points
        // at a released scene.
        MakeSceneCurrent(ctx, nullptr);
        for (auto& s : ctx.scenes) s.reset();
    }
    CScene& AddScene(int slot, const std::string& name) {
        auto scene = std::make_shared<CScene>(ctx);
        WireScene(ctx, *scene, &stash, nullptr);
        scene->NewScene();
        scene->SetName(name);
        ctx.scenes[static_cast<std::size_t>(slot)] = scene;
        // The first scene added becomes the current one.
        if (!ctx.currentScene) MakeSceneCurrent(ctx, scene.get());
        return *scene;
    }
    CSceneObj& AddSceneObj(CScene& scene, const std::string& name) {
        const int slot = scene.CreateObjectOfKind(kKindSceneObject);
        // The cast relies on the new slot holding a scene object.
        auto* obj = static_cast<CSceneObj*>(scene.Object(slot)->Kind());
        obj->SetSceneName(name);
        return *obj;
    }
};

// --- scene object: saved data

TEST(SceneObjData, HandMadeBlobLoadsAndSavesBackByteForByte) {
    Fixture f;
    CSceneObj obj(f.ctx);
    const Bytes blob = HandMadeBlob();
    // Loads every field from the blob and writes the same bytes back; the Data key at 12 is in
    // effect at time 12.
    ASSERT_TRUE(obj.LoadBlob(blob).ok());
    EXPECT_EQ(obj.SceneName(), "Inner");
    EXPECT_EQ(obj.Continuous(), 1);
    EXPECT_FLOAT_EQ(obj.Player().Current(), 1.5f);
    EXPECT_FLOAT_EQ(obj.Player().Length(), 7.0f);
    EXPECT_EQ(obj.Player().Mode(), kPlayLoop);
    EXPECT_FLOAT_EQ(obj.Player().Speed(), 2.0f);
    obj.DataTrack().Evaluate(12.0f);
    ASSERT_TRUE(obj.DataTrack().HasKeyInEffect());
    EXPECT_EQ(obj.SaveBlob(), blob);
}

TEST(SceneObjData, NewObjectSavesDefaultsThatLoadBackTheSame) {
    Fixture f;
    CSceneObj a(f.ctx);
    // Eighty characters are cut to 51, one less than the 52-byte field.
    a.SetSceneName(std::string(80, 'n'));  // longer than the stored field
    EXPECT_EQ(a.SceneName().size(), 51u);
    const Bytes saved = a.SaveBlob();
    CSceneObj b(f.ctx);
    ASSERT_TRUE(b.LoadBlob(saved).ok());
    EXPECT_EQ(b.SceneName(), a.SceneName());
    EXPECT_EQ(b.SaveBlob(), saved);
}

TEST(SceneObjData, DamagedBlobLeavesTheObjectAsItWasAndSaysWhy) {
    const Bytes good = HandMadeBlob();
    // Thirty bytes is too few for the container itself.
    Bytes truncated(good.begin(), good.begin() + 30);
    const struct {
        const char* what;
        Bytes blob;
        const char* reason;
    } cases[] = {
        {"container cut short", truncated, "scene object data"},
        {"settings cut short", FlatFixture({{0, Bytes(20, 'x')}}), "cut short"},
        {"player record of 30 bytes", FlatFixture({{1, Bytes(30, 0)}}), "player record"},
        {"data track damaged", FlatFixture({{0, Settings("Other", 0)}, {10, Bytes{5, 0, 0, 0}}}),
         "\"Data\" track"},
        {"key track damaged", FlatFixture({{12, Bytes{1, 0, 0, 0, 5, 0}}}), "\"Key\" track"},
    };
    for (const auto& c : cases) {
        Fixture f;
        CSceneObj obj(f.ctx);
        // Each case starts from a good load; a failed load must name the failing part in its
        // reason and keep the saved bytes unchanged.
        ASSERT_TRUE(obj.LoadBlob(good).ok());
        const Bytes before = obj.SaveBlob();
        const Status s = obj.LoadBlob(c.blob);
        ASSERT_FALSE(s.ok()) << c.what;
        EXPECT_NE(s.error().reason.find(c.reason), std::string::npos)
            << c.what << ": " << s.error().reason;
        EXPECT_EQ(obj.SaveBlob(), before) << c.what;
    }
}

TEST(SceneObjData, ListsItsTracksAndNamesItsOwner) {
    Fixture f;
    CScene& s = f.AddScene(0, "Main");
    CSceneObj& obj = f.AddSceneObj(s, "");
    // With no scene name, the owner is named "Scene: not specified".
    EXPECT_EQ(obj.Owner()->Name(), "Scene: not specified");
    EXPECT_EQ(obj.GetKind(), kKindSceneObject);
    EXPECT_EQ(obj.GetKindObject(), &obj);
    TrackListing list;
    EXPECT_EQ(obj.ListTracks(list), 3);
    EXPECT_EQ(list.title, "Anima");
    EXPECT_EQ(list.names, (std::vector<std::string>{"Key", "Data", "Speed Index"}));
    EXPECT_EQ(list.tracks[1], &obj.DataTrack());
}

TEST(SceneObjData, KeysAreWrittenOnlyWhileRecording) {
    Fixture f;
    CScene& s = f.AddScene(0, "Main");
    CSceneObj& obj = f.AddSceneObj(s, "");
    // 2.0 s × 6 keys per second = key 12.
    s.SetCurrent(2.0f);  // key 12 at 6 keys per second
    obj.KeyPosition(1.0f);
    obj.SetSpeed(3.0f);
    EXPECT_EQ(obj.KeyTrack().Keys(), nullptr);
    EXPECT_EQ(obj.SpeedTrack().Keys(), nullptr);
    // Outside recording, the speed still reaches the player, but no track gets a key.
    EXPECT_FLOAT_EQ(obj.Player().Speed(), 3.0f);

    f.ctx.recording = true;
    obj.KeyPosition(1.0f);
    obj.SetSpeed(4.0f);
    obj.SetOnline(0);
    ASSERT_NE(obj.KeyTrack().Keys(), nullptr);
    // While recording, the Key, Speed and Data setters each write a key at 12.
    EXPECT_EQ(obj.KeyTrack().LastKeyNumber(), 12);
    EXPECT_EQ(obj.SpeedTrack().LastKeyNumber(), 12);
    EXPECT_EQ(obj.DataTrack().LastKeyNumber(), 12);
    EXPECT_EQ(obj.Online(), 0);
}

// --- scene object: linking (drawn without a device)

TEST(SceneObjLink, FindsTheSceneByNameButNeverItsOwnScene) {
    Fixture f;
    CScene& main = f.AddScene(0, "Main");
    CScene& inner = f.AddScene(3, "Inner");
    // "INNER" finds "Inner", so the name match ignores case. "main" names the scene holding the
    // object, which is not linked. "Nowhere" matches no scene.
    CSceneObj& other = f.AddSceneObj(main, "INNER");
    CSceneObj& self = f.AddSceneObj(main, "main");
    CSceneObj& missing = f.AddSceneObj(main, "Nowhere");
    for (int i = 0; i < 2; ++i) {
        main.PrepareScene();
        main.DrawScene(0, 0);
    }
    EXPECT_EQ(other.Linked(), &inner);
    EXPECT_FLOAT_EQ(other.Player().Target(), kAlwaysAtSpeed);
    EXPECT_FLOAT_EQ(other.Player().Speed(), 1.0f);
    EXPECT_EQ(self.Linked(), nullptr);
    EXPECT_EQ(missing.Linked(), nullptr);
    // Drawing the inner scene puts the outer one back as current.
    EXPECT_EQ(f.ctx.currentScene, &main);
}

TEST(SceneObjLink, KeyTrackPositionsThePlayerOrSpeedTrackSetsItsSpeed) {
    for (int continuous : {0, 1}) {
        Fixture f;
        CScene& main = f.AddScene(0, "Main");
        f.AddScene(1, "Inner");
        CSceneObj& obj = f.AddSceneObj(main, "Inner");
        obj.SetContinuous(continuous);
        // The first draw links the object to "Inner".
        main.DrawScene(0, 0);  // links
        f.ctx.recording = true;
        main.SetCurrent(1.0f);  // key 6
        obj.KeyPosition(2.5f);
        obj.SetSpeed(4.0f);
        f.ctx.recording = false;
        obj.Player().SetSpeed(1.0f);
        obj.Player().SetCurrent(0.0f);
        main.DrawScene(0, 0);
        // 1.0 s is key 6. After the player is reset, the draw applies the speed key (4) in
        // continuous play and the position key (2.5) in sequential play.
        EXPECT_FLOAT_EQ(obj.LastKeyTime(), 6.0f);
        if (continuous) {
            EXPECT_FLOAT_EQ(obj.Player().Speed(), 4.0f);
            EXPECT_FLOAT_EQ(obj.Player().Current(), 0.0f);
        } else {
            EXPECT_FLOAT_EQ(obj.Player().Speed(), 1.0f);
            EXPECT_FLOAT_EQ(obj.Player().Current(), 2.5f);
        }
    }
}

TEST(SceneObjLink, ScenesContainingEachOtherStopAtTheRepeat) {
    // A -> B -> C -> A: each draw ends, whichever scene is current.
    Fixture f;
    CScene& a = f.AddScene(0, "A");
    CScene& b = f.AddScene(1, "B");
    CScene& c = f.AddScene(2, "C");
    f.AddSceneObj(a, "B");
    f.AddSceneObj(b, "C");
    f.AddSceneObj(c, "A");
    for (CScene* current : {&a, &b, &c}) {
        MakeSceneCurrent(f.ctx, current);
        for (int i = 0; i < 4; ++i) {
            current->PrepareScene();
            current->DrawScene(0, 0);
        }
        EXPECT_EQ(f.ctx.currentScene, current);
        // No outer scene is left on the stack once the drawing ends.
        EXPECT_TRUE(f.ctx.outerScenes.empty());
    }
}

TEST(SceneObjLink, ASceneDroppedFromTheTableIsForgotten) {
    Fixture f;
    CScene& main = f.AddScene(0, "Main");
    f.AddScene(1, "Inner");
    CSceneObj& obj = f.AddSceneObj(main, "Inner");
    main.DrawScene(0, 0);
    ASSERT_NE(obj.Linked(), nullptr);
    // Dropping slot 1 makes the next draw clear the link.
    f.ctx.scenes[1].reset();
    main.DrawScene(0, 0);
    EXPECT_EQ(obj.Linked(), nullptr);
}

// --- plane mirror

TEST(PlaneMirrorData, StoresNothingAndKeepsItsOwnersName) {
    Fixture f;
    CScene& s = f.AddScene(0, "Main");
    const int slot = s.CreateObjectOfKind(kKindPlaneMirror);
    ASSERT_GE(slot, 0);
    auto* mirror = static_cast<CPlaneMirror*>(s.Object(slot)->Kind());
    EXPECT_EQ(mirror->GetKind(), kKindPlaneMirror);
    // The mirror leaves its owner's default name "CObj".
    EXPECT_EQ(s.Object(slot)->Name(), "CObj");
    EXPECT_TRUE(mirror->SaveBlob().empty());
    mirror->SetHalfSize(4, 3);
    // Any bytes are accepted and ignored; the half width set before stays at 4.
    EXPECT_TRUE(mirror->LoadBlob(Bytes{1, 2, 3}).ok());
    EXPECT_FLOAT_EQ(mirror->HalfWidth(), 4.0f);
    TrackListing list;
    EXPECT_EQ(mirror->ListTracks(list), 0);
}

// --- scene files

TEST(TargetKindsInSceneFiles, MirrorAndSceneObjectSaveAndLoad) {
    test::TempDir dir("targets");
    const std::string file = dir.File("kinds.X2");
    Bytes savedObj;
    {
        Fixture f;
        CScene& s = f.AddScene(0, "Main");
        const int m = s.CreateObjectOfKind(kKindPlaneMirror);
        // This size is not stored, so it reloads as the default of 1.
        static_cast<CPlaneMirror*>(s.Object(m)->Kind())->SetHalfSize(5, 5);
        CSceneObj& obj = f.AddSceneObj(s, "Inner");
        obj.SetContinuous(1);
        f.ctx.recording = true;
        // 1.0 s is key 6, where the online key is written.
        s.SetCurrent(1.0f);
        obj.SetOnline(0);
        f.ctx.recording = false;
        savedObj = obj.SaveBlob();
        ASSERT_TRUE(SaveSceneFile(f.ctx, s, file).ok());
    }
    Fixture f;
    CScene& s = f.AddScene(0, "Loaded");
    ASSERT_TRUE(LoadSceneFile(f.ctx, s, file).ok());
    auto* mirror = dynamic_cast<CPlaneMirror*>(s.Object(0)->Kind());
    ASSERT_NE(mirror, nullptr);
    EXPECT_FLOAT_EQ(mirror->HalfWidth(), 1.0f);  // nothing stored: the default size
    auto* obj = dynamic_cast<CSceneObj*>(s.Object(1)->Kind());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->SceneName(), "Inner");
    EXPECT_EQ(obj->Continuous(), 1);
    // Links are not stored; the object links again by name on the first draw once an "Inner" scene
    // exists.
    EXPECT_EQ(obj->Linked(), nullptr);
    EXPECT_EQ(obj->SaveBlob(), savedObj);
    // Linked again by name on the first draw.
    CScene& inner = f.AddScene(1, "Inner");
    s.DrawScene(0, 0);
    EXPECT_EQ(obj->Linked(), &inner);
}

TEST(TargetKindsInSceneFiles, TheFactoryMakesBothKinds) {
    Context ctx;
    // Each kind id yields an object of the matching class.
    EXPECT_NE(dynamic_cast<CPlaneMirror*>(MakeObjKind(ctx, kKindPlaneMirror).get()), nullptr);
    EXPECT_NE(dynamic_cast<CSceneObj*>(MakeObjKind(ctx, kKindSceneObject).get()), nullptr);
}

}  // namespace
}  // namespace scenara
