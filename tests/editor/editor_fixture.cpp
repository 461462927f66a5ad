/*
 * Builds a fresh editor for each test on the fixture's own folders, clock and Caps Lock state, and
 * gives tests the steps they share: restarting the editor, copying the demo project once, stepping
 * frames with the clock moved by hand, and counting a scene's items. The editor reads `folders`,
 * `now` and `capsLock` through its environment, so those members must outlive it. The destructor
 * clears canClose before destroying the editor, so no unsaved-work question holds up teardown.
 */
#include "tests/editor/editor_fixture.h"

#include <QtTest/QTest>
#include <filesystem>

#include "editor/main_frame.h"
#include "scene/scene.h"

namespace scenara::testing {

EditorTest::EditorTest() {
    // The application must exist before any widget is made; EditorApp makes it once per process.
    EditorApp();
    Start();
}

EditorTest::~EditorTest() {
    if (editor) {
        // Leave without questions: the test has looked at what it wanted.
        editor->Frame().canClose = nullptr;
        editor.reset();
    }
}

void EditorTest::Start() {
    editor.reset();
    EditorEnv env = TestEnv(folders, &now);
    // The lambda reads the member on every call, so a test may change capsLock while the editor
    // runs.
    env.capsLock = [this] { return capsLock; };
    editor = std::make_unique<Editor>(std::move(env));
    editor->Frame().resize(1100, 800);
    editor->Show(false);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor->Frame()));
    editor->Frame().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&editor->Frame()));
    editor->StepFrame();
}

std::string EditorTest::Demo(const std::string& name) {
    // The demo is copied only on the first call, so files a test saves over stay changed for its
    // later calls.
    if (demoDir.empty()) {
        demoDir = folders.Path("demo");
        std::filesystem::copy(SCENARA_DEMO_DIR, demoDir, std::filesystem::copy_options::recursive);
    }
    return demoDir + "/" + name;
}

void EditorTest::Run(int frames, double seconds) {
    for (int i = 0; i < frames; ++i) {
        // The clock moves before each step: 3 frames of 0.05 put `now` 0.15 s later.
        now += seconds;
        editor->StepFrame();
    }
}

CScene& EditorTest::Scene() {
    return *editor->Doc().CurrentScene();
}

// Checks each slot of the fixed-size table for `kind`; scenes are counted across the document, the
// other kinds in the current scene only.
int EditorTest::Count(ItemKind kind) {
    int n = 0;
    CScene& s = Scene();
    if (kind == ItemKind::kObject)
        for (int i = 0; i < kMaxObjects; ++i) n += s.Object(i) ? 1 : 0;
    if (kind == ItemKind::kLight)
        for (int i = 0; i < kLightTableSize; ++i) n += s.Light(i) ? 1 : 0;
    if (kind == ItemKind::kCamera)
        for (int i = 0; i < kMaxCameras; ++i) n += s.Camera(i) ? 1 : 0;
    if (kind == ItemKind::kScene)
        for (int i = 0; i < kMaxScenes; ++i) n += editor->Doc().Scene(i) ? 1 : 0;
    return n;
}

}  // namespace scenara::testing
