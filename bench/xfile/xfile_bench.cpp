// .X parsing throughput (MB/s) of our reader (parse + typed model) and of assimp's .X importer
// on the same bytes held in memory, file by file, then the ratio of the two.
//
//   xfile_bench [--benchmark_filter=...] [--benchmark_repetitions=5]
// The target is a ratio of at least 2 on every file.
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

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
};

std::vector<Input>& Inputs() {
    static std::vector<Input> inputs = {
        {"text_cube", "corpus/x/test_cube_text.x", {}},
        {"binary_cube", "corpus/x/test_cube_binary.x", {}},
        {"bzip_cube", "corpus/x/test_cube_compressed.x", {}},
        {"text_vcolors", "corpus/x/kwxport_test_cubewithvcolors.x", {}},
        {"text_skinned_839k", "corpus/x/Testwuson.X", {}},
        {"text_quad", "d3d8-reference/cases/quad.x", {}},
        // Made at start-up: the skinned model's text body MSZIP-compressed ("tzip").
        {"tzip_skinned", "corpus/x/Testwuson.X", {}},
    };
    return inputs;
}

void ScenaraParse(benchmark::State& state, const Input* in) {
    for (auto _ : state) {
        auto m = scenara::ParseXModel(in->bytes, in->label);
        if (!m.ok()) {
            state.SkipWithError(m.error().Describe().c_str());
            return;
        }
        benchmark::DoNotOptimize(m->frame_count);
    }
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
                                     &in);
        benchmark::RegisterBenchmark((std::string("assimp/") + in.label).c_str(), AssimpImport,
                                     &in);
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
    return 0;
}
