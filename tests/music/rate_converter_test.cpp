/*
 * Checks that RateConverter turns mono or stereo input at several rates into interleaved
 * kMusicChannels output at kMusicSampleRate. Tone makes one second of a 440 Hz or 1000 Hz sine at
 * the source rate. Convert pushes it in varying pieces, pulling until Pull returns nothing before
 * each push, and signals the end so the converter's tail is drained. Results are judged by output
 * length, rising zero crossings per channel and the ratio between the two sides.
 */
#include "music/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace scenara {
namespace {

constexpr double kPi = 3.14159265358979;

// One second of a sine tone at `rate`, `channels` interleaved (the right side at half level).
std::vector<float> Tone(long rate, int channels, double hz) {
    std::vector<float> v;
    for (long i = 0; i < rate; ++i) {
        const float s = static_cast<float>(std::sin(2 * kPi * hz * double(i) / double(rate)));
        v.push_back(s);
        if (channels == 2) v.push_back(s * 0.5f);
    }
    return v;
}

// Pushes the source in uneven pieces, pulling as it goes, as a decoder does.
std::vector<float> Convert(const std::vector<float>& source, long rate, int channels) {
    RateConverter conv(rate);
    std::vector<float> out;
    std::vector<float> buf(1000 * kMusicChannels);
    const std::size_t frames = source.size() / static_cast<std::size_t>(channels);
    std::size_t pushed = 0, piece = 7;
    while (true) {
        // ended is worked out before the pull, so the loop leaves only when a pull made with ended
        // set returns zero frames, after the converter has flushed what it held back.
        const bool ended = pushed == frames;
        const std::size_t n = conv.Pull(buf.data(), 1000, ended);
        out.insert(out.end(), buf.begin(), buf.begin() + n * kMusicChannels);
        if (n > 0) continue;
        if (ended) break;
        // The piece size runs 7, 22, 67, 202, 607, 809, ... (times 3 mod 1013, plus 1), so it
        // stays between 1 and 1013 and is rarely the same twice. The min on the next line trims
        // the last piece to what remains.
        piece = piece * 3 % 1013 + 1;
        const std::size_t take = std::min(piece, frames - pushed);
        conv.Push(source.data() + pushed * channels, take, channels);
        pushed += take;
    }
    return out;
}

// Counts frames where the channel goes from negative to zero or above. One second of 440 Hz gives
// about 440, and a rate error would move that count.
int RisingZeroCrossings(const std::vector<float>& stereo, int channel) {
    int n = 0;
    for (std::size_t i = kMusicChannels; i < stereo.size(); i += kMusicChannels) {
        if (stereo[i - kMusicChannels + channel] < 0 && stereo[i + channel] >= 0) ++n;
    }
    return n;
}

TEST(RateConverterTest, KeepsLengthAndPitchAtEveryRate) {
    struct Case {
        long rate;
        int channels;
    };
    const Case cases[] = {{8000, 1}, {22050, 2}, {32000, 1}, {44100, 2}, {48000, 2}};
    for (const Case& c : cases) {
        std::vector<float> out = Convert(Tone(c.rate, c.channels, 440.0), c.rate, c.channels);
        const double frames = double(out.size()) / kMusicChannels;
        // One second of input should give kMusicSampleRate frames, within two frames either way.
        EXPECT_NEAR(frames, kMusicSampleRate, 2.0) << c.rate;
        EXPECT_NEAR(RisingZeroCrossings(out, 0), 440, 1) << c.rate;
        EXPECT_NEAR(RisingZeroCrossings(out, 1), 440, 1) << c.rate;
        // Mono goes to both sides alike; stereo keeps its sides apart.
        const float ratio = c.channels == 1 ? 1.0f : 0.5f;
        for (std::size_t i = 0; i < out.size(); i += kMusicChannels) {
            ASSERT_NEAR(out[i + 1], out[i] * ratio, 1e-5f) << c.rate << " frame " << i / 2;
        }
    }
}

// At equal rates the output must match the input exactly, not merely closely.
TEST(RateConverterTest, SourceAtOutputRatePassesUnchanged) {
    const std::vector<float> source = Tone(kMusicSampleRate, 2, 1000.0);
    EXPECT_EQ(Convert(source, kMusicSampleRate, 2), source);
}

}  // namespace
}  // namespace scenara
