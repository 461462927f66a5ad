/*
 * Encodes RGBA pictures and packed float sound into an MP4, Matroska or WebM file through the
 * FFmpeg table, writing through an AtomicFile that is committed only at the end of a successful
 * Finish. Create checks the settings and loads FFmpeg. It then opens both encoders, the scaler and
 * the resampler, attaches write and seek callbacks to the file, and writes the header. AddFrame
 * converts and sends each picture. AddAudio resamples into per-channel pending buffers and encodes
 * only whole codec frames. Finish encodes what is left, drains both encoders and writes the
 * trailer. State owns every FFmpeg object and frees them in its destructor.
 */
#include "video/video_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "common/file_io.h"
#include "common/paths.h"
#include "video/ffmpeg_libs.h"

namespace scenara {

using video::Ffmpeg;
using video::FfmpegErrorText;

// The extension is compared in lower case, so "clip.MP4" is accepted; any other extension, or
// none, gives nullopt.
std::optional<VideoContainer> VideoContainerOf(std::string_view path) {
    const std::string ext = ToLower(ExtensionOf(std::string(path)));
    if (ext == ".mp4") return VideoContainer::kMp4;
    if (ext == ".mkv") return VideoContainer::kMkv;
    if (ext == ".webm") return VideoContainer::kWebm;
    return std::nullopt;
}

namespace {

// Maps the clamped quality linearly from worst to best CRF. For H.264 with quality 50, inside the
// clamp range: 51 + (1 - 51) x 0.5 = 26. For VP9: 63 + (0 - 63) x 0.5 = 31.5, which lround makes
// 32.
int CrfOf(int quality, int worst, int best) {
    const int q = std::clamp(quality, kMinVideoQuality, kMaxVideoQuality);
    return static_cast<int>(std::lround(worst + (best - worst) * (q / 100.0)));
}

// The codecs of each container, by FFmpeg's encoder names, and the rate and bit rate of the
// sound (Opus takes 48 kHz and not 44.1).
struct ContainerCodecs {
    const char* format;
    const char* video;
    const char* videoLabel;
    const char* audio;
    const char* audioLabel;
    AVSampleFormat sampleFormat;
    int sampleRate;
    std::int64_t audioBitRate;
};

// Matroska uses the same codecs as MP4. WebM, and any value the switch does not list, falls
// through to VP9 with Opus.
ContainerCodecs CodecsOf(VideoContainer c) {
    switch (c) {
        case VideoContainer::kMp4:
            return {"mp4", "libx264", "H.264", "aac", "AAC", AV_SAMPLE_FMT_FLTP, 44100, 160000};
        case VideoContainer::kMkv:
            return {"matroska", "libx264",          "H.264", "aac",
                    "AAC",      AV_SAMPLE_FMT_FLTP, 44100,   160000};
        case VideoContainer::kWebm:
            break;
    }
    return {"webm", "libvpx-vp9", "VP9", "libopus", "Opus", AV_SAMPLE_FMT_FLT, 48000, 128000};
}

// Size of the buffer the AVIO context collects output in before calling WriteIo.
constexpr int kIoBufferSize = 1 << 16;

// RGBA to 4:2:0: the chroma is taken from every pixel through a Lanczos filter with exact
// rounding, which keeps coloured edges closest to the drawn frame (about 2 dB of PSNR over the
// default bilinear, measured on the demo).
constexpr int kScaleFlags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP;

}  // namespace

int H264CrfOf(int quality) {
    return CrfOf(quality, 51, 1);
}

int Vp9CrfOf(int quality) {
    return CrfOf(quality, 63, 0);
}

// Holds every FFmpeg object of one export. It lives behind a unique_ptr, so its address, given to
// AVIO as the callbacks' opaque pointer, stays fixed when it moves into the VideoEncoder.
struct VideoEncoder::State {
    std::string path;
    VideoSettings settings;
    ContainerCodecs codecs{};
    AtomicFile file;
    Status ioError = Status::Ok();  // the first failure of the file under the muxer

    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* videoCodec = nullptr;
    AVCodecContext* audioCodec = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // Also the pts of the next picture, in the video codec's time base of one frame.
    int framesAdded = 0;
    std::int64_t samplesEncoded = 0;  // at the codec's rate
    std::vector<float> pending[2];    // resampled sound waiting for a whole codec frame
    // Scratch output for the resampler, one planar buffer per channel, resized on each Resample
    // call.
    std::vector<float> converted[2];

