// .X parsing throughput (MB/s) of our reader (parse + typed model) and of assimp's .X importer
// on the same bytes held in memory, file by file, then the ratio of the two.
//
//   xfile_bench [--benchmark_filter=...] [--benchmark_repetitions=5]
// The target is a ratio of at least 2 on every file. For the compressed files it also times the
// inflate alone (the program's, and zlib's on the same blocks) and the parse of the inflated
// body, which together show how much of assimp's time is left for each.
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "xfile/mszip.h"
#include "xfile/x_model.h"

namespace {

struct Input {
    const char* label;
    const char* path;  // under the shared folder
    scenara::Bytes bytes;
    scenara::Bytes inflated;  // compressed files: the same file with its body inflated
};

bool Compressed(const Input& in) {
    return std::memcmp(in.bytes.data() + 8, "bzip", 4) == 0 ||
           std::memcmp(in.bytes.data() + 8, "tzip", 4) == 0;
}

std::vector<Input>& Inputs() {
    static std::vector<Input> inputs = {
        {"text_cube", "corpus/x/test_cube_text.x", {}, {}},
        {"binary_cube", "corpus/x/test_cube_binary.x", {}, {}},
        {"bzip_cube", "corpus/x/test_cube_compressed.x", {}, {}},
        {"text_vcolors", "corpus/x/kwxport_test_cubewithvcolors.x", {}, {}},
        {"text_skinned_839k", "corpus/x/Testwuson.X", {}, {}},
        {"text_quad", "d3d8-reference/cases/quad.x", {}, {}},
        // Made at start-up: the skinned model's text body MSZIP-compressed ("tzip").
        {"tzip_skinned", "corpus/x/Testwuson.X", {}, {}},
    };
    return inputs;
}

// Parses `bytes` (the file, or its inflated form); throughput counts the file's own size.
void ScenaraParse(benchmark::State& state, const Input* in, const scenara::Bytes* bytes) {
    for (auto _ : state) {
        auto m = scenara::ParseXModel(*bytes, in->label);
        if (!m.ok()) {
            state.SkipWithError(m.error().Describe().c_str());
            return;
        }
        benchmark::DoNotOptimize(m->frame_count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

void ScenaraInflate(benchmark::State& state, const Input* in) {
    const scenara::ByteSpan body = scenara::ByteSpan(in->bytes).subspan(scenara::kXHeaderSize);
    for (auto _ : state) {
        auto out = scenara::InflateMsZip(body, in->label);
        if (!out.ok()) {
            state.SkipWithError(out.error().Describe().c_str());
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

// zlib's inflate on the same MSZIP blocks, each with the output before it as its dictionary.
void ZlibInflate(benchmark::State& state, const Input* in) {
    const scenara::ByteSpan body = scenara::ByteSpan(in->bytes).subspan(scenara::kXHeaderSize);
    const std::size_t total = body[0] | body[1] << 8 | body[2] << 16 | std::size_t(body[3]) << 24;
    std::vector<std::uint8_t> out(total);
    z_stream zs{};
    inflateInit2(&zs, -MAX_WBITS);
    for (auto _ : state) {
        std::size_t at = 4, made = 0;
        while (at + 4 <= body.size()) {
            const unsigned usize = body[at] | body[at + 1] << 8;
            const unsigned csize = body[at + 2] | body[at + 3] << 8;
            inflateReset(&zs);
            if (made > 0) {
                const std::size_t dict = std::min<std::size_t>(made, 32768);
                inflateSetDictionary(&zs, out.data() + made - dict, static_cast<uInt>(dict));
            }
            zs.next_in = const_cast<Bytef*>(body.data() + at + 6);
            zs.avail_in = csize - 2;
            zs.next_out = out.data() + made;
            zs.avail_out = usize;
            if (inflate(&zs, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("zlib could not inflate a block");
                inflateEnd(&zs);
                return;
            }
            made += usize;
            at += 4 + csize;
        }
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&zs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

void AssimpImport(benchmark::State& state, const Input* in) {
    Assimp::Importer importer;
    for (auto _ : state) {
        const aiScene* scene =
            importer.ReadFileFromMemory(in->bytes.data(), in->bytes.size(), 0, "x");
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mNumMeshes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

// Prints as usual and keeps each run's throughput; with --benchmark_repetitions=N the ratio
// table uses the median of the repetitions (the machine may be shared and noisy).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) samples_[r.run_name.str()].push_back(it->second.value);
        }
    }
    // Median throughput in bytes per second, or 0 when the benchmark did not run.
    double Rate(const std::string& name) {
        auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) return 0;
        std::vector<double>& v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
    for (Input& in : Inputs()) {
        auto bytes = scenara::ReadWholeFile(std::string(SCENARA_SHARED_DIR) + "/" + in.path);
        if (!bytes.ok()) {
            std::fprintf(stderr, "%s\n", bytes.error().Describe().c_str());
            return 1;
        }
        in.bytes = std::move(*bytes);
        if (std::string(in.label).starts_with("tzip")) {
            scenara::Bytes packed =
                scenara::DeflateMsZip(scenara::ByteSpan(in.bytes).subspan(scenara::kXHeaderSize));
            std::memcpy(in.bytes.data() + 8, "tzip", 4);
            in.bytes.resize(scenara::kXHeaderSize);
            in.bytes.insert(in.bytes.end(), packed.begin(), packed.end());
        }
        benchmark::RegisterBenchmark((std::string("scenara/") + in.label).c_str(), ScenaraParse,
                                     &in, &in.bytes);
        benchmark::RegisterBenchmark((std::string("assimp/") + in.label).c_str(), AssimpImport,
                                     &in);
        if (Compressed(in)) {
            auto body = scenara::InflateMsZip(
                scenara::ByteSpan(in.bytes).subspan(scenara::kXHeaderSize), in.label);
            if (!body.ok()) {
                std::fprintf(stderr, "%s\n", body.error().Describe().c_str());
                return 1;
            }
            in.inflated.assign(in.bytes.begin(), in.bytes.begin() + scenara::kXHeaderSize);
            std::memcpy(in.inflated.data() + 8, in.bytes[8] == 'b' ? "bin " : "txt ", 4);
            in.inflated.insert(in.inflated.end(), body->begin(), body->end());
            const std::string l = in.label;
            benchmark::RegisterBenchmark(("inflated/" + l).c_str(), ScenaraParse, &in,
                                         &in.inflated);
            benchmark::RegisterBenchmark(("inflate/" + l).c_str(), ScenaraInflate, &in);
            benchmark::RegisterBenchmark(("zlib_inflate/" + l).c_str(), ZlibInflate, &in);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-20s %12s %12s %8s\n", "file", "scenara MB/s", "assimp MB/s", "ratio");
    bool all_met = true;
    for (const Input& in : Inputs()) {
        double a = reporter.Rate(std::string("scenara/") + in.label);
        double b = reporter.Rate(std::string("assimp/") + in.label);
        if (a <= 0 || b <= 0) continue;
        double ratio = a / b;
        all_met = all_met && ratio >= 2.0;
        std::printf("%-20s %12.1f %12.1f %7.2fx\n", in.label, a / 1e6, b / 1e6, ratio);
    }
    std::printf("target: at least 2x assimp on every file: %s\n", all_met ? "met" : "NOT met");

    // Where the compressed files' time goes, in microseconds per load: at 2x, the program's
    // whole load may take half of assimp's; the parse of the inflated body is the rest.
    std::printf("\n%-20s %9s %9s %9s %9s %9s\n", "compressed file", "assimp/2", "parse", "inflate",
                "zlib", "left");
    for (const Input& in : Inputs()) {
        if (in.inflated.empty()) continue;
        auto us = [&](const std::string& name) {
            const double rate = reporter.Rate(name + "/" + in.label);
            return rate > 0 ? double(in.bytes.size()) / rate * 1e6 : 0.0;
        };
        const double budget = us("assimp") / 2, parse = us("inflated");
        if (budget <= 0 || parse <= 0) continue;  // not run (filtered out)
        std::printf("%-20s %9.2f %9.2f %9.2f %9.2f %9.2f\n", in.label, budget, parse, us("inflate"),
                    us("zlib_inflate"), budget - parse);
    }
    std::printf("(\"left\": what an inflate may take for the file to reach 2x)\n");
    return 0;
}
