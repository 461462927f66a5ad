/*
 * Implements RateConverter. Push appends source frames as stereo, and Pull reads them at a
 * fractional position m_pos that advances by m_step per output frame, interpolating linearly
 * between neighbours.
 */
#include "music/rate_converter.h"

namespace scenara {

void RateConverter::SetSourceRate(long sourceRate) {
    // A 22050 Hz source gives step 0.5, so each source frame serves two output frames; a
    // non-positive rate falls back to 1.
    m_step = sourceRate > 0 ? static_cast<double>(sourceRate) / kMusicSampleRate : 1.0;
}

void RateConverter::Push(const float* frames, std::size_t count, int channels) {
    m_source.reserve(m_source.size() + count * kMusicChannels);
    for (std::size_t f = 0; f < count; ++f) {
        const float* in = frames + f * static_cast<std::size_t>(channels);
        m_source.push_back(in[0]);
        m_source.push_back(channels >= 2 ? in[1] : in[0]);
    }
}

std::size_t RateConverter::Pull(float* out, std::size_t frames, bool inputEnded) {
    std::size_t i0 = static_cast<std::size_t>(m_pos);
    // Erasing i0 frames moves the frame under m_pos to index 0, where interpolation still needs
    // it.
    if (i0 > kCompactFrames) {
        // Drop what lies behind; the buffer stays short however long the stream.
        m_source.erase(m_source.begin(), m_source.begin() + i0 * kMusicChannels);
        m_pos -= static_cast<double>(i0);
    }
    const std::size_t available = SourceFrames();
    std::size_t done = 0;
    while (done < frames) {
        i0 = static_cast<std::size_t>(m_pos);
        // Stops when the next neighbour has not arrived yet, unless input has ended and m_pos
        // still lies on a real frame.
        if (i0 + 1 >= available && !(inputEnded && i0 < available)) break;
        const float frac = static_cast<float>(m_pos - static_cast<double>(i0));
        const float* a = &m_source[i0 * kMusicChannels];
        // Past the last frame b equals a, so the final source frame is copied as it is.
        const float* b = i0 + 1 < available ? a + kMusicChannels : a;
        for (int c = 0; c < kMusicChannels; ++c) {
            out[done * kMusicChannels + c] = a[c] + (b[c] - a[c]) * frac;
        }
        ++done;
        m_pos += m_step;
    }
    return done;
}

}  // namespace scenara
