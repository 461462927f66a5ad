// The music player: plays one music file at a time through the audio device. The file's
// extension picks the decoder (see MusicKindOf); the audio device's callback pulls the decoded
// samples on its own thread, so the UI thread never mixes. Play and stop may be called at any
// moment from the UI thread; a mutex keeps them and the callback apart.
//
// Without a sound card (CI, SSH sessions) the player falls back to SDL's "dummy" driver, which
// consumes the samples in real time without sound; every call behaves the same.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/message.h"
#include "music/music_decoder.h"

namespace scenara {

struct MusicOptions {
    // The soundfont setting; when empty or missing, FindSoundFont searches the usual places.
    std::string soundFont;
    // Whether to look beyond `soundFont` (environment variable, Debian's soundfont packages).
    bool searchSoundFonts = true;
    // SDL audio driver to ask for ("dummy" in tests); empty lets SDL choose. Either way the
    // player falls back to "dummy" when no real device opens.
    std::string audioDriver;
    // How often a module repeats; -1 loops it for as long as it plays.
    int moduleRepeatCount = -1;
    // A playing screen saver shows no message boxes: the note about a missing soundfont goes to
    // standard error instead of the message sink.
    bool screenSaverMode = false;
};

class MusicPlayer {
public:
    // Values of state().
    static constexpr int kStateStopped = 0;  // nothing plays, or a module ended by itself
    static constexpr int kStateModule = 1;   // a module is playing (set as the device pulls it)
    static constexpr int kStateStream = 2;   // a MIDI or MP3 file was started

    explicit MusicPlayer(MessageSink* messages, MusicOptions options = {});
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // Stops whatever plays and starts `path`. A missing file does nothing at all. A module that
    // cannot be loaded shows "invalid mUsic moDule" and leaves the player stopped. A MIDI or
    // MP3 file that cannot be decoded plays silence, without a message.
    void PlayMusic(const std::string& path);
    // Stops and frees everything that plays, and closes the audio device. Safe at any time.
    void StopMusic();

    int state() const { return m_state.load(); }
    // True while a decoder is held (from a successful PlayMusic to the next StopMusic, also
    // after the music ended by itself).
    bool HasMusic() const;
    bool HasAudioDevice() const { return m_device != 0; }
    // The SDL audio driver in use ("pulseaudio", "alsa", "dummy"...), empty when none is open.
    std::string AudioDriver() const;
    // Stereo frames taken from the decoder since the current music started.
    std::uint64_t FramesPlayed() const { return m_framesPlayed.load(); }

    void SetMessageSink(MessageSink* messages) { m_messages = messages; }

    // Fills `out` with the next `frames` stereo float frames of the music (silence after its end
    // or when nothing plays). The audio device's callback calls this on the audio thread.
    void Mix(float* out, std::size_t frames);

private:
    void Start(std::unique_ptr<MusicDecoder> decoder, MusicKind kind);
    bool OpenDevice();
    void CloseDevice();
    bool InitAudio(const std::string& driver);
    void NoteSoundFontProblem(const std::string& text);

    MessageSink* m_messages;
    MusicOptions m_options;

    mutable std::mutex m_mutex;  // guards m_decoder and m_kind against the audio callback
    std::unique_ptr<MusicDecoder> m_decoder;
    MusicKind m_kind = MusicKind::kModule;

    std::atomic<int> m_state{kStateStopped};
    std::atomic<std::uint64_t> m_framesPlayed{0};

    bool m_audioInitialised = false;  // this player holds a reference on SDL's audio subsystem
    std::uint32_t m_device = 0;       // SDL audio device id, 0 when closed
    bool m_soundFontNoted = false;
};

}  // namespace scenara
