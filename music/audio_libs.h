// The audio libraries, opened when music first needs them rather than when the program starts.
// Linked in, they and what they depend on (some forty shared libraries: sound servers, codecs,
// GLib) are loaded and relocated before main, by every command: `inspect` and `build`, which
// play nothing, and a screen saver before its first frame. Each library is the system's own,
// opened by its soname through the dynamic loader; none is ever taken from a package.
//
// Each table holds the functions this folder calls, typed after the library's own header. The
// Load function opens the library once (later calls return the same answer) and is safe to
// call from any thread; the accessor returns the table of a library that loaded.
#pragma once

#include <SDL.h>
#include <fluidsynth.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>

#include <string>

namespace scenara::audio {

#define SCENARA_OPENMPT_FUNCTIONS(X)                \
    X(openmpt_module_create_from_memory2)           \
    X(openmpt_module_destroy)                       \
    X(openmpt_module_read_interleaved_float_stereo) \
    X(openmpt_module_set_repeat_count)              \
    X(openmpt_free_string)                          \
    X(openmpt_error_func_default)

#define SCENARA_FLUIDSYNTH_FUNCTIONS(X) \
    X(fluid_set_log_function)           \
    X(new_fluid_settings)               \
    X(delete_fluid_settings)            \
    X(fluid_settings_setnum)            \
    X(fluid_settings_setstr)            \
    X(fluid_settings_setint)            \
    X(new_fluid_synth)                  \
    X(delete_fluid_synth)               \
    X(fluid_synth_sfload)               \
    X(fluid_synth_write_float)          \
    X(new_fluid_player)                 \
    X(delete_fluid_player)              \
    X(fluid_player_add_mem)             \
    X(fluid_player_play)                \
    X(fluid_player_stop)                \
    X(fluid_player_get_status)

#define SCENARA_MPG123_FUNCTIONS(X) \
    X(mpg123_init)                  \
    X(mpg123_new)                   \
    X(mpg123_delete)                \
    X(mpg123_param)                 \
    X(mpg123_format_none)           \
    X(mpg123_format)                \
    X(mpg123_rates)                 \
    X(mpg123_open_feed)             \
    X(mpg123_feed)                  \
    X(mpg123_getformat)             \
    X(mpg123_read)                  \
    X(mpg123_close)

#define SCENARA_SDL_FUNCTIONS(X) \
    X(SDL_SetHint)               \
    X(SDL_SetHintWithPriority)   \
    X(SDL_ResetHint)             \
    X(SDL_InitSubSystem)         \
    X(SDL_QuitSubSystem)         \
    X(SDL_GetError)              \
    X(SDL_GetCurrentAudioDriver) \
    X(SDL_OpenAudioDevice)       \
    X(SDL_PauseAudioDevice)      \
    X(SDL_CloseAudioDevice)

#define SCENARA_AUDIO_POINTER(name) decltype(&::name) name = nullptr;
struct OpenMptApi {
    SCENARA_OPENMPT_FUNCTIONS(SCENARA_AUDIO_POINTER)
};
struct FluidSynthApi {
    SCENARA_FLUIDSYNTH_FUNCTIONS(SCENARA_AUDIO_POINTER)
};
struct Mpg123Api {
    SCENARA_MPG123_FUNCTIONS(SCENARA_AUDIO_POINTER)
};
struct SdlApi {
    SCENARA_SDL_FUNCTIONS(SCENARA_AUDIO_POINTER)
};
#undef SCENARA_AUDIO_POINTER

// True when the library and every function of its table were found; otherwise `error` (may be
// null) names the library and what the dynamic loader said.
bool LoadOpenMpt(std::string* error = nullptr);
bool LoadFluidSynth(std::string* error = nullptr);
bool LoadMpg123(std::string* error = nullptr);
bool LoadSdl(std::string* error = nullptr);

// The tables; only after the Load function returned true.
const OpenMptApi& OpenMpt();
const FluidSynthApi& FluidSynth();
const Mpg123Api& Mpg123();
const SdlApi& Sdl();

}  // namespace scenara::audio
