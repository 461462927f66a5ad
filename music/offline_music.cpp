/*
 * Chooses the decoder MusicPlayer::PlayMusic would use, but returns each failure as an error
 * instead of playing silence.
 */
#include "music/offline_music.h"

namespace scenara {

Result<std::unique_ptr<MusicDecoder>> OpenMusicFile(const std::string& path,
                                                    const MusicOptions& options) {
    switch (MusicKindOf(path)) {
        case MusicKind::kMidi: {
            const std::string soundFont =
                FindSoundFont(options.soundFont, options.searchSoundFonts);
            // Where playback only notes the missing soundfont, this returns an error carrying the
            // music file's path.
            if (soundFont.empty())
                return Error{path,
                             "no General MIDI soundfont found, so MIDI music is silent; install "
                             "timgm6mb-soundfont or set the soundfont path"};
            return OpenMidiDecoder(path, soundFont);
        }
        case MusicKind::kMp3:
            return OpenMp3Decoder(path);
        case MusicKind::kModule:
            break;
    }
    return OpenModuleDecoder(path, options.moduleRepeatCount);
}

}  // namespace scenara
