// A video file with one picture stream and one sound stream, encoded through FFmpeg's libraries:
// H.264 with AAC in MP4 and Matroska, VP9 with Opus in WebM. Pictures come in as RGBA8 frames,
// sound as the interleaved stereo float samples of the music decoders (44100 Hz); the encoder
// converts both to what its codecs take. The file is written atomically (common/file_io.h): until
// Finish succeeds only a temporary file beside the output exists, and an encoder destroyed
// without Finish (an error, a cancel) removes it.
//
//   VideoSettings settings{640, 480, 30.0};
//   Result<std::unique_ptr<VideoEncoder>> enc = VideoEncoder::Create("out.mp4", settings);
//   for each frame: (*enc)->AddFrame(rgba); (*enc)->AddAudio(samples, count);
//   (*enc)->Finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace scenara {

enum class VideoContainer { kMp4, kMkv, kWebm };

// The container a file name asks for by its extension (".mp4", ".mkv", ".webm", any case).
std::optional<VideoContainer> VideoContainerOf(std::string_view path);

inline constexpr int kMinVideoQuality = 0;
inline constexpr int kMaxVideoQuality = 100;
inline constexpr int kDefaultVideoQuality = 56;
// The sample rate and channel count of the sound handed to AddAudio.
inline constexpr int kVideoInputSampleRate = 44100;
inline constexpr int kVideoInputChannels = 2;

// The constant-rate factor (lower is better) a quality from 0 (smallest file) to 100 (best
// picture) maps to: x264's 51..1 (0, lossless, needs a profile few players decode) and
// libvpx-vp9's 63..0, linearly. The default quality gives x264's own default, 23.
int H264CrfOf(int quality);
int Vp9CrfOf(int quality);

struct VideoSettings {
    int width = 0;  // even, as 4:2:0 chroma needs
    int height = 0;
    double fps = 25.0;
    int quality = kDefaultVideoQuality;
    // x264's speed preset; VP9 runs at a speed of comparable cost.
    std::string h264Preset = "veryfast";
};

class VideoEncoder {
public:
    // Opens the encoders and the temporary output. Errors name the output and the reason: an
    // unknown container, a codec this FFmpeg lacks, an odd size, an output that cannot be
    // written, FFmpeg's libraries missing.
    static Result<std::unique_ptr<VideoEncoder>> Create(const std::string& path,
                                                        const VideoSettings& settings);
    // The checks of Create that need neither FFmpeg nor the file system: the container named by
    // the extension, an even size, a positive frame rate.
    static Status CheckSettings(const std::string& path, const VideoSettings& settings);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Appends one picture: RGBA8 rows top to bottom, of the settings' size. Picture k is shown
    // at time k / fps.
    Status AddFrame(const std::uint8_t* rgba);
    // Appends `frames` stereo frames (2 floats each) of sound at 44100 Hz; sample n is heard at
    // time n / 44100.
    Status AddAudio(const float* samples, std::size_t frames);
    // Drains the encoders, completes the file and renames it over the output.
    Status Finish();

    struct State;

private:
    explicit VideoEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace scenara
