// Projects played headless through the project session and `scenara render`: the scene-sequence
// track switches scenes at its keys, scene files open as projects of one scene, bad files are
// refused without changing what was open, and the project's music is found and played.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/describe_command.h"
#include "app/project_session.h"
#include "app/render.h"
#include "common/file_io.h"
#include "common/message.h"
#include "gfx/egl_host.h"
#include "materials/material.h"
#include "music/music_player.h"
#include "objects/kinds/particle_system.h"
#include "objects/obj.h"
#include "persist/project.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRed = 0xCC2211;
constexpr std::uint32_t kBlue = 0x1133CC;

bool HaveHeadlessGl() {
    Error err;
    return gfx::CreateHeadlessDevice(16, 16, &err) != nullptr;
}

std::uint32_t CentreRgb(const RenderedFrame& f) {
    const std::size_t i = (static_cast<std::size_t>(f.height / 2) * f.width + f.width / 2) * 4;
    return (std::uint32_t{f.rgba[i]} << 16) | (std::uint32_t{f.rgba[i + 1]} << 8) | f.rgba[i + 2];
}

// A folder with two one-colour scenes made through the model API and a project that shows the
// red scene at key frames 0 to 9 and the blue one at 10 to 39 (1 s to 4 s at the default 10 key
// frames per second).
class TwoSceneProject : public ::testing::Test {
protected:
    TwoSceneProject() {
        project = dir + "/two.P3";
        ProjectSession maker(&messages);
        CProject& p = maker.Project();
        p.NewProject();
        CScene* red = maker.CurrentScene();
        red->SetColor(kChannelScene, 0xFF000000 | kRed);
        EXPECT_TRUE(maker.SaveScene(*red, dir + "/red.X2").ok());
        std::shared_ptr<CScene> blue = p.Services().makeScene();
        blue->NewScene();
        blue->SetColor(kChannelScene, 0xFF000000 | kBlue);
        EXPECT_TRUE(maker.SaveScene(*blue, dir + "/blue.X2").ok());
        maker.Ctx().scenes[1] = blue;
        // The track holds a key for every key frame it decides.
        for (int k = 0; k < 10; ++k) p.Sequence().Set(k, Bytes{0});
        for (int k = 10; k < 40; ++k) p.Sequence().Set(k, Bytes{1});
        p.SetMusicPath("C:\\music\\hiscreen.mod");
        EXPECT_TRUE(p.SaveProject(project).ok());
    }
    test::TempDir temp_{"session"};
    std::string dir = temp_.Path();
    std::string project;
    RecordingMessageSink messages;
};

TEST_F(TwoSceneProject, RenderShowsEachSceneOnItsSideOfTheSwitch) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    struct Case {
        float time;
        int frames;
        float fps;
        std::vector<std::uint32_t> colours;
    };
    const Case cases[] = {
        {0.0f, 1, 25, {kRed}},
        {0.95f, 1, 25, {kRed}},
        {1.0f, 1, 25, {kBlue}},
        {1.5f, 1, 25, {kBlue}},
        // Played from 0.5 s: the switch happens between the second and third frame.
        {0.5f, 4, 4, {kRed, kRed, kBlue, kBlue}},
        // Frames a second apart: the time between them is played in short steps.
        {0.0f, 3, 1, {kRed, kBlue, kBlue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.time << " frames " << c.frames);
        RenderRequest req;
        req.input = project;
        req.width = 32;
        req.height = 24;
        req.time = c.time;
        req.frames = c.frames;
        req.fps = c.fps;
        std::vector<Error> warnings;
        Result<std::vector<RenderedFrame>> frames = RenderSceneFile(req, &warnings);
        ASSERT_TRUE(frames.ok()) << frames.error().Describe();
        // The stored music is nowhere to be found: said, and drawn without it.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].file, "C:\\music\\hiscreen.mod");
        ASSERT_EQ(frames->size(), c.colours.size());
        for (std::size_t i = 0; i < c.colours.size(); ++i)
            EXPECT_EQ(CentreRgb((*frames)[i]), c.colours[i]) << "frame " << i;
    }
}

TEST_F(TwoSceneProject, RenderCommandWritesTheProjectsFrames) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    const std::string png = dir + "/one.png";
    EXPECT_EQ(RunRender({project, "--time", "1.5", "--size", "40x30", "-o", png}), 0);
    EXPECT_TRUE(FileExists(png));
    const std::string frames = dir + "/frames";
    EXPECT_EQ(RunRender({project, "--time", "0", "--frames", "3", "--fps", "2", "--size", "40x30",
                         "-o", frames}),
              0);
    for (const char* name : {"frame00000.png", "frame00001.png", "frame00002.png"})
        EXPECT_TRUE(FileExists(frames + "/" + name)) << name;
}

