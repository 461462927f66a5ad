/*
 * Opens each audio library the first time it is asked for, using dlopen, and looks up every
 * function its table lists with dlsym. Each library has one Library record holding a once-flag,
 * the function table, the outcome and the first error. Load runs the opening through call_once, so
 * later and concurrent callers all get the same result and message. The four Load functions pass a
 * lambda that turns the header's function list into Find calls, and the accessors return the
 * tables, which are complete only after the matching Load returned true.
 */
#include "music/audio_libs.h"

#include <dlfcn.h>

#include <mutex>

namespace scenara::audio {
namespace {

// The sonames of the Debian packages the build used (libopenmpt0, libfluidsynth3, libmpg123-0,
// libsdl2-2.0-0).
constexpr const char* kOpenMptSoname = "libopenmpt.so.0";
constexpr const char* kFluidSynthSoname = "libfluidsynth.so.3";
constexpr const char* kMpg123Soname = "libmpg123.so.0";
constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";

// One library: opened once, its table filled, the outcome kept.
template <typename Api>
struct Library {
    std::once_flag once;
    Api api;
    bool loaded = false;
    std::string error;
};

// Looks up name in the opened library and stores it in slot, null on a miss; only the first
// missing symbol is recorded, so the message names one function even when several are absent.
template <typename Fn>
bool Find(void* handle, const char* soname, const char* name, Fn* slot, std::string* error) {
    *slot = reinterpret_cast<Fn>(::dlsym(handle, name));
    if (*slot) return true;
    if (error->empty()) *error = std::string(soname) + " lacks " + name;
    return false;
}

template <typename Api, typename Fill>
bool Load(Library<Api>& lib, const char* soname, Fill fill, std::string* error) {
    // call_once also makes other threads wait until the first caller finishes, so none of them
    // reads a half-filled table.
    std::call_once(lib.once, [&] {
        // Kept open for the life of the process: decoders and the audio thread hold its code.
        void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        // On failure loaded stays false and every pointer in the table stays null.
        if (!handle) {
            const char* why = ::dlerror();
            lib.error = std::string("cannot load ") + soname + ": " + (why ? why : "not found");
            return;
        }
        lib.loaded = fill(handle, lib.api, &lib.error);
    });
    // Every failing call copies the stored message, not just the first one.
    if (!lib.loaded && error) *error = lib.error;
    return lib.loaded;
}

Library<OpenMptApi> g_openMpt;
Library<FluidSynthApi> g_fluidSynth;
Library<Mpg123Api> g_mpg123;
Library<SdlApi> g_sdl;

// The name after macro expansion: some headers rename functions (mpg123_param is
// mpg123_param2), and the library exports the new name.
#define SCENARA_AUDIO_NAME(name) #name
// Find comes before "&& ok" so it still runs after an earlier miss; the table gets every function
// that exists, while ok remembers any miss.
#define SCENARA_AUDIO_FIND(name) \
    ok = Find(handle, soname, SCENARA_AUDIO_NAME(name), &api.name, error) && ok;

}  // namespace

bool LoadOpenMpt(std::string* error) {
    return Load(
        g_openMpt, kOpenMptSoname,
        [](void* handle, OpenMptApi& api, std::string* error) {
            const char* soname = kOpenMptSoname;
            bool ok = true;
            SCENARA_OPENMPT_FUNCTIONS(SCENARA_AUDIO_FIND)
            return ok;
        },
        error);
}

bool LoadFluidSynth(std::string* error) {
    return Load(
        g_fluidSynth, kFluidSynthSoname,
        [](void* handle, FluidSynthApi& api, std::string* error) {
            const char* soname = kFluidSynthSoname;
            bool ok = true;
            SCENARA_FLUIDSYNTH_FUNCTIONS(SCENARA_AUDIO_FIND)
            return ok;
        },
        error);
}

bool LoadMpg123(std::string* error) {
    return Load(
        g_mpg123, kMpg123Soname,
        [](void* handle, Mpg123Api& api, std::string* error) {
            const char* soname = kMpg123Soname;
            bool ok = true;
            SCENARA_MPG123_FUNCTIONS(SCENARA_AUDIO_FIND)
            return ok;
        },
        error);
}

bool LoadSdl(std::string* error) {
    return Load(
        g_sdl, kSdlSoname,
        [](void* handle, SdlApi& api, std::string* error) {
            const char* soname = kSdlSoname;
            bool ok = true;
            SCENARA_SDL_FUNCTIONS(SCENARA_AUDIO_FIND)
            return ok;
        },
        error);
}

const OpenMptApi& OpenMpt() {
    return g_openMpt.api;
}
const FluidSynthApi& FluidSynth() {
    return g_fluidSynth.api;
}
const Mpg123Api& Mpg123() {
    return g_mpg123.api;
}
const SdlApi& Sdl() {
    return g_sdl.api;
}

}  // namespace scenara::audio
