#include "music/music_decoder.h"

#include <cstdlib>

#include "common/file_io.h"
#include "common/paths.h"

namespace scenara {

namespace {

// General MIDI soundfonts as Debian installs them: the alternatives links first (they point at
// whichever soundfont package the user chose), then the packages themselves.
constexpr const char* kDebianSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};

}  // namespace

MusicKind MusicKindOf(std::string_view path) {
    const std::string ext = ToLower(ExtensionOf(path));
    if (ext == ".mid") return MusicKind::kMidi;
    if (ext == ".mp3") return MusicKind::kMp3;
    return MusicKind::kModule;
}

std::string FindSoundFont(const std::string& setting, bool search) {
    if (!setting.empty() && FileExists(setting)) return setting;
    if (!search) return {};
    if (const char* env = std::getenv("SCENARA_SOUNDFONT"); env && *env && FileExists(env)) {
        return env;
    }
    for (const char* p : kDebianSoundFonts) {
        if (FileExists(p)) return p;
    }
    return {};
}

}  // namespace scenara
