// Converts stereo float frames from a source rate to the 44100 Hz of the music output by linear
// interpolation. Decoders push what they decode and pull what the output needs.
#pragma once

#include <cstddef>
#include <vector>

#include "music/music_decoder.h"

namespace scenara {

class RateConverter {
public:
    explicit RateConverter(long sourceRate = kMusicSampleRate) { SetSourceRate(sourceRate); }

    // Takes effect from the next output frame; the rate of a stream may change midway.
    void SetSourceRate(long sourceRate);
    // Appends `count` source frames: interleaved stereo, or mono (`channels` 1) which is copied
    // to both sides.
    void Push(const float* frames, std::size_t count, int channels);
    // Writes up to `frames` output frames and returns how many. Each output frame needs the two
    // source frames around it; once `inputEnded`, the last source frame stands alone.
    std::size_t Pull(float* out, std::size_t frames, bool inputEnded);

private:
    static constexpr std::size_t kCompactFrames = 16384;

    std::size_t SourceFrames() const { return m_source.size() / kMusicChannels; }

    double m_step = 1.0;          // source frames per output frame
    double m_pos = 0.0;           // position of the next output frame in m_source, in frames
    std::vector<float> m_source;  // stereo source frames from the one before m_pos on
};

}  // namespace scenara
