// Videos exported from projects, decoded again with libavformat: the number, size and timing of
// the pictures, the first picture against `render --time 0`, the sound against the music the
// decoders give, a silent track without music, and failures that leave no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/project_session.h"
#include "app/render.h"
#include "app/video_export.h"
#include "common/message.h"
#include "gfx/egl_host.h"
#include "music/offline_music.h"
#include "persist/project.h"
#include "saver/packaging_project.h"
#include "scene/scene.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;

bool HaveHeadlessGl() {
    Error err;
    return gfx::CreateHeadlessDevice(16, 16, &err) != nullptr;
}

// What a video file holds, as a player would decode it.
struct Decoded {
    bool opened = false;
    int frames = 0;
    int width = 0;
    int height = 0;
    double videoSeconds = 0.0;  // from the first picture's start to the last one's end
    std::vector<std::uint8_t> firstRgba;
    bool hasAudio = false;
    int audioCodec = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    std::vector<float> left;  // the sound's left channel
};

Decoded DecodeVideo(const std::string& path) {
    Decoded d;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return d;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return d;
    }
    d.opened = true;
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* codecs[2] = {};
    const int index[2] = {vi, ai};
    for (int k = 0; k < 2; ++k) {
        if (index[k] < 0) continue;
        AVCodecParameters* par = fmt->streams[index[k]]->codecpar;
        codecs[k] = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
        avcodec_parameters_to_context(codecs[k], par);
        avcodec_open2(codecs[k], avcodec_find_decoder(par->codec_id), nullptr);
    }
    d.hasAudio = ai >= 0;
    if (ai >= 0) {
        d.audioCodec = fmt->streams[ai]->codecpar->codec_id;
        d.sampleRate = fmt->streams[ai]->codecpar->sample_rate;
    }
    std::int64_t firstPts = INT64_MAX, endPts = INT64_MIN;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&](int k) {
        while (avcodec_receive_frame(codecs[k], frame) == 0) {
            if (k == 0) {
                if (d.frames++ == 0) {
                    d.width = frame->width;
                    d.height = frame->height;
                    d.firstRgba.resize(static_cast<std::size_t>(frame->width) * frame->height * 4);
                    SwsContext* sws = sws_getContext(
                        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                        frame->width, frame->height, AV_PIX_FMT_RGBA,
                        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                        nullptr);
                    std::uint8_t* dst[1] = {d.firstRgba.data()};
                    const int stride[1] = {frame->width * 4};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                    sws_freeContext(sws);
                } else if (frame->width != d.width || frame->height != d.height) {
                    d.width = d.height = -1;
                }
            } else {
                const bool planar = frame->format == AV_SAMPLE_FMT_FLTP;
                const int channels = frame->ch_layout.nb_channels;
                for (int i = 0; i < frame->nb_samples; ++i)
                    d.left.push_back(planar
                                         ? reinterpret_cast<float*>(frame->data[0])[i]
                                         : reinterpret_cast<float*>(frame->data[0])[i * channels]);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        for (int k = 0; k < 2; ++k) {
            if (index[k] < 0 || pkt->stream_index != index[k]) continue;
            if (k == 0) {
                firstPts = std::min(firstPts, pkt->pts);
                endPts = std::max(endPts, pkt->pts + pkt->duration);
            }
            avcodec_send_packet(codecs[k], pkt);
            take(k);
        }
        av_packet_unref(pkt);
    }
    for (int k = 0; k < 2; ++k) {
        if (!codecs[k]) continue;
        avcodec_send_packet(codecs[k], nullptr);
        take(k);
        avcodec_free_context(&codecs[k]);
    }
    if (vi >= 0 && d.frames > 0)
        d.videoSeconds =
            static_cast<double>(endPts - firstPts) * av_q2d(fmt->streams[vi]->time_base);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return d;
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3) continue;  // alpha is not in the video
        const double e = double(a[i]) - double(b[i]);
        sum += e * e;
        ++n;
    }
    if (n == 0) return 0.0;
    const double mse = sum / double(n);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double Rms(const std::vector<float>& v, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t i = from; i < v.size(); ++i) sum += double(v[i]) * v[i];
    return v.size() > from ? std::sqrt(sum / double(v.size() - from)) : 0.0;
}

