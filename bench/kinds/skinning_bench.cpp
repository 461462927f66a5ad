// Software skinning throughput: the vertices of Testwuson.X (37 bones, up to 4 per vertex)
// skinned by a changing bone palette, in vertices per second. Target: at least 50 M/s on one
// thread.
//
//   geometry_kinds_bench [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "d3dx/skin_mesh.h"
#include "math/d3dx_math.h"
#include "xfile/x_model.h"

namespace {

using namespace scenara;

// One shared set-up: a null skin means loading failed and error says why; otherwise out holds one
// skinned vertex buffer and bones one matrix per bone.
struct Model {
    std::unique_ptr<d3dx::SkinMesh> skin;
    std::vector<std::uint8_t> out;
    std::vector<D3DXMATRIX> bones;
    std::string error;
};

Model& Wuson() {
    // The lambda runs once, on the first call, so every repetition skins the same loaded mesh and
    // reuses its buffers.
    static Model m = [] {
        Model m;
        const std::string path = std::string(SCENARA_SHARED_DIR) + "/corpus/x/Testwuson.X";
        Result<XModel> model = LoadXModel(path);
        if (!model.ok()) {
            m.error = model.error().Describe();
            return m;
        }
        Error why;
        // Only the model's first mesh is skinned.
        if (gfx::Failed(d3dx::D3DXLoadSkinMeshFromXof(*model->AllMeshes().at(0),
                                                      d3dx::D3DXMESH_SYSTEMMEM, nullptr, nullptr,
                                                      nullptr, &m.skin, &why))) {
            m.error = why.Describe();
            return m;
        }
        const d3dx::Mesh& mesh = *m.skin->GetOriginalMesh();
        // Sized from the original mesh as vertex count times vertex size, so SkinVertices can
        // write every vertex at that stride.
        m.out.resize(std::size_t(mesh.GetNumVertices()) * mesh.GetVertexSize());
        m.bones.resize(m.skin->GetNumBones());
        return m;
    }();
    return m;
}

void SoftwareSkinning(benchmark::State& state) {
    Model& m = Wuson();
    // Reports the load error and skips, rather than skinning a missing mesh.
    if (!m.skin) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    const d3dx::Mesh& mesh = *m.skin->GetOriginalMesh();
    float angle = 0.0f;
    for (auto _ : state) {
        // A new pose each time, as every draw has (its cost is per bone, not per vertex).
        angle += 0.01f;
        for (std::size_t b = 0; b < m.bones.size(); ++b) {
            D3DXMATRIX r, t;
            D3DXMatrixRotationYawPitchRoll(&r, angle * float(b % 5), angle, 0.1f * float(b));
            D3DXMatrixTranslation(&t, 0.01f * float(b), 0, 0);
            // Each bone's matrix is its offset, then a rotation that differs by bone index, then a
            // small shift along x.
            m.bones[b] = m.skin->BoneOffsets()[b] * r * t;
        }
        m.skin->SkinVertices(m.bones.data(), m.out.data(), mesh.GetVertexSize());
        // Keeps the skinned output from being treated as unused, so the skinning is not optimised
        // away.
        benchmark::DoNotOptimize(m.out.data());
        benchmark::ClobberMemory();
    }
    // Counting one item per vertex makes items_per_second the vertices per second that the target
    // refers to.
    state.SetItemsProcessed(state.iterations() * std::int64_t(mesh.GetNumVertices()));
    state.counters["vertices"] = mesh.GetNumVertices();
    state.counters["max_influences"] = m.skin->GetMaxVertexInfluences();
}
BENCHMARK(SoftwareSkinning)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Stops with status 1 on any flag the benchmark library does not recognise.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("Software skinning is reported above as items_per_second = vertices per second "
                "(target: 50 M/s).\n");
    return 0;
}
