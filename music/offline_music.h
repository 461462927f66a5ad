// Music decoded ahead of time instead of played (a video export renders a project's music
// faster than real time): the decoder playback picks for the file, with the same soundfont
// search and the same looping of modules.
#pragma once

#include <memory>
#include <string>

#include "common/status.h"
#include "music/music_decoder.h"
#include "music/music_player.h"

namespace scenara {

// The decoder MusicPlayer::PlayMusic would play `path` with. Where playback would be silent (a
// file that cannot be decoded, MIDI without a soundfont) the error says why.
Result<std::unique_ptr<MusicDecoder>> OpenMusicFile(const std::string& path,
                                                    const MusicOptions& options = {});

}  // namespace scenara
