// The editor's speed figures, each measured in one run on the same display:
//  (a) the viewport's frame time on the demo's garden scene at 800 x 600, beside the player
//      window playing the same scene at the same size, and their ratio (target: at most 1.15);
//      the viewport's own draw (the scene, finished on the GPU) is shown apart, so that the rest
//      of the frame is the window's composition;
//  (b) rebuilding the scene tree of a 500-object scene (target: under 50 ms).
//
//   editor_bench [seconds]     (needs an X display: run it under xvfb-run -a)
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/play_command.h"
#include "app/player/player.h"
#include "common/message.h"
#include "document/document.h"
#include "editor/editor.h"
#include "editor/main_frame.h"
#include "editor/scene_tree.h"
#include "editor/viewport.h"

namespace fs = std::filesystem;
using namespace scenara;

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kTreeObjects = 500;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds per frame of the player window on `scene`, over `seconds` after a warm-up.
double PlayerFrameMs(const std::string& scene, double seconds) {
    PlayerOptions options;
    options.windowWidth = kWidth;
    options.windowHeight = kHeight;
    std::vector<double> stamps;
    QElapsedTimer clock;
    clock.start();
    double warmEnd = -1;
    options.afterPresent = [&](PlayerHost&, QWindow&) {
        const double t = clock.nsecsElapsed() / 1e9;
        if (warmEnd < 0) warmEnd = t + 1.0;
        if (t >= warmEnd) stamps.push_back(t);
    };
    options.seconds = seconds + 1.5;
    PlayFileOptions play;
    play.music = false;
    StderrMessageSink messages;
    if (PlayFile(scene, options, &messages, play) != 0 || stamps.size() < 2) return 0;
    return (stamps.back() - stamps.front()) * 1000.0 / double(stamps.size() - 1);
}

void RunEvents(double seconds) {
    QElapsedTimer t;
    t.start();
    while (t.nsecsElapsed() < seconds * 1e9) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct EditorFigures {
    double frameMs = 0;  // one frame of the running viewport, composition included
    double drawMs = 0;   // the scene's draw alone, finished
    int width = 0;
    int height = 0;
};

EditorFigures EditorFrameMs(const std::string& scene, const std::string& work, double seconds) {
    EditorEnv env;
    env.settingsPath = work + "/settings.ini";
    env.recoveryDir = work + "/recovery";
    QElapsedTimer monotonic;
    monotonic.start();
    env.clock = [monotonic] { return monotonic.nsecsElapsed() / 1e9; };
    env.manualFrames = false;
    env.autosaveSeconds = 1e9;
    EditorFigures out;
    Editor editor(env);
    editor.Frame().resize(1100, 900);
    editor.Show(false);
    editor.Frame().MaterialEditor()->hide();
    if (!editor.OpenFile(scene).ok()) return out;
    editor.Doc().Play();  // the same work as the player's: the scene plays
    // The window grows or shrinks until the 4:3 viewport is 800 x 600.
    Viewport* view = editor.Frame().View();
    for (int i = 0; i < 20; ++i) {
        RunEvents(0.05);
        const int dw = kWidth - view->width();
        const int dh = kHeight - view->height();
        if (dw == 0 && dh == 0) break;
        editor.Frame().resize(editor.Frame().width() + dw, editor.Frame().height() + dh);
    }
    out.width = view->width();
    out.height = view->height();
    RunEvents(1.0);
    const long first = view->FramesDrawn();
    QElapsedTimer t;
    t.start();
    RunEvents(seconds);
    const long frames = view->FramesDrawn() - first;
    if (frames > 0) out.frameMs = t.nsecsElapsed() / 1e6 / double(frames);

    // The draw alone: the same document frame, finished, without the window's composition.
    view->makeCurrent();
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    std::vector<double> draws;
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer d;
        d.start();
        editor.Doc().DrawFrame();
        gl->glFinish();
        draws.push_back(d.nsecsElapsed() / 1e6);
    }
    view->doneCurrent();
    out.drawMs = Median(draws);
    editor.Doc().Stack().Clear();
    return out;
}

void TreeRebuild(const std::string& mesh) {
    Document doc;
    doc.NewProject();
    for (int i = 0; i < kTreeObjects; ++i)
        if (doc.AddObject(mesh) < 0) {
            std::printf("tree: cannot load %s\n", mesh.c_str());
            return;
        }
    SceneTree tree(doc, nullptr);
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i) {
        tree.BuildTree();
        ms.push_back(tree.LastBuildMs());
    }
    std::printf("scene tree rebuild, %d objects: median %.2f ms, worst %.2f ms (target < 50 ms)\n",
                kTreeObjects, Median(ms), *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 4.0;
    // The editor's settings and recovery files go to a folder of the run's own.
    const fs::path work =
        fs::temp_directory_path() / ("editor_bench_" + std::to_string(::getpid()));
    fs::create_directories(work);
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const fs::path dir = work / var;
        fs::create_directories(dir);
        ::setenv(var, dir.c_str(), 1);
    }
    fs::copy(SCENARA_DEMO_DIR, work / "demo", fs::copy_options::recursive);
    const std::string garden = (work / "demo" / "garden.X2").string();

    QApplication app(argc, argv);
    const EditorFigures editor = EditorFrameMs(garden, work.string(), seconds);
    const double player = PlayerFrameMs(garden, seconds);
    std::printf(
        "garden.X2 at %dx%d: editor viewport %.2f ms/frame (of which the scene's draw "
        "%.2f ms), player window %.2f ms/frame, ratio %.2fx (target <= 1.15x)\n",
        editor.width, editor.height, editor.frameMs, editor.drawMs, player,
        player > 0 ? editor.frameMs / player : 0.0);
    // Both windows are paced by the screen's refresh: a frame that misses a refresh waits for
    // the next one, so the ratio moves in whole refresh periods.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        std::printf("screen refresh %.1f Hz (%.2f ms)\n", screen->refreshRate(),
                    1000.0 / std::max(1.0, double(screen->refreshRate())));
    TreeRebuild(std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/box.x");
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