    // An early return of Create can reach here with only some members made, or with none.
    ~State() {
        const auto& f = Ffmpeg();
        // A null entry means the FFmpeg table was never filled, so no FFmpeg object can exist.
        if (!f.av_frame_free) return;  // nothing of FFmpeg was made
        f.sws_freeContext(scaler);
        f.swr_free(&resampler);
        f.av_frame_free(&picture);
        f.av_frame_free(&sound);
        f.av_packet_free(&packet);
        f.avcodec_free_context(&videoCodec);
        f.avcodec_free_context(&audioCodec);
        if (io) {
            // The buffer is reached through io->buffer and freed before the context that points to
            // it.
            f.av_free(io->buffer);
            f.avio_context_free(&io);
        }
        // The format context still points at the AVIO context freed above; clearing pb keeps
        // avformat_free_context from using that dangling pointer.
        if (format) format->pb = nullptr;
        f.avformat_free_context(format);
        file.Abandon();
    }

    // Prefixes FFmpeg's own text for the code with what was being done, under the output path.
    Error Fail(const std::string& what, int code) const {
        return Error{path, what + ": " + FfmpegErrorText(code)};
    }

    // After the first failed write, every later write fails without touching the file. The stored
    // Status lets callers report the file's own error instead of FFmpeg's generic EIO.
    static int WriteIo(void* opaque, std::uint8_t* data, int size) {
        State* s = static_cast<State*>(opaque);
        if (!s->ioError.ok()) return AVERROR(EIO);
        Status w = s->file.Write(ByteSpan(data, static_cast<std::size_t>(size)));
        if (!w.ok()) {
            s->ioError = w;
            return AVERROR(EIO);
        }
        // Returning the full size tells AVIO that every byte was taken.
        return size;
    }

