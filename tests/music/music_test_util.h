// Helpers shared by the music tests: corpus paths, scratch folders, small generated files and
// measurements of decoded PCM.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "music/music_decoder.h"
#include "tests/support/temp_dir.h"

namespace scenara::test {

std::string CorpusMusic(const std::string& name);

// A fresh private folder, removed with its contents when the object goes.
class ScratchDir {
public:
    const std::string& path() const { return m_dir.Path(); }
    std::string Write(const std::string& name, ByteSpan data) const;
    // A link named `name` to `target`, so a corpus file can be seen under another extension.
    std::string Link(const std::string& name, const std::string& target) const;

private:
    TempDir m_dir{"music"};
};

// Up to `frames` stereo frames rendered from `decoder`.
std::vector<float> RenderFrames(MusicDecoder& decoder, std::size_t frames);
// Largest absolute sample value.
float Peak(const std::vector<float>& samples);

// A one-second 16-bit mono RIFF WAVE file holding a sine tone.
Bytes MakeWaveFile();
// A four-channel MOD whose single pattern lasts one row at speed 1 (20 ms), then ends.
Bytes MakeShortModule();

}  // namespace scenara::test