TEST_F(TwoSceneProject, ARunOfFramesWithoutATimeStartsAtZero) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    const std::string frames = dir + "/from_zero";
    EXPECT_EQ(RunRender({project, "--frames", "2", "--fps", "2", "--size", "40x30", "-o", frames}),
              0);
    for (const char* name : {"frame00000.png", "frame00001.png"})
        EXPECT_TRUE(FileExists(frames + "/" + name)) << name;
    // A single frame without a time is drawn at 0.
    EXPECT_EQ(RunRender({project, "--size", "40x30", "-o", dir + "/one.png"}), 0);
    EXPECT_TRUE(FileExists(dir + "/one.png"));
}

// Files under names that are none of ours are told apart by their content.
TEST_F(TwoSceneProject, InspectKnowsFilesByTheirContent) {
    const struct {
        std::string source, copy;
    } cases[] = {
        {dir + "/red.X2", dir + "/red.scene"},
        {project, dir + "/two.backup"},
        {std::string(SCENARA_SHARED_DIR) + "/corpus/x/test_cube_text.x", dir + "/cube.mesh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        Result<Bytes> bytes = ReadWholeFile(c.source);
        ASSERT_TRUE(bytes.ok());
        ASSERT_TRUE(WriteFileAtomic(c.copy, *bytes).ok());
        EXPECT_EQ(RunInspect({c.copy}), 0);
    }
    ASSERT_TRUE(WriteFileAtomic(dir + "/noise.bin", Bytes(64, 7)).ok());
    EXPECT_NE(RunInspect({dir + "/noise.bin"}), 0);
}

TEST_F(TwoSceneProject, PlayingSwitchesScenesAsTimeAdvances) {
    ProjectSession session(&messages);
    ASSERT_TRUE(session.Open(project).ok());
    ASSERT_TRUE(session.IsProject());
    ASSERT_NE(session.Ctx().scenes[0], nullptr);
    ASSERT_NE(session.Ctx().scenes[1], nullptr);
    EXPECT_EQ(session.CurrentScene(), session.Ctx().scenes[0].get());
    session.Play();
    // Without a device no frame is drawn, but playback steps the same: frames at 0 to 1.25 s.
    std::vector<int> shown;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) session.Advance(0.25f);
        session.Project().AdvanceProject();
        shown.push_back(session.CurrentScene() == session.Ctx().scenes[1].get() ? 1 : 0);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 0, 1, 1}));
    EXPECT_FLOAT_EQ(session.Project().Current(), 1.25f);
    session.Seek(0.3f);
    EXPECT_EQ(session.CurrentScene(), session.Ctx().scenes[0].get());
}

// Whatever cannot be opened is refused with the file named, and what was open stays.
TEST_F(TwoSceneProject, BadFilesAreRefusedAndTheOpenSceneStays) {
    ProjectSession session(&messages);
    ASSERT_TRUE(session.Open(dir + "/blue.X2").ok());
    EXPECT_FALSE(session.IsProject());
    CScene* open = session.CurrentScene();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->Name(), "blue");
    EXPECT_EQ(session.Ctx().scenes[0].get(), open);

    const std::string garbage = dir + "/garbage.X2";
    ASSERT_TRUE(WriteFileAtomic(garbage, Bytes(64, 0x5A)).ok());
    const std::string flat = dir + "/flat.P3";
    ASSERT_TRUE(WriteFileAtomic(flat, Bytes(12, 0)).ok());
    const std::string mesh = dir + "/thing.x";
    ASSERT_TRUE(WriteFileAtomic(mesh, Bytes{'x', 'o', 'f', ' '}).ok());
    for (const std::string& bad : {dir + "/missing.X2", garbage, flat, mesh}) {
        SCOPED_TRACE(bad);
        Status s = session.Open(bad);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().file, bad);
        EXPECT_EQ(session.CurrentScene(), open);
        EXPECT_EQ(open->Name(), "blue");
        EXPECT_FALSE(session.IsProject());
    }
}

