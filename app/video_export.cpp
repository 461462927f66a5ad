#include "app/video_export.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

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

// Encodes on a thread of its own while the next frame is drawn: drawing and encoding each leave
// the processor idle at times (the read-back waits for the rasteriser, the encoder for its
// look-ahead), so running them side by side takes less wall time than one after the other.
// The drawing thread queues frames (waiting while kDepth are queued); the first failure of the
// encoder is kept and stops the run at the next frame.
class EncoderThread {
public:
    EncoderThread(VideoEncoder& encoder, SoundTrack& sound, const VideoExportRequest& request,
                  int total)
        : m_encoder(encoder), m_sound(sound), m_request(request), m_total(total), m_thread([this] {
              Run();
          }) {}
    ~EncoderThread() { Close(); }

    // Queues frame `f`; the encoder's first failure, if there was one.
    Status Push(int f, RenderedFrame frame) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < kDepth || !m_failure.ok(); });
        if (!m_failure.ok()) return m_failure;
        m_queue.push_back({f, std::move(frame)});
        m_ready.notify_one();
        return Status::Ok();
    }

    // Encodes what is queued and ends the thread; the first failure, if there was one.
    Status Close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            m_ready.notify_one();
        }
        if (m_thread.joinable()) m_thread.join();
        return m_failure;
    }

private:
    static constexpr std::size_t kDepth = 2;
    struct Item {
        int frame;
        RenderedFrame pixels;
    };

    void Run() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_closed; });
                if (m_queue.empty()) return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
                m_room.notify_one();
            }
            Status s = Encode(item);
            if (!s.ok()) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_failure = s;
                m_queue.clear();
                m_room.notify_one();
                return;
            }
        }
    }

    Status Encode(const Item& item) {
        if (Status s = m_encoder.AddFrame(item.pixels.rgba.data()); !s.ok()) return s;
        if (Status s = m_sound.FeedUntil(SampleAt(item.frame + 1, m_request.fps), m_encoder);
            !s.ok())
            return s;
        if (m_request.onProgress) m_request.onProgress(item.frame + 1, m_total);
        return Status::Ok();
    }

    VideoEncoder& m_encoder;
    SoundTrack& m_sound;
    const VideoExportRequest& m_request;
    const int m_total;
    std::mutex m_mutex;
    std::condition_variable m_ready;  // a frame was queued, or the queue was closed
    std::condition_variable m_room;   // a frame was taken, or the encoder failed
    std::deque<Item> m_queue;
    bool m_closed = false;
    Status m_failure = Status::Ok();
    std::thread m_thread;  // last: starts once the members above are made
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

    RenderRequest frames;
    frames.input = request.input;
    frames.width = request.width;
    frames.height = request.height;
    frames.fps = static_cast<float>(request.fps);
    frames.messages = request.messages;
    Result<std::unique_ptr<HeadlessScene>> hs =
        OpenForFrames(frames, warnings, "not found; exported without it");
    if (!hs.ok()) return hs.error();
    ProjectSession& session = (*hs)->Session();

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

    frames.time = 0.0f;
    frames.frames = total;
    EncoderThread encoding(enc, sound, request, total);
    Status s = PlayFrames(session, frames, [&](int f, const RenderedFrame& frame) -> Status {
        if (cancelled()) return Error{request.output, kVideoExportCancelled};
        if (frame.width != request.width || frame.height != request.height)
            return Error{request.input, "the device drew a frame of another size"};
        return encoding.Push(f, frame);
    });
    const Status encoded = encoding.Close();
    if (!s.ok()) return s.error();
    if (!encoded.ok()) return encoded.error();
    if (cancelled()) return Error{request.output, kVideoExportCancelled};
    if (Status f = enc.Finish(); !f.ok()) return f.error();
    return info;
}

}  // namespace scenara
