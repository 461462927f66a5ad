// 10 000 property edits on a 500-object scene: through the document (each an undo step, then
// all undone) beside the plain setter. Reports time per step and the undo stack's bytes per step.
#include <benchmark/benchmark.h>

#include <string>

#include "document/document.h"
#include "gfx/recording_device.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// The fixture is built once: a new project with 500 boxes on a recording device. The undo stack is
// then cleared, so the adds are neither counted in the stack's figures nor undone by the
// benchmark's undo loop.
constexpr int kObjects = 500;
constexpr int kEdits = 10000;
const std::string kBox = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/box.x";

struct Fixture {
    RecordingMessageSink messages;
    gfx::RecordingDevice device{320, 240};
    Document doc{&messages};
    int scene = 0;
    Fixture() {
        doc.UseDevice(&device);
        doc.NewProject();
        scene = doc.CurrentSceneIndex();
        for (int i = 0; i < kObjects; ++i) doc.AddObject(kBox);
        doc.Stack().Clear();
    }
    ~Fixture() { doc.UseDevice(nullptr); }
};

// This is a function-local static, so both benchmarks share one scene, which is built on first
// use.
Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_PlainSetter(benchmark::State& state) {
    Fixture& f = Shared();
    Context& ctx = f.doc.Ctx();
    for (auto _ : state) {
        for (int i = 0; i < kEdits; ++i) {
            // Edit i goes to object i % 500, so each pass edits every object 20 times, in the
            // order 0, 1, ... 499, 0, ...
            CObj* obj = f.doc.CurrentScene()->Object(i % kObjects);
            obj->Transform().SetPosition(ctx, static_cast<float>(i), 1, 2);
        }
    }
    // An inverted rate shows the elapsed time divided by the edits made, so 1.5 ms over 10 000
    // edits shows as 150 ns.
    state.counters["ns_per_edit"] =
        benchmark::Counter(static_cast<double>(kEdits) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DocumentEditAndUndo(benchmark::State& state) {
    Fixture& f = Shared();
    double bytesPerStep = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEdits; ++i)
            f.doc.SetPosition(ItemRef::Frame(f.scene, i % kObjects, 0),
                              {static_cast<float>(i) + 0.5f, 1, 2}, EditMerge::kNewStep);
        // This is taken while all 10 000 steps are on the stack. For example, 2 400 000 bytes over
        // 10 000 steps gives 240. Only the last pass's figure is reported.
        bytesPerStep = static_cast<double>(f.doc.Stack().Memory()) /
                       static_cast<double>(f.doc.Stack().Count());
        while (f.doc.Stack().CanUndo()) f.doc.Undo();
        // The stack is emptied so that the next pass's count and memory cover only its own edits.
        f.doc.Stack().Clear();
    }
    // Each edit is applied once and undone once.
    state.counters["ns_per_edit_and_undo"] =
        benchmark::Counter(static_cast<double>(kEdits) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_step"] = bytesPerStep;
}

BENCHMARK(BM_PlainSetter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentEditAndUndo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scenara

BENCHMARK_MAIN();
