/*
 * Runs timer commands against a clock that is either the injected function or the steady clock, in
 * seconds. Three stored clock readings (the reset base, the previous elapsed query and the stop
 * moment) are all that the queries need. While the timer is stopped, queries read the frozen stop
 * time. A restart moves both the base and the previous elapsed query on by the stopped span. The
 * process-wide instance is built on first use.
 */
#include "app/frame_timer.h"

#include <chrono>

namespace scenara {

FrameTimerState::FrameTimerState(std::function<double()> clock) : clock_(std::move(clock)) {
    // The timer runs from construction, so app time and elapsed time count from 0 even before any
    // reset.
    baseTime_ = lastElapsed_ = Now();
    stopped_ = false;
}

double FrameTimerState::Now() const {
    if (clock_) return clock_();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

float FrameTimerState::Run(TimerCommand command) {
    const double now = Now();
    // Stopped at clock 10 and queried at 13, t is 10, so the app time does not move while stopped.
    const double t = stopped_ ? stopTime_ : now;  // what queries see
    switch (command) {
        case TimerCommand::kReset:
            baseTime_ = t;
            lastElapsed_ = t;
            return 0;
        case TimerCommand::kStart:
            if (stopped_) {
                // The stopped span counts neither as application time nor as elapsed time.
                baseTime_ += now - stopTime_;
                lastElapsed_ += now - stopTime_;
                stopped_ = false;
            }
            return 0;
        case TimerCommand::kStop:
            if (!stopped_) {
                stopTime_ = now;
                stopped_ = true;
            }
            return 0;
        case TimerCommand::kAdvance:
            // Stopped at 10.0, two advances put the query time at 10.2; a start at 13.0 then moves
            // the base on by 2.8, so the 0.2 step remains in the app time.
            if (stopped_) stopTime_ += 0.1;
            return 0;
        case TimerCommand::kAbsoluteTime:
            return static_cast<float>(now);
        case TimerCommand::kAppTime:
            return static_cast<float>(t - baseTime_);
        case TimerCommand::kElapsedTime: {
            const double e = t - lastElapsed_;
            // Each elapsed-time query consumes its span, so the next one counts only from here.
            lastElapsed_ = t;
            return static_cast<float>(e);
        }
    }
    return 0;
}

FrameTimerState& ProcessFrameTimer() {
    // A function-local static is built on the first call, and its initialisation is thread-safe.
    static FrameTimerState timer;
    return timer;
}

float FrameTimer(TimerCommand command) {
    return ProcessFrameTimer().Run(command);
}

}  // namespace scenara