// The best normalised correlation of `got` with `want` over lags of -maxLag..maxLag samples, and
// that lag (positive when `got` comes late).
std::pair<double, int> BestCorrelation(const std::vector<float>& want,
                                       const std::vector<float>& got, int maxLag) {
    std::pair<double, int> best{-2.0, 0};
    const int n = static_cast<int>(std::min(want.size(), got.size())) - 2 * maxLag;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (int i = maxLag; i < maxLag + n; ++i) {
            const double a = want[i], b = got[i + lag];
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        const double c = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0.0;
        if (c > best.first) best = {c, lag};
    }
    return best;
}

// The moving average over `taps` samples.
std::vector<float> MovingAverage(const std::vector<float>& v, std::size_t taps) {
    std::vector<float> out(v.size(), 0.0f);
    double sum = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        sum += v[i];
        if (i >= taps) sum -= v[i - taps];
        out[i] = static_cast<float>(sum / double(taps));
    }
    return out;
}

// Roughly 100 Hz to 2 kHz at 44.1 or 48 kHz: Opus keeps the waveform of low frequencies only
// (above it rebuilds the bands' energy) and, like most encoders, takes out DC, which a tracker
// module's samples carry plenty of.
std::vector<float> BandPass(const std::vector<float>& v) {
    std::vector<float> low = MovingAverage(v, 16);
    const std::vector<float> lowest = MovingAverage(v, 512);
    for (std::size_t i = 0; i < low.size(); ++i) low[i] -= lowest[i];
    return low;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// A folder with a project of two lit scenes that switch at 1 s, with a tracker module for music,
// and a one-colour project without music.
class VideoExport : public ::testing::Test {
protected:
    VideoExport() {
        out = dir + "/out";
        fs::create_directory(out);
        const std::string cases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";
        for (const char* f : {"light_spot.X2", "fog_linear_floor.X2", "quad.x", "box.x",
                              "checker.bmp", "gradient.bmp"})
            fs::copy_file(cases + f, dir + "/" + f);
        fs::copy_file(std::string(SCENARA_SHARED_DIR) + "/corpus/music/hiscreen.mod",
                      dir + "/tune.mod");
        lit = WriteLitProject("lit.P3", dir + "/tune.mod");

        silent = dir + "/silent.P3";
        ProjectSession maker(&messages);
        CProject& p = maker.Project();
        p.NewProject();
        CScene* scene = maker.CurrentScene();
        scene->SetColor(kChannelScene, 0xFF2266AA);
        EXPECT_TRUE(maker.SaveScene(*scene, dir + "/blue.X2").ok());
        EXPECT_TRUE(p.SaveProject(silent).ok());
    }

    // The two lit scenes with `music`, saved as `name`; returns its path.
    std::string WriteLitProject(const std::string& name, const std::string& music) {
        PackagingProject packaging;
        CProject& p = packaging.Project();
        p.OpenSceneInto(dir + "/light_spot.X2", 0);
        p.OpenSceneInto(dir + "/fog_linear_floor.X2", -1);
        p.SetMusicPath(music);
        p.Sequence().Set(0, Bytes{0});
        p.Sequence().Set(10, Bytes{1});
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(p.SaveProject(path).ok());
        return path;
    }

    VideoExportRequest Request(const std::string& input, const std::string& name) const {
        VideoExportRequest r;
        r.input = input;
        r.output = out + "/" + name;
        r.width = 160;
        r.height = 120;
        r.fps = 10.0;
        r.seconds = 2.0f;
        r.messages = const_cast<RecordingMessageSink*>(&messages);
        return r;
    }

    scenara::test::TempDir temp_{"video"};
    std::string dir = temp_.Path();
    std::string out, lit, silent;
    RecordingMessageSink messages;
};

TEST_F(VideoExport, EachContainerHoldsTheFramesAtTheirSizeAndTime) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    // The first picture as `render --time 0` draws it.
    RenderRequest still;
    still.input = lit;
    still.width = 160;
    still.height = 120;
    Result<std::vector<RenderedFrame>> reference = RenderSceneFile(still);
    ASSERT_TRUE(reference.ok()) << reference.error().Describe();

    struct Case {
        const char* name;
        int audioCodec;
        int sampleRate;
    };
    for (const Case& c :
         {Case{"lit.mp4", AV_CODEC_ID_AAC, 44100}, Case{"lit.mkv", AV_CODEC_ID_AAC, 44100},
          Case{"lit.webm", AV_CODEC_ID_OPUS, 48000}}) {
        SCOPED_TRACE(c.name);
        const VideoExportRequest req = Request(lit, c.name);
        int lastDone = 0, calls = 0;
        VideoExportRequest withProgress = req;
        withProgress.onProgress = [&](int done, int total) {
            EXPECT_EQ(total, 20);
            lastDone = done;
            ++calls;
        };
        Result<VideoExportInfo> info = ExportVideo(withProgress);
        ASSERT_TRUE(info.ok()) << info.error().Describe();
        EXPECT_EQ(info->frames, 20);
        EXPECT_EQ(lastDone, 20);
        EXPECT_EQ(calls, 20);
        EXPECT_FALSE(info->musicFile.empty());
        // Only the video itself: the temporary file is gone.
        EXPECT_EQ(FilesIn(out), std::vector<std::string>{c.name});

        const Decoded d = DecodeVideo(req.output);
        ASSERT_TRUE(d.opened);
        EXPECT_EQ(d.frames, 20);
        EXPECT_EQ(d.width, 160);
        EXPECT_EQ(d.height, 120);
        EXPECT_NEAR(d.videoSeconds, 2.0, 1e-3);
        EXPECT_GE(Psnr(d.firstRgba, reference->front().rgba), 35.0);
        ASSERT_TRUE(d.hasAudio);
        EXPECT_EQ(d.audioCodec, c.audioCodec);
        EXPECT_EQ(d.sampleRate, c.sampleRate);
        EXPECT_NEAR(double(d.left.size()) / d.sampleRate, 2.0, 0.05);
        EXPECT_GT(Rms(d.left), 0.01);
        fs::remove(req.output);
    }
}

