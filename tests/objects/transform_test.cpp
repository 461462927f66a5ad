#include "objects/transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "objects/anim_player.h"
#include "scene/context.h"
#include "tests/math/near.h"

namespace scenara {
namespace {

D3DXVECTOR3 Row(const D3DXMATRIX& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

class TransformTest : public ::testing::Test {
protected:
    Context ctx;
    CTransform tr;
};

TEST_F(TransformTest, ZeroScaleComponentsBecomeOne) {
    tr.SetScale(ctx, 0, 2, 0);
    EXPECT_EQ(tr.Scale(), D3DXVECTOR3(1, 2, 1));
}

TEST_F(TransformTest, DefaultsGiveAPureTranslation) {
    tr.SetPosition(ctx, 1, -2, 3);
    EXPECT_TRUE(Near(tr.ComputeWorld(ctx, 0.0f), Translation(1, -2, 3)));
    EXPECT_FALSE(tr.IsDirty());
}

TEST_F(TransformTest, DirectionAndUpAreStoredOrthonormal) {
    tr.SetOrientation(ctx, {0, 0, 2}, {0, 1, 1});
    tr.ComputeWorld(ctx, 0.0f);
    EXPECT_TRUE(Near(tr.Direction(), D3DXVECTOR3(0, 0, 1)));
    EXPECT_TRUE(Near(tr.Up(), D3DXVECTOR3(0, 1, 0)));
    EXPECT_TRUE(Near(tr.World(), Translation(0, 0, 0)));
}

TEST_F(TransformTest, BasisRowsAreRightUpDirection) {
    tr.SetOrientation(ctx, {1, 0, 0}, {0, 1, 0});  // facing +x
    const D3DXMATRIX& m = tr.ComputeWorld(ctx, 0.0f);
    EXPECT_TRUE(Near(Row(m, 0), D3DXVECTOR3(0, 0, -1)));
    EXPECT_TRUE(Near(Row(m, 1), D3DXVECTOR3(0, 1, 0)));
    EXPECT_TRUE(Near(Row(m, 2), D3DXVECTOR3(1, 0, 0)));
    // The same orientation from angles: a quarter yaw.
    tr.SetDirectionAngles(ctx, kD3DXPi / 2, 0, 0);
    EXPECT_TRUE(Near(tr.ComputeWorld(ctx, 0.0f), YawPitchRoll(kD3DXPi / 2, 0, 0)));
}

TEST_F(TransformTest, CachedUntilTimeChangesOrDirty) {
    tr.SetPosition(ctx, 1, 0, 0);
    tr.ComputeWorld(ctx, 1.0f);
    // Placing relative to a matrix neither keys nor marks dirty: the cache holds at this time.
    tr.SetPositionRelative(Translation(0, 5, 0), 2, 0, 0);
    EXPECT_EQ(tr.Position(), D3DXVECTOR3(2, 5, 0));
    EXPECT_TRUE(Near(tr.ComputeWorld(ctx, 1.0f), Translation(1, 0, 0)));
    EXPECT_TRUE(Near(tr.ComputeWorld(ctx, 2.0f), Translation(2, 5, 0)));
    tr.SetPositionRelative(Translation(0, 0, 0), 4, 0, 0);
    tr.MarkDirty();
    EXPECT_TRUE(Near(tr.ComputeWorld(ctx, 2.0f), Translation(4, 0, 0)));
}

TEST_F(TransformTest, ObjectSpinTurnsAboutOwnAxisAndAccumulates) {
    ctx.frameDelta = 0.5f;
    tr.SetObjectSpin(0, 1, 0);
    for (int i = 1; i <= 3; ++i) {
        tr.ComputeWorld(ctx, 0.0f);  // the same time: the running spin still recomputes
        const float a = 0.5f * i;
        EXPECT_TRUE(Near(tr.Direction(), D3DXVECTOR3(std::sin(a), 0, std::cos(a)), 1e-5f)) << i;
        EXPECT_TRUE(Near(tr.Up(), D3DXVECTOR3(0, 1, 0), 1e-5f));
    }
}

TEST_F(TransformTest, VelocityAccumulatesIntoPositionEvenWhileTimeStandsStill) {
    ctx.frameDelta = 0.25f;
    tr.SetPosition(ctx, 1, 0, 0);
    tr.SetVelocity(1, 0, 0);
    tr.ComputeWorld(ctx, 3.0f);
    tr.ComputeWorld(ctx, 3.0f);
    EXPECT_TRUE(Near(tr.Position(), D3DXVECTOR3(1.5f, 0, 0)));
    EXPECT_TRUE(Near(tr.World(), Translation(1.5f, 0, 0)));
    tr.SetVelocity(0, 0, 0);  // stopped: cached again
    tr.ComputeWorld(ctx, 3.0f);
    tr.ComputeWorld(ctx, 3.0f);
    EXPECT_TRUE(Near(tr.Position(), D3DXVECTOR3(1.5f, 0, 0)));
}

TEST_F(TransformTest, ReferenceFramesTurnVelocityAndWorldSpin) {
    ctx.frameDelta = 0.5f;
    D3DXMATRIX ref;
    D3DXMatrixRotationY(&ref, kD3DXPi / 2);  // x → −z
    ref._41 = 100;                           // translation of the reference is ignored
    tr.SetVelocity(&ref, 2, 0, 0);
    tr.ComputeWorld(ctx, 0.0f);
    EXPECT_TRUE(Near(tr.Position(), D3DXVECTOR3(0, 0, -1), 1e-5f));

    // Fixed to the camera, the velocity ignores its reference.
    CTransform fixed;
    fixed.SetFixToCamera(kFixToCamera);
    fixed.SetVelocity(&ref, 2, 0, 0);
    fixed.ComputeWorld(ctx, 0.0f);
    EXPECT_TRUE(Near(fixed.Position(), D3DXVECTOR3(1, 0, 0)));

    // A pitch rate in the reference frame becomes a roll rate about −z.
    CTransform spun;
    spun.SetWorldSpin(&ref, 1, 0, 0);
    EXPECT_EQ(spun.WorldSpinReference(), &ref);
    EXPECT_TRUE(Near(spun.ComputeWorld(ctx, 0.0f), YawPitchRoll(0, 0, -0.5f), 1e-5f));

    // All-zero rates drop the reference; the plain setters leave or drop it as documented.
    spun.SetWorldSpin(&ref, 0, 0, 0);
    EXPECT_EQ(spun.WorldSpinReference(), nullptr);
    tr.SetVelocity(3, 0, 0);
    EXPECT_EQ(tr.VelocityReference(), &ref);
    tr.SetVelocity(&ref, 0, 0, 0);
    EXPECT_EQ(tr.VelocityReference(), nullptr);
}

// Everything at once against the closed form: rotation Scaling · ObjectSpin · R · WorldSpin,
// translation pivot · R · WorldSpin + position + dt · velocity.
TEST_F(TransformTest, ComposesPivotSpinsScaleAndVelocity) {
    ctx.frameDelta = 0.1f;
    const float yaw = 0.6f, pitch = -0.3f, roll = 0.2f;
    tr.SetDirectionAngles(ctx, yaw, pitch, roll);
    tr.SetPosition(ctx, 5, 6, 7);
    tr.SetScale(ctx, 2, 3, 4);
    tr.SetPivot({1, 2, 3});
    tr.SetObjectSpin(1, 2, 3);
    tr.SetWorldSpin(-2, 1, 0.5f);
    tr.SetVelocity(10, 0, -10);

    const D3DXMATRIX r = YawPitchRoll(yaw, pitch, roll);
    const D3DXMATRIX objectSpin = YawPitchRoll(0.2f, 0.1f, 0.3f);
    const D3DXMATRIX worldSpin = YawPitchRoll(0.1f, -0.2f, 0.05f);
    D3DXMATRIX expected = Scaling(2, 3, 4) * objectSpin * r * worldSpin;
    D3DXVECTOR3 pivot(1, 2, 3), p;
    D3DXMATRIX rw = r * worldSpin;
    D3DXVec3TransformNormal(&p, &pivot, &rw);
    p += D3DXVECTOR3(6, 6, 6);
    expected._41 = p.x;
    expected._42 = p.y;
    expected._43 = p.z;

    EXPECT_TRUE(Near(tr.ComputeWorld(ctx, 0.0f), expected, 1e-5f));
    EXPECT_TRUE(Near(tr.Position(), D3DXVECTOR3(6, 6, 6), 1e-5f));
    // The turned axes were written back: direction is the spun basis' z row.
    D3DXMATRIX turned = objectSpin * r * worldSpin;
    EXPECT_TRUE(Near(tr.Direction(), Row(turned, 2), 1e-5f));
    EXPECT_TRUE(Near(tr.Up(), Row(turned, 1), 1e-5f));
}

class TransformTracksTest : public TransformTest {
protected:
    void Key(AnimTrack& track, int key, D3DXVECTOR3 v) { track.AddKey(key, &v.x); }
};

TEST_F(TransformTracksTest, KeysInEffectReplaceTheStaticValues) {
    Key(tr.PositionTrack(), 0, {0, 0, 0});
    Key(tr.PositionTrack(), 6, {12, 0, 0});  // key rate 6: t = 1 s
    Key(tr.ScaleTrack(), 0, {2, 2, 2});
    tr.SetPosition(ctx, 50, 50, 50);  // played over by the track

    tr.ComputeWorld(ctx, 0.5f);
    EXPECT_TRUE(Near(tr.Position(), D3DXVECTOR3(6, 0, 0)));  // symmetric Catmull-Rom midpoint
    EXPECT_EQ(tr.Scale(), D3DXVECTOR3(2, 2, 2));
    tr.ComputeWorld(ctx, 4.0f);
    EXPECT_TRUE(Near(tr.World(), Scaling(2, 2, 2) * Translation(12, 0, 0)));

    // Not animated: the tracks are not played.
    CTransform still;
    Key(still.PositionTrack(), 0, {9, 9, 9});
    still.SetAnimate(false);
    still.ComputeWorld(ctx, 0.0f);
    EXPECT_EQ(still.Position(), D3DXVECTOR3(0, 0, 0));
}

TEST_F(TransformTracksTest, DirectionKeysBringTheUpTrack) {
    Key(tr.DirectionTrack(), 0, {1, 0, 0});
    Key(tr.UpTrack(), 0, {0, 0, 1});
    tr.ComputeWorld(ctx, 0.0f);
    EXPECT_TRUE(Near(tr.Direction(), D3DXVECTOR3(1, 0, 0)));
    EXPECT_TRUE(Near(tr.Up(), D3DXVECTOR3(0, 0, 1)));

    // A direction key without up keys keeps the current up instead of a zero one.
    CTransform lone;
    Key(lone.DirectionTrack(), 0, {1, 0, 0});
    lone.ComputeWorld(ctx, 0.0f);
    EXPECT_TRUE(Near(lone.Up(), D3DXVECTOR3(0, 1, 0)));
    EXPECT_NEAR(D3DXMatrixDeterminant(&lone.World()), 1.0f, 1e-5f);

    // Deleting direction keys deletes the up keys with them.
    tr.DirectionTrack().DeleteKeys(0, -1);
    EXPECT_EQ(tr.UpTrack().Keys()->Find(0), nullptr);
}

TEST_F(TransformTracksTest, RecordingWritesKeysAtTheSceneKeyNumber) {
    AnimPlayer player(ctx);
    player.SetCurrent(2.1f);  // key rate 6: key 12
    ctx.scenePlayer = &player;

    tr.SetPosition(ctx, 1, 2, 3);  // not recording yet
    EXPECT_EQ(tr.PositionTrack().Keys(), nullptr);

    ctx.recording = true;
    tr.SetPosition(ctx, 1, 2, 3);
    tr.SetScale(ctx, 0, 2, 0);
    tr.SetOrientation(ctx, {1, 0, 0}, {0, 1, 0});
    ASSERT_NE(tr.PositionTrack().Keys(), nullptr);
    EXPECT_NE(tr.PositionTrack().Keys()->Find(12), nullptr);
    EXPECT_NE(tr.ScaleTrack().Keys()->Find(12), nullptr);
    EXPECT_NE(tr.DirectionTrack().Keys()->Find(12), nullptr);
    EXPECT_NE(tr.UpTrack().Keys()->Find(12), nullptr);
    EXPECT_TRUE(Near(D3DXVECTOR3(tr.ScaleTrack().Evaluate(12.0f)), D3DXVECTOR3(1, 2, 1)));

    // Explicit keying of the current value.
    player.SetCurrent(3.0f);
    tr.KeyPosition(ctx);
    EXPECT_TRUE(Near(D3DXVECTOR3(tr.PositionTrack().Evaluate(18.0f)), D3DXVECTOR3(1, 2, 3)));

    // A transform that is not animated records nothing.
    CTransform still;
    still.SetAnimate(false);
    still.SetPosition(ctx, 1, 2, 3);
    still.KeyOrientation(ctx);
    EXPECT_EQ(still.PositionTrack().Keys(), nullptr);
    EXPECT_EQ(still.DirectionTrack().Keys(), nullptr);
}

TEST_F(TransformTest, ListsItsTracks) {
    TrackListing listing;
    EXPECT_EQ(tr.ListTracks(listing), 3);
    EXPECT_EQ(listing.title, "Transformation");
    EXPECT_EQ(listing.names, (std::vector<std::string>{"Position", "Direction", "Scale"}));
    EXPECT_EQ(listing.tracks[1], &tr.DirectionTrack());
}

}  // namespace
}  // namespace scenara
