// Exporting a video of the demo project (10 s at 640x480, 30 fps) beside what it is made of, in
// one run on the same device: the frames drawn alone, the frames written as PNG files as
// `render --frames` writes them, then H.264 (x264's "veryfast") with AAC in MP4 and VP9 with
// Opus in WebM. Prints each wall time and its ratio to drawing alone; the target for H.264 is at
// most 1.30 (encoding adds at most 30 %).
//
//   video_export_bench [seconds]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/render.h"
#include "app/video_export.h"
#include "common/paths.h"
#include "gfx/png_write.h"

namespace fs = std::filesystem;
using namespace scenara;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFps = 30.0;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const double length = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::string project = JoinPath(SCENARA_DEMO_DIR, "demo.P3");
    char tmpl[] = "/tmp/scenara-video-bench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const int frames = VideoFrameCount(length, kFps);

    RenderRequest draw;
    draw.input = project;
    draw.width = kWidth;
    draw.height = kHeight;
    draw.frames = frames;
    draw.fps = static_cast<float>(kFps);

    auto start = std::chrono::steady_clock::now();
    Status s = RenderSceneFrames(draw, [](int, const RenderedFrame&) { return Status::Ok(); });
    const double drawing = Seconds(start);
    if (!s.ok()) {
        std::fprintf(stderr, "drawing failed: %s\n", s.Describe().c_str());
        return 1;
    }

    start = std::chrono::steady_clock::now();
    s = RenderSceneFrames(draw, [&dir](int f, const RenderedFrame& fr) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%05d.png", f);
        return gfx::WritePng(JoinPath(dir, name), fr.width, fr.height, fr.rgba.data());
    });
    const double png = Seconds(start);
    if (!s.ok()) {
        std::fprintf(stderr, "PNG frames failed: %s\n", s.Describe().c_str());
        return 1;
    }

    auto exportTo = [&](const char* name, double* seconds) {
        VideoExportRequest req;
        req.input = project;
        req.output = JoinPath(dir, name);
        req.width = kWidth;
        req.height = kHeight;
        req.fps = kFps;
        req.seconds = static_cast<float>(length);
        const auto t0 = std::chrono::steady_clock::now();
        Result<VideoExportInfo> info = ExportVideo(req);
        *seconds = Seconds(t0);
        if (!info.ok())
            std::fprintf(stderr, "%s failed: %s\n", name, info.error().Describe().c_str());
        return info.ok();
    };
    double mp4 = 0, webm = 0;
    if (!exportTo("demo.mp4", &mp4) || !exportTo("demo.webm", &webm)) return 1;

    std::printf("video export of the demo, %d frames at %dx%d, %.0f fps (%.1f s)\n", frames, kWidth,
                kHeight, kFps, length);
    std::printf("  %-34s %8.2f s  %6.1f fps  ratio 1.00\n", "frames drawn alone", drawing,
                frames / drawing);
    std::printf("  %-34s %8.2f s  %6.1f fps  ratio %.2f\n", "render --frames to PNG", png,
                frames / png, png / drawing);
    std::printf("  %-34s %8.2f s  %6.1f fps  ratio %.2f (target <= 1.30)\n",
                "MP4: H.264 veryfast + AAC", mp4, frames / mp4, mp4 / drawing);
    std::printf("  %-34s %8.2f s  %6.1f fps  ratio %.2f\n", "WebM: VP9 + Opus", webm, frames / webm,
                webm / drawing);
    std::printf("  sizes: MP4 %ju KB, WebM %ju KB\n",
                static_cast<std::uintmax_t>(fs::file_size(JoinPath(dir, "demo.mp4")) / 1024),
                static_cast<std::uintmax_t>(fs::file_size(JoinPath(dir, "demo.webm")) / 1024));
    fs::remove_all(dir);
    return 0;
}