// Each kind of music playback knows (a module, MP3, MIDI) is rendered by its decoder and lies
// under the pictures from frame 0 on.
TEST_F(VideoExport, SoundIsTheMusicInSync) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    const std::string corpus = std::string(SCENARA_SHARED_DIR) + "/corpus/music/";
    for (const char* file : {"hiscreen.mod", "bell.mp3", "c_maj_melody.mid"}) {
        fs::copy_file(corpus + file, dir + "/" + file);
        const std::string project = WriteLitProject(std::string(file) + ".P3", dir + "/" + file);
        // AAC at the music's rate, Opus at 48 kHz.
        for (const char* name : {"music.mp4", "music.webm"}) {
            SCOPED_TRACE(std::string(file) + " in " + name);
            const VideoExportRequest req = Request(project, name);
            std::vector<Error> warnings;
            Result<VideoExportInfo> info = ExportVideo(req, &warnings);
            ASSERT_TRUE(info.ok()) << info.error().Describe();
            if (info->musicFile.empty() && !warnings.empty() &&
                warnings[0].reason.find("soundfont") != std::string::npos) {
                std::printf("skipped %s: %s\n", file, warnings[0].reason.c_str());
                continue;
            }
            ASSERT_EQ(info->musicFile, dir + "/" + file);
            const Decoded d = DecodeVideo(req.output);
            ASSERT_GT(d.sampleRate, 0);
            ASSERT_GT(d.left.size(), std::size_t(d.sampleRate));

            // The music from its start, as the decoders playback uses give it, at the file's
            // rate (linearly interpolated, which keeps the waveform for the comparison).
            Result<std::unique_ptr<MusicDecoder>> music = OpenMusicFile(info->musicFile);
            ASSERT_TRUE(music.ok()) << music.error().Describe();
            std::vector<float> stereo(2 * kMusicSampleRate * 2);
            (*music)->Render(stereo.data(), stereo.size() / 2);
            std::vector<float> want;
            const double step = double(kMusicSampleRate) / d.sampleRate;
            for (double at = 0; at + 1 < stereo.size() / 2; at += step) {
                const std::size_t i = static_cast<std::size_t>(at);
                const double t = at - double(i);
                want.push_back(float(stereo[2 * i] * (1 - t) + stereo[2 * i + 2] * t));
            }
            ASSERT_GT(Rms(want), 0.001) << "the first 2 s of the music are silent";

            // Within 2 ms of the picture's clock, and the same waveform through the lossy codec.
            const auto [correlation, lag] = BestCorrelation(BandPass(want), BandPass(d.left), 2048);
            EXPECT_GT(correlation, 0.9);
            EXPECT_LE(std::abs(lag), d.sampleRate / 500) << "lag " << lag << " samples";
            fs::remove(req.output);
        }
    }
}

