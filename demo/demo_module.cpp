/*
 * Synthesizes five 8-bit instruments, composes two four-channel patterns of 64 rows, and packs
 * them into one ProTracker "M.K." byte image. MakeDemoModule builds the samples and both patterns,
 * then writes the title, 31 sample headers, the song length and restart byte, the order table, the
 * tag, every cell through EncodeCell, and finally the raw sample bytes. The data goes out in the
 * same order as the headers. Lengths and loop points are held in bytes and halved into words on
 * output, so each sample is first padded to an even length. The instrument numbers kBass..kHat
 * must match the order of the samples vector.
 */
#include "demo/demo_module.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace scenara::demo {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr std::size_t kSampleHeaderSize = 30;
constexpr std::size_t kSampleNameSize = 22;
constexpr std::size_t kOrderTableSize = 128;

struct Sample {
    std::string name;
    std::vector<std::int8_t> data;  // even length
    int volume = 64;
    std::size_t loopStart = 0;   // bytes
    std::size_t loopLength = 0;  // bytes; 0 = no loop
};

std::int8_t S8(double v) {
    const double c = std::fmax(-1.0, std::fmin(1.0, v));
    return static_cast<std::int8_t>(std::lround(c * 127.0));
}

// One cycle of 64 samples looped: played at C-2 it sounds an octave below middle C.
Sample BassSample() {
    // Aggregate order is name, data, volume, so 52 is the header volume. Loop start stays 0, and
    // setting loopLength to the whole size loops all 64 bytes.
    Sample s{"bass", {}, 52};
    for (int i = 0; i < 64; ++i) {
        const double ph = 2 * kPi * i / 64;
        s.data.push_back(
            S8(0.7 * std::sin(ph) + 0.25 * std::sin(2 * ph) + 0.12 * std::sin(3 * ph)));
    }
    s.loopLength = s.data.size();
    return s;
}

// A soft pad: two detuned cycles over 32 samples (looped), a few harmonics.
Sample PadSample() {
    Sample s{"pad", {}, 30};
    for (int i = 0; i < 32; ++i) {
        const double ph = 2 * kPi * i / 32;
        s.data.push_back(S8(0.55 * std::sin(ph) + 0.22 * std::sin(2 * ph) +
                            0.12 * std::sin(3 * ph) + 0.06 * std::sin(5 * ph)));
    }
    s.loopLength = s.data.size();
    return s;
}

// A plucked bell: decaying partials, played once.
Sample BellSample() {
    Sample s{"bell", {}, 40};
    // The envelope exp(-t/1400) ends near exp(-4.29) ≈ 0.014, so the tail is almost silent before
    // playback stops. The higher partials die away faster still.
    const int n = 6000;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        const double env = std::exp(-t / 1400.0);
        const double ph = 2 * kPi * t / 32;
        s.data.push_back(
            S8(env * (0.6 * std::sin(ph) + 0.25 * std::sin(2 * ph) * std::exp(-t / 500.0) +
                      0.15 * std::sin(3.01 * ph) * std::exp(-t / 300.0))));
    }
    return s;
}

// A kick: a sine sweeping down, played once.
Sample KickSample() {
    Sample s{"kick", {}, 64};
    const int n = 2400;
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        // t is in seconds at 8287 samples a second. The pitch glides from 155 Hz at t = 0 towards
        // 45 Hz. Phase is accumulated step by step, not computed as freq·t, so the sweep stays
        // continuous.
        const double t = static_cast<double>(i) / 8287.0;
        const double freq = 45 + 110 * std::exp(-t * 30);
        phase += 2 * kPi * freq / 8287.0;
        s.data.push_back(S8(std::sin(phase) * std::exp(-t * 9) * 1.1));
    }
    return s;
}

// A hat: filtered noise with a fast decay, played once.
Sample HatSample() {
    Sample s{"hat", {}, 28};
    // A fixed seed makes the noise identical on every run. The uint32 arithmetic wraps modulo
    // 2^32.
    std::uint32_t r = 12345;
    double prev = 0;
    for (int i = 0; i < 900; ++i) {
        r = r * 1103515245u + 12345u;
        // Bits 16..30 give 0..32767, and dividing by 16383.5 then subtracting 1 maps that onto
        // -1..1.
        const double noise = static_cast<double>((r >> 16) & 0x7FFF) / 16383.5 - 1.0;
        const double high = noise - prev;  // tilt towards the highs
        prev = noise;
        s.data.push_back(S8(0.6 * high * std::exp(-i / 180.0)));
    }
    return s;
}

// Amiga periods of octaves 1..3, C first.
constexpr std::array<int, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Note numbers: 0 = C-1 ... 35 = B-3.
constexpr int C1 = 0, F1 = 5, G1 = 7, A1 = 9;
constexpr int C2 = 12, D2 = 14, E2 = 16, F2 = 17, G2 = 19, A2 = 21, B2 = 23;
constexpr int C3 = 24, D3 = 26, E3 = 28, G3 = 31;

struct Cell {
    int sample = 0;  // 1-based, 0 none
    int note = -1;   // index into kPeriods, -1 none
    int effect = 0;
    int param = 0;
};

using Pattern = std::array<std::array<Cell, kModuleChannels>, kModuleRows>;

