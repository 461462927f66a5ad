/*
 * Provides the shared helpers for the music tests. They locate corpus files under the build's
 * shared directory and write files and symlinks into a scratch directory. They also drain a
 * decoder into interleaved floats, measure a signal's peak, and build two small inputs in memory:
 * a one-second sine wave file and a minimal four-channel module that plays one short row.
 */
#include "music_test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/file_io.h"

namespace scenara::test {

std::string CorpusMusic(const std::string& name) {
    // SCENARA_SHARED_DIR is a macro supplied by the build and is pasted in as a string.
    return std::string(SCENARA_SHARED_DIR) + "/corpus/music/" + name;
}

std::string ScratchDir::Write(const std::string& name, ByteSpan data) const {
    std::string p = m_dir.Path() + "/" + name;
    // A failed write is recorded against the running test, but the path is still returned so the
    // caller can go on.
    EXPECT_TRUE(WriteFileAtomic(p, data).ok());
    return p;
}

std::string ScratchDir::Link(const std::string& name, const std::string& target) const {
    std::string p = m_dir.Path() + "/" + name;
    // symlink returns 0 on success.
    EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0);
    return p;
}

// Asks for at most 4096 frames per call and writes each block at done × kMusicChannels. It stops
// when a call returns 0, then trims the vector to the frames rendered. For example, 44100 frames
// take 11 calls: ten of 4096 and one of 3140.
std::vector<float> RenderFrames(MusicDecoder& decoder, std::size_t frames) {
    std::vector<float> out(frames * kMusicChannels);
    std::size_t done = 0;
    while (done < frames) {
        std::size_t n = decoder.Render(out.data() + done * kMusicChannels,
                                       std::min<std::size_t>(4096, frames - done));
        if (n == 0) break;
        done += n;
    }
    out.resize(done * kMusicChannels);
    return out;
}

float Peak(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

// Builds one second of a 440 Hz, 16-bit mono tone at 22050 Hz. The header gives the RIFF size as
// 36 + 44100, a 16-byte fmt chunk, a byte rate of rate × 2, a block align of 2 and 16 bits per
// sample.
Bytes MakeWaveFile() {
    constexpr std::uint32_t kRate = 22050;
    ByteWriter w;
    const std::uint32_t dataBytes = kRate * 2;
    w.Raw(ByteSpan(reinterpret_cast<const std::uint8_t*>("RIFF"), 4));
    w.U32(36 + dataBytes);
    w.Raw(ByteSpan(reinterpret_cast<const std::uint8_t*>("WAVEfmt "), 8));
    w.U32(16);
    w.U16(1);  // PCM
    w.U16(1);  // mono
    w.U32(kRate);
    w.U32(kRate * 2);
    w.U16(2);
    w.U16(16);
    w.Raw(ByteSpan(reinterpret_cast<const std::uint8_t*>("data"), 4));
    w.U32(dataBytes);
    for (std::uint32_t i = 0; i < kRate; ++i) {
        // The amplitude 12000 stays inside the int16 range. Going through int16_t wraps negative
        // values into uint16 as two's complement.
        w.U16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(12000 * std::sin(2 * 3.14159265 * 440 * i / kRate))));
    }
    return std::move(w).Release();
}

Bytes MakeShortModule() {
    // Lays out a 20-byte title and 31 sample headers of 30 bytes, then the song length, the
    // restart byte, 128 order bytes, the "M.K." tag, one pattern of 64 rows × 4 channels × 4
    // bytes, and finally the sample data. All orders are zero, so the single position plays
    // pattern 0.
    constexpr std::size_t kSampleHeaders = 31, kSampleHeaderBytes = 30, kOrders = 128;
    constexpr std::size_t kRows = 64, kChannels = 4;
    Bytes m(20 + kSampleHeaders * kSampleHeaderBytes, 0);  // title and empty sample headers
    std::copy_n("short", 5, m.begin());
    // One sample of 32 words with a square wave, so the row makes a sound.
    std::size_t s0 = 20;
    std::copy_n("square", 6, m.begin() + s0);
    m[s0 + 22] = 0;
    // 16 words are 32 bytes, which matches the 32 sample bytes appended at the end.
    m[s0 + 23] = 16;   // length in words, big-endian
    m[s0 + 25] = 64;   // volume
    m[s0 + 29] = 1;    // loop length 1 word: no loop
    m.push_back(1);    // song length
    m.push_back(127);  // restart byte
    m.resize(m.size() + kOrders, 0);
    for (char c : std::string("M.K.")) m.push_back(static_cast<std::uint8_t>(c));
    Bytes pattern(kRows * kChannels * 4, 0);
    // Row 0: channel 0 plays sample 1 at period 428 with speed 1; channel 1 breaks the pattern.
    pattern[0] = 0x01;
    pattern[1] = 0xAC;      // period 428 (0x1AC)
    pattern[2] = 0x1F;      // sample 1, effect F
    pattern[3] = 0x01;      // speed 1
    pattern[4 + 2] = 0x0D;  // effect D: pattern break
    m.insert(m.end(), pattern.begin(), pattern.end());
    // As signed bytes, 0x60 is +96 and 0xA0 is −96, so 16 of each make one square period.
    for (int i = 0; i < 32; ++i) m.push_back(i < 16 ? 0x60 : 0xA0);
    return m;
}

}  // namespace scenara::test