TEST_F(VideoExport, WithoutMusicTheSoundTrackIsThereAndSilent) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    for (const char* name : {"silent.mp4", "silent.webm"}) {
        SCOPED_TRACE(name);
        const VideoExportRequest req = Request(silent, name);
        Result<VideoExportInfo> info = ExportVideo(req);
        ASSERT_TRUE(info.ok()) << info.error().Describe();
        EXPECT_TRUE(info->musicFile.empty());
        const Decoded d = DecodeVideo(req.output);
        EXPECT_EQ(d.frames, 20);
        ASSERT_TRUE(d.hasAudio);
        EXPECT_NEAR(double(d.left.size()) / d.sampleRate, 2.0, 0.05);
        EXPECT_LT(Rms(d.left), 1e-4);
    }
}

TEST_F(VideoExport, CancelLeavesNoFileAndKeepsAnOldOne) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    std::atomic<bool> cancel{false};
    VideoExportRequest req = Request(lit, "lit.mp4");
    req.cancel = &cancel;
    req.onProgress = [&cancel](int done, int) {
        if (done == 5) cancel = true;
    };
    Result<VideoExportInfo> info = ExportVideo(req);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error().reason, kVideoExportCancelled);
    EXPECT_TRUE(FilesIn(out).empty());

    // A file that was there stays as it was.
    const std::string old = "an older video";
    {
        std::FILE* f = std::fopen(req.output.c_str(), "w");
        std::fputs(old.c_str(), f);
        std::fclose(f);
    }
    cancel = false;
    info = ExportVideo(req);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"lit.mp4"});
    EXPECT_EQ(fs::file_size(req.output), old.size());
}

TEST_F(VideoExport, FailuresNameTheReasonAndLeaveNoFile) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        int width;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown container", lit, out + "/lit.avi", 160, "unknown container '.avi'"},
        {"no extension", lit, out + "/lit", 160, "must end in .mp4, .mkv or .webm"},
        {"odd width", lit, out + "/lit.mp4", 161, "must be even"},
        {"project missing", dir + "/none.P3", out + "/lit.mp4", 160, ""},
        {"not a project", dir + "/blue.X2.mp4", out + "/lit.mp4", 160, "only scene files"},
        {"folder cannot be written", lit, "/proc/scenara-video-test.mp4", 160, "temporary file"},
        {"output is a folder", lit, out + "/locked.webm", 160, "is a folder"},
    };
    fs::create_directory(out + "/locked.webm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoExportRequest req = Request(c.input, "");
        req.output = c.output;
        req.width = c.width;
        Result<VideoExportInfo> info = ExportVideo(req);
        ASSERT_FALSE(info.ok());
        EXPECT_NE(info.error().reason.find(c.reason), std::string::npos) << info.error().reason;
        EXPECT_FALSE(fs::exists(c.output) && fs::is_regular_file(c.output));
    }
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"locked.webm"});
}

