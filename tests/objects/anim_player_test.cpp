/*
 * Tests AnimPlayer, which moves a position between 0 and Length() from the Context clock on each
 * Advance and writes the frame delta back to ctx.frameDelta. The fixture checks that construction
 * resets frameDelta, advances once to set the clock baseline, and then Tick moves appTime and
 * advances. The tests cover play-once, loop and ping-pong stepping, the one-second clamp on the
 * delta, speed scaling while seeking, key stepping, SetTime mapping into each mode, and a save
 * record that round-trips through LoadRecord.
 */
#include "objects/anim_player.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "scene/context.h"

namespace scenara {
namespace {

class CountingPlayer : public AnimPlayer {
public:
    using AnimPlayer::AnimPlayer;
    // Counts the player's OnWrap calls, which only loop mode makes in these tests.
    void OnWrap() override { ++wraps; }
    int wraps = 0;
};

// A player whose clock the test moves; the first advance brings it from -1 to 0.
class AnimPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.frameDelta = 0.3f;
        player = std::make_unique<CountingPlayer>(ctx);
        player->Advance();
    }
    // Moves the clock by `seconds` and advances once.
    void Tick(float seconds) {
        ctx.appTime += seconds;
        player->Advance();
    }

    Context ctx;
    std::unique_ptr<CountingPlayer> player;
};

TEST_F(AnimPlayerTest, StartsStoppedAtZeroWithTheDefaults) {
    EXPECT_EQ(ctx.frameDelta, 0.0f);  // construction resets it
    EXPECT_EQ(player->Current(), 0.0f);
    EXPECT_EQ(player->Length(), 5.0f);
    EXPECT_EQ(player->Mode(), kPlayPingPong);
    EXPECT_EQ(player->Direction(), 0);
    EXPECT_EQ(player->Speed(), 3.0f);
    Tick(1.0f);
    EXPECT_EQ(player->Current(), 0.0f);  // stopped: time passes, the position does not
    // One second elapsed but 0.5 is reported: the frame delta is clamped to 0.5 s.
    EXPECT_EQ(ctx.frameDelta, 0.5f);
}

TEST_F(AnimPlayerTest, FrameDeltaIsClampedAndScaledWhileSeeking) {
    player->Play(kPlayLoop);
    Tick(2.0f);
    // Two seconds clamp to 0.5, and plain playing moves the position by the delta unscaled.
    EXPECT_FLOAT_EQ(player->Current(), 0.5f);
    EXPECT_FLOAT_EQ(ctx.frameDelta, 0.5f);
    ctx.appTime -= 1.0f;  // a clock that goes back moves nothing
    player->Advance();
    EXPECT_FLOAT_EQ(player->Current(), 0.5f);
    EXPECT_EQ(ctx.frameDelta, 0.0f);

    // While seeking, the clamped 0.5 is multiplied by speed 3, so the position goes from 0.5 to
    // 2.0.
    player->SeekTo(4.5f);
    Tick(2.0f);
    EXPECT_FLOAT_EQ(player->Current(), 2.0f);  // 0.5 s x speed 3
    EXPECT_FLOAT_EQ(ctx.frameDelta, 1.5f);

    // With the target set to kAlwaysAtSpeed the delta is scaled even while stopped: 0.1 s × 3 =
    // 0.3.
    player->Stop();
    player->SetTarget(kAlwaysAtSpeed);
    Tick(0.1f);
    EXPECT_NEAR(ctx.frameDelta, 0.3f, 1e-5f);
}

