// Start-up of a built screen saver, from process start to its first presented frame (unpack,
// load of a two-scene project with meshes, textures and music, first frame), beside the same
// time for a minimal OpenGL window program, in the same run on the same display. Prints the
// medians and their ratio (target: at most 1.5), and the minimal program's time when it also
// draws one textured triangle.
//
//   saver_startup_bench [runs]     (needs an X display: run it under xvfb-run -a)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "persist/project.h"
#include "saver/packaging_project.h"
#include "saver/saver_runtime.h"

namespace fs = std::filesystem;
using namespace scenara;

namespace {

const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int Shell(const std::string& line) {
    const int rc = std::system(line.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string MakeProject(const std::string& dir) {
    for (const char* f :
         {"fog_linear_floor.X2", "light_spot.X2", "quad.x", "box.x", "checker.bmp", "gradient.bmp"})
        fs::copy_file(kCases + f, dir + "/" + f);
    fs::copy_file(std::string(SCENARA_SHARED_DIR) + "/corpus/music/hiscreen.mod",
                  dir + "/tune.mod");
    PackagingProject packaging;
    CProject& project = packaging.Project();
    project.OpenSceneInto(dir + "/fog_linear_floor.X2", 0);
    project.OpenSceneInto(dir + "/light_spot.X2", -1);
    project.SetMusicPath(dir + "/tune.mod");
    project.Sequence().Set(0, Bytes{0});
    project.Sequence().Set(5, Bytes{1});
    const std::string path = dir + "/bench.P3";
    project.SaveProject(path);
    return path;
}

// Seconds from starting `command` to the first-frame time it writes into `stamp`.
double TimeToFirstFrame(const std::string& command, const std::string& stamp) {
    fs::remove(stamp);
    const double start = Now();
    if (Shell(command) != 0) return -1;
    std::ifstream in(stamp);
    double at = 0;
    if (!(in >> at)) return -1;
    return at - start;
}

// CPU seconds (user and system) that the children waited for so far have used.
double ChildrenCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds per second of play of `command`, which plays for `seconds`.
double CpuPerSecondOfPlay(const std::string& command, double seconds) {
    const double before = ChildrenCpuSeconds();
    if (Shell(command) != 0) return -1;
    return (ChildrenCpuSeconds() - before) / seconds;
}

// Drops the page-cache pages of `path` (a file not being written), as far as the kernel agrees.
void Evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Cold start: the saver and every library it loads (linked ones from ldd, the audio and Qt
// plugin libraries it opens later) leave the page cache.
void EvictSaverFiles(const std::string& saver) {
    Evict(saver);
    // ldd does not read the saver's trailer-extended file; the program links the same.
    const std::string list = std::string("ldd ") + SCENARA_EXE +
                             " | awk '/=>/{print $3}'; ls /usr/lib/x86_64-linux-gnu/libopenmpt.so* "
                             "/usr/lib/x86_64-linux-gnu/libfluidsynth.so* "
                             "/usr/lib/x86_64-linux-gnu/libSDL2*.so* "
                             "/usr/lib/x86_64-linux-gnu/qt6/plugins/*/*.so 2>/dev/null";
    if (FILE* p = ::popen(list.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p)) {
            std::string path(line);
            while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
            if (!path.empty()) Evict(path);
        }
        ::pclose(p);
    }
}

// One traced start of the saver: each start-up step it reports (SCENARA_DEBUG lines "saver:
// step NAME at T") in milliseconds since the process was started.
std::vector<std::pair<std::string, double>> TracedStart(const std::string& command,
                                                        const std::string& trace) {
    std::vector<std::pair<std::string, double>> steps;
    const double start = Now();
    if (Shell("SCENARA_DEBUG=1 " + command + " 2>" + trace) != 0) return steps;
    std::ifstream in(trace);
    std::string line;
    const std::string tag = "saver: step ";
    while (std::getline(in, line)) {
        const std::size_t at = line.find(tag);
        const std::size_t when = line.rfind(" at ");
        if (at == std::string::npos || when == std::string::npos || when < at) continue;
        const std::string name = line.substr(at + tag.size(), when - at - tag.size());
        steps.emplace_back(name, (std::atof(line.c_str() + when + 4) - start) * 1e3);
    }
    return steps;
}

void PrintBreakdown(const char* label, const std::vector<std::pair<std::string, double>>& steps) {
    std::printf("start-up steps, %s (ms since the process was started):\n", label);
    double before = 0;
    for (const auto& [name, ms] : steps) {
        std::printf("  %-26s %7.1f  (+%.1f)\n", name.c_str(), ms, ms - before);
        before = ms;
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "saver_startup_bench: needs an X display (run it under xvfb-run -a)\n");
        return 1;
    }
    char tmpl[] = "/tmp/scenara-saver-bench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    for (const char* sub : {"src", "config", "run", "tmp"}) fs::create_directories(dir + "/" + sub);
    const std::string saver = dir + "/Bench.scr";
    const std::string env = "env XDG_CONFIG_HOME=" + dir + "/config XDG_RUNTIME_DIR=" + dir +
                            "/run TMPDIR=" + dir + "/tmp SDL_AUDIODRIVER=dummy ";
    // The demo project beside the program is what the saver is built from; a small project of
    // two reference scenes stands in where the demo was not built.
    const std::string demo = fs::path(SCENARA_EXE).parent_path().string() + "/demo/demo.P3";
    const std::string source = fs::exists(demo) ? demo : MakeProject(dir + "/src");
    std::printf("project: %s\n", source.c_str());
    if (Shell(std::string(SCENARA_EXE) + " build " + source + " -o " + saver + " 2>/dev/null") !=
        0) {
        std::fprintf(stderr, "saver_startup_bench: the build failed\n");
        return 1;
    }
    std::printf("saver: %s, %.1f MB beside the program's %.1f MB\n", saver.c_str(),
                double(fs::file_size(saver)) / 1e6, double(fs::file_size(SCENARA_EXE)) / 1e6);
    // The first start only writes the settings; after it the saver plays.
    Shell(env + saver + " /p");

    const std::string stamp = dir + "/first-frame";
    std::vector<double> saverTimes, minimalTimes, triangleTimes;
    for (int i = 0; i < runs; ++i) {
        const double s = TimeToFirstFrame(
            env + "SCENARA_SAVER_FIRST_FRAME=" + stamp + " " + saver + " /s --frames 1 2>/dev/null",
            stamp);
        const double m = TimeToFirstFrame(std::string(MINIMAL_GL_WINDOW) + " " + stamp, stamp);
        const double t =
            TimeToFirstFrame(std::string(MINIMAL_GL_WINDOW) + " " + stamp + " --triangle", stamp);
        if (s < 0 || m < 0 || t < 0) {
            std::fprintf(stderr,
                         "saver_startup_bench: run %d failed (saver %.3f, minimal %.3f, "
                         "triangle %.3f)\n",
                         i, s, m, t);
            return 1;
        }
        saverTimes.push_back(s);
        minimalTimes.push_back(m);
        triangleTimes.push_back(t);
        std::printf(
            "run %d: saver %.1f ms, minimal GL window %.1f ms, the same with one textured "
            "triangle %.1f ms\n",
            i, s * 1e3, m * 1e3, t * 1e3);
    }
    // Where the time goes: the steps of one start with warm caches, and of one with the saver
    // and its libraries out of the page cache.
    const std::string traced = env + saver + " /s --frames 2";
    const auto warm = TracedStart(traced, dir + "/trace");
    PrintBreakdown("warm file caches", warm);
    // The same with the heap in ordinary pages, where every page the start touches first costs
    // a fault of its own.
    PrintBreakdown(
        "warm file caches, the heap in ordinary pages",
        TracedStart(std::string(kSaverOrdinaryPagesVariable) + "=1 " + traced, dir + "/trace"));
    EvictSaverFiles(saver);
    PrintBreakdown("cold file caches", TracedStart(traced, dir + "/trace"));

    const double saverMedian = Median(saverTimes);
    const double minimalMedian = Median(minimalTimes);
    std::printf(
        "median start to first frame: saver %.1f ms, minimal GL window %.1f ms, "
        "ratio %.2fx (target <= 1.5x)\n",
        saverMedian * 1e3, minimalMedian * 1e3, saverMedian / minimalMedian);
    // What drawing anything costs on this renderer: one program, one texture, one triangle.
    const double triangleMedian = Median(triangleTimes);
    std::printf(
        "minimal GL window with one textured triangle: %.1f ms, %.2fx the minimal window "
        "(the first draw's share of any start on this driver)\n",
        triangleMedian * 1e3, triangleMedian / minimalMedian);

    // The first frame against a frame of steady play (uncapped: 31 frames against 1, with the
    // same start), and the ratio the start would have if everything up to the loaded project
    // stayed as it is and the first frame cost no more than a steady one.
    std::vector<double> one, more;
    for (int i = 0; i < 3; ++i) {
        double t0 = Now();
        Shell(env + saver + " /s --fps 0 --frames 1 2>/dev/null");
        one.push_back(Now() - t0);
        t0 = Now();
        Shell(env + saver + " /s --fps 0 --frames 31 2>/dev/null");
        more.push_back(Now() - t0);
    }
    const double steadyMs = (Median(more) - Median(one)) / 30 * 1e3;
    double loadedMs = 0, presentedMs = 0, deviceMs = 0;
    for (const auto& [name, ms] : warm) {
        if (name == "window and device ready") deviceMs = ms;
        if (name == "project loaded") loadedMs = ms;
        if (name == "first frame presented") presentedMs = ms;
    }
    // The floor: what the saver has to do before it can draw anything (start, window, context,
    // device) against the minimal program's whole start to its first frame.
    if (deviceMs > 0)
        std::printf(
            "window and device ready at %.1f ms (warm), %.2fx the minimal GL window's whole start "
            "to its first frame; the ratio cannot be below that plus the project load and one "
            "frame\n",
            deviceMs, deviceMs / (minimalMedian * 1e3));
    if (loadedMs > 0 && presentedMs > 0)
        std::printf(
            "first frame %.1f ms (project loaded to presented, warm), a steady frame %.1f ms; "
            "with a first frame as cheap as a steady one the ratio would be %.2fx\n",
            presentedMs - loadedMs, steadyMs, (loadedMs + steadyMs) / (minimalMedian * 1e3));

    // A playing saver keeps to its frame cap; uncapped it draws as fast as it can. The CPU
    // time of a start that ends after its first frame is taken off each figure.
    constexpr double kPlaySeconds = 4;
    const std::string play =
        env + saver + " /s 2>/dev/null --seconds " + std::to_string(kPlaySeconds);
    const double startCpu = CpuPerSecondOfPlay(env + saver + " /s --frames 1 2>/dev/null", 1);
    auto perSecond = [&](const std::string& extra) {
        return CpuPerSecondOfPlay(play + extra, kPlaySeconds) - startCpu / kPlaySeconds;
    };
    const double capped = perSecond("");
    const double tenFps = perSecond(" --fps 10");
    const double uncapped = perSecond(" --fps 0");
    std::printf(
        "CPU time per second of play: capped at the display's rate %.0f%%, --fps 10 %.0f%%, "
        "uncapped %.0f%% (start-up alone %.0f ms of CPU)\n",
        capped * 100, tenFps * 100, uncapped * 100, startCpu * 1e3);
    fs::remove_all(dir);
    return 0;
}