// Packs one cell into 4 bytes: the high nibble of the sample, a 12-bit period, the low nibble of
// the sample with the effect, then the param. For example, sample 3 at A2 (period 240) with no
// effect gives 0x00, 0xF0, 0x30, 0x00. A note of -1 writes period 0.
void EncodeCell(Bytes* out, const Cell& c) {
    const int period = c.note >= 0 ? kPeriods[c.note] : 0;
    out->push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | ((period >> 8) & 0x0F)));
    out->push_back(static_cast<std::uint8_t>(period & 0xFF));
    out->push_back(static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
    out->push_back(static_cast<std::uint8_t>(c.param));
}

enum : int { kBass = 1, kPad = 2, kBell = 3, kKick = 4, kHat = 5 };
// Effect 0xC is ProTracker's set-volume command, and its param carries the level.
constexpr int kSetVolume = 0xC;

// Four bars of 16 rows: A minor, F, C, G.
constexpr int kRoots[4] = {A1, F1, C1 + 12, G1};
constexpr int kChordTones[4][3] = {{A2, C3, E3}, {F2, A2, C3}, {E2, G2, C3}, {D2, G2, B2}};

Pattern Compose(bool withMelody) {
    Pattern p{};
    for (int bar = 0; bar < 4; ++bar) {
        const int base = bar * 16;
        // Channel 0: bass on the beat and the off-beat eighth.
        for (int r : {0, 6, 8, 14}) p[base + r][0] = {kBass, kRoots[bar] + (r == 8 ? 12 : 0), 0, 0};
        // Channel 1: drums, kick on the beats, hats between.
        for (int r = 0; r < 16; r += 2) {
            // Of the even rows, rows 0, 4, 8 and 12 get the kick. Rows 2, 6, 10 and 14 get a hat,
            // with rows 6 and 14 accented at volume 40 against 28.
            if (r % 4 == 0)
                p[base + r][1] = {kKick, C2, 0, 0};
            else
                p[base + r][1] = {kHat, withMelody ? C3 : A2, kSetVolume, r % 8 == 6 ? 40 : 28};
        }
        // Channel 2: the pad holds the chord's root tone, the bell arpeggio answers.
        p[base][2] = {kPad, kChordTones[bar][0], 0, 0};
        p[base + 8][2] = {kPad, kChordTones[bar][1], kSetVolume, 22};
        // Channel 3: an arpeggio (first pattern) or a melody (second pattern).
        if (!withMelody) {
            // i % 3 cycles through the three chord tones, and the first four notes sound an octave
            // lower.
            for (int i = 0; i < 8; ++i)
                p[base + 2 * i][3] = {kBell, kChordTones[bar][i % 3] - (i < 4 ? 12 : 0), 0, 0};
        } else {
            static constexpr int kMelody[4][4] = {
                {E3, D3, C3, A2}, {C3, A2, C3, D3}, {E3, G3, E3, D3}, {D3, B2, G2, A2}};
            for (int i = 0; i < 4; ++i) p[base + 4 * i][3] = {kBell, kMelody[bar][i], 0, 0};
            // Row 2 repeats the bar's first melody note quietly, as an echo.
            p[base + 2][3] = {kBell, kMelody[bar][0] + 0, kSetVolume, 24};
        }
    }
    return p;
}

// Writes the high byte first; bits above 16 are dropped.
void PutU16BE(Bytes* out, std::size_t v) {
    out->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out->push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Truncates or zero-pads to exactly width bytes, with no terminator when the text fills the field.
void PutText(Bytes* out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out->push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

}  // namespace

Bytes MakeDemoModule() {
    std::vector<Sample> samples = {BassSample(), PadSample(), BellSample(), KickSample(),
                                   HatSample()};
    const std::vector<Pattern> patterns = {Compose(false), Compose(true)};

    Bytes out;
    PutText(&out, "scenara demo", 20);
    for (int i = 0; i < kModuleSampleSlots; ++i) {
        if (i < static_cast<int>(samples.size())) {
            Sample& s = samples[i];
            // All five samples are even already, but odd data would otherwise make the word length
            // drop its last byte.
            if (s.data.size() % 2) s.data.push_back(0);
            PutText(&out, s.name, kSampleNameSize);
            PutU16BE(&out, s.data.size() / 2);
            out.push_back(0);  // finetune
            out.push_back(static_cast<std::uint8_t>(s.volume));
            PutU16BE(&out, s.loopStart / 2);
            // A one-word loop length marks a sample that is not looped, for empty slots as well.
            PutU16BE(&out, s.loopLength ? s.loopLength / 2 : 1);
        } else {
            PutText(&out, "", kSampleNameSize);
            PutU16BE(&out, 0);
            out.push_back(0);
            out.push_back(0);
            PutU16BE(&out, 0);
            PutU16BE(&out, 1);
        }
    }
    // Song length 2, followed by an order table that plays pattern 0 then pattern 1, with the
    // remaining entries zero.
    out.push_back(static_cast<std::uint8_t>(patterns.size()));  // song length
    out.push_back(127);
    for (std::size_t i = 0; i < kOrderTableSize; ++i)
        out.push_back(i < patterns.size() ? static_cast<std::uint8_t>(i) : 0);
    PutText(&out, "M.K.", 4);
    for (const Pattern& p : patterns)
        for (const auto& row : p)
            for (const Cell& c : row) EncodeCell(&out, c);
    for (const Sample& s : samples)
        for (std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
    // 20 + 31·30 + 2 + 128 + 4 = 1084, the offset where pattern data begins.
    static_assert(kModuleHeaderSize ==
                  20 + kModuleSampleSlots * kSampleHeaderSize + 2 + kOrderTableSize + 4);
    return out;
}

}  // namespace scenara::demo
