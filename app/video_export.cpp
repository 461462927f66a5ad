#include "app/video_export.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/render.h"
#include "common/file_io.h"
#include "music/offline_music.h"
#include "persist/project.h"
#include "scene/scene.h"

namespace scenara {

int VideoFrameCount(double seconds, double fps) {
    return std::max(1, static_cast<int>(std::lround(seconds * fps)));
}

namespace {

// The sample of the music heard when frame `frame` is shown.
std::int64_t SampleAt(int frame, double fps) {
    return std::llround(static_cast<double>(frame) / fps * kVideoInputSampleRate);
}

// The music, or silence, cut into the stretches between frames.
class SoundTrack {
public:
    explicit SoundTrack(std::unique_ptr<MusicDecoder> decoder) : m_decoder(std::move(decoder)) {}

    // Hands the encoder the samples up to (not including) sample `end`.
    Status FeedUntil(std::int64_t end, VideoEncoder& encoder) {
        while (m_fed < end) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::int64_t>(end - m_fed, static_cast<std::int64_t>(kChunk)));
            m_buffer.assign(n * kMusicChannels, 0.0f);
            // An ended or missing music leaves the rest silent.
            if (m_decoder) m_decoder->Render(m_buffer.data(), n);
            if (Status s = encoder.AddAudio(m_buffer.data(), n); !s.ok()) return s;
            m_fed += static_cast<std::int64_t>(n);
        }
        return Status::Ok();
    }

private:
    static constexpr std::size_t kChunk = 4096;
    std::unique_ptr<MusicDecoder> m_decoder;
    std::vector<float> m_buffer;
    std::int64_t m_fed = 0;
};

}  // namespace

Result<VideoExportInfo> ExportVideo(const VideoExportRequest& request,
                                    std::vector<Error>* warnings) {
    static_assert(kVideoInputSampleRate == kMusicSampleRate &&
                  kVideoInputChannels == kMusicChannels);
    auto cancelled = [&request] { return request.cancel && request.cancel->load(); };
    VideoSettings settings;
    settings.width = request.width;
    settings.height = request.height;
    settings.fps = request.fps;
    settings.quality = request.quality;
    settings.h264Preset = request.h264Preset;
    // Checked before the project is opened, so that a wrong name or size fails at once.
    if (Status s = VideoEncoder::CheckSettings(request.output, settings); !s.ok()) return s.error();

    Result<std::unique_ptr<HeadlessScene>> hs = HeadlessScene::Open(
        request.input, request.width, request.height, warnings, request.messages);
    if (!hs.ok()) return hs.error();
    ProjectSession& session = (*hs)->Session();
    if (warnings && session.IsProject()) {
        for (const std::string& name : session.Project().MissingFiles())
            warnings->push_back({name, "not found; exported without it"});
    }

    VideoExportInfo info;
    double seconds = request.seconds;
    if (!(seconds > 0.0)) {
        seconds =
            session.IsProject() ? session.Project().Length() : session.CurrentScene()->Length();
        if (!(seconds > 0.0) || !std::isfinite(seconds))
            return Error{request.input, "has no length to export; give the seconds"};
    }
    const int total = VideoFrameCount(seconds, request.fps);
    info.frames = total;
    info.seconds = total / request.fps;

    std::unique_ptr<MusicDecoder> music;
    info.musicFile = session.MusicFile();
    if (!info.musicFile.empty()) {
        Result<std::unique_ptr<MusicDecoder>> decoder =
            OpenMusicFile(info.musicFile, request.music);
        if (decoder.ok()) {
            music = std::move(decoder.value());
        } else {
            if (warnings) warnings->push_back(decoder.error());
            info.musicFile.clear();
        }
    }
    if (Status s =
            CheckOutputIsNoInput(request.output, {request.input, "/proc/self/exe", info.musicFile});
        !s.ok())
        return s.error();
    if (cancelled()) return Error{request.output, kVideoExportCancelled};

    Result<std::unique_ptr<VideoEncoder>> encoder = VideoEncoder::Create(request.output, settings);
    if (!encoder.ok()) return encoder.error();
    VideoEncoder& enc = **encoder;
    SoundTrack sound(std::move(music));

    RenderRequest frames;
    frames.input = request.input;
    frames.width = request.width;
    frames.height = request.height;
    frames.time = 0.0f;
    frames.frames = total;
    frames.fps = static_cast<float>(request.fps);
    Status s = PlayFrames(session, frames, [&](int f, const RenderedFrame& frame) -> Status {
        if (cancelled()) return Error{request.output, kVideoExportCancelled};
        if (frame.width != request.width || frame.height != request.height)
            return Error{request.input, "the device drew a frame of another size"};
        if (Status a = enc.AddFrame(frame.rgba.data()); !a.ok()) return a;
        if (Status a = sound.FeedUntil(SampleAt(f + 1, request.fps), enc); !a.ok()) return a;
        if (request.onProgress) request.onProgress(f + 1, total);
        return Status::Ok();
    });
    if (!s.ok()) return s.error();
    if (cancelled()) return Error{request.output, kVideoExportCancelled};
    if (Status f = enc.Finish(); !f.ok()) return f.error();
    return info;
}

}  // namespace scenara
