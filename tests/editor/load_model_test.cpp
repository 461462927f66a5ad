// "Load Object" (F4) with models read through the importer: a glTF model comes in with its
// frames as one undoable step; a broken one is refused with the file and the importer's reason,
// and the scene stays as it was.
#include <QtTest/QTest>

#include "editor/main_frame.h"
#include "objects/frame.h"
#include "objects/obj.h"
#include "scene/scene.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/editor_harness.h"

namespace scenara::testing {
namespace {

std::string Model(const std::string& name) {
    return std::string(SCENARA_SHARED_DIR) + "/models/" + name;
}

class LoadModelTest : public EditorTest {
protected:
    void PressF4() {
        QTest::keySequence(&editor->Frame(), QKeySequence("F4"));
        QTest::qWait(30);
    }
};

TEST_F(LoadModelTest, GltfComesInWithItsFrames) {
    std::string filter;
    AnswerFileDialog(Model("cube.gltf"), nullptr, &filter);
    PressF4();
    EXPECT_NE(filter.find("*.gltf"), std::string::npos) << filter;
    ASSERT_EQ(Count(ItemKind::kObject), 1);
    CObj* obj = Scene().Object(0);
    ASSERT_NE(obj, nullptr);
    ASSERT_NE(obj->FirstChild(), nullptr);
    EXPECT_EQ(obj->FirstChild()->Name(), "Cube");
    EXPECT_NE(obj->FirstChild()->Mesh(), nullptr);
    EXPECT_EQ(editor->Doc().Stack().Count(), 1u);
    Run(2, 0.04);
    SaveGrab(editor->Frame(), "load_model_gltf");
}

TEST_F(LoadModelTest, BrokenModelIsRefusedAndTheSceneStaysAsItWas) {
    editor->Doc().AddLight(1);
    const std::size_t steps = editor->Doc().Stack().Count();
    std::string text;
    AnswerFileDialog(Model("broken.gltf"));
    AnswerMessageBox("OK", &text);
    PressF4();
    QTest::qWait(50);
    EXPECT_NE(text.find("broken.gltf"), std::string::npos) << text;
    EXPECT_GT(text.size(), Model("broken.gltf").size() + 4) << "no reason given: " << text;
    EXPECT_EQ(Count(ItemKind::kObject), 0);
    EXPECT_EQ(Count(ItemKind::kLight), 1);
    EXPECT_EQ(editor->Doc().Stack().Count(), steps);
}

}  // namespace
}  // namespace scenara::testing
