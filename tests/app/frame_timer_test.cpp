/*
 * Tests FrameTimerState against a clock the test moves by hand. The fixture passes a lambda
 * reading its own double, and Run sends one command at a time. App time counts only running spans,
 * elapsed time measures from the previous elapsed query, and Advance steps a stopped timer by a
 * fixed 0.1 s.
 */
#include "app/frame_timer.h"

#include <gtest/gtest.h>

namespace scenara {
namespace {

struct TimerFixture : ::testing::Test {
    // The clock starts at 50, so absolute time and app time differ visibly.
    double clock = 50.0;
    FrameTimerState timer{[this] { return clock; }};
    float Run(TimerCommand c) { return timer.Run(c); }
};

// Trace: reset at 50, then +2 gives app time 2 and elapsed 2, and asking again gives elapsed 0.
// While stopped, +5 changes neither. Advance adds 0.1 to both, so 2.1 and 0.1. After a restart, +1
// gives 3.1 and 1.0.
TEST_F(TimerFixture, AppTimeSkipsStoppedSpansAndElapsedMeasuresBetweenQueries) {
    Run(TimerCommand::kReset);
    clock += 2.0;
    EXPECT_FLOAT_EQ(Run(TimerCommand::kAppTime), 2.0f);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kElapsedTime), 2.0f);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kElapsedTime), 0.0f);  // no time passed since

    Run(TimerCommand::kStop);
    clock += 5.0;  // stopped: neither time moves
    EXPECT_FLOAT_EQ(Run(TimerCommand::kAppTime), 2.0f);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kElapsedTime), 0.0f);
    Run(TimerCommand::kAdvance);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kAppTime), 2.1f);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kElapsedTime), 0.1f);

    Run(TimerCommand::kStart);
    clock += 1.0;
    EXPECT_FLOAT_EQ(Run(TimerCommand::kAppTime), 3.1f);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kElapsedTime), 1.0f);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kAbsoluteTime), static_cast<float>(clock));

    Run(TimerCommand::kAdvance);  // only a stopped timer is stepped
    EXPECT_FLOAT_EQ(Run(TimerCommand::kAppTime), 3.1f);
    Run(TimerCommand::kReset);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kAppTime), 0.0f);
}

// Only the first second runs between reset and the first stop. The second stop keeps the first
// stop moment, and the restart adds nothing, so app time reads 1.0.
TEST_F(TimerFixture, RepeatedStartsAndStopsDoNotShiftTime) {
    Run(TimerCommand::kReset);
    Run(TimerCommand::kStart);  // already running
    clock += 1.0;
    Run(TimerCommand::kStop);
    clock += 1.0;
    Run(TimerCommand::kStop);  // already stopped: keeps the first stop moment
    clock += 1.0;
    Run(TimerCommand::kStart);
    EXPECT_FLOAT_EQ(Run(TimerCommand::kAppTime), 1.0f);
}

}  // namespace
}  // namespace scenara
