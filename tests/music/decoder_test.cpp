/*
 * Tests the music decoders at three levels. It checks how a file's extension picks the module,
 * MIDI or MP3 player, and that each corpus file renders audible, sane audio for its first seconds.
 * It also checks that MP3 silence resamples to its full length and that a module either loops or
 * ends on request. Wrong, empty, truncated and corrupted input must be refused or render only
 * finite samples. RenderFrames and Peak from the shared helpers turn each decoder's output into a
 * vector of interleaved floats, and the checks work on that vector.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "common/file_io.h"
#include "music/music_decoder.h"
#include "music_test_util.h"

namespace scenara {
namespace {

using test::CorpusMusic;
using test::Peak;
using test::RenderFrames;

// kSeconds is the length rendered per corpus file, and kAudible is the peak a file must exceed to
// count as sounding.
constexpr std::size_t kSeconds = 4;
constexpr float kAudible = 0.01f;

TEST(MusicKindTest, ExtensionChoosesThePlayerIgnoringCase) {
    struct Case {
        const char* path;
        MusicKind kind;
    };
    // Only a final ".mid" or ".mp3" in the last path part selects MIDI or MP3, in any case.
    // Everything else falls back to the module player, including ".midi", a double extension
    // ending in ".xm", a directory named ".mid" and a bare ".mid" name.
    const Case cases[] = {
        {"song.mid", MusicKind::kMidi},
        {"SONG.MID", MusicKind::kMidi},
        {"/music/Song.MiD", MusicKind::kMidi},
        {"C:\\music\\song.Mp3", MusicKind::kMp3},
        {"song.mp3", MusicKind::kMp3},
        {"song.xm", MusicKind::kModule},
        {"song.wav", MusicKind::kModule},
        {"song.midi", MusicKind::kModule},
        {"song.mid.xm", MusicKind::kModule},
        {"song", MusicKind::kModule},
        {"/music.mid/song", MusicKind::kModule},
        {".mid", MusicKind::kModule},  // a hidden file's name, not an extension
    };
    for (const Case& c : cases) EXPECT_EQ(MusicKindOf(c.path), c.kind) << c.path;
}

struct CorpusCase {
    const char* file;
    MusicKind kind;
    double minSeconds;  // the file is at least this long
};

// Makes gtest show the file name for a failing parameter instead of the struct's bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.file;
}

class CorpusDecodeTest : public ::testing::TestWithParam<CorpusCase> {};

// The module player is the default, so that case breaks out of the switch to the shared return.
// MIDI also needs the soundfont found by FindSoundFont.
Result<std::unique_ptr<MusicDecoder>> OpenAny(const std::string& path, MusicKind kind) {
    switch (kind) {
        case MusicKind::kMidi:
            return OpenMidiDecoder(path, FindSoundFont());
        case MusicKind::kMp3:
            return OpenMp3Decoder(path);
        case MusicKind::kModule:
            break;
    }
    return OpenModuleDecoder(path);
}

TEST_P(CorpusDecodeTest, FirstSecondsAreAudible) {
    const CorpusCase& c = GetParam();
    const std::string path = CorpusMusic(c.file);
    ASSERT_EQ(MusicKindOf(path), c.kind);
    if (c.kind == MusicKind::kMidi) {
        // MIDI cannot be opened without a soundfont, so its absence is reported plainly instead of
        // as a decode failure.
        ASSERT_FALSE(FindSoundFont().empty()) << "no soundfont";
    }
    auto decoder = OpenAny(path, c.kind);
    ASSERT_TRUE(decoder.ok()) << decoder.error().Describe();
    // RenderFrames stops early when the decoder renders nothing, so the size here reflects how
    // much audio actually came out.
    std::vector<float> pcm = RenderFrames(**decoder, kSeconds * kMusicSampleRate);
    // Samples divided by channels and rate give seconds. Short files set a low bar, such as 0.15 s
    // for bell.mp3.
    EXPECT_GE(double(pcm.size()) / kMusicChannels / kMusicSampleRate, c.minSeconds);
    EXPECT_GT(Peak(pcm), kAudible);
    EXPECT_LE(Peak(pcm), 4.0f);  // sane level, not garbage
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDecodeTest,
                         ::testing::Values(CorpusCase{"autonom.s3m", MusicKind::kModule, 4},
                                           CorpusCase{"bizjung.it", MusicKind::kModule, 4},
                                           CorpusCase{"finalman-quickie.xm", MusicKind::kModule, 4},
                                           CorpusCase{"hiscreen.mod", MusicKind::kModule, 4},
                                           CorpusCase{"c_maj_melody.mid", MusicKind::kMidi, 2},
                                           CorpusCase{"trance1.mid", MusicKind::kMidi, 4},
                                           CorpusCase{"bell.mp3", MusicKind::kMp3, 0.15}),
                         [](const auto& info) {
                             // Test names may contain only letters, digits and underscores, so
                             // "finalman-quickie.xm" becomes "finalman_quickie_xm".
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Mp3DecoderTest, SilentFileDecodesToItsFullLengthOfSilence) {
    auto decoder = OpenMp3Decoder(CorpusMusic("empty_10sec.mp3"));
    ASSERT_TRUE(decoder.ok()) << decoder.error().Describe();
    // 8 kHz mono in the file: the decoder must resample to 44100 Hz stereo.
    std::vector<float> pcm = RenderFrames(**decoder, 12 * kMusicSampleRate);
    const double seconds = double(pcm.size()) / kMusicChannels / kMusicSampleRate;
    EXPECT_NEAR(seconds, 10.0, 0.5);
    EXPECT_LT(Peak(pcm), 1e-3f);
    EXPECT_TRUE((*decoder)->Ended());
    float more[8];
    // Once the decoder has ended, a further Render call yields zero frames.
    EXPECT_EQ((*decoder)->Render(more, 4), 0u);
}

TEST(ModuleDecoderTest, LoopsForeverByDefaultAndEndsWhenAskedToPlayOnce) {
    const Bytes mod = test::MakeShortModule();
    // With 0 as the second argument the module plays once and ends. Its one row at speed 1,
    // followed by a pattern break, produces less than a quarter second of samples.
    auto once = OpenModuleDecoder(mod, 0);
    ASSERT_TRUE(once.ok()) << once.error().Describe();
    std::vector<float> pcm = RenderFrames(**once, kMusicSampleRate);
    EXPECT_LT(pcm.size(), kMusicSampleRate * kMusicChannels / 4u);
    EXPECT_TRUE((*once)->Ended());

    auto looping = OpenModuleDecoder(mod);
    ASSERT_TRUE(looping.ok());
    pcm = RenderFrames(**looping, kMusicSampleRate);
    // The default decoder keeps going and fills the whole second requested.
    EXPECT_EQ(pcm.size(), kMusicSampleRate * kMusicChannels * 1u);
    EXPECT_FALSE((*looping)->Ended());
}

// Files that are not what their extension promises, or are damaged, are refused or decode to
// something finite; none may crash or hang a decoder.
TEST(DecoderRefusalTest, NonModulesAreRefused) {
    const Bytes wave = test::MakeWaveFile();
    const Bytes xm = ReadWholeFile(CorpusMusic("finalman-quickie.xm")).value();
    const Bytes mod = ReadWholeFile(CorpusMusic("hiscreen.mod")).value();
    // 5000 bytes of the same value cannot form a module header.
    const Bytes garbage(5000, 0x5A);
    struct Case {
        const char* what;
        ByteSpan data;
    };
    const Case cases[] = {
        {"wave file", wave},
        {"empty", ByteSpan()},
        {"garbage", garbage},
        {"xm cut inside its header", ByteSpan(xm).first(70)},
        {"mod cut inside its sample table", ByteSpan(mod).first(500)},
    };
    for (const Case& c : cases) {
        auto d = OpenModuleDecoder(c.data);
        EXPECT_FALSE(d.ok()) << c.what;
    }
}

TEST(DecoderRefusalTest, OtherFormatsRefuseWhatTheyCannotRead) {
    const Bytes wave = test::MakeWaveFile();
    const std::string soundFont = FindSoundFont();
    ASSERT_FALSE(soundFont.empty());
    // The MIDI decoder must refuse a wave file, empty data, an empty soundfont path and a module
    // file offered as a soundfont. The MP3 decoder must refuse empty data and 3000 zero bytes.
    EXPECT_FALSE(OpenMidiDecoder(wave, soundFont).ok());
    EXPECT_FALSE(OpenMidiDecoder(ByteSpan(), soundFont).ok());
    const Bytes midi = ReadWholeFile(CorpusMusic("c_maj_melody.mid")).value();
    EXPECT_FALSE(OpenMidiDecoder(midi, "").ok());
    EXPECT_FALSE(OpenMidiDecoder(midi, CorpusMusic("hiscreen.mod")).ok()) << "not a soundfont";
    EXPECT_FALSE(OpenMp3Decoder(ByteSpan()).ok());
    EXPECT_FALSE(OpenMp3Decoder(Bytes(3000, 0)).ok());
}

// Every corpus file cut at several lengths and with a run of bytes overwritten either is
// refused or renders a finite signal to its end.
TEST(DecoderRobustnessTest, TruncatedAndCorruptedFilesNeverCrash) {
    const std::string soundFont = FindSoundFont();
    const char* files[] = {"autonom.s3m",  "bizjung.it",       "finalman-quickie.xm",
                           "hiscreen.mod", "c_maj_melody.mid", "trance1.mid",
                           "bell.mp3"};
    for (const char* file : files) {
        const Bytes whole = ReadWholeFile(CorpusMusic(file)).value();
        const MusicKind kind = MusicKindOf(file);
        std::vector<Bytes> variants;
        // Five truncations keep 1%, 10%, 30%, 50% and 90% of the file.
        for (double cut : {0.01, 0.1, 0.3, 0.5, 0.9}) {
            variants.emplace_back(whole.begin(), whole.begin() + std::size_t(whole.size() * cut));
        }
        for (double at : {0.05, 0.4, 0.8}) {
            Bytes b = whole;
            std::size_t from = std::size_t(b.size() * at);
            // Up to 64 bytes from 5%, 40% and 80% of the way in are flipped by XOR with 0xA7,
            // clipped at the file's end.
            for (std::size_t i = from; i < std::min(b.size(), from + 64); ++i) b[i] ^= 0xA7;
            variants.push_back(std::move(b));
        }
        for (const Bytes& v : variants) {
            // Modules are opened with 0 so that they end rather than loop.
            Result<std::unique_ptr<MusicDecoder>> d =
                kind == MusicKind::kMidi  ? OpenMidiDecoder(v, soundFont)
                : kind == MusicKind::kMp3 ? OpenMp3Decoder(v)
                                          : OpenModuleDecoder(v, 0);
            // Refusing a damaged file is an accepted outcome. Only a decoder that opens must then
            // render finite samples.
            if (!d.ok()) continue;
            std::vector<float> pcm = RenderFrames(**d, kMusicSampleRate / 2);
            // ASSERT ends the test at the first non-finite sample, naming the file and variant
            // size.
            for (float s : pcm) ASSERT_TRUE(std::isfinite(s)) << file << " size " << v.size();
        }
    }
}

}  // namespace
}  // namespace scenara
