// Tracker modules through libopenmpt.

#include "common/file_io.h"
#include "common/message.h"
#include "music/audio_libs.h"
#include "music/music_decoder.h"

namespace scenara {

namespace {

// libopenmpt would print its load warnings to standard error; they go to the debug trace.
void LogToTrace(const char* message, void*) {
    // Every message goes to the trace under the same prefix.
    if (message) DebugLog("module: %s", message);
}

class ModuleDecoder : public MusicDecoder {
public:
    explicit ModuleDecoder(openmpt_module* module) : m_module(module) {}
    // The decoder owns the module and destroys it; OpenModuleDecoder only builds one from a module
    // that is not null.
    ~ModuleDecoder() override { audio::OpenMpt().openmpt_module_destroy(m_module); }
    ModuleDecoder(const ModuleDecoder&) = delete;
    ModuleDecoder& operator=(const ModuleDecoder&) = delete;

    std::size_t Render(float* out, std::size_t frames) override {
        std::size_t done = 0;
        // A read may return fewer frames than asked for, so reads repeat until the buffer is full;
        // a read of 0 frames marks the end.
        while (!m_ended && done < frames) {
            const std::size_t n = audio::OpenMpt().openmpt_module_read_interleaved_float_stereo(
                m_module, kMusicSampleRate, frames - done, out + done * kMusicChannels);
            if (n == 0) m_ended = true;
            done += n;
        }
        return done;
    }
    bool Ended() const override { return m_ended; }

private:
    openmpt_module* m_module;
    bool m_ended = false;
};

}  // namespace

Result<std::unique_ptr<MusicDecoder>> OpenModuleDecoder(ByteSpan data, int repeatCount) {
    if (std::string why; !audio::LoadOpenMpt(&why)) return Error{"", why};
    int error = OPENMPT_ERROR_OK;
    const char* errorText = nullptr;
    openmpt_module* module = audio::OpenMpt().openmpt_module_create_from_memory2(
        data.data(), data.size(), LogToTrace, nullptr, audio::OpenMpt().openmpt_error_func_default,
        nullptr, &error, &errorText, nullptr);
    // The text is copied into reason before the library's string is freed; an empty or missing
    // text gets the generic message.
    std::string reason = errorText && *errorText ? errorText : "not a module libopenmpt can play";
    audio::OpenMpt().openmpt_free_string(errorText);
    if (!module) return Error{"", reason};
    // libopenmpt reads 0 as play once and -1 as repeat forever, in which case Render never reports
    // an end.
    audio::OpenMpt().openmpt_module_set_repeat_count(module, repeatCount);
    return std::unique_ptr<MusicDecoder>(std::make_unique<ModuleDecoder>(module));
}

Result<std::unique_ptr<MusicDecoder>> OpenModuleDecoder(const std::string& path, int repeatCount) {
    Result<Bytes> bytes = ReadWholeFile(path);
    if (!bytes) return bytes.error();
    Result<std::unique_ptr<MusicDecoder>> r = OpenModuleDecoder(*bytes, repeatCount);
    // Every failure gets the module's path, because no error from the data form names a file.
    if (!r) return Error{path, r.error().reason};
    return r;
}

}  // namespace scenara