// Each tick moves 0.5, so after tick i (counting from 0) the position is 0.5·(i+1) on the way up.
// The direction flips on reaching 5 or 0, and ping-pong never counts a wrap.
TEST_F(AnimPlayerTest, PingPongTurnsAtBothEnds) {
    player->Play(kPlayPingPong);
    std::vector<std::pair<float, int>> trace;
    for (int i = 0; i < 25; ++i) {
        Tick(0.5f);
        trace.emplace_back(player->Current(), player->Direction());
    }
    // Up to 5 in 10 ticks, turning on reaching it; back down to 0, turning again.
    EXPECT_FLOAT_EQ(trace[8].first, 4.5f);
    EXPECT_EQ(trace[8].second, 1);
    EXPECT_FLOAT_EQ(trace[9].first, 5.0f);
    EXPECT_EQ(trace[9].second, -1);
    EXPECT_FLOAT_EQ(trace[18].first, 0.5f);
    EXPECT_EQ(trace[18].second, -1);
    EXPECT_FLOAT_EQ(trace[19].first, 0.0f);
    EXPECT_EQ(trace[19].second, 1);
    EXPECT_FLOAT_EQ(trace[24].first, 2.5f);
    EXPECT_EQ(player->wraps, 0);
}

// With length 2, the fourth 0.5 step reaches 2.0. The position is reset to exactly 0, not carried
// past, and one wrap is counted.
TEST_F(AnimPlayerTest, LoopWrapsToZeroAndTellsTheOwner) {
    player->SetLength(2.0f);
    player->Play(kPlayLoop);
    for (int i = 0; i < 3; ++i) Tick(0.5f);
    EXPECT_FLOAT_EQ(player->Current(), 1.5f);
    Tick(0.5f);
    EXPECT_EQ(player->Current(), 0.0f);
    EXPECT_EQ(player->wraps, 1);
    EXPECT_EQ(player->Direction(), 1);
}

// The steps give 0.5, 1.0 and then 1.5, which is past 1.2, so the position freezes at 1.5 for the
// last three ticks. The direction stays 1.
TEST_F(AnimPlayerTest, OnceStopsAdvancingPastTheLength) {
    player->SetLength(1.2f);
    player->Play(kPlayOnce);
    for (int i = 0; i < 6; ++i) Tick(0.5f);
    EXPECT_FLOAT_EQ(player->Current(), 1.5f);  // overshoots by less than one step
    EXPECT_EQ(player->Direction(), 1);
    EXPECT_EQ(player->wraps, 0);
}

// SeekTo forces play-once and points the direction at the target. At speed 3 a 0.2 s tick is 0.6,
// so the second tick overshoots to 1.2 and is not pulled back to 1.1.
TEST_F(AnimPlayerTest, SeekRunsToTheTargetAndStops) {
    player->Play(kPlayLoop);
    player->SeekTo(1.1f);
    EXPECT_EQ(player->Mode(), kPlayOnce);
    EXPECT_EQ(player->Direction(), 1);
    Tick(0.2f);  // 0.6
    EXPECT_EQ(player->Direction(), 1);
    Tick(0.2f);  // 1.2 passes the target and stays there
    EXPECT_EQ(player->Direction(), 0);
    EXPECT_FLOAT_EQ(player->Current(), 1.2f);

    player->SeekTo(0.5f);
    EXPECT_EQ(player->Direction(), -1);
    Tick(0.5f);
    EXPECT_EQ(player->Direction(), 0);
    EXPECT_LE(player->Current(), 0.5f);

    // Seeking to the position itself, or below 0, stops and clears the target.
    player->SeekTo(3.0f);
    player->SeekTo(player->Current());
    EXPECT_EQ(player->Direction(), 0);
    EXPECT_EQ(player->Target(), kNoTarget);
    player->SeekTo(3.0f);
    player->SeekTo(-2.0f);
    EXPECT_EQ(player->Direction(), 0);
    EXPECT_EQ(player->Target(), kNoTarget);
}