// The stored music path was written on another machine: the file search finds its file part in
// the given folder, and the session plays it through the context's music player.
TEST_F(TwoSceneProject, MusicIsFoundThroughTheSearchAndPlayed) {
    MusicOptions options;
    options.audioDriver = "dummy";
    {
        ProjectSession session(&messages);
        session.Ctx().music = std::make_shared<MusicPlayer>(&messages, options);
        ASSERT_TRUE(session.Open(project).ok());
        EXPECT_EQ(session.MusicFile(), "");  // not beside the project, no extra folder
        session.StartMusic();
        EXPECT_FALSE(session.Ctx().music->HasMusic());
    }
    ProjectSession session(&messages);
    session.Ctx().music = std::make_shared<MusicPlayer>(&messages, options);
    SearchPaths folders;
    folders.saverTempDir = std::string(SCENARA_SHARED_DIR) + "/corpus/music";
    ASSERT_TRUE(session.Open(project, folders).ok());
    EXPECT_EQ(session.MusicFile(), folders.saverTempDir + "/hiscreen.mod");
    session.StartMusic();
    EXPECT_TRUE(session.Ctx().music->HasMusic());
    session.Ctx().music->StopMusic();
}

// A material library prints its textures and materials with the scene file's field names.
TEST_F(TwoSceneProject, InspectListsAMaterialLibrary) {
    Context ctx;
    ctx.messages = &messages;
    CMaterialManager set(ctx);
    int slot = 0;
    CMaterial* m = set.NewMaterial(&slot);
    ASSERT_NE(m, nullptr);
    m->SetName("Shiny");
    const std::string path = dir + "/lib.qzM";
    ASSERT_TRUE(set.SaveLibrary(path).ok());
    Result<std::string> json = InspectMaterialLibraryFile(path);
    ASSERT_TRUE(json.ok()) << json.error().Describe();
    for (const char* want : {"\"type\":\"qzm\"", "\"textures\":[]", "\"name\":\"Shiny\"",
                             "\"slot\":1", "\"passes\":["})
        EXPECT_NE(json->find(want), std::string::npos) << want << "\n" << *json;

    EXPECT_EQ(RunInspect({path}), 0);

    ASSERT_TRUE(WriteFileAtomic(path, Bytes(20, 1)).ok());
    EXPECT_FALSE(InspectMaterialLibraryFile(path).ok());
    EXPECT_NE(RunInspect({path}), 0);
    EXPECT_FALSE(InspectMaterialLibraryFile(dir + "/none.qzM").ok());
}

// A run of frames of a scene file plays the time between them, so particles build up; a single
// frame is drawn at its time, before anything was emitted.
TEST(SceneRender, ARunOfFramesPlaysWhatASingleFrameCannotShow) {
    if (!HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    const test::TempDir temp("sparks");
    const std::string dir = temp.Path();
    const std::string file = dir + "/sparks.X2";
    {
        ProjectSession maker;
        maker.Project().NewProject();
        CScene& scene = *maker.CurrentScene();
        scene.SetColor(kChannelScene, 0xFF000000);
        CObj* obj = scene.Object(scene.CreateObjectOfKind(kKindParticleSystem));
        ASSERT_NE(obj, nullptr);
        obj->Transform().SetPosition(maker.Ctx(), 0, 0, 0);
        ParticleEngine& engine = static_cast<CParticleSystem*>(obj->Kind())->Engine();
        ParticleParams p = engine.Params();
        p.emission = 500;
        p.life = 2.0f;
        p.speed = 5.0f;
        p.sizeStart = p.sizeMiddle = p.sizeEnd = 0.5f;
        p.colourStart = p.colourMiddle = p.colourEnd = {1, 1, 1, 1};
        engine.SetParams(p);
        ASSERT_TRUE(maker.SaveScene(scene, file).ok());
    }
    auto lit = [](const RenderedFrame& f) {
        int n = 0;
        for (std::size_t i = 0; i + 3 < f.rgba.size(); i += 4) n += f.rgba[i] > 40;
        return n;
    };
    RenderRequest req;
    req.input = file;
    req.width = 64;
    req.height = 48;
    req.time = 0.0f;
    req.frames = 3;
    req.fps = 5;
    Result<std::vector<RenderedFrame>> run = RenderSceneFile(req);
    ASSERT_TRUE(run.ok()) << run.error().Describe();
    EXPECT_GT(lit(run->back()), 0) << "no particles after 0.4 s of play";
    req.time = 0.4f;
    req.frames = 1;
    Result<std::vector<RenderedFrame>> single = RenderSceneFile(req);
    ASSERT_TRUE(single.ok()) << single.error().Describe();
    EXPECT_EQ(lit(single->front()), 0);
}

}  // namespace
}  // namespace scenara
