/*
 * Tests AnimTrack: keys of a fixed type (vector2, vector3, colour or raw records) held in a
 * KeyList and evaluated at fractional key numbers. Evaluate finds a four-key window (previous,
 * current, next, after-next) and keeps it between calls, so several tests check it against fresh
 * tracks and after keys are added. Other tests save and load track blocks against fixtures written
 * from the layout, round-trip the state record, check that deletions spread to a linked track, and
 * check that RecordKey writes only while the Context is recording.
 */
#include "objects/anim_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "scene/context.h"

namespace scenara {
namespace {

using Vec3 = std::array<float, 3>;

// Copies the three components out so results can be compared as an array.
Vec3 Eval3(AnimTrack& t, float k) {
    const float* v = t.Evaluate(k);
    return {v[0], v[1], v[2]};
}

void AddScalar3(AnimTrack& t, int key, float v) {
    const float value[3] = {v, v, v};
    t.AddKey(key, value);
}

// Fixtures from the layout tables: an AnimKey record, a key-list block, a track block.
Bytes KeyRecord(std::vector<float> values) {
    ByteWriter w;
    w.I32(0);
    w.I32(0);
    for (float f : values) w.F32(f);
    return std::move(w).Release();
}

Bytes KeyListBlock(const std::vector<std::pair<std::int32_t, Bytes>>& keys) {
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(keys.size()));
    for (const auto& k : keys) w.I32(k.first);
    for (const auto& k : keys) w.Raw(k.second);
    return std::move(w).Release();
}

// A container block: an entry count, then an id and byte size for each entry (id 0, size 4 for the
// last key; id 10 for the key list), then the payloads in the same order.
Bytes TrackBlock(std::int32_t lastKey, const Bytes* keyList) {
    ByteWriter w;
    w.I32(keyList ? 2 : 1);
    w.I32(0);
    w.I32(4);
    if (keyList) {
        w.I32(10);
        w.I32(static_cast<std::int32_t>(keyList->size()));
    }
    w.I32(lastKey);
    if (keyList) w.Raw(*keyList);
    return std::move(w).Release();
}

// With only two keys the end keys stand in as their own outer neighbours. Halfway gives 5, and
// points outside the keys clamp to the end values.
TEST(AnimTrackTest, CatmullRomBetweenTwoKeysRepeatsTheEndKeys) {
    AnimTrack t(TrackType::kVector3);
    AddScalar3(t, 0, 0.0f);
    AddScalar3(t, 10, 10.0f);
    EXPECT_EQ(t.EvaluateVector3(5.0f), D3DXVECTOR3(5, 5, 5));
    EXPECT_EQ(t.EvaluateVector3(20.0f), D3DXVECTOR3(10, 10, 10));
    EXPECT_EQ(t.EvaluateVector3(-6.0f), D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(t.HasKeyInEffect());
}

TEST(AnimTrackTest, CatmullRomUsesPreviousAndAfterNextKeys) {
    // Keys on y = x^2; the spline reproduces a quadratic exactly between inner keys.
    AnimTrack t(TrackType::kVector3);
    for (int k = 0; k <= 3; ++k) {
        const float v[3] = {float(k * k), 0.0f, -float(k)};
        t.AddKey(k, v);
    }
    // At 1.5, x is 1.5² = 2.25, and z follows its straight line to -1.5.
    const Vec3 v = Eval3(t, 1.5f);
    EXPECT_FLOAT_EQ(v[0], 2.25f);
    EXPECT_FLOAT_EQ(v[2], -1.5f);
    EXPECT_EQ(t.WindowKey(AnimTrack::kPrevious), 0);
    EXPECT_EQ(t.WindowKey(AnimTrack::kCurrent), 1);
    EXPECT_EQ(t.WindowKey(AnimTrack::kNext), 2);
    EXPECT_EQ(t.WindowKey(AnimTrack::kAfterNext), 3);
}

// Colour at 1 of 0..4 is a quarter of the way from white to black: 0.75. The vector2 at 7 is
// halfway between keys 2 and 12, so x = 5 and y stays 4.
TEST(AnimTrackTest, ColourAndVector2Interpolation) {
    AnimTrack colour(TrackType::kColour);
    const float white[4] = {1, 1, 1, 1};
    const float black[4] = {0, 0, 0, 0};
    colour.AddKey(0, white);
    colour.AddKey(4, black);
    const float* c = colour.Evaluate(1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[i], 0.75f) << i;

    AnimTrack v2(TrackType::kVector2);
    const float a[2] = {0, 4};
    const float b[2] = {10, 4};
    v2.AddKey(2, a);
    v2.AddKey(12, b);
    const D3DXVECTOR2 v = v2.EvaluateVector2(7.0f);
    EXPECT_FLOAT_EQ(v.x, 5.0f);
    EXPECT_FLOAT_EQ(v.y, 4.0f);
}

// A colour track with no keys evaluates to white. A track whose keys are all deleted keeps the
// value from its last evaluation.
TEST(AnimTrackTest, WithoutKeysTheValueStaysAndNoKeyIsInEffect) {
    AnimTrack colour(TrackType::kColour);
    const float* c = colour.Evaluate(3.0f);
    EXPECT_EQ((std::array<float, 4>{c[0], c[1], c[2], c[3]}), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_FALSE(colour.HasKeyInEffect());

    AnimTrack pos(TrackType::kVector3);
    AddScalar3(pos, 4, 2.0f);
    EXPECT_EQ(Eval3(pos, 4.0f), (Vec3{2, 2, 2}));
    pos.DeleteKeys(4, -1);
    EXPECT_EQ(Eval3(pos, 4.0f), (Vec3{2, 2, 2}));  // keeps the last value
    EXPECT_FALSE(pos.HasKeyInEffect());
}

// The track's record size is 12 and each key's payload is 4 bytes.
TEST(AnimTrackTest, PlainTrackGivesTheKeyInEffect) {
    AnimTrack data(TrackType::kPlain, 12);
    EXPECT_EQ(data.RecordSize(), 12);
    data.AddKeyRecord(3, Bytes{1, 2, 3, 4});
    data.AddKeyRecord(8, Bytes{5, 6, 7, 8});
    struct Case {
        float k;
        Bytes payload;
    };
    // Walking forward: at exactly the next key's number that key is in effect.
    for (const Case& tc :
         {Case{0.0f, {1, 2, 3, 4}}, Case{5.9f, {1, 2, 3, 4}}, Case{8.0f, {5, 6, 7, 8}},
          Case{30.0f, {5, 6, 7, 8}}, Case{3.0f, {1, 2, 3, 4}}}) {
        // The evaluations run 0, 5.9, 8, 30 and back to 3. Key 3 covers 5.9, key 8 takes over at
        // exactly 8, 30 stays on the last key, and going back returns to the first.
        data.Evaluate(tc.k);
        ASSERT_TRUE(data.HasKeyInEffect()) << tc.k;
        ByteSpan p = data.KeyInEffect();
        EXPECT_EQ(Bytes(p.begin(), p.end()), tc.payload) << tc.k;
    }
    // With every key gone, no key is in effect, the payload is empty and the value reads 0.
    data.DeleteKeys(0, 100);
    const float* v = data.Evaluate(5.0f);
    EXPECT_FALSE(data.HasKeyInEffect());
    EXPECT_TRUE(data.KeyInEffect().empty());
    EXPECT_EQ(v[0], 0.0f);
}

// Key 5 is added inside the window just cached for 5.0, and the next evaluation must use it.
TEST(AnimTrackTest, NewKeysAreSeenDespiteTheWindowCache) {
    AnimTrack t(TrackType::kVector3);
    AddScalar3(t, 0, 0.0f);
    AddScalar3(t, 10, 10.0f);
    EXPECT_EQ(Eval3(t, 5.0f), (Vec3{5, 5, 5}));
    AddScalar3(t, 5, 100.0f);
    EXPECT_EQ(Eval3(t, 5.0f), (Vec3{100, 100, 100}));

    // Past the end, then a later key: the value follows the new key.
    EXPECT_EQ(Eval3(t, 20.0f), (Vec3{10, 10, 10}));
    // Key 30 arrives after an evaluation past the old end. Point 20 now lies between 10 and 40, so
    // its value rises above 10.
    AddScalar3(t, 30, 40.0f);
    EXPECT_EQ(t.LastKeyNumber(), 30);
    EXPECT_GT(Eval3(t, 20.0f)[0], 10.0f);
}

// The points jump forward, back, onto keys and past both ends. Each result from the one cached
// track must equal a freshly filled track's first evaluation.
TEST(AnimTrackTest, CachedEvaluationAgreesWithAFreshSearch) {
    auto fill = [](AnimTrack& t) {
        for (int k : {1, 6, 7, 12}) AddScalar3(t, k, float(k * k % 11));
    };
    AnimTrack cached(TrackType::kVector3);
    fill(cached);
    for (float k : {-2.0f, -1.0f, 0.5f, 1.0f, 3.0f, 6.5f, 7.0f, 9.0f, 12.0f, 14.0f, 13.0f, 11.5f,
                    6.9f, 2.0f, -3.0f, 12.0f, 20.0f}) {
        AnimTrack fresh(TrackType::kVector3);
        fill(fresh);
        EXPECT_EQ(Eval3(cached, k), Eval3(fresh, k)) << k;
    }
}

// Reaching exactly the last key number must give the last key, both after a window in the middle
// and after a point before the first key.
TEST(AnimTrackTest, JumpToTheLastKeyNumberGivesTheLastKey) {
    AnimTrack t(TrackType::kVector3);
    for (int k : {0, 6, 30}) AddScalar3(t, k, float(k));
    Eval3(t, 3.0f);
    EXPECT_EQ(Eval3(t, 30.0f), (Vec3{30, 30, 30}));
    Eval3(t, -4.0f);  // before the first key (sets the seek marker)
    EXPECT_EQ(Eval3(t, 30.0f), (Vec3{30, 30, 30}));
}

// Before the first key, every slot holds the first key. At the first key, previous repeats it.
// Near the end, after-next and then next repeat the last key. An empty track reports no key.
TEST(AnimTrackTest, WindowSearchCases) {
    struct Case {
        float k;
        int result;
        std::array<int, 4> window;
    };
    AnimTrack t(TrackType::kVector3);
    for (int k : {2, 5, 9, 14}) AddScalar3(t, k, 1.0f);
    const Case cases[] = {
        {0.5f, kWindowBeforeFirstKey, {2, 2, 2, 2}}, {2.0f, kWindowFound, {2, 2, 5, 9}},
        {6.7f, kWindowFound, {2, 5, 9, 14}},         {9.0f, kWindowFound, {5, 9, 14, 14}},
        {20.0f, kWindowFound, {9, 14, 14, 14}},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(t.FindWindow(tc.k), tc.result) << tc.k;
        std::array<int, 4> w;
        for (int s = 0; s < 4; ++s) w[s] = t.WindowKey(static_cast<AnimTrack::Slot>(s));
        EXPECT_EQ(w, tc.window) << tc.k;
    }
    AnimTrack empty(TrackType::kVector3);
    EXPECT_EQ(empty.FindWindow(3.0f), kWindowNoKey);
}

// The direction track is linked to up, so deleting 3..6 on direction removes the same keys from
// up, and up at 3 falls back to key 0's value. The link runs one way only.
TEST(AnimTrackTest, DeleteKeysOnADirectionTrackDeletesUpKeys) {
    AnimTrack direction(TrackType::kVector3);
    AnimTrack up(TrackType::kVector3);
    direction.SetLinkedTrack(&up);
    for (int k : {0, 3, 6}) {
        AddScalar3(direction, k, float(k));
        AddScalar3(up, k, float(k));
    }
    EXPECT_EQ(Eval3(up, 3.0f)[0], 3.0f);
    direction.DeleteKeys(3, 6);
    EXPECT_EQ(direction.Keys()->CountInUse(), 1);
    EXPECT_EQ(up.Keys()->CountInUse(), 1);
    EXPECT_EQ(Eval3(up, 3.0f)[0], 0.0f);
    up.DeleteKeys(0, -1);  // the up track links nothing: direction keeps its key
    EXPECT_EQ(direction.Keys()->CountInUse(), 1);
}

// The key list keeps entry order (7, then 2), and the last-key entry records 7. A colour track
// with no keys saves the last-key entry alone, holding 0.
TEST(AnimTrackTest, TrackBlockMatchesTheLayout) {
    AnimTrack t(TrackType::kVector3);
    const float a[3] = {1, 2, 3};
    const float b[3] = {4, 5, 6};
    t.AddKey(7, a);
    t.AddKey(2, b);
    const Bytes list = KeyListBlock({{7, KeyRecord({1, 2, 3})}, {2, KeyRecord({4, 5, 6})}});
    EXPECT_EQ(t.SaveBlob(), TrackBlock(7, &list));
    EXPECT_EQ(AnimTrack(TrackType::kColour).SaveBlob(), TrackBlock(0, nullptr));
}

// Halfway between the keys, red falls from 1 to 0.5, blue rises from 0 to 0.5 and alpha stays 1.
TEST(AnimTrackTest, LoadsTrackBlocks) {
    const Bytes list = KeyListBlock({{0, KeyRecord({1, 0, 0, 1})}, {10, KeyRecord({0, 0, 1, 1})}});
    AnimTrack t(TrackType::kColour);
    ASSERT_TRUE(t.LoadBlob(TrackBlock(10, &list)).ok());
    EXPECT_EQ(t.LastKeyNumber(), 10);
    const float* c = t.Evaluate(5.0f);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[2], 0.5f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);

    // A block without a key list drops the keys.
    ASSERT_TRUE(t.LoadBlob(TrackBlock(3, nullptr)).ok());
    EXPECT_EQ(t.Keys(), nullptr);
    EXPECT_EQ(t.LastKeyNumber(), 3);
}

// Every track holds key 4 with value 8 before the load. A refused block must name the file and
// leave the keys, last key number and value as they were.
TEST(AnimTrackTest, DamagedTrackBlocksAreRefusedAndChangeNothing) {
    Bytes overlong = KeyListBlock({{0, KeyRecord({1, 1, 1})}});
    EncodeU32(overlong.data(), 50);                                // 50 keys claimed, one present
    const Bytes shortRecords = KeyListBlock({{0, Bytes(12, 0)}});  // 12-byte records, not 20
    Bytes corruptContainer = TrackBlock(5, nullptr);
    EncodeU32(corruptContainer.data() + 8, 4000);  // the last-key block claims 4000 bytes
    struct Case {
        const char* name;
        Bytes block;
    };
    const Case cases[] = {
        {"key list claims more keys than it holds", TrackBlock(5, &overlong)},
        {"records shorter than the track's", TrackBlock(5, &shortRecords)},
        {"container sizes beyond the block", corruptContainer},
        {"empty block", {}},
    };
    for (const Case& tc : cases) {
        AnimTrack t(TrackType::kVector3);
        AddScalar3(t, 4, 8.0f);
        Status s = t.LoadBlob(tc.block, "scene.X2");
        EXPECT_FALSE(s.ok()) << tc.name;
        if (!s.ok()) {
            EXPECT_EQ(s.error().file, "scene.X2") << tc.name;
        }
        ASSERT_NE(t.Keys(), nullptr) << tc.name;
        EXPECT_EQ(t.LastKeyNumber(), 4) << tc.name;
        EXPECT_EQ(Eval3(t, 4.0f), (Vec3{8, 8, 8})) << tc.name;
    }
}

TEST(AnimTrackTest, StateRecordKeepsTheColourAndDropsKeys) {
    AnimTrack t(TrackType::kColour);
    const float c0[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    t.AddKey(0, c0);
    t.Evaluate(0.0f);
    const Bytes state = t.SaveStateRecord();
    ASSERT_EQ(state.size(), kTrackStateSize);
    ByteReader r(state);
    // Offset 48 holds the key-list reference, which a file stores as 0. Offset 60 holds the record
    // size, and offset 84 the current colour's four floats.
    r.Seek(48);
    EXPECT_EQ(r.U32(), 0u);  // no key-list reference in a file
    r.Seek(60);
    EXPECT_EQ(r.I32(), kColourKeySize);
    r.Seek(84);
    for (float expected : c0) EXPECT_FLOAT_EQ(r.F32(), expected);

    AnimTrack back(TrackType::kColour);
    // The reloaded track has no keys, yet it evaluates to the saved colour.
    back.LoadStateRecord(state);
    EXPECT_EQ(back.Keys(), nullptr);
    const float* v = back.Evaluate(9.0f);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v[i], c0[i]);
}

class CountingObserver : public ModelObserver {
public:
    // Keeps only key-added events, recording which track and key each names.
    void OnModelEvent(const ModelEvent& e) override {
        if (e.type == ModelEventType::kKeyAdded) seen.emplace_back(e.track, e.key);
    }
    std::vector<std::pair<const AnimTrack*, int>> seen;
};

TEST(AnimTrackTest, RecordKeyWritesOnlyWhileRecording) {
    Context ctx;
    CountingObserver observer;
    ctx.events.AddObserver(&observer);
    AnimTrack t(TrackType::kVector3);
    const float v[3] = {1, 2, 3};

    // When not recording, RecordKey returns false and the track never gets a key list.
    EXPECT_FALSE(RecordKey(ctx, t, 2.4f, 6.0f, v));
    EXPECT_EQ(t.Keys(), nullptr);

    ctx.recording = true;
    EXPECT_TRUE(RecordKey(ctx, t, 2.4f, 6.0f, v));  // 2.4 * 6 = 14.4 -> key 14
    ASSERT_NE(t.Keys(), nullptr);
    EXPECT_NE(t.Keys()->Find(14), nullptr);
    EXPECT_EQ(t.LastKeyNumber(), 14);
    // Exactly one key-added event is sent, naming this track and key 14.
    ASSERT_EQ(observer.seen.size(), 1u);
    EXPECT_EQ(observer.seen[0], std::make_pair(static_cast<const AnimTrack*>(&t), 14));
}

}  // namespace
}  // namespace scenara
