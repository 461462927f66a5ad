// Loading models through the importer: our import in this process (the importer's read with our
// file limits, then the conversion into the typed model) beside the importer's own ReadFile of
// the same file with the same processing steps, in the same run. The difference is what the
// conversion adds. A third column gives the import as the program runs it, in a child process
// that hands the model back as bytes: what that isolation costs.
//
//   model_import_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
// Inputs: the fixtures of tests/data/models, samples of Debian's assimp-testmodels, and a grid
// of at least a million triangles written as glTF (with a separate buffer) at start-up.
// The target: the conversion adds at most 20 % on every file.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "import/model_import.h"

namespace {

namespace fs = std::filesystem;

// The steps the import asks of the importer (import/model_import.cpp), for the baseline.
constexpr unsigned kSteps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                            aiProcess_SortByPType | aiProcess_GenSmoothNormals |
                            aiProcess_LimitBoneWeights | aiProcess_ValidateDataStructure |
                            aiProcess_ConvertToLeftHanded;

struct Input {
    std::string label;
    std::string path;
};

// A flat grid of n x n vertices (2 (n-1)^2 triangles) with normals and texture coordinates as
// glTF with its buffer beside it in `dir`.
std::string WriteGrid(const std::string& dir, int n) {
    std::vector<float> pos, nor, uv;
    std::vector<std::uint32_t> idx;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            pos.insert(pos.end(), {float(x), 0.01f * float((x * 7 + y * 13) % 5), float(y)});
            nor.insert(nor.end(), {0, 1, 0});
            uv.insert(uv.end(), {float(x) / float(n - 1), float(y) / float(n - 1)});
        }
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const std::uint32_t a = std::uint32_t(y * n + x), b = a + 1, c = a + std::uint32_t(n),
                                d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    const std::string bin = dir + "/grid.bin";
    std::ofstream out(bin, std::ios::binary);
    auto put = [&out](const auto& v) {
        out.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof v[0]));
    };
    put(pos);
    put(nor);
    put(uv);
    put(idx);
    out.close();
    const std::size_t nv = pos.size() / 3, p = nv * 12, t = nv * 8, i = idx.size() * 4;
    char json[2048];
    std::snprintf(
        json, sizeof json,
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"name":"Grid","mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3}]}],)"
        R"("buffers":[{"uri":"grid.bin","byteLength":%zu}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":%zu},{"buffer":0,"byteOffset":%zu,"byteLength":%zu},)"
        R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu},{"buffer":0,"byteOffset":%zu,"byteLength":%zu}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":%zu,"type":"VEC3","min":[0,0,0],"max":[%d,0.04,%d]},)"
        R"({"bufferView":1,"componentType":5126,"count":%zu,"type":"VEC3"},)"
        R"({"bufferView":2,"componentType":5126,"count":%zu,"type":"VEC2"},)"
        R"({"bufferView":3,"componentType":5125,"count":%zu,"type":"SCALAR"}]})",
        2 * p + t + i, p, p, p, 2 * p, t, 2 * p + t, i, nv, n - 1, n - 1, nv, nv, idx.size());
    const std::string gltf = dir + "/grid.gltf";
    std::ofstream(gltf) << json;
    return gltf;
}

template <scenara::Result<scenara::ImportedModel> (*Read)(const std::string&)>
void Import(benchmark::State& state, const Input* in) {
    for (auto _ : state) {
        auto m = Read(in->path);
        if (!m.ok()) {
            state.SkipWithError(m.error().Describe().c_str());
            return;
        }
        benchmark::DoNotOptimize(m->model.frame_count);
    }
}

void AssimpReadFile(benchmark::State& state, const Input* in) {
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(in->path, kSteps);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mNumMeshes);
    }
}

// Keeps each run's time per iteration; with repetitions (3 unless given) the table uses the
// fastest: the machine may be shared, and whichever of the pair runs first pays for growing
// the heap.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                samples_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    }
    double Time(const std::string& name) {
        auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) return 0;
        return *std::min_element(it->second.begin(), it->second.end());
    }

private:
    std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string fixtures = std::string(SCENARA_SHARED_DIR) + "/models/";
    const std::string samples = "/usr/share/assimp/models/";
    std::vector<Input> inputs = {
        {"gltf_cube", fixtures + "cube.gltf"},
        {"gltf_turn", fixtures + "turn.gltf"},
        {"obj_box", fixtures + "box.obj"},
        {"stl_wedge", fixtures + "wedge.stl"},
        {"ply_wedge", fixtures + "wedge.ply"},
        {"glb_textured", samples + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"},
        {"fbx_box", samples + "FBX/box.fbx"},
        {"dae_duck", samples + "Collada/duck.dae"},
        {"3ds_fels", samples + "3DS/fels.3ds"},
        {"gltf_skin", samples + "glTF2/simple_skin/simple_skin.gltf"},
    };
    char tmpl[] = "/tmp/scenara-import-bench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    constexpr int kGridSide = 710;  // 2 * 709^2 = 1 005 362 triangles
    inputs.push_back({"gltf_grid_1M", WriteGrid(dir, kGridSide)});

    for (const Input& in : inputs) {
        if (!fs::exists(in.path)) {
            std::fprintf(stderr, "%s is missing (scripts/install-deps.sh)\n", in.path.c_str());
            return 1;
        }
        auto* a = benchmark::RegisterBenchmark(("import/" + in.label).c_str(),
                                               Import<scenara::ImportModelFileUnisolated>, &in);
        auto* b = benchmark::RegisterBenchmark(("assimp/" + in.label).c_str(), AssimpReadFile, &in);
        auto* c = benchmark::RegisterBenchmark(("isolated/" + in.label).c_str(),
                                               Import<scenara::ImportModelFile>, &in);
        for (auto* r : {a, b, c}) {
            r->Unit(benchmark::kMillisecond);
            if (in.label.ends_with("_1M")) r->Iterations(3);
        }
    }
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=3";
    if (std::none_of(args.begin(), args.end(), [](const char* a) {
            return std::strncmp(a, "--benchmark_repetitions", 23) == 0;
        }))
        args.push_back(repetitions);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(dir);

    std::printf("\n%-14s %12s %12s %8s %14s %10s\n", "file", "import ms", "assimp ms", "added",
                "isolated ms", "isolation");
    bool met = true;
    int compared = 0;
    for (const Input& in : inputs) {
        const double a = reporter.Time("import/" + in.label);
        const double b = reporter.Time("assimp/" + in.label);
        const double c = reporter.Time("isolated/" + in.label);
        if (a <= 0 || b <= 0) continue;
        ++compared;
        const double added = a / b - 1.0;
        met = met && added <= 0.20;
        std::printf("%-14s %12.3f %12.3f %+7.1f%% %14.3f %+8.2f ms\n", in.label.c_str(), a, b,
                    added * 100, c, c - a);
    }
    // Iteration runs only (not with --benchmark_report_aggregates_only).
    std::printf("target: the conversion adds at most 20%% on every file: %s\n", compared == 0
                                                                                    ? "no figures"
                                                                                : met ? "met"
                                                                                      : "NOT met");
    return 0;
}
