/*
 * Implements MusicPlayer. PlayMusic picks a decoder with MusicKindOf, and Start installs it under
 * the mutex before opening an SDL audio device. That device's callback calls Mix on the audio
 * thread. StopMusic closes the device before taking the decoder out, so a running callback never
 * sees the decoder freed. OpenDevice initialises SDL audio lazily and falls back to the dummy
 * driver, and the destructor drops the subsystem reference.
 */
#include "music/music_player.h"

#include <algorithm>
#include <cstdio>

#include "common/file_io.h"
#include "music/audio_libs.h"

namespace scenara {

namespace {

constexpr char kInvalidModuleMessage[] = "invalid mUsic moDule";
// The last-resort driver in InitAudio and OpenDevice, also compared with the current driver so the
// retry in OpenDevice is not repeated.
constexpr char kDummyDriver[] = "dummy";
// About 46 ms per pull at 44100 Hz: short enough for a prompt stop, long enough not to starve.
constexpr int kDeviceBufferFrames = 2048;

// Runs on SDL's audio thread with `user` set to the player in OpenDevice; `len` is in bytes, so
// 16384 bytes of float stereo become 16384 / (4 * 2) = 2048 frames.
void SDLCALL AudioCallback(void* user, Uint8* stream, int len) {
    const std::size_t frames =
        static_cast<std::size_t>(len) / (sizeof(float) * static_cast<std::size_t>(kMusicChannels));
    static_cast<MusicPlayer*>(user)->Mix(reinterpret_cast<float*>(stream), frames);
}

}  // namespace

MusicPlayer::MusicPlayer(MessageSink* messages, MusicOptions options)
    : m_messages(messages), m_options(std::move(options)) {}

MusicPlayer::~MusicPlayer() {
    // The device is closed and the decoder freed before the subsystem reference is released.
    StopMusic();
    if (m_audioInitialised) audio::Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MusicPlayer::PlayMusic(const std::string& path) {
    // A missing file returns before StopMusic, so whatever plays keeps playing.
    if (!FileExists(path)) return;
    StopMusic();
    if (path.size() < 2) return;

    const MusicKind kind = MusicKindOf(path);
    switch (kind) {
        case MusicKind::kMidi: {
            // Set before the soundfont and decoder checks, so state() reports a stream even when
            // the MIDI then stays silent.
            m_state = kStateStream;
            const std::string soundFont =
                FindSoundFont(m_options.soundFont, m_options.searchSoundFonts);
            if (soundFont.empty()) {
                NoteSoundFontProblem(
                    "No General MIDI soundfont found, so MIDI music is silent. Install "
                    "timgm6mb-soundfont or set the soundfont path.");
                return;
            }
            Result<std::unique_ptr<MusicDecoder>> decoder = OpenMidiDecoder(path, soundFont);
            if (!decoder) {
                // Only a failure attributed to the soundfont file itself reaches the user; a bad
                // MIDI file is just logged.
                if (decoder.error().file == soundFont) {
                    NoteSoundFontProblem("Cannot load the soundfont " + soundFont +
                                         ", so MIDI music is silent.");
                }
                DebugLog("music: %s", decoder.error().Describe().c_str());
                return;
            }
            Start(std::move(decoder.value()), kind);
            return;
        }
        case MusicKind::kMp3: {
            m_state = kStateStream;
            Result<std::unique_ptr<MusicDecoder>> decoder = OpenMp3Decoder(path);
            if (!decoder) {
                DebugLog("music: %s", decoder.error().Describe().c_str());
                return;
            }
            Start(std::move(decoder.value()), kind);
            return;
        }
        case MusicKind::kModule: {
            Result<std::unique_ptr<MusicDecoder>> decoder =
                OpenModuleDecoder(path, m_options.moduleRepeatCount);
            if (!decoder) {
                DebugLog("music: %s", decoder.error().Describe().c_str());
                if (m_messages) m_messages->Show(FormatMessageText("%s", kInvalidModuleMessage));
                // Leaves the state at kStateStopped for an unloadable module.
                StopMusic();
                return;
            }
            Start(std::move(decoder.value()), kind);
            return;
        }
    }
}

void MusicPlayer::StopMusic() {
    // Closing the device first waits for a running callback and guarantees no further one, so
    // the decoder can then be freed without racing the audio thread.
    CloseDevice();
    // The decoder is moved out under the lock but destroyed when `old` leaves scope, after the
    // lock is released.
    std::unique_ptr<MusicDecoder> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = std::move(m_decoder);
        m_state = kStateStopped;
    }
}

bool MusicPlayer::HasMusic() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_decoder != nullptr;
}

