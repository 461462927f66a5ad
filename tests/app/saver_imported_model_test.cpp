// A saver built from a scene holding a glTF model with a separate buffer and texture carries
// them, and plays the model from its private folder after the sources are gone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "import/model_import.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "saver/packaging_project.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;
const std::string kModels = std::string(SCENARA_SHARED_DIR) + "/models/";

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SaverImportedModel : public ::testing::Test {
protected:
    SaverImportedModel() {
        for (const char* sub : {"src/models", "out", "home", "config", "data", "run", "tmp"})
            fs::create_directories(dir + "/" + sub);
    }

    int Run(const std::string& command, const std::string& extraEnv = {}) {
        const std::string env = "env HOME=" + dir + "/home XDG_CONFIG_HOME=" + dir +
                                "/config XDG_DATA_HOME=" + dir + "/data XDG_RUNTIME_DIR=" + dir +
                                "/run TMPDIR=" + dir + "/tmp SDL_AUDIODRIVER=dummy " + extraEnv +
                                " ";
        const std::string line =
            "cd " + dir + " && " + env + command + " >" + dir + "/stdout 2>" + dir + "/stderr";
        const int rc = std::system(line.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    scenara::test::TempDir temp_{"saver-model"};
    std::string dir = temp_.Path();
};

TEST_F(SaverImportedModel, CarriesTheModelsFilesAndPlaysWithoutTheSources) {
    // The model in a folder of its own, the scene beside the project.
    for (const char* f : {"cube.gltf", "cube.bin", "checker.png"})
        fs::copy_file(kModels + f, dir + "/src/models/" + f);
    const std::string scenePath = dir + "/src/cube.X2";
    {
        Context ctx;
        CScene scene(ctx);
        scene.NewScene();
        ASSERT_EQ(scene.AddObject(dir + "/src/models/cube.gltf"), 0);
        ASSERT_TRUE(SaveSceneFile(ctx, scene, scenePath).ok());
    }
    const std::string project = dir + "/src/show.P3";
    {
        PackagingProject packaging;
        CProject& p = packaging.Project();
        ASSERT_EQ(p.OpenSceneInto(scenePath, 0), 0);
        p.SetSaverName("Show");
        ASSERT_TRUE(p.SaveProject(project).ok());
    }

    const std::string scenara = SCENARA_EXE;
    const std::string saver = dir + "/out/Show.scr";
    ASSERT_EQ(Run(scenara + " build " + project + " -o " + saver), 0) << ReadText(dir + "/stderr");
    ASSERT_EQ(Run(scenara + " inspect --compact " + saver), 0) << ReadText(dir + "/stderr");
    const std::string json = ReadText(dir + "/stdout");
    for (const char* name : {"cube.X2", "cube.gltf", "cube.bin", "checker.png"})
        EXPECT_NE(json.find(std::string("\"name\":\"") + name + "\""), std::string::npos)
            << name << " not packed: " << json;

    fs::remove_all(dir + "/src");
    const std::string display = std::getenv("DISPLAY") ? "" : "xvfb-run -a ";
    // The first start installs; the second plays, keeping its folder to be looked at.
    ASSERT_EQ(Run("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + saver + " /s"), 0)
        << ReadText(dir + "/stderr");
    const std::string report = dir + "/report.json";
    ASSERT_EQ(Run(display + saver + " /s --seconds 1",
                  "SCENARA_KEEP_TEMP=1 SCENARA_SAVER_REPORT=" + report),
              0)
        << ReadText(dir + "/stderr");
    const std::string run = ReadText(report);
    EXPECT_NE(run.find("\"scenes_loaded\":1"), std::string::npos) << run;
    EXPECT_EQ(run.find("\"frames\":0,"), std::string::npos) << run;
    const std::string said = ReadText(dir + "/stderr");
    EXPECT_EQ(said.find("cube.gltf"), std::string::npos) << said;

    // In the folder the saver unpacked into, the model finds its buffer by file part.
    const std::string key = "\"extract_dir\":\"";
    const std::size_t at = run.find(key);
    ASSERT_NE(at, std::string::npos) << run;
    const std::string unpacked =
        run.substr(at + key.size(), run.find('"', at + key.size()) - at - key.size());
    Result<ImportedModel> model = ImportModelFile(unpacked + "/cube.gltf");
    ASSERT_TRUE(model.ok()) << model.error().Describe();
    ASSERT_EQ(model->files.size(), 1u);
    EXPECT_EQ(model->files[0], unpacked + "/cube.bin");
    EXPECT_TRUE(fs::exists(unpacked + "/checker.png"));
}

}  // namespace
}  // namespace scenara
