/*
 * Exercises MusicPlayer through the dummy audio driver. Each test builds a player around a
 * RecordingMessageSink and a ScratchDir, plays corpus or generated files, then checks state(),
 * HasMusic(), HasAudioDevice() and the recorded messages. The device pulls audio on its own
 * thread, so tests poll FramesPlayed() or state() through WaitFor before checking a state that
 * only the first pull sets. The file extension picks the decoder, so ScratchDir::Link shows corpus
 * files under other names to steer that choice. The last test gives a Context-owned player the
 * context's sink and checks that a load failure reaches it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/file_io.h"
#include "music/music_player.h"
#include "music_test_util.h"
#include "scene/context.h"

namespace scenara {
namespace {

using test::CorpusMusic;

// The sink's text for a module that fails to load, compared whole, so its casing and trailing
// carriage return and line feed must match exactly.
constexpr char kInvalidModule[] = "invalid mUsic moDule\r\n";

// Checks done() first and then the deadline, sleeping 5 ms between tries for up to 5 s. It returns
// false on timeout instead of failing, so each caller picks EXPECT or ASSERT and adds its own
// context.
bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class MusicPlayerTest : public ::testing::Test {
protected:
    // Only the driver name is changed; every other option keeps its default.
    MusicOptions DummyOptions() {
        MusicOptions o;
        o.audioDriver = "dummy";
        return o;
    }
    // Idle means all three at once: stopped state, no music held and no device open.
    void ExpectIdle(const MusicPlayer& p) {
        EXPECT_EQ(p.state(), MusicPlayer::kStateStopped);
        EXPECT_FALSE(p.HasMusic());
        EXPECT_FALSE(p.HasAudioDevice());
    }

    RecordingMessageSink sink;
    test::ScratchDir dir;
};

TEST_F(MusicPlayerTest, ModulePlaysThroughTheDeviceUntilStopped) {
    MusicPlayer player(&sink, DummyOptions());
    player.PlayMusic(CorpusMusic("hiscreen.mod"));
    EXPECT_TRUE(player.HasMusic());
    EXPECT_TRUE(player.HasAudioDevice());
    EXPECT_EQ(player.AudioDriver(), "dummy");
    // The device pulls the module on its own thread; the first pull marks it playing.
    EXPECT_TRUE(WaitFor([&] { return player.FramesPlayed() > 0; }));
    EXPECT_EQ(player.state(), MusicPlayer::kStateModule);
    player.StopMusic();
    ExpectIdle(player);
    player.StopMusic();  // a second stop is harmless
    ExpectIdle(player);
    EXPECT_TRUE(sink.messages.empty());
}

// Stops before the device's first pull, once for each decoder kind (IT, MIDI, MP3, S3M). Stopping
// must still release both the music and the device.
TEST_F(MusicPlayerTest, StopRightAfterPlayFreesEverything) {
    MusicPlayer player(&sink, DummyOptions());
    for (const char* file : {"bizjung.it", "trance1.mid", "bell.mp3", "autonom.s3m"}) {
        player.PlayMusic(CorpusMusic(file));
        EXPECT_TRUE(player.HasMusic()) << file;
        player.StopMusic();
        ExpectIdle(player);
    }
    EXPECT_TRUE(sink.messages.empty());
}

// There is no StopMusic between plays, so each PlayMusic must drop what came before. The state
// column shows .mid and .mp3 going to the stream path and the tracker formats to the module path.
TEST_F(MusicPlayerTest, EachPlayReplacesTheMusicBefore) {
    MusicPlayer player(&sink, DummyOptions());
    const struct {
        const char* file;
        int state;  // once the device has pulled
    } sequence[] = {
        {"finalman-quickie.xm", MusicPlayer::kStateModule},
        {"c_maj_melody.mid", MusicPlayer::kStateStream},
        {"bell.mp3", MusicPlayer::kStateStream},
        {"autonom.s3m", MusicPlayer::kStateModule},
        {"hiscreen.mod", MusicPlayer::kStateModule},
    };
    for (const auto& s : sequence) {
        player.PlayMusic(CorpusMusic(s.file));
        ASSERT_TRUE(player.HasMusic()) << s.file;
        EXPECT_TRUE(WaitFor([&] { return player.FramesPlayed() > 0; })) << s.file;
        EXPECT_EQ(player.state(), s.state) << s.file;
    }
    EXPECT_TRUE(sink.messages.empty());
}

// The link name alone decides the decoder. .MID and .Mp3 reach the stream path whatever their
// case, while .WAV and a bare name fall to the module player, which loads a real module under any
// name.
TEST_F(MusicPlayerTest, ExtensionCaseDoesNotMatterAndUnknownOnesGoToTheModulePlayer) {
    MusicPlayer player(&sink, DummyOptions());
    const struct {
        const char* name;
        const char* target;
        int state;
    } cases[] = {
        {"TUNE.MID", "c_maj_melody.mid", MusicPlayer::kStateStream},
        {"Bell.Mp3", "bell.mp3", MusicPlayer::kStateStream},
        {"song.WAV", "hiscreen.mod", MusicPlayer::kStateModule},  // a module under any name
        {"noextension", "finalman-quickie.xm", MusicPlayer::kStateModule},
    };
    for (const auto& c : cases) {
        player.PlayMusic(dir.Link(c.name, CorpusMusic(c.target)));
        EXPECT_TRUE(player.HasMusic()) << c.name;
        EXPECT_TRUE(WaitFor([&] { return player.FramesPlayed() > 0; })) << c.name;
        EXPECT_EQ(player.state(), c.state) << c.name;
    }
    EXPECT_TRUE(sink.messages.empty());
}

// Three files the module player rejects: a real WAVE file (.wav goes to the module player), an XM
// cut to its first 70 bytes, and 4000 bytes of one repeated value under .s3m. Each failure must
// stop the module already playing and leave exactly one message.
TEST_F(MusicPlayerTest, ModulesThatCannotBeLoadedAreRefusedWithTheMessage) {
    const Bytes xm = ReadWholeFile(CorpusMusic("finalman-quickie.xm")).value();
    const std::string wave = dir.Write("tone.wav", test::MakeWaveFile());
    const std::string truncated = dir.Write("cut.xm", ByteSpan(xm).first(70));
    const std::string garbage = dir.Write("noise.s3m", Bytes(4000, 0x33));
    MusicPlayer player(&sink, DummyOptions());
    for (const std::string& path : {wave, truncated, garbage}) {
        // Cleared on every pass so the size check counts only this attempt's message.
        sink.messages.clear();
        player.PlayMusic(CorpusMusic("hiscreen.mod"));  // something playing first: it stops
        ASSERT_TRUE(player.HasMusic());
        player.PlayMusic(path);
        ASSERT_EQ(sink.messages.size(), 1u) << path;
        EXPECT_EQ(sink.messages[0], kInvalidModule);
        ExpectIdle(player);
    }
}

// A missing file, a folder and an empty path are all ignored without a message. The module already
// playing is not stopped, so the path is checked before anything is torn down.
TEST_F(MusicPlayerTest, MissingPathChangesNothing) {
    MusicPlayer player(&sink, DummyOptions());
    player.PlayMusic(CorpusMusic("hiscreen.mod"));
    player.PlayMusic(dir.path() + "/missing.xm");
    player.PlayMusic(dir.path());  // a folder is no music file either
    player.PlayMusic("");
    EXPECT_TRUE(player.HasMusic()) << "the playing module was left alone";
    EXPECT_TRUE(sink.messages.empty());
}

// With moduleRepeatCount at 0, the 20 ms generated module plays once and ends. The state drops to
// stopped by itself, but the decoder stays loaded until the next StopMusic or PlayMusic.
TEST_F(MusicPlayerTest, ModuleThatEndedByItselfIsFreedByTheNextStopOrPlay) {
    MusicOptions once = DummyOptions();
    once.moduleRepeatCount = 0;
    MusicPlayer player(&sink, once);
    const std::string shortModule = dir.Write("short.mod", test::MakeShortModule());

    player.PlayMusic(shortModule);
    ASSERT_TRUE(WaitFor([&] { return player.FramesPlayed() > 0; }));
    EXPECT_TRUE(WaitFor([&] { return player.state() == MusicPlayer::kStateStopped; }));
    EXPECT_TRUE(player.HasMusic()) << "an ended module stays loaded until the next stop";
    player.StopMusic();
    ExpectIdle(player);

    // This time an MP3 replaces the module straight after its first pull, so the switch works
    // whether or not the module has ended.
    player.PlayMusic(shortModule);
    ASSERT_TRUE(WaitFor([&] { return player.FramesPlayed() > 0; }));
    player.PlayMusic(CorpusMusic("bell.mp3"));
    EXPECT_EQ(player.state(), MusicPlayer::kStateStream);
    EXPECT_TRUE(sink.messages.empty());
}

// soundFont names a file that is never written and searching is off, so no soundfont can be found.
// MIDI still sets the stream state but holds no music. The message appears once across two MIDI
// plays, and a module afterwards plays without a new message.
TEST_F(MusicPlayerTest, MidiWithoutSoundFontIsSilentAndSaysWhyOnce) {
    MusicOptions o = DummyOptions();
    o.soundFont = dir.path() + "/none.sf2";
    o.searchSoundFonts = false;
    MusicPlayer player(&sink, o);
    player.PlayMusic(CorpusMusic("c_maj_melody.mid"));
    EXPECT_EQ(player.state(), MusicPlayer::kStateStream);
    EXPECT_FALSE(player.HasMusic());
    player.PlayMusic(CorpusMusic("trance1.mid"));
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_NE(sink.messages[0].find("soundfont"), std::string::npos);
    // Other music is unaffected.
    player.PlayMusic(CorpusMusic("hiscreen.mod"));
    EXPECT_TRUE(player.HasMusic());
    EXPECT_EQ(sink.messages.size(), 1u);
}

// The same missing soundfont, but screenSaverMode keeps the sink empty.
TEST_F(MusicPlayerTest, PlayingScreenSaverShowsNoSoundFontMessage) {
    MusicOptions o = DummyOptions();
    o.soundFont = dir.path() + "/none.sf2";
    o.searchSoundFonts = false;
    o.screenSaverMode = true;
    MusicPlayer player(&sink, o);
    player.PlayMusic(CorpusMusic("c_maj_melody.mid"));
    EXPECT_EQ(player.state(), MusicPlayer::kStateStream);
    EXPECT_TRUE(sink.messages.empty());
}

// The options are default apart from the unknown driver name. The player must report the dummy
// driver and still reach the module state.
TEST_F(MusicPlayerTest, UnavailableAudioDriverFallsBackToTheDummyOne) {
    MusicOptions o;
    o.audioDriver = "no-such-driver";
    MusicPlayer player(&sink, o);
    player.PlayMusic(CorpusMusic("hiscreen.mod"));
    EXPECT_EQ(player.AudioDriver(), "dummy");
    EXPECT_TRUE(WaitFor([&] { return player.state() == MusicPlayer::kStateModule; }));
    player.StopMusic();
    ExpectIdle(player);
}

// 2000 zero bytes under .mid and .mp3 leave the stream state set with no music, no device and,
// unlike a bad module, no message.
TEST_F(MusicPlayerTest, UndecodableMidiAndMp3PlayNothingWithoutMessage) {
    MusicPlayer player(&sink, DummyOptions());
    for (const char* name : {"bad.mid", "bad.mp3"}) {
        player.PlayMusic(dir.Write(name, Bytes(2000, 0)));
        EXPECT_EQ(player.state(), MusicPlayer::kStateStream) << name;
        EXPECT_FALSE(player.HasMusic()) << name;
        EXPECT_FALSE(player.HasAudioDevice()) << name;
    }
    EXPECT_TRUE(sink.messages.empty());
}

// The buffer starts at 1.0 so that a Mix which left it untouched would fail. The frame count is
// the sample count divided by kMusicChannels.
TEST_F(MusicPlayerTest, MixGivesSilenceWhenNothingPlays) {
    MusicPlayer player(&sink, DummyOptions());
    std::vector<float> buf(512, 1.0f);
    player.Mix(buf.data(), buf.size() / kMusicChannels);
    EXPECT_EQ(test::Peak(buf), 0.0f);
}

// Each of three players is destroyed while its device is pulling, then two live at once.
TEST_F(MusicPlayerTest, DestroyingThePlayerWhilePlayingStopsCleanly) {
    for (int i = 0; i < 3; ++i) {
        MusicPlayer player(&sink, DummyOptions());
        player.PlayMusic(CorpusMusic("bizjung.it"));
        ASSERT_TRUE(WaitFor([&] { return player.FramesPlayed() > 0; }));
    }
    // The dummy driver has one device: a second player at the same time keeps its music
    // loaded but silent, and both still stop and go cleanly.
    MusicPlayer a(&sink, DummyOptions()), b(&sink, DummyOptions());
    a.PlayMusic(CorpusMusic("hiscreen.mod"));
    b.PlayMusic(CorpusMusic("autonom.s3m"));
    EXPECT_TRUE(a.HasMusic());
    EXPECT_TRUE(b.HasMusic());
    // Only a is waited on, since it opened the one device first.
    EXPECT_TRUE(WaitFor([&] { return a.FramesPlayed() > 0; }));
}

// The player gets ctx.messages, so the failed WAVE load lands in the outer sink. sink and dir are
// declared outside the block so they outlive the context, which is destroyed with the module still
// playing.
TEST(MusicContextTest, TheContextOwnsThePlayerAndItsMessagesGoToTheContextSink) {
    test::ScratchDir dir;
    RecordingMessageSink sink;
    {
        Context ctx;
        ctx.messages = &sink;
        MusicOptions o;
        o.audioDriver = "dummy";
        ctx.music = std::make_shared<MusicPlayer>(ctx.messages, o);
        ctx.music->PlayMusic(dir.Write("tone.wav", test::MakeWaveFile()));
        ctx.music->PlayMusic(CorpusMusic("hiscreen.mod"));
        EXPECT_TRUE(ctx.music->HasAudioDevice());
    }  // the context goes with the music still playing
    // Exactly one message: the WAVE failure. The module that follows adds nothing, and nothing is
    // added at teardown.
    EXPECT_EQ(sink.messages, std::vector<std::string>{kInvalidModule});
}

}  // namespace
}  // namespace scenara
