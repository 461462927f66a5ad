// The frame timer: application time that can be stopped, stepped and reset, and the elapsed
// time between frames. The render host keeps one per process; tests make their own with a
// scripted clock.
#pragma once

#include <functional>

namespace scenara {

enum class TimerCommand {
    kReset = 0,
    kStart = 1,
    kStop = 2,
    kAdvance = 3,       // moves a stopped timer on by 0.1 second
    kAbsoluteTime = 4,  // seconds of the clock itself
    kAppTime = 5,       // seconds since reset, stopped spans not counted
    kElapsedTime = 6,   // seconds since the previous elapsed-time query
};

class FrameTimerState {
public:
    // `clock` returns seconds from any fixed origin; the default is the monotonic clock.
    explicit FrameTimerState(std::function<double()> clock = {});

    // Runs one command; the queries return their time, the others 0.
    float Run(TimerCommand command);

private:
    double Now() const;

    std::function<double()> clock_;
    bool stopped_ = true;
    double stopTime_ = 0;     // the clock when stopped (queries use it while stopped)
    double baseTime_ = 0;     // the clock at reset, moved on by every stopped span
    double lastElapsed_ = 0;  // the clock at the previous elapsed-time query
};

// The process-wide frame timer.
FrameTimerState& ProcessFrameTimer();
float FrameTimer(TimerCommand command);

}  // namespace scenara
