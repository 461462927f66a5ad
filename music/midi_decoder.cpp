// Standard MIDI files through FluidSynth. The player is timed by the synthesizer's own sample
// count, so it advances exactly as fast as Render is called and needs no thread of its own.

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/file_io.h"
#include "common/message.h"
#include "music/audio_libs.h"
#include "music/music_decoder.h"

namespace scenara {

namespace {

// Tag at the start of every standard MIDI file; Open also requires 14 bytes, the tag, the 4-byte
// length and the 6 bytes of header fields.
constexpr char kMidiHeaderTag[] = "MThd";

// level is ignored; messages of every level go to the trace under the same prefix.
void LogToTrace(int level, const char* message, void*) {
    if (message) DebugLog("midi: %s", message);
}

// FluidSynth logs through process-wide functions; route them to the debug trace once.
void RouteFluidLogs() {
    // The static flag makes the routing happen once per process however many decoders or threads
    // call it; FluidSynth must already be loaded, which OpenMidiDecoder checks first.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
            audio::FluidSynth().fluid_set_log_function(level, LogToTrace, nullptr);
        }
    });
}

class MidiDecoder : public MusicDecoder {
public:
    MidiDecoder() = default;
    // Teardown runs in reverse order of creation: the player before the synth it drives, and the
    // synth before its settings. Each may be null when Open failed partway.
    ~MidiDecoder() override {
        if (m_player) {
            audio::FluidSynth().fluid_player_stop(m_player);
            audio::FluidSynth().delete_fluid_player(m_player);
        }
        if (m_synth) audio::FluidSynth().delete_fluid_synth(m_synth);
        if (m_settings) audio::FluidSynth().delete_fluid_settings(m_settings);
    }
    MidiDecoder(const MidiDecoder&) = delete;
    MidiDecoder& operator=(const MidiDecoder&) = delete;

    // On failure the objects created so far stay in the members, and the destructor frees them.
    Status Open(ByteSpan data, const std::string& soundFontPath) {
        if (data.size() < 14 || std::memcmp(data.data(), kMidiHeaderTag, 4) != 0) {
            return Error{"", "not a standard MIDI file"};
        }
        m_settings = audio::FluidSynth().new_fluid_settings();
        if (!m_settings) return Error{"", "cannot create the MIDI synthesizer"};
        audio::FluidSynth().fluid_settings_setnum(m_settings, "synth.sample-rate",
                                                  kMusicSampleRate);
        audio::FluidSynth().fluid_settings_setstr(m_settings, "player.timing-source", "sample");
        audio::FluidSynth().fluid_settings_setint(m_settings, "synth.lock-memory", 0);
        m_synth = audio::FluidSynth().new_fluid_synth(m_settings);
        if (!m_synth) return Error{"", "cannot create the MIDI synthesizer"};
        if (audio::FluidSynth().fluid_synth_sfload(m_synth, soundFontPath.c_str(), 1) ==
            FLUID_FAILED) {
            return Error{soundFontPath, "cannot load the soundfont"};
        }
        m_player = audio::FluidSynth().new_fluid_player(m_synth);
        if (!m_player) return Error{"", "cannot create the MIDI player"};
        if (audio::FluidSynth().fluid_player_add_mem(m_player, data.data(), data.size()) !=
                FLUID_OK ||
            audio::FluidSynth().fluid_player_play(m_player) != FLUID_OK) {
            return Error{"", "cannot start the MIDI file"};
        }
        return {};
    }

    std::size_t Render(float* out, std::size_t frames) override {
        if (m_ended) return 0;
        // The synthesizer renders in blocks; the player's events are handled between them.
        std::size_t done = 0;
        while (done < frames) {
            // Blocks of at most 4096 frames, with the end status checked after each: 10000 frames
            // run as 4096, 4096, 1808.
            const int n = static_cast<int>(std::min<std::size_t>(frames - done, 4096));
            // out holds interleaved stereo, so frame i starts at float i × kMusicChannels.
            float* p = out + done * kMusicChannels;
            // Left goes to p at offset 0 and right at offset 1, each stepping by 2, so the synth
            // fills the interleaved buffer in place.
            if (audio::FluidSynth().fluid_synth_write_float(m_synth, n, p, 0, 2, p, 1, 2) !=
                FLUID_OK) {
                // On a synth error this block is not counted and the decoder reports its end from
                // then on.
                m_ended = true;
                break;
            }
            done += static_cast<std::size_t>(n);
            if (audio::FluidSynth().fluid_player_get_status(m_player) == FLUID_PLAYER_DONE) {
                // Let the last notes ring out for a short release before reporting the end.
                if (m_tailFrames == 0) m_tailFrames = kMusicSampleRate;
                m_tailFrames -= std::min<std::size_t>(m_tailFrames, static_cast<std::size_t>(n));
                if (m_tailFrames == 0) {
                    m_ended = true;
                    break;
                }
            }
        }
        // Returns fewer than frames only in the call where the end arrives; later calls return 0.
        return done;
    }
    bool Ended() const override { return m_ended; }

private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    fluid_player_t* m_player = nullptr;
    std::size_t m_tailFrames = 0;
    bool m_ended = false;
};

}  // namespace

Result<std::unique_ptr<MusicDecoder>> OpenMidiDecoder(ByteSpan data,
                                                      const std::string& soundFontPath) {
    // The library is loaded and checked before the soundfont path, so a missing library is
    // reported first.
    if (std::string why; !audio::LoadFluidSynth(&why)) return Error{"", why};
    RouteFluidLogs();
    if (soundFontPath.empty()) return Error{"", "no General MIDI soundfont"};
    auto decoder = std::make_unique<MidiDecoder>();
    if (Status s = decoder->Open(data, soundFontPath); !s) return s.error();
    return std::unique_ptr<MusicDecoder>(std::move(decoder));
}

Result<std::unique_ptr<MusicDecoder>> OpenMidiDecoder(const std::string& path,
                                                      const std::string& soundFontPath) {
    Result<Bytes> bytes = ReadWholeFile(path);
    if (!bytes) return bytes.error();
    Result<std::unique_ptr<MusicDecoder>> r = OpenMidiDecoder(*bytes, soundFontPath);
    // The MIDI path is filled in only when the error names no file, so a soundfont error keeps the
    // soundfont's path.
    if (!r && r.error().file.empty()) return Error{path, r.error().reason};
    return r;
}

}  // namespace scenara
