/*
 * Parses the output, size, time, frame-count and frame-rate options that rendering commands share,
 * and decides whether the output is one file or numbered frames in a folder. TakeFrameOption
 * consumes one option and its value per call and advances the caller's index. CheckFrameOptions
 * then checks the combination, which single options cannot.
 */
#include "app/frame_options.h"

#include <cstdio>
#include <filesystem>

#include "common/number_text.h"
#include "common/paths.h"

namespace scenara {
namespace {

// A day of playing time either way is far beyond any project.
constexpr double kMaxSeconds = 86400.0;
constexpr double kMinFps = 0.001;
constexpr double kMaxFps = 1000.0;

// Splits at the first x or X, so "640x480" gives 640 and 480; each side must be 1 to
// kMaxFrameEdge, and failure only returns false.
bool ParseSize(const std::string& s, int* w, int* h) {
    std::size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    Result<long> a = ParseCountOption("", s.substr(0, x), 1, kMaxFrameEdge);
    Result<long> b = ParseCountOption("", s.substr(x + 1), 1, kMaxFrameEdge);
    if (!a.ok() || !b.ok()) return false;
    *w = static_cast<int>(*a);
    *h = static_cast<int>(*b);
    return true;
}

}  // namespace

bool TakeFrameOption(const std::vector<std::string>& args, std::size_t& i, FrameOptions& o,
                     std::string& error) {
    const std::string& a = args[i];
    // Returns false for arguments it does not handle, so the caller can try others; a recognised
    // option returns true even on error, with error set.
    if (a != "-o" && a != "--output" && a != "--size" && a != "--time" && a != "--frames" &&
        a != "--fps")
        return false;
    if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return true;
    }
    const std::string& v = args[++i];
    if (a == "-o" || a == "--output") {
        o.output = v;
    } else if (a == "--size") {
        if (!ParseSize(v, &o.width, &o.height))
            error = "--size: '" + v + "' is not WxH with each side a whole number from 1 to " +
                    std::to_string(kMaxFrameEdge);
    } else if (a == "--time") {
        Result<double> t = ParseNumberOption(a, v, -kMaxSeconds, kMaxSeconds);
        if (t.ok())
            o.time = static_cast<float>(*t);
        else
            error = t.error().reason;
    } else if (a == "--frames") {
        Result<long> n = ParseCountOption(a, v, 1, kMaxFrameCount);
        if (n.ok())
            o.frames = static_cast<int>(*n);
        else
            error = n.error().reason;
        // haveFrames is set whether or not the value parsed, and haveFps below works the same way.
        o.haveFrames = true;
    } else {
        Result<double> f = ParseNumberOption(a, v, kMinFps, kMaxFps);
        if (f.ok())
            o.fps = static_cast<float>(*f);
        else
            error = f.error().reason;
        o.haveFps = true;
    }
    return true;
}

std::string CheckFrameOptions(const FrameOptions& o) {
    if (o.haveFps && !o.haveFrames) return "--fps needs --frames";
    return {};
}

bool WritesIntoFolder(const FrameOptions& o) {
    std::error_code ec;
    // One frame still goes into a folder when the output is an existing directory or ends in '/';
    // with -o out, frame 7 becomes out/frame00007.png.
    return o.frames > 1 || std::filesystem::is_directory(o.output, ec) ||
           (!o.output.empty() && o.output.back() == '/');
}

std::string FramePath(const FrameOptions& o, int f) {
    if (!WritesIntoFolder(o)) return o.output;
    char name[32];
    std::snprintf(name, sizeof name, "frame%05d.png", f);
    return JoinPath(o.output, name);
}

}  // namespace scenara
