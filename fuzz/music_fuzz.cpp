// The music loaders (modules, MIDI, MP3), picked by content, each decoding a few blocks of sound.
#include <cstring>
#include <vector>

#include "music/music_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    // Looked up once per process, because the static keeps its value across inputs.
    static const std::string soundFont = FindSoundFont();
    const ByteSpan in(data, size);
    // Routing goes by the first bytes. An "MThd" header goes to MIDI, and an ID3 tag or a 0xFF
    // byte followed by three set high bits goes to MP3. Anything else goes to the module loader.
    const bool midi = size >= 4 && std::memcmp(data, "MThd", 4) == 0;
    const bool mp3 = size >= 3 && (std::memcmp(data, "ID3", 3) == 0 ||
                                   (data[0] == 0xFF && (data[1] & 0xE0) == 0xE0));
    Result<std::unique_ptr<MusicDecoder>> decoder = midi  ? OpenMidiDecoder(in, soundFont)
                                                    : mp3 ? OpenMp3Decoder(in)
                                                          : OpenModuleDecoder(in, 0);
    if (!decoder.ok()) return 0;
    // Holds 2 × 1024 floats for 1024 frames. At most four blocks are rendered, and rendering stops
    // at the first block for which Render returns 0.
    std::vector<float> buffer(2 * 1024);
    for (int block = 0; block < 4; ++block)
        if ((*decoder)->Render(buffer.data(), 1024) == 0) break;
    return 0;
}