std::string MusicPlayer::AudioDriver() const {
    if (!m_device) return {};
    const char* name = audio::Sdl().SDL_GetCurrentAudioDriver();
    return name ? name : "";
}

void MusicPlayer::Mix(float* out, std::size_t frames) {
    std::size_t done = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_decoder) {
            // std::min keeps done within frames, so the fill range below stays valid.
            done = std::min(frames, m_decoder->Render(out, frames));
            m_framesPlayed += done;
            if (m_kind == MusicKind::kModule) {
                // Only modules drive the state from here; a MIDI or MP3 keeps the kStateStream set
                // by PlayMusic.
                m_state = m_decoder->Ended() ? kStateStopped : kStateModule;
            }
        }
    }
    // Pads the buffer with silence: all of it when no decoder is held, the tail once the decoder
    // has ended.
    std::fill(out + done * kMusicChannels, out + frames * kMusicChannels, 0.0f);
}

void MusicPlayer::Start(std::unique_ptr<MusicDecoder> decoder, MusicKind kind) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_decoder = std::move(decoder);
        m_kind = kind;
        m_framesPlayed = 0;
    }
    // Without any device the music stays loaded but silent, and stop still frees it.
    if (!OpenDevice()) DebugLog("music: no audio device, playing silently");
}

bool MusicPlayer::InitAudio(const std::string& driver) {
    if (std::string why; !audio::LoadSdl(&why)) {
        DebugLog("music: %s", why.c_str());
        return false;
    }
    // SDL would otherwise turn Ctrl+C into a quit event nobody reads.
    audio::Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!driver.empty())
        audio::Sdl().SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(),
                                             SDL_HINT_OVERRIDE);
    const bool ok = audio::Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    // The driver hint matters only during init; resetting it keeps it from steering a later
    // InitAudio.
    if (!driver.empty()) audio::Sdl().SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!ok)
        DebugLog("music: SDL audio (%s): %s", driver.empty() ? "default" : driver.c_str(),
                 audio::Sdl().SDL_GetError());
    return ok;
}

bool MusicPlayer::OpenDevice() {
    if (m_device) return true;
    if (!m_audioInitialised) {
        // The configured driver first (empty lets SDL choose), then the dummy driver only if that
        // fails.
        m_audioInitialised = InitAudio(m_options.audioDriver) || InitAudio(kDummyDriver);
        if (!m_audioInitialised) return false;
    }
    SDL_AudioSpec want{};
    want.freq = kMusicSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = kMusicChannels;
    want.samples = kDeviceBufferFrames;
    want.callback = AudioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the device really takes.
    m_device = audio::Sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!m_device) {
        DebugLog("music: cannot open an audio device: %s", audio::Sdl().SDL_GetError());
        const char* current = audio::Sdl().SDL_GetCurrentAudioDriver();
        if (current && std::string(current) == kDummyDriver) return false;
        // A driver that initialises but has no usable device (no sound card, no server):
        // restart the audio subsystem on the dummy driver and try once more.
        audio::Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInitialised = InitAudio(kDummyDriver);
        if (!m_audioInitialised) return false;
        m_device = audio::Sdl().SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!m_device) return false;
    }
    // Devices open paused; unpausing starts the callbacks, which is why Start sets m_decoder
    // first.
    audio::Sdl().SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void MusicPlayer::CloseDevice() {
    if (!m_device) return;
    audio::Sdl().SDL_CloseAudioDevice(m_device);
    m_device = 0;
}

void MusicPlayer::NoteSoundFontProblem(const std::string& text) {
    // The soundfont note appears at most once per player, however often MIDI playback fails.
    if (m_soundFontNoted) return;
    m_soundFontNoted = true;
    if (m_options.screenSaverMode || !m_messages) {
        std::fprintf(stderr, "scenara: %s\n", text.c_str());
    } else {
        m_messages->Show(FormatMessageText("%s", text.c_str()));
    }
}

}  // namespace scenara