    // AVSEEK_SIZE asks for the file's size without moving: the size is measured by seeking to the
    // end, then the old position is restored. Other seeks pass through with the AVSEEK_FORCE bit
    // removed from whence.
    static std::int64_t SeekIo(void* opaque, std::int64_t offset, int whence) {
        State* s = static_cast<State*>(opaque);
        if (whence & AVSEEK_SIZE) {
            const long long here = s->file.Seek(0, SEEK_CUR);
            const long long size = s->file.Seek(0, SEEK_END);
            if (here < 0 || s->file.Seek(here, SEEK_SET) < 0) return -1;
            return size;
        }
        const long long at = s->file.Seek(offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    // Sets up the picture encoder and its stream, then a reusable YUV frame and a scaler from RGBA
    // of the same size. Every failure leaves what was made for the destructor.
    Status OpenVideo(const AVCodec* codec) {
        const auto& f = Ffmpeg();
        videoCodec = f.avcodec_alloc_context3(codec);
        if (!videoCodec) return Error{path, "out of memory"};
        AVCodecContext* c = videoCodec;
        c->width = settings.width;
        c->height = settings.height;
        // Time in frames: 1000 / round(1000 x fps) seconds each, reduced.
        int num = 1000;
        // At 29.97 fps, den is 29970 and the gcd is 10, so the time base is 100/2997 s and the
        // frame rate 2997/100. At 30 fps, the gcd of 1000 and 30000 gives 1/30.
        int den = static_cast<int>(std::lround(settings.fps * 1000.0));
        const int g = std::gcd(num, den);
        c->time_base = AVRational{num / g, den / g};
        c->framerate = AVRational{den / g, num / g};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // A keyframe about every two seconds of video, and never a group of less than one frame.
        c->gop_size = std::max(1, static_cast<int>(std::lround(settings.fps * 2.0)));
        c->thread_count = 0;
        // The matrix the scaler converts with, said in the stream, so players do not guess.
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
        c->color_range = AVCOL_RANGE_MPEG;
        // Containers that want codec headers out of band, rather than in each keyframe, set this
        // flag on the output format.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        // codecs.video is a C string, so it is compared through std::string rather than by
        // pointer.
        if (codecs.video == std::string("libx264")) {
            f.av_dict_set(&options, "preset", settings.h264Preset.c_str(), 0);
            f.av_dict_set(&options, "crf", std::to_string(H264CrfOf(settings.quality)).c_str(), 0);
        } else {
            c->bit_rate = 0;  // constant quality
            f.av_dict_set(&options, "crf", std::to_string(Vp9CrfOf(settings.quality)).c_str(), 0);
            f.av_dict_set(&options, "deadline", "realtime", 0);
            f.av_dict_set(&options, "cpu-used", "8", 0);
            f.av_dict_set(&options, "row-mt", "1", 0);
        }
        // The dictionary is freed whether or not open succeeds; options the encoder did not take
        // are dropped with it.
        const int rc = f.avcodec_open2(c, codec, &options);
        f.av_dict_free(&options);
        if (rc < 0)
            return Fail(std::string("cannot open the ") + codecs.videoLabel + " encoder", rc);
        // The stream is made after the encoder opens, so its parameters are copied from the opened
        // context, including any global header.
        videoStream = f.avformat_new_stream(format, nullptr);
        if (!videoStream) return Error{path, "out of memory"};
        videoStream->time_base = c->time_base;
        videoStream->avg_frame_rate = c->framerate;
        if (int e = f.avcodec_parameters_from_context(videoStream->codecpar, c); e < 0)
            return Fail("cannot describe the picture stream", e);

        // Allocated once and reused for every AddFrame; av_frame_make_writable there guards the
        // buffer the encoder may still hold.
        picture = f.av_frame_alloc();
        if (!picture) return Error{path, "out of memory"};
        picture->format = c->pix_fmt;
        picture->width = c->width;
        picture->height = c->height;
        if (int e = f.av_frame_get_buffer(picture, 0); e < 0) return Fail("out of memory", e);
        scaler = f.sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height,
                                  AV_PIX_FMT_YUV420P, kScaleFlags, nullptr, nullptr, nullptr);
        if (!scaler) return Error{path, "cannot convert RGBA pictures to YUV 4:2:0"};
        return Status::Ok();
    }

    // The time base is one sample, so pts values count samples at the codec's rate. The resampler
    // always produces planar float, even when the codec takes packed float as Opus does here;
    // EncodeSound does the interleaving itself.
    Status OpenAudio(const AVCodec* codec) {
        const auto& f = Ffmpeg();
        audioCodec = f.avcodec_alloc_context3(codec);
        if (!audioCodec) return Error{path, "out of memory"};
        AVCodecContext* c = audioCodec;
        c->sample_fmt = codecs.sampleFormat;
        c->sample_rate = codecs.sampleRate;
        c->bit_rate = codecs.audioBitRate;
        c->time_base = AVRational{1, codecs.sampleRate};
        f.av_channel_layout_default(&c->ch_layout, kVideoInputChannels);
        if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int rc = f.avcodec_open2(c, codec, nullptr); rc < 0)
            return Fail(std::string("cannot open the ") + codecs.audioLabel + " encoder", rc);
        audioStream = f.avformat_new_stream(format, nullptr);
        if (!audioStream) return Error{path, "out of memory"};
        audioStream->time_base = c->time_base;
        if (int e = f.avcodec_parameters_from_context(audioStream->codecpar, c); e < 0)
            return Fail("cannot describe the sound stream", e);

        AVChannelLayout stereo{};
        f.av_channel_layout_default(&stereo, kVideoInputChannels);
        const int rc =
            f.swr_alloc_set_opts2(&resampler, &c->ch_layout, AV_SAMPLE_FMT_FLTP, c->sample_rate,
                                  &stereo, AV_SAMPLE_FMT_FLT, kVideoInputSampleRate, 0, nullptr);
        // The layout was needed only to configure the resampler and is released before init.
        f.av_channel_layout_uninit(&stereo);
        if (rc < 0 || f.swr_init(resampler) < 0)
            return Error{path, "cannot convert the sound to the encoder's rate"};
        sound = f.av_frame_alloc();
        if (!sound) return Error{path, "out of memory"};
        return Status::Ok();
    }

