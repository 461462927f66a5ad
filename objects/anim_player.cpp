/*
 * Advances a playback position from an external float clock, clamping each step and scaling it by
 * the speed factor while seeking or when the target is kAlwaysAtSpeed. Direction drives motion: 1
 * forward, -1 back, 0 stopped. Play, Stop, SeekTo and the key-step calls only set direction, mode
 * and target, and the next Advance applies them. Advance also publishes its step in the context's
 * frameDelta. The record methods store eight fields in a 40-byte layout whose first two words are
 * zero.
 */
#include "objects/anim_player.h"

#include <algorithm>
#include <cmath>

#include "scene/context.h"

namespace scenara {

AnimPlayer::AnimPlayer(Context& ctx) : m_ctx(ctx), m_clock(&ctx.appTime) {
    m_ctx.frameDelta = 0.0f;
}

void AnimPlayer::Advance() {
    const float now = m_clock ? *m_clock : 0.0f;
    // On the first advance, or after SetLastClock(-1), the step is 0 instead of the whole clock
    // value.
    if (m_lastClock < 0.0f) m_lastClock = now;
    // A clock that runs backwards gives 0; a 2 s stall gives only 0.5.
    float dt = std::clamp(now - m_lastClock, 0.0f, kMaxFrameDelta);
    m_ctx.frameDelta = dt;
    // Only a seek (target >= 0) or kAlwaysAtSpeed scales the step: at speed 3, a 0.1 s step
    // becomes 0.3.
    if (m_target >= 0.0f || m_target == kAlwaysAtSpeed) {
        dt *= m_speed;
        m_ctx.frameDelta = dt;
    }
    if (m_direction != 0) {
        // Forward motion continues while the position is at or below the length, so it can end up
        // to one step past the length before wrapping.
        if (m_direction >= 1 && m_current <= m_length) {
            m_current += dt;
        } else if (m_direction < 0 && m_current > 0.0f) {
            m_current -= dt;
        }
        // Seeking stops once the target is reached or passed; the position is not snapped to the
        // target.
        if (m_target >= 0.0f && ((m_direction == 1 && m_target <= m_current) ||
                                 (m_direction == -1 && m_current <= m_target)))
            m_direction = 0;
        // Once mode has no case here: the position stays past the length and the forward branch no
        // longer moves it.
        if (m_current >= m_length) {
            if (m_mode == kPlayLoop) {
                m_current = 0.0f;
                OnWrap();
            } else if (m_mode == kPlayPingPong) {
                m_direction = -1;
            }
        } else if (m_current <= 0.0f && m_mode == kPlayPingPong) {
            m_direction = 1;
        }
    }
    m_lastClock = now;
    // A backward step may cross 0; the position is clamped back.
    if (m_current < 0.0f) m_current = 0.0f;
}

void AnimPlayer::Play(int mode) {
    m_direction = 1;
    m_mode = mode;
    m_target = kNoTarget;
}

void AnimPlayer::Stop() {
    m_savedDirection = m_direction;
    m_direction = 0;
    m_target = kNoTarget;
}

void AnimPlayer::SeekTo(float t) {
    if (t < 0.0f || t == m_current) {
        m_direction = 0;
        m_target = kNoTarget;
        return;
    }
    m_target = t;
    m_mode = kPlayOnce;
    m_direction = t > m_current ? 1 : -1;
}

void AnimPlayer::NextKey() {
    // At 4.5 with a step of 1 and a length of 5, the seek target is 5.
    SeekTo(std::min(m_current + m_keyStep, m_length));
}

void AnimPlayer::PrevKey() {
    SeekTo(std::max(m_current - m_keyStep, 0.0f));
}

void AnimPlayer::FirstKey() {
    m_direction = 0;
    m_current = 0.0f;
}

void AnimPlayer::LastKey() {
    m_direction = 0;
    m_current = m_length;
}

void AnimPlayer::SetTime(float t) {
    if (m_mode == kPlayOnce) {
        m_current = std::min(t, m_length);
    } else if (m_mode == kPlayLoop || m_mode == kPlayPingPong) {
        // A zero or negative length has no period to wrap in: the position is its start.
        if (!(m_length > 0.0f)) {
            m_current = 0.0f;
            return;
        }
        // For length 5 and t 12: n 2, within 2, forward. For t 7: n 1, within 2; ping-pong plays
        // odd periods backward, giving 3.
        const float n = std::floor(t / m_length);
        const float within = t - m_length * n;
        const bool backward = m_mode == kPlayPingPong && std::fmod(n, 2.0f) != 0.0f;
        m_current = backward ? m_length - within : within;
    }
}

Bytes AnimPlayer::SaveRecord() const {
    ByteWriter w;
    w.I32(0);  // object header
    w.I32(0);  // clock link
    w.F32(m_current);
    w.F32(m_lastClock);
    w.F32(m_length);
    w.I32(m_mode);
    w.I32(m_direction);
    w.F32(m_target);
    w.I32(m_savedDirection);
    w.F32(m_speed);
    return std::move(w).Release();
}

bool AnimPlayer::LoadRecord(ByteSpan record) {
    // A short record is refused before any field changes.
    if (record.size() < kPlayerRecordSize) return false;
    ByteReader r(record);
    // The two leading link words are skipped.
    r.Skip(8);
    m_current = r.F32();
    m_lastClock = r.F32();
    m_length = r.F32();
    m_mode = r.I32();
    m_direction = r.I32();
    m_target = r.F32();
    m_savedDirection = r.I32();
    m_speed = r.F32();
    return true;
}

}  // namespace scenara
