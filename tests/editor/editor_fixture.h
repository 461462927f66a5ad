// An editor on its own folders, shown at a fixed size, with frames stepped by hand, and the
// demo project copied into the test's folder so that tests may save over it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "editor/editor.h"
#include "tests/editor/editor_harness.h"

namespace scenara::testing {

class EditorTest : public ::testing::Test {
public:
    EditorTest();
    ~EditorTest() override;

    // Makes the editor (again, after a previous one was closed).
    void Start();
    // A copy of the demo project's folder; returns the path of file `name` in it.
    std::string Demo(const std::string& name);
    // Steps `frames` frames of `seconds` each.
    void Run(int frames, double seconds);
    CScene& Scene();
    int Count(ItemKind kind);

    TestFolders folders;
    double now = 0;
    // The Caps Lock the editor sees (read when it asks).
    bool capsLock = false;
    std::unique_ptr<Editor> editor;
    std::string demoDir;
    // Checks a step scheduled for after the command ran.
    std::vector<std::function<void()>> pendingChecks;
};

}  // namespace scenara::testing