    // A frame size of 0 means the codec sets none, so 1024 samples per frame is used.
    int AudioFrameSize() const {
        return audioCodec->frame_size > 0 ? audioCodec->frame_size : 1024;
    }

    // Writes the packets the encoder has ready.
    Status Drain(AVCodecContext* c, AVStream* stream) {
        const auto& f = Ffmpeg();
        for (;;) {
            int rc = f.avcodec_receive_packet(c, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Status::Ok();
            if (rc < 0) return Fail("encoding failed", rc);
            // Each picture lasts one frame; a muxer needs that to give the last its length.
            if (c == videoCodec && packet->duration == 0) packet->duration = 1;
            f.av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = f.av_interleaved_write_frame(format, packet);
            // A failed write inside the muxer is reported as the file's own error, ahead of
            // FFmpeg's return code.
            if (!ioError.ok()) return ioError;
            if (rc < 0) return Fail("cannot write", rc);
        }
    }

    // A null frame puts the encoder into draining mode. Finish relies on this to get its last
    // packets.
    Status Send(AVCodecContext* c, AVStream* stream, AVFrame* frame) {
        const int rc = Ffmpeg().avcodec_send_frame(c, frame);
        if (rc < 0) return Fail("encoding failed", rc);
        return Drain(c, stream);
    }

    // Encodes `count` samples from the front of `pending` (padding with silence up to `count`
    // when fewer wait, which only the last frame does).
    Status EncodeSound(int count) {
        const auto& f = Ffmpeg();
        sound->nb_samples = count;
        sound->format = audioCodec->sample_fmt;
        sound->sample_rate = audioCodec->sample_rate;
        // The layout is copied on every call, because av_frame_unref at the end of the previous
        // call cleared it.
        f.av_channel_layout_copy(&sound->ch_layout, &audioCodec->ch_layout);
        if (int e = f.av_frame_get_buffer(sound, 0); e < 0) return Fail("out of memory", e);
        const std::size_t have = std::min<std::size_t>(pending[0].size(), count);
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < count; ++i) {
                const float v = static_cast<std::size_t>(i) < have ? pending[ch][i] : 0.0f;
                // Planar codecs take one plane per channel; otherwise the samples are interleaved
                // into the first plane as L, R, L, R.
                if (audioCodec->sample_fmt == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(sound->data[ch])[i] = v;
                else
                    reinterpret_cast<float*>(sound->data[0])[i * 2 + ch] = v;
            }
            pending[ch].erase(pending[ch].begin(), pending[ch].begin() + have);
        }
        // pts counts every sample sent so far, silence padding included.
        sound->pts = samplesEncoded;
        samplesEncoded += count;
        Status s = Send(audioCodec, audioStream, sound);
        Ffmpeg().av_frame_unref(sound);
        return s;
    }

