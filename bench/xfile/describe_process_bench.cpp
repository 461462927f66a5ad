// The command that describes a file's structure as JSON, run on a large binary .X file as a
// whole process (start, full parse, JSON out, exit) beside a minimal assimp loader program on
// the same file, in the same run. Prints the medians and their ratio (target: at most 0.5), and
// the start-up of each program alone.
//
//   describe_process_bench [runs]
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"

namespace fs = std::filesystem;
using namespace scenara;

namespace {

// Binary .X tokens.
constexpr std::uint16_t kName = 1, kIntList = 6, kFloatList = 7, kOpen = 10, kClose = 11;

void Name(ByteWriter& w, const std::string& s) {
    w.U16(kName);
    w.U32(static_cast<std::uint32_t>(s.size()));
    w.Raw(s.data(), s.size());
}

// A binary .X file of about `megabytes` MB: one frame holding one mesh of a grid, with normals.
Bytes BigBinaryX(double megabytes) {
    // Per grid vertex: 3 position and 3 normal floats; per two triangles 8 face ints, twice.
    const int side = static_cast<int>(std::sqrt(megabytes * 1e6 / (6 * 4 + 16 * 4)));
    const std::uint32_t vertices = static_cast<std::uint32_t>(side * side);
    const std::uint32_t faces = static_cast<std::uint32_t>(2 * (side - 1) * (side - 1));
    ByteWriter w;
    w.Raw("xof 0303bin 0032", 16);
    Name(w, "Frame");
    Name(w, "Grid");
    w.U16(kOpen);
    Name(w, "Mesh");
    Name(w, "GridMesh");
    w.U16(kOpen);
    auto faceList = [&] {
        w.U16(kIntList);
        w.U32(1 + faces * 4);
        w.U32(faces);
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                const std::uint32_t a = static_cast<std::uint32_t>(y * side + x);
                for (std::uint32_t v : {3u, a, a + 1, a + side, 3u, a + 1, a + side + 1, a + side})
                    w.U32(v);
            }
    };
    w.U16(kIntList);
    w.U32(1);
    w.U32(vertices);
    w.U16(kFloatList);
    w.U32(vertices * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            w.F32(float(x));
            w.F32(std::sin(float(x + y) * 0.01f));
            w.F32(float(y));
        }
    faceList();
    Name(w, "MeshNormals");
    w.U16(kOpen);
    w.U16(kIntList);
    w.U32(1);
    w.U32(vertices);
    w.U16(kFloatList);
    w.U32(vertices * 3);
    for (std::uint32_t i = 0; i < vertices; ++i) {
        w.F32(0);
        w.F32(1);
        w.F32(0);
    }
    faceList();
    w.U16(kClose);
    w.U16(kClose);
    w.U16(kClose);
    return w.bytes();
}

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall seconds of one run of `command`; -1 when it failed.
double Time(const std::string& command) {
    const double start = Now();
    const int rc = std::system((command + " >/dev/null").c_str());
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return -1;
    return Now() - start;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    char tmpl[] = "/tmp/scenara-describe-bench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string big = dir + "/big.x";
    const Bytes bytes = BigBinaryX(10.5);
    if (!WriteFileAtomic(big, bytes).ok()) return 1;
    std::printf("file: %s, %.1f MB binary .X\n", big.c_str(), double(bytes.size()) / 1e6);

    const std::string scenara = std::string(SCENARA_EXE) + " inspect " + big;
    const std::string assimp = std::string(ASSIMP_LOAD) + " " + big;
    // Start-up alone: a command that does nothing, and a file assimp refuses at once.
    const std::string scenaraStart = std::string(SCENARA_EXE) + " help";
    const std::string assimpStart = std::string(ASSIMP_LOAD);
    std::vector<double> s, a, s0, a0;
    for (int i = 0; i < runs; ++i) {
        s.push_back(Time(scenara));
        a.push_back(Time(assimp));
        s0.push_back(Time(scenaraStart));
        a0.push_back(Time(assimpStart + " 2>/dev/null || true"));
        if (s.back() < 0 || a.back() < 0) {
            std::fprintf(stderr, "describe_process_bench: run %d failed\n", i);
            fs::remove_all(dir);
            return 1;
        }
    }
    std::printf("start-up alone: scenara %.1f ms, assimp loader %.1f ms\n", Median(s0) * 1e3,
                Median(a0) * 1e3);
    std::printf(
        "whole process, median of %d: scenara describing %.1f ms, assimp loader %.1f ms, "
        "ratio %.3f (target <= 0.5)\n",
        runs, Median(s) * 1e3, Median(a) * 1e3, Median(s) / Median(a));
    fs::remove_all(dir);
    return 0;
}
