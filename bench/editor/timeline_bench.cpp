// Repainting the timeline: 20 tracks of 2 000 keys each (the grid 1 500 x 500 pixels, as the
// window makes it), beside the same timeline with no rows and with the 20 tracks but no keys,
// in one run. Target: under 16 ms a repaint.
//
//   timeline_bench        (runs offscreen when there is no display)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

#include "document/document.h"
#include "document/timeline_edits.h"
#include "editor/timeline.h"
#include "objects/anim_track.h"
#include "objects/camera.h"
#include "scene/scene.h"

using namespace scenara;

namespace {

constexpr int kCameras = 4;  // 4 x (3 transform + 2 lens tracks) = 20 tracks
constexpr int kKeysPerTrack = 2000;

struct Setup {
    Document doc;
    std::unique_ptr<Timeline> timeline;
    std::vector<TrackGroupRef> groups;
    QImage image;

    Setup() {
        doc.NewProject();
        CScene& scene = *doc.CurrentScene();
        scene.SetLength(400.0f);  // 2 400 keys at 6 keys a second
        for (int i = 0; i < kCameras; ++i) {
            const int slot = doc.AddCamera();
            const ItemRef item = ItemRef::Camera(doc.CurrentSceneIndex(), slot);
            groups.push_back({TrackGroupRef::Kind::kTransform, item});
            groups.push_back({TrackGroupRef::Kind::kCamera, item});
        }
        timeline = std::make_unique<Timeline>(doc, nullptr);
        timeline->resize(1500, 520);
        timeline->ShowGroups(groups, {KeyRateRef::Kind::kCamera, groups[1].item});
        image = QImage(timeline->size(), QImage::Format_ARGB32_Premultiplied);
    }

    void FillKeys() {
        for (const TrackGroupRef& g : groups) {
            TrackListing listing;
            ListTrackGroup(doc.Ctx(), g, listing);
            for (AnimTrack* track : listing.tracks) {
                const float value[4] = {1, 2, 3, 1};
                for (int k = 0; k < kKeysPerTrack; ++k) track->AddKey(k, value);
            }
        }
    }
    int Tracks() {
        int n = 0;
        for (const auto& row : timeline->Rows()) n += row.track >= 0 ? 1 : 0;
        return n;
    }
};

Setup& Shared() {
    static Setup s;
    return s;
}

void Repaint(benchmark::State& state, Setup& s) {
    for (auto _ : state) {
        QPainter p(&s.image);
        s.timeline->render(&p);
        p.end();
        benchmark::DoNotOptimize(s.image.constBits());
    }
    state.counters["tracks"] = s.Tracks();
    state.counters["grid_w"] = s.timeline->Grid()->width();
    state.counters["grid_h"] = s.timeline->Grid()->height();
}

void BM_EmptyTimeline(benchmark::State& state) {
    Setup& s = Shared();
    s.timeline->ShowGroups({}, {KeyRateRef::Kind::kCamera, s.groups[1].item});
    Repaint(state, s);
}

void BM_TwentyTracksNoKeys(benchmark::State& state) {
    Setup& s = Shared();
    s.timeline->ShowGroups(s.groups, {KeyRateRef::Kind::kCamera, s.groups[1].item});
    Repaint(state, s);
}

void BM_TwentyTracksOf2000Keys(benchmark::State& state) {
    Setup& s = Shared();
    static bool filled = false;
    if (!filled) {
        s.FillKeys();
        filled = true;
    }
    s.timeline->ShowGroups(s.groups, {KeyRateRef::Kind::kCamera, s.groups[1].item});
    // The view in the middle of the keys: every visible cell holds a key.
    s.timeline->SetTime(150.0f, true);
    Repaint(state, s);
}

BENCHMARK(BM_EmptyTimeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyTracksNoKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyTracksOf2000Keys)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
