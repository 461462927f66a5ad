// The time source of animation: a playback position that advances with a clock, once, looping
// or ping-ponging over a length, and that can seek to a target at a multiple of real speed.
// Scenes and projects are players; skinned meshes and scene objects own one.
//
// Player record (40 bytes, stored by the objects that own a player):
//
//   | offset | width | field                                   |
//   |--------|-------|-----------------------------------------|
//   | 0      | int32 | object header: 0 written, ignored read  |
//   | 4      | int32 | clock link: 0 written, ignored read     |
//   | 8      | float | current                                 |
//   | 12     | float | last clock                              |
//   | 16     | float | length                                  |
//   | 20     | int32 | mode                                    |
//   | 24     | int32 | direction                               |
//   | 28     | float | target                                  |
//   | 32     | int32 | saved direction                         |
//   | 36     | float | speed                                   |
#pragma once

#include "common/bytes.h"

namespace scenara {

struct Context;

// "How to play".
enum PlayMode : int {
    kPlayOnce = 1,
    kPlayLoop = 2,
    kPlayPingPong = 3,
};

inline constexpr std::size_t kPlayerRecordSize = 40;
// Longest step a single advance takes, in seconds of the clock.
inline constexpr float kMaxFrameDelta = 0.5f;
// A target of this value makes the player always run at its speed.
inline constexpr float kAlwaysAtSpeed = -123.0f;
inline constexpr float kNoTarget = -1.0f;

class AnimPlayer {
public:
    // Reads its clock from ctx.appTime and writes ctx.frameDelta (set to 0 here). The context
    // must outlive the player.
    explicit AnimPlayer(Context& ctx);
    virtual ~AnimPlayer() = default;

    // Called when a looping player wraps to 0.
    virtual void OnWrap() {}

    // Moves the position by the clock's progress since the previous advance (at most 0.5 s,
    // times the speed while seeking), turning, wrapping or stopping as the mode says.
    void Advance();

    void Play(int mode);  // forward in `mode`, any seek cancelled
    void Stop();          // remembers the direction, stops, cancels any seek
    // Runs towards t (in Once mode, at the speed factor); t equal to the position or below 0
    // stops instead.
    void SeekTo(float t);
    void NextKey();  // seek one key step forward, not beyond the length
    void PrevKey();  // seek one key step back, not below 0
    void FirstKey();
    void LastKey();
    // Jumps to the position that time t maps to in the current mode (projects use it when they
    // switch scenes).
    void SetTime(float t);

    // The clock read by Advance (the context's application time by default). Not owned.
    void SetClock(const float* clock) { m_clock = clock; }
    const float* Clock() const { return m_clock; }

    float Current() const { return m_current; }
    void SetCurrent(float t) { m_current = t; }
    float LastClock() const { return m_lastClock; }
    // -1 restarts the time step at the next advance.
    void SetLastClock(float t) { m_lastClock = t; }
    float Length() const { return m_length; }
    void SetLength(float seconds) { m_length = seconds; }
    int Mode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    int Direction() const { return m_direction; }
    void SetDirection(int direction) { m_direction = direction; }
    float Target() const { return m_target; }
    void SetTarget(float target) { m_target = target; }
    int SavedDirection() const { return m_savedDirection; }
    float Speed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed; }
    // Seconds moved by NextKey/PrevKey: 1 / key rate once the timeline sets it.
    float KeyStep() const { return m_keyStep; }
    void SetKeyStep(float seconds) { m_keyStep = seconds; }

    // The player record; loading restores the eight stored fields when all 40 bytes are
    // present (the first two words are run-time links) and returns whether it did.
    Bytes SaveRecord() const;
    bool LoadRecord(ByteSpan record);

protected:
    Context& m_ctx;

private:
    const float* m_clock;
    float m_current = -1.0f;
    float m_lastClock = -1.0f;
    float m_length = 5.0f;
    int m_mode = kPlayPingPong;
    int m_direction = 0;
    float m_target = kNoTarget;
    int m_savedDirection = 0;
    float m_speed = 3.0f;
    float m_keyStep = 1.0f;
};

}  // namespace scenara