// NextKey and PrevKey aim one key step from the current position, while FirstKey and LastKey jump
// straight to 0 or Length(). A step that would leave 0 to Length() stops the player instead.
TEST_F(AnimPlayerTest, KeyStepsAndEnds) {
    player->SetKeyStep(1.0f / 6.0f);
    player->NextKey();
    EXPECT_FLOAT_EQ(player->Target(), 1.0f / 6.0f);
    player->LastKey();
    EXPECT_EQ(player->Current(), 5.0f);
    EXPECT_EQ(player->Direction(), 0);
    player->NextKey();  // already at the length: stops
    EXPECT_EQ(player->Direction(), 0);
    player->PrevKey();
    EXPECT_FLOAT_EQ(player->Target(), 5.0f - 1.0f / 6.0f);
    EXPECT_EQ(player->Direction(), -1);
    player->FirstKey();
    EXPECT_EQ(player->Current(), 0.0f);
    EXPECT_EQ(player->Direction(), 0);
    player->PrevKey();  // not below 0: stops
    EXPECT_EQ(player->Direction(), 0);

    // Stop keeps the playing direction in SavedDirection.
    player->Play(kPlayLoop);
    player->Stop();
    EXPECT_EQ(player->SavedDirection(), 1);
    EXPECT_EQ(player->Direction(), 0);
}

// Length is 5. Once clamps 12 to 5. Loop takes 12 mod 5 = 2, and 5 gives 0. Ping-pong uses a
// period of 10: 12 gives 2, while 7 lies on the way back, giving 10 − 7 = 3.
TEST_F(AnimPlayerTest, SetTimeMapsIntoTheMode) {
    struct Case {
        int mode;
        float t;
        float expected;
    };
    const Case cases[] = {
        {kPlayOnce, 12.0f, 5.0f},    {kPlayLoop, 12.0f, 2.0f}, {kPlayPingPong, 12.0f, 2.0f},
        {kPlayPingPong, 7.0f, 3.0f}, {kPlayOnce, 3.5f, 3.5f},  {kPlayLoop, 5.0f, 0.0f},
    };
    for (const Case& tc : cases) {
        player->SetMode(tc.mode);
        player->SetTime(tc.t);
        EXPECT_FLOAT_EQ(player->Current(), tc.expected) << tc.mode << " " << tc.t;
    }
    // A length of 0 would make the loop period zero; the position must come out as 0.
    player->SetLength(0.0f);  // no period: the start, never NaN
    player->SetMode(kPlayLoop);
    player->SetTime(3.0f);
    EXPECT_EQ(player->Current(), 0.0f);
}

// After a 0.25 tick the position is 0.25. SeekTo(6) then sets play-once, direction 1 and target 6,
// and speed is set to 2.
TEST_F(AnimPlayerTest, RecordRoundTripsTheEightStoredFields) {
    player->SetLength(8.0f);
    player->Play(kPlayLoop);
    Tick(0.25f);
    player->SeekTo(6.0f);
    player->SetSpeed(2.0f);
    const Bytes record = player->SaveRecord();
    ASSERT_EQ(record.size(), kPlayerRecordSize);

    // Ten 4-byte words: two zero run-time words, position 0.25, the clock reading, length 8, mode
    // once, direction 1, target 6, a zero word, speed 2.
    ByteWriter w;  // the layout table, field by field
    w.I32(0);
    w.I32(0);
    w.F32(0.25f);
    w.F32(ctx.appTime);
    w.F32(8.0f);
    w.I32(kPlayOnce);
    w.I32(1);
    w.F32(6.0f);
    w.I32(0);
    w.F32(2.0f);
    EXPECT_EQ(record, w.bytes());

    Bytes withLinks = record;
    // Overwriting the first word must not change the reloaded record, and the loaded player takes
    // its clock from the Context it was built with.
    EncodeU32(withLinks.data(), 0x12345678);  // run-time words are not read back
    Context other;
    AnimPlayer back(other);
    ASSERT_TRUE(back.LoadRecord(withLinks));
    EXPECT_EQ(back.SaveRecord(), record);
    EXPECT_EQ(back.Clock(), &other.appTime);
    // One byte short of the record size is refused.
    EXPECT_FALSE(back.LoadRecord(ByteSpan(record).first(39)));
}

}  // namespace
}  // namespace scenara
