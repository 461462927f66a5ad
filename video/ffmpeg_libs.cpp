/*
 * Opens each FFmpeg library by the soname built from its header's major version, then fills the
 * shared function table from those handles, all at most once per process. LoadOnce runs under
 * std::call_once. It stops at the first library that will not open, otherwise looks up every table
 * entry. The handles are never closed, because the table's pointers live in them. g_loaded,
 * g_error and g_api are written only there, and LoadFfmpeg, Ffmpeg and FfmpegErrorText read them
 * afterwards.
 */
#include "video/ffmpeg_libs.h"

#include <dlfcn.h>

#include <mutex>

namespace scenara::video {
namespace {

// The sonames of the Debian packages the build used (libavutil57, libavcodec59, libavformat59,
// libswscale6, libswresample4), from the versions of the headers.
#define SCENARA_SONAME(lib, major) "lib" #lib ".so." #major
// The second level lets the version macro expand before # turns it into text, so a major version
// of 57 gives "libavutil.so.57".
#define SCENARA_SONAME_OF(lib, major) SCENARA_SONAME(lib, major)
constexpr const char* kAvutil = SCENARA_SONAME_OF(avutil, LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvcodec = SCENARA_SONAME_OF(avcodec, LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = SCENARA_SONAME_OF(avformat, LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kSwscale = SCENARA_SONAME_OF(swscale, LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kSwresample = SCENARA_SONAME_OF(swresample, LIBSWRESAMPLE_VERSION_MAJOR);

// Written only inside LoadOnce; call_once makes those writes visible to every caller that returns
// from it.
std::once_flag g_once;
FfmpegApi g_api;
bool g_loaded = false;
std::string g_error;

struct Handles {
    void* avutil = nullptr;
    void* avcodec = nullptr;
    void* avformat = nullptr;
    void* swscale = nullptr;
    void* swresample = nullptr;
};

// Stores the dynamic loader's message for the library that failed. LoadOnce stops at that library,
// so the message names it.
bool Open(const char* soname, void** handle) {
    // Kept open for the life of the process: encoders may run again.
    *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (*handle) return true;
    const char* why = ::dlerror();
    g_error = std::string("cannot load ") + soname + ": " + (why ? why : "not found");
    return false;
}

template <typename Fn>
bool Find(void* handle, const char* soname, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(::dlsym(handle, name));
    if (*slot) return true;
    // Only the first missing function is named; later misses leave g_error as it is.
    if (g_error.empty()) g_error = std::string(soname) + " lacks " + name;
    return false;
}

void LoadOnce() {
    Handles h;
    if (!Open(kAvutil, &h.avutil) || !Open(kAvcodec, &h.avcodec) || !Open(kAvformat, &h.avformat) ||
        !Open(kSwscale, &h.swscale) || !Open(kSwresample, &h.swresample))
        return;
    // These locals are named after the libraries, so the macro's lib argument names both the
    // handle member and the soname used in messages.
    const char* avutil = kAvutil;
    const char* avcodec = kAvcodec;
    const char* avformat = kAvformat;
    const char* swscale = kSwscale;
    const char* swresample = kSwresample;
    bool ok = true;
// Find is called before && ok, so every function is still looked up after a failure.
#define SCENARA_FFMPEG_FIND(lib, name) ok = Find(h.lib, lib, #name, &g_api.name) && ok;
    SCENARA_FFMPEG_FUNCTIONS(SCENARA_FFMPEG_FIND)
#undef SCENARA_FFMPEG_FIND
    g_loaded = ok;
    // FFmpeg's own log would interleave with the progress bar; errors come back as values.
    if (ok) g_api.av_log_set_level(AV_LOG_QUIET);
}

}  // namespace

bool LoadFfmpeg(std::string* error) {
    std::call_once(g_once, LoadOnce);
    if (!g_loaded && error) *error = g_error;
    return g_loaded;
}

const FfmpegApi& Ffmpeg() {
    return g_api;
}

std::string FfmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Before a successful load, or when av_strerror has no text, only the bare number is returned.
    if (!g_loaded || g_api.av_strerror(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return text;
}

}  // namespace scenara::video