    // Resamples `frames` input frames (null to flush the resampler) into `pending`.
    Status Resample(const float* samples, std::size_t frames) {
        const auto& f = Ffmpeg();
        const int room =
            static_cast<int>(frames * audioCodec->sample_rate / kVideoInputSampleRate) + 256;
        for (auto& c : converted) c.resize(static_cast<std::size_t>(room));
        std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(converted[0].data()),
                                reinterpret_cast<std::uint8_t*>(converted[1].data())};
        const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(samples);
        const int n =
            f.swr_convert(resampler, out, room, samples ? &in : nullptr, static_cast<int>(frames));
        if (n < 0) return Fail("cannot convert the sound", n);
        for (int ch = 0; ch < 2; ++ch)
            pending[ch].insert(pending[ch].end(), converted[ch].begin(), converted[ch].begin() + n);
        return Status::Ok();
    }
};

// Only Create builds an encoder, after every part of State has opened.
VideoEncoder::VideoEncoder(std::unique_ptr<State> state) : m_state(std::move(state)) {}
VideoEncoder::~VideoEncoder() = default;

// Even sizes of at least 2 are needed because 4:2:0 halves both dimensions. The frame-rate test is
// written as !(fps > 0) so that NaN fails too.
Status VideoEncoder::CheckSettings(const std::string& path, const VideoSettings& settings) {
    if (!VideoContainerOf(path)) {
        const std::string ext = ExtensionOf(path);
        return Error{path, (ext.empty() ? std::string("no container named")
                                        : "unknown container '" + ext + "'") +
                               ": the name must end in .mp4, .mkv or .webm"};
    }
    if (settings.width < 2 || settings.height < 2 || settings.width % 2 || settings.height % 2)
        return Error{path, "the width and height must be even (" + std::to_string(settings.width) +
                               "x" + std::to_string(settings.height) +
                               " given): 4:2:0 video halves both"};
    if (!(settings.fps > 0.0) || !std::isfinite(settings.fps))
        return Error{path, "the frame rate must be a positive number"};
    return Status::Ok();
}

Result<std::unique_ptr<VideoEncoder>> VideoEncoder::Create(const std::string& path,
                                                           const VideoSettings& settings) {
    // The name and settings are checked before FFmpeg is loaded, so bad input fails without
    // opening any library. This also makes container non-empty below.
    if (Status st = CheckSettings(path, settings); !st.ok()) return st.error();
    const std::optional<VideoContainer> container = VideoContainerOf(path);
    std::string why;
    if (!video::LoadFfmpeg(&why))
        return Error{path, "video export needs FFmpeg's libraries: " + why};
    const auto& f = Ffmpeg();

    // On every early return below, s is destroyed, freeing whatever was made.
    auto s = std::make_unique<State>();
    s->path = path;
    s->settings = settings;
    s->codecs = CodecsOf(*container);
    const AVCodec* videoCodec = f.avcodec_find_encoder_by_name(s->codecs.video);
    if (!videoCodec)
        return Error{path, std::string("this FFmpeg has no ") + s->codecs.videoLabel +
                               " encoder (" + s->codecs.video + ")"};
    const AVCodec* audioCodec = f.avcodec_find_encoder_by_name(s->codecs.audio);
    if (!audioCodec)
        return Error{path, std::string("this FFmpeg has no ") + s->codecs.audioLabel +
                               " encoder (" + s->codecs.audio + ")"};
    if (int rc = f.avformat_alloc_output_context2(&s->format, nullptr, s->codecs.format, nullptr);
        rc < 0)
        return s->Fail(std::string("this FFmpeg cannot write ") + s->codecs.format, rc);
    s->packet = f.av_packet_alloc();
    if (!s->packet) return Error{path, "out of memory"};
    // Both encoders are opened before the file, so a missing or refused encoder never creates an
    // output file.
    if (Status st = s->OpenVideo(videoCodec); !st.ok()) return st.error();
    if (Status st = s->OpenAudio(audioCodec); !st.ok()) return st.error();

    if (Status st = s->file.Open(path); !st.ok()) return st.error();
    auto* buffer = static_cast<unsigned char*>(f.av_malloc(kIoBufferSize));
    if (!buffer) return Error{path, "out of memory"};
    // The 1 makes the context writable. s.get() comes back as the opaque pointer to WriteIo and
    // SeekIo.
    s->io = f.avio_alloc_context(buffer, kIoBufferSize, 1, s.get(), nullptr, &State::WriteIo,
                                 &State::SeekIo);
    // No context took ownership of the buffer, so it is freed here; the destructor only frees it
    // through io.
    if (!s->io) {
        f.av_free(buffer);
        return Error{path, "out of memory"};
    }
    s->format->pb = s->io;
    // Tells libavformat that pb is supplied from outside and must not be opened or closed by it.
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int rc = f.avformat_write_header(s->format, nullptr);
    // A write failure during the header is reported as the file's error, before the muxer's return
    // code.
    if (!s->ioError.ok()) return s->ioError.error();
    if (rc < 0) return s->Fail("cannot start the file", rc);
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(s)));
}