// The command line: bad arguments exit non-zero with the reason and write nothing; Ctrl+C stops
// an export and leaves no file.
int RunScenara(const std::string& args, const std::string& errFile, std::string* err) {
    const std::string line = std::string(SCENARA_EXE) + " " + args + " 2>" + errFile;
    const int rc = std::system(line.c_str());
    if (err) {
        std::FILE* f = std::fopen(errFile.c_str(), "r");
        char buf[4096];
        err->clear();
        while (f && std::fgets(buf, sizeof buf, f)) *err += buf;
        if (f) std::fclose(f);
    }
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST_F(VideoExport, CommandRefusesBadArgumentsAndWritesNothing) {
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const std::string o = out + "/v.mp4";
    const Case cases[] = {
        {"render " + lit + " --video", 2, "--video needs a value"},
        {"render --video " + o, 2, "file is missing"},
        {"render " + lit + " --video " + o + " --size 0x10", 2, "--size"},
        {"render " + lit + " --video " + o + " --fps 0", 2, "--fps"},
        {"render " + lit + " --video " + o + " --seconds -1", 2, "--seconds"},
        {"render " + lit + " --video " + o + " --quality 101", 2, "--quality"},
        {"render " + lit + " --video " + o + " --frames 3", 2, "does not go with --video"},
        {"render " + lit + " --video " + out + "/v.gif --size 160x120", 1, "unknown container"},
        {"render " + dir + "/none.P3 --video " + o + " --size 160x120", 1, "none.P3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        EXPECT_EQ(RunScenara(c.args, dir + "/stderr.txt", &err), c.status);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_TRUE(FilesIn(out).empty());
    }
}

TEST_F(VideoExport, CommandShowsProgressAndWritesTheVideo) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    std::string err;
    EXPECT_EQ(RunScenara("render " + lit + " --video " + out + "/v.webm --size 160x120 --fps 10 " +
                             "--seconds 2 --quality 30",
                         dir + "/stderr.txt", &err),
              0)
        << err;
    EXPECT_NE(err.find("[##############################] 20/20 frames"), std::string::npos) << err;
    EXPECT_NE(err.find(" fps "), std::string::npos) << err;
    EXPECT_NE(err.find("0:00 left"), std::string::npos) << err;
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{"v.webm"});
    EXPECT_EQ(DecodeVideo(out + "/v.webm").frames, 20);
}

// FFmpeg is opened when a video is made, not linked: every other command, and every screen
// saver, starts without loading it.
TEST(VideoLibraries, NotLinkedIntoTheProgram) {
    if (std::system("command -v readelf >/dev/null") != 0) GTEST_SKIP() << "no readelf";
    std::string needed;
    if (FILE* p = ::popen((std::string("readelf -d ") + SCENARA_EXE).c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) needed.append(buf, n);
        ::pclose(p);
    }
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    for (const char* lib :
         {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"})
        EXPECT_EQ(needed.find(lib), std::string::npos) << lib << " is linked:\n" << needed;
}

TEST_F(VideoExport, CommandStoppedByInterruptLeavesNoFile) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    const std::string o = out + "/long.mp4";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(SCENARA_EXE, SCENARA_EXE, "render", lit.c_str(), "--video", o.c_str(), "--size",
                "320x240", "--fps", "30", "--seconds", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Interrupted once the temporary file is being written.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FilesIn(out).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(FilesIn(out).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(FilesIn(out).empty());
}

}  // namespace
}  // namespace scenara
