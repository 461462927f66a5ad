// Music decoders: each turns one music file into interleaved stereo float samples at 44100 Hz.
// They need no audio device, so they can be driven by the player's audio callback or by a test
// that wants the PCM.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

constexpr int kMusicSampleRate = 44100;
constexpr int kMusicChannels = 2;

// Which player a music file goes to, chosen by its extension alone (any case): ".mid" the MIDI
// synthesizer, ".mp3" the MP3 decoder, anything else (".wav" and no extension included) the
// tracker-module player.
enum class MusicKind { kMidi, kMp3, kModule };
MusicKind MusicKindOf(std::string_view path);

class MusicDecoder {
public:
    virtual ~MusicDecoder() = default;
    // Writes up to `frames` stereo frames (2 floats each, in [-1, 1]) to `out` and returns how
    // many were written; fewer than asked only once the music has ended, 0 from then on.
    virtual std::size_t Render(float* out, std::size_t frames) = 0;
    // True once the music has ended by itself (a looping module never does).
    virtual bool Ended() const = 0;
};

// A tracker module (MOD, XM, S3M, IT and the other formats libopenmpt reads). `repeatCount`
// -1 loops as the module's author intended, forever; 0 plays it once. A file that is not a
// module, or is too damaged to play, is refused.
Result<std::unique_ptr<MusicDecoder>> OpenModuleDecoder(const std::string& path,
                                                        int repeatCount = -1);
Result<std::unique_ptr<MusicDecoder>> OpenModuleDecoder(ByteSpan data, int repeatCount = -1);

// A standard MIDI file synthesized with the General MIDI soundfont at `soundFontPath`; plays
// once. A file without a MIDI header or a soundfont that cannot be loaded is refused.
Result<std::unique_ptr<MusicDecoder>> OpenMidiDecoder(const std::string& path,
                                                      const std::string& soundFontPath);
Result<std::unique_ptr<MusicDecoder>> OpenMidiDecoder(ByteSpan data,
                                                      const std::string& soundFontPath);

// An MPEG audio file (layer I-III, any rate and channel count, converted to 44100 Hz stereo);
// plays once. A file in which no MPEG audio frame can be found is refused.
Result<std::unique_ptr<MusicDecoder>> OpenMp3Decoder(const std::string& path);
Result<std::unique_ptr<MusicDecoder>> OpenMp3Decoder(ByteSpan data);

// Where the General MIDI soundfont lives: `setting` when it names an existing file; else, when
// `search` is on, the SCENARA_SOUNDFONT environment variable when it names one, else the first
// existing file of the soundfont packages Debian ships. Empty when there is none.
std::string FindSoundFont(const std::string& setting = {}, bool search = true);

}  // namespace scenara