// rgba must hold width x height pixels of 4 bytes each, rows packed with no padding (stride width
// x 4). The scaler fills the reused YUV frame, whose pts is the count of pictures added before it.
Status VideoEncoder::AddFrame(const std::uint8_t* rgba) {
    State& s = *m_state;
    const auto& f = Ffmpeg();
    if (int e = f.av_frame_make_writable(s.picture); e < 0) return s.Fail("out of memory", e);
    const std::uint8_t* src[1] = {rgba};
    const int stride[1] = {s.settings.width * 4};
    f.sws_scale(s.scaler, src, stride, 0, s.settings.height, s.picture->data, s.picture->linesize);
    s.picture->pts = s.framesAdded++;
    return s.Send(s.videoCodec, s.videoStream, s.picture);
}

// frames counts input frames of kVideoInputSampleRate; zero returns at once, so a null flush is
// never triggered here. Only whole codec frames are encoded; the rest waits in pending for the
// next call or Finish.
Status VideoEncoder::AddAudio(const float* samples, std::size_t frames) {
    State& s = *m_state;
    if (frames == 0) return Status::Ok();
    if (Status st = s.Resample(samples, frames); !st.ok()) return st;
    const int size = s.AudioFrameSize();
    while (s.pending[0].size() >= static_cast<std::size_t>(size))
        if (Status st = s.EncodeSound(size); !st.ok()) return st;
    return Status::Ok();
}

// Order matters: flush the resampler, encode whole frames, then the last partial one, drain audio
// then video, write the trailer and flush AVIO. The file is committed only if every step
// succeeded; otherwise the destructor's Abandon discards it.
Status VideoEncoder::Finish() {
    State& s = *m_state;
    const auto& f = Ffmpeg();
    if (Status st = s.Resample(nullptr, 0); !st.ok()) return st;
    const int size = s.AudioFrameSize();
    while (s.pending[0].size() >= static_cast<std::size_t>(size))
        if (Status st = s.EncodeSound(size); !st.ok()) return st;
    if (!s.pending[0].empty()) {
        // A shorter last frame where the codec takes one; else padded with silence.
        const bool small = s.audioCodec->codec->capabilities &
                           (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        if (Status st = s.EncodeSound(small ? static_cast<int>(s.pending[0].size()) : size);
            !st.ok())
            return st;
    }
    if (Status st = s.Send(s.audioCodec, s.audioStream, nullptr); !st.ok()) return st;
    if (Status st = s.Send(s.videoCodec, s.videoStream, nullptr); !st.ok()) return st;
    const int rc = f.av_write_trailer(s.format);
    // The flush pushes AVIO's buffered bytes through WriteIo, so ioError is complete before it is
    // checked.
    f.avio_flush(s.io);
    if (!s.ioError.ok()) return s.ioError;
    if (rc < 0) return s.Fail("cannot complete the file", rc);
    return s.file.Commit();
}

}  // namespace scenara
