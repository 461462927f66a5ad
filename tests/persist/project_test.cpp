// The project: its file's bytes (written and read), refusal of bad files, the scene table
// operations and the scene switching of project playback.
#include "persist/project.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/block_container.h"
#include "common/file_io.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/persist/flat_fixture.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

using test::FlatBlock;
using test::FlatFixture;

// Places s at the start of a zero-filled field of the given width. For example, "ab" in 255 bytes
// becomes 'a', 'b' and 253 zeros.
Bytes Text(const std::string& s, std::size_t field) {
    Bytes b(field, 0);
    std::copy(s.begin(), s.end(), b.begin());
    return b;
}

// This is the layout of block 0: the name in 256 bytes at 0, the key rate float at 256, music in
// 126 bytes at 260, the web address in 126 bytes at 386, and 4 zero bytes at 512, for 516 bytes in
// all.
Bytes RecordFixture(const std::string& name, float keyRate, const std::string& music,
                    const std::string& web) {
    ByteWriter w;
    w.Raw(Text(name, 256));
    w.F32(keyRate);
    w.Raw(Text(music, 126));
    w.Raw(Text(web, 126));
    w.Zeros(4);
    return std::move(w).Release();
}

// Key-list block with 1-byte records.
Bytes SequenceFixture(const std::vector<std::pair<int, std::uint8_t>>& keys) {
    // First comes the count, then all keys, then all values, in matching order. For example, {{0,
    // 3}, {7, 255}} is 4 + 8 + 2 = 14 bytes.
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(keys.size()));
    for (const auto& k : keys) w.I32(k.first);
    for (const auto& k : keys) w.U8(k.second);
    return std::move(w).Release();
}

Bytes Block(const BlockContainer& c, std::int32_t key) {
    const Bytes* b = c.GetBlock(key);
    // An absent block gives empty bytes, so a comparison fails instead of dereferencing null.
    return b ? *b : Bytes{};
}

class ProjectFixture : public ::testing::Test {
protected:
    ProjectFixture() {
        ctx.messages = &messages;
        ProjectServices s;
        s.loadScene = [this](CScene& scene, const std::string& path) {
            loaded.push_back(path);
            scene.SetPath(path);
            scene.SetName("Loaded " + std::filesystem::path(path).filename().string());
            return Status::Ok();
        };
        s.saveScene = [this](CScene& scene, const std::string& path) {
            saved.push_back(path);
            scene.SetPath(path);
            return WriteFileAtomic(path, Bytes{1, 2, 3});
        };
        s.askSavePath = [this](const std::string& title, const std::string& filter) {
            asked.push_back(title + "|" + filter);
            // std::map::operator[] inserts and returns an empty string for any prompt without a
            // preset answer.
            return answers[title + "|" + filter];
        };
        project = std::make_unique<CProject>(ctx, std::move(s));
        // After this call, entry 0 holds the current scene, which several tests rely on.
        project->NewProject();
    }

    // The default content is one zero byte: the file only needs to exist, because the fake loader
    // never reads it.
    std::string File(const std::string& name, const Bytes& bytes = {0}) {
        std::string p = dir + "/" + name;
        EXPECT_TRUE(WriteFileAtomic(p, bytes).ok());
        return p;
    }
    // Puts a new scene into entry i.
    CScene& Fill(int i, const std::string& path = {}) {
        auto s = std::make_shared<CScene>(ctx);
        s->NewScene();
        s->SetPath(path);
        ctx.scenes[i] = s;
        return *s;
    }
    void Key(int key, std::uint8_t value) { project->Sequence().Set(key, Bytes{value}); }
    // Returns the table index holding the current scene, or -1 when no entry does.
    int CurrentEntry() const {
        for (int i = 0; i < kMaxScenes; ++i)
            if (ctx.scenes[i] && ctx.scenes[i].get() == ctx.currentScene) return i;
        return -1;
    }
    // The project clock is set, then advanced once, and the entry it then shows is returned.
    int ShownAt(float t) {
        project->SetCurrent(t);
        project->AdvanceProject();
        return CurrentEntry();
    }

    scenara::test::TempDir temp_{"project"};
    std::string dir = temp_.Path();
    Context ctx;
    RecordingMessageSink messages;
    std::unique_ptr<CProject> project;
    std::vector<std::string> loaded, saved, asked;
    std::map<std::string, std::string> answers;
};

// The current scene stays in its entry, entry 5, and is reset in place. Other entries, the saver
// name, the music, the key rate, the length, the clock and the sequence are reset, while the web
// address is kept.
TEST_F(ProjectFixture, NewProjectKeepsOnlyTheCurrentSceneReset) {
    Fill(2);
    Fill(5).SetName("current");
    MakeSceneCurrent(ctx, ctx.scenes[5].get());
    project->SetSaverName("x");
    project->SetMusicPath("m.mp3");
    project->SetWebAddress("http://a");
    project->SetKeyRate(25.0f);
    Key(3, 2);

    project->NewProject();
    EXPECT_EQ(ctx.scenes[2], nullptr);
    ASSERT_NE(ctx.scenes[5], nullptr);
    EXPECT_EQ(ctx.currentScene, ctx.scenes[5].get());
    EXPECT_EQ(ctx.currentScene->Name(), "Untitled Scene");
    EXPECT_EQ(project->SaverName(), "Untitled Screen Saver");
    EXPECT_EQ(project->MusicPath(), "");
    EXPECT_EQ(project->WebAddress(), "http://a");  // unchanged
    EXPECT_EQ(project->KeyRate(), 10.0f);
    EXPECT_EQ(project->Length(), 60.0f);
    EXPECT_EQ(project->Current(), 0.0f);
    EXPECT_EQ(project->SceneCount(), 1);
    EXPECT_EQ(project->Sequence().CountInUse(), 0);
    EXPECT_EQ(project->AnimationTarget(), project.get());
}

// Scenes are written first, as block 100 plus their index, followed by the record (0), the player
// block (1: length float, mode int), the sequence (10) and the output path (11).
TEST_F(ProjectFixture, WritesTheLayoutInBlockOrder) {
    const std::string sceneA = File("a.X2");
    const std::string sceneB = File("b.X2");
    ctx.scenes[0]->SetPath(sceneB);
    Fill(3, sceneA);
    Fill(4);                    // never saved: not written
    Fill(6, dir + "/gone.X2");  // file missing: not written
    project->SetSaverName("Saver");
    project->SetKeyRate(12.5f);
    project->SetMusicPath("music.mp3");
    project->SetWebAddress("http://example.org");
    project->SetOutputPath("/out/saver");
    project->SetLength(33.0f);
    project->SetMode(kPlayLoop);
    Key(0, 3);
    Key(7, 255);

    BlockContainer c;
    ASSERT_TRUE(c.Parse(project->Serialize()).ok());
    std::vector<int> keys;
    for (const auto& e : c.Entries()) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<int>{100, 103, 0, 1, 10, 11}));

    // Scene paths and the output path use 255-byte fields.
    EXPECT_EQ(Block(c, 100), Text(sceneB, 255));
    EXPECT_EQ(Block(c, 103), Text(sceneA, 255));
    EXPECT_EQ(Block(c, 0), RecordFixture("Saver", 12.5f, "music.mp3", "http://example.org"));
    ByteWriter player;
    player.F32(33.0f);
    player.I32(kPlayLoop);
    EXPECT_EQ(Block(c, 1), player.bytes());
    EXPECT_EQ(Block(c, 10), SequenceFixture({{0, 3}, {7, 255}}));
    EXPECT_EQ(Block(c, 11), Text("/out/saver", 255));
}

TEST_F(ProjectFixture, LongTextsAreCutAtACharacterBoundary) {
    // 62 two-byte characters and one more: 126 bytes, one too many for the 125 usable.
    std::string music;
    for (int i = 0; i < 63; ++i) music += "\xC3\xA9";
    project->SetMusicPath(music);
    project->SetWebAddress(std::string(300, 'w'));
    BlockContainer c;
    ASSERT_TRUE(c.Parse(project->Serialize()).ok());
    const Bytes rec = Block(c, 0);
    ASSERT_EQ(rec.size(), 516u);
    ByteReader r(rec);
    r.Seek(260);
    EXPECT_EQ(r.FixedString(126), music.substr(0, 124));
    EXPECT_EQ(r.FixedString(126), std::string(125, 'w'));
    // The 4 trailing record bytes are written as zero.
    EXPECT_EQ(DecodeU32(&rec[512]), 0u);
}

// Saving, then opening in a separate context that has only a load service, restores every field,
// and serialising again gives the saved bytes.
TEST_F(ProjectFixture, SaveAndOpenRoundTrip) {
    const std::string scene = File("s.X2");
    ctx.scenes[0]->SetPath(scene);
    Fill(2, scene);
    project->SetSaverName("Round");
    project->SetKeyRate(8.0f);
    project->SetMusicPath("tune.mp3");
    project->SetWebAddress("http://w");
    project->SetOutputPath("out.scr");
    project->SetLength(12.0f);
    project->SetMode(kPlayOnce);
    Key(4, 2);
    const std::string path = dir + "/p.P3";
    ASSERT_TRUE(project->SaveProject(path).ok());
    EXPECT_EQ(project->ProjectPath(), path);
    Result<Bytes> first = ReadWholeFile(path);
    ASSERT_TRUE(first.ok());

    // A fresh Context means that no scene table or current scene is shared with the first project.
    Context ctx2;
    ctx2.messages = &messages;
    ProjectServices s;
    s.loadScene = [](CScene& sc, const std::string& p) {
        sc.SetPath(p);
        return Status::Ok();
    };
    CProject other(ctx2, std::move(s));
    other.NewProject();
    ASSERT_TRUE(other.OpenProject(path).ok());
    EXPECT_EQ(other.SaverName(), "Round");
    EXPECT_EQ(other.KeyRate(), 8.0f);
    EXPECT_EQ(other.MusicPath(), "tune.mp3");
    EXPECT_EQ(other.WebAddress(), "http://w");
    EXPECT_EQ(other.OutputPath(), "out.scr");
    EXPECT_EQ(other.Length(), 12.0f);
    EXPECT_EQ(other.Mode(), kPlayOnce);
    // Entries 0 and 2 are filled and entry 1 stays empty, yet the count is 3.
    EXPECT_EQ(other.SceneCount(), 3);
    EXPECT_NE(ctx2.scenes[0], nullptr);
    EXPECT_EQ(ctx2.scenes[1], nullptr);
    EXPECT_NE(ctx2.scenes[2], nullptr);
    EXPECT_EQ(ctx2.currentScene, ctx2.scenes[2].get());  // the last one made
    EXPECT_EQ(other.Serialize(), *first);                // byte for byte
}

TEST_F(ProjectFixture, OpensAHandMadeFileAndFindsMovedScenes) {
    // Entry 1: stored at a folder that does not exist, but present next to the project.
    File("moved.X2");
    // The stored folder does not exist, so the scene is looked up by file name next to the project
    // file, and it is found as dir + "/moved.X2".
    const std::string movedStored = "C:\\old\\scenes\\moved.X2";
    const std::string here = File("here.X2");
    // The blocks are not in the order Serialize writes them, and block 104 names a file found
    // neither where stored nor beside the project.
    const Bytes bytes = FlatFixture({
        {104, Text("/nowhere/lost.X2", 255)},
        {101, Text(movedStored, 255)},
        {103, Text(here, 255)},
        {0, RecordFixture("Hand Made", 4.0f, "song.mp3", "http://site")},
        {1,
         [] {
             ByteWriter w;
             w.F32(20.0f);
             w.I32(kPlayLoop);
             return std::move(w).Release();
         }()},
        {10, SequenceFixture({{0, 1}, {2, 3}})},
        {11, Text("saver.scr", 255)},
    });
    const std::string path = File("hand.P3", bytes);
    ASSERT_TRUE(project->OpenProject(path).ok()) << messages.messages.size();

    EXPECT_EQ(project->SaverName(), "Hand Made");
    EXPECT_EQ(project->KeyRate(), 4.0f);
    EXPECT_EQ(project->MusicPath(), "song.mp3");
    EXPECT_EQ(project->WebAddress(), "http://site");
    EXPECT_EQ(project->Length(), 20.0f);
    EXPECT_EQ(project->Mode(), kPlayLoop);
    EXPECT_EQ(project->OutputPath(), "saver.scr");
    EXPECT_EQ(project->ProjectPath(), path);
    EXPECT_EQ(ctx.scenes[0], nullptr);  // the scene of the new project is gone
    ASSERT_NE(ctx.scenes[1], nullptr);
    ASSERT_NE(ctx.scenes[3], nullptr);
    ASSERT_NE(ctx.scenes[4], nullptr);
    // Only the two files that were found are loaded, in block order: 101, then 103.
    EXPECT_EQ(loaded, (std::vector<std::string>{dir + "/moved.X2", here}));
    EXPECT_EQ(ctx.scenes[4]->Name(), "Untitled Scene");  // not found: stays empty
    EXPECT_EQ(ctx.currentScene, ctx.scenes[4].get());
    EXPECT_EQ(project->SceneCount(), 5);
    ASSERT_NE(project->Sequence().Find(2), nullptr);
    EXPECT_EQ((*project->Sequence().Find(2))[0], 3);
}

// Each bad file is refused with exactly one message that names the path. The saver name, the
// current scene, the kept entry 7, the sequence and the empty project path must all stay as they
// were.
TEST_F(ProjectFixture, RefusesBadFilesWithoutChanges) {
    const Bytes record = RecordFixture("Bad", 10.0f, "", "");
    const Bytes scene = Text("/x.X2", 255);
    struct Case {
        const char* name;
        Bytes bytes;
        bool message;
    };
    const std::vector<Case> cases = {
        {"no record", FlatFixture({{100, scene}}), true},
        {"short record", FlatFixture({{0, Bytes(100, 0)}, {100, scene}}), true},
        {"no scene", FlatFixture({{0, record}}), true},
        {"scene index out of the table", FlatFixture({{0, record}, {150, scene}}), true},
        {"truncated",
         [&] {
             Bytes b = FlatFixture({{0, record}, {100, scene}});
             b.resize(b.size() - 10);
             return b;
         }(),
         true},
        {"bad sequence", FlatFixture({{0, record}, {100, scene}, {10, Bytes{50, 0, 0, 0, 1}}}),
         true},
        {"empty file", Bytes{}, true},
    };
    // This state is set before the cases so that any partial change by a refused open would show.
    Fill(7).SetName("keep");
    project->SetSaverName("Mine");
    Key(1, 7);
    CScene* current = ctx.currentScene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.messages.clear();
        const std::string path = File("bad.P3", c.bytes);
        const Status s = project->OpenProject(path);
        EXPECT_FALSE(s.ok());
        EXPECT_EQ(s.error().file, path);
        EXPECT_EQ(messages.messages.size(), c.message ? 1u : 0u);
        if (!messages.messages.empty()) {
            EXPECT_NE(messages.messages[0].find(path), std::string::npos);
        }
        EXPECT_EQ(project->SaverName(), "Mine");
        EXPECT_EQ(ctx.currentScene, current);
        ASSERT_NE(ctx.scenes[7], nullptr);
        EXPECT_EQ(ctx.scenes[7]->Name(), "keep");
        EXPECT_EQ(project->Sequence().CountInUse(), 1);
        EXPECT_EQ(project->ProjectPath(), "");
    }
    messages.messages.clear();
    EXPECT_FALSE(project->OpenProject(dir + "/missing.P3").ok());
    EXPECT_TRUE(messages.messages.empty());  // a missing file is just not opened
    EXPECT_EQ(project->SaverName(), "Mine");
}

// The failed save reports the missing folder in the error and in one message, and the project
// keeps the path of its last good save.
TEST_F(ProjectFixture, FailedSaveSaysWhyAndKeepsThePath) {
    const std::string good = dir + "/good.P3";
    ASSERT_TRUE(project->SaveProject(good).ok());
    const std::string bad = dir + "/no/such/folder/p.P3";
    const Status s = project->SaveProject(bad);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().file.find(dir + "/no/such/folder"), 0u);
    EXPECT_FALSE(s.error().reason.empty());
    ASSERT_EQ(messages.messages.size(), 1u);
    // Dropping the 5 characters of "/p.P3" leaves the folder path, which the message has to
    // contain.
    EXPECT_NE(messages.messages[0].find(bad.substr(0, bad.size() - 5)), std::string::npos);
    EXPECT_EQ(project->ProjectPath(), good);
}

// Scenes that already have a file are saved to it. Unnamed ones trigger a question using the scene
// name, then the project path is asked for, and the scene that was current before is current again
// afterwards.
TEST_F(ProjectFixture, SaveAllSavesScenesThenTheProject) {
    const std::string known = File("known.X2");
    ctx.scenes[0]->SetPath(known);
    // -1 asks for the first empty entry, and with only entry 0 filled that is entry 1.
    ASSERT_EQ(project->OpenSceneInto(File("second.X2"), -1), 1);
    ctx.scenes[1]->SetPath("");  // as if never saved
    ctx.scenes[1]->SetName("Fresh");
    MakeSceneCurrent(ctx, ctx.scenes[0].get());
    answers = {{"Save > Fresh < As|X2-Files (*.X2)", dir + "/fresh.X2"},
               {"Save Project|P3-Files (*.P3)", dir + "/all.P3"}};

    ASSERT_TRUE(project->SaveAll().ok());
    EXPECT_EQ(saved, (std::vector<std::string>{known, dir + "/fresh.X2"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"Save > Fresh < As|X2-Files (*.X2)",
                                               "Save Project|P3-Files (*.P3)"}));
    EXPECT_EQ(ctx.currentScene, ctx.scenes[0].get());
    EXPECT_EQ(project->ProjectPath(), dir + "/all.P3");
    // The folder of the scene saved last becomes the default for the next scene search.
    EXPECT_EQ(project->Search().lastSceneDir, dir);
    BlockContainer c;
    ASSERT_TRUE(c.ReadFlatFile(dir + "/all.P3").ok());
    EXPECT_EQ(Block(c, 101), Text(dir + "/fresh.X2", 255));

    // Everything has a file now: nothing is asked.
    asked.clear();
    ASSERT_TRUE(project->SaveAll().ok());
    EXPECT_TRUE(asked.empty());
}

// A missing file returns -1 without taking an entry. Entries 0 and 1 are filled, so the new scene
// goes to entry 2, and an explicit index loads into that entry instead.
TEST_F(ProjectFixture, OpenSceneIntoFillsTheFirstEmptyEntry) {
    Fill(1);
    EXPECT_EQ(project->OpenSceneInto(dir + "/missing.X2", -1), -1);
    const std::string path = File("n.X2");
    EXPECT_EQ(project->OpenSceneInto(path, -1), 2);
    EXPECT_EQ(ctx.currentScene, ctx.scenes[2].get());
    EXPECT_EQ(project->SceneCount(), 3);
    EXPECT_EQ(loaded.back(), path);
    // Into an existing entry: that scene is reset and loaded.
    EXPECT_EQ(project->OpenSceneInto(path, 1), 1);
    EXPECT_EQ(ctx.currentScene, ctx.scenes[1].get());
    for (int i = 3; i < kMaxScenes; ++i) Fill(i);
    // Once entries 0 to kMaxScenes-1 are all filled, -1 has nowhere to go.
    EXPECT_EQ(project->OpenSceneInto(path, -1), -1);  // table full
}

TEST_F(ProjectFixture, DeleteScene) {
    // The only scene is reset, not removed.
    CScene* only = ctx.currentScene;
    only->SetName("only");
    project->DeleteScene(0);
    EXPECT_EQ(ctx.scenes[0].get(), only);
    EXPECT_EQ(only->Name(), "Untitled Scene");

    // Deleting the current scene switches to the first other one and drops its keys.
    Fill(2);
    Fill(3);
    MakeSceneCurrent(ctx, ctx.scenes[3].get());
    Key(0, 3);
    Key(1, 2);
    Key(2, 3);
    project->DeleteScene(3);
    EXPECT_EQ(ctx.scenes[3], nullptr);
    EXPECT_EQ(CurrentEntry(), 0);
    // Keys 0 and 2 pointed at entry 3 and are removed, leaving only key 1, which points at entry
    // 2.
    EXPECT_EQ(project->Sequence().CountInUse(), 1);
    EXPECT_NE(project->Sequence().Find(1), nullptr);
    // Neither an empty entry nor a negative index changes anything.
    project->DeleteScene(3);  // an empty entry: nothing
    project->DeleteScene(-1);
}

// With the default key rate of 10, the key frame is t × 10 rounded down, so 0.39 gives key 3. A
// frame without a key, or with value 255, shows the first filled entry, while a key naming an
// empty entry keeps the scene already shown.
TEST_F(ProjectFixture, PlaybackSwitchesScenesAtSequenceKeys) {
    Fill(1);
    Fill(2);
    // Empty track: always the first filled entry.
    MakeSceneCurrent(ctx, ctx.scenes[2].get());
    EXPECT_EQ(ShownAt(0.35f), 0);
    EXPECT_EQ(ShownAt(5.0f), 0);

    Key(3, 2);
    Key(5, 255);  // no scene: the first filled entry
    Key(6, 1);
    Key(8, 9);  // an empty entry: stays where it is
    struct Step {
        float t;
        int shown;
    };
    for (const Step& s : std::vector<Step>{
             {0.0f, 0}, {0.3f, 2}, {0.39f, 2}, {0.4f, 0}, {0.5f, 0}, {0.61f, 1}, {0.8f, 1}}) {
        SCOPED_TRACE(s.t);
        EXPECT_EQ(ShownAt(s.t), s.shown);
    }

    // A switch restarts the new scene's colours and time step: the clock moved on while the
    // scene was hidden, but the scene continues from where it was.
    CScene& two = *ctx.scenes[2];
    two.SetMode(kPlayLoop);
    two.SetCurrent(1.0f);
    two.SetDirection(1);
    two.SetLastClock(2.7f);
    ctx.animationTime = 3.0f;
    EXPECT_EQ(ShownAt(0.3f), 2);
    // Switching resets the last drawn position to -1, and the scene's own clock keeps 1.0 instead
    // of jumping by the 0.3 of animation time that passed.
    EXPECT_EQ(two.LastDrawnPosition(), -1.0f);
    EXPECT_FLOAT_EQ(two.Current(), 1.0f);

    // A deleted scene's keys go with it.
    project->DeleteScene(2);
    // Key 3 went with scene 2, so key 3 now has no entry and the first filled entry is shown.
    EXPECT_EQ(ShownAt(0.31f), 0);
}

// On each advance, the project's direction is passed to the current scene. The animation target is
// that scene unless the package flag is set, in which case it is the project.
TEST_F(ProjectFixture, AdvanceStartsTheSceneAndPicksTheTarget) {
    CScene* scene = ctx.currentScene;
    project->AdvanceProject();
    EXPECT_EQ(project->AnimationTarget(), scene);
    EXPECT_EQ(scene->Direction(), 0);
    project->SetDirection(1);
    project->AdvanceProject();
    EXPECT_EQ(scene->Direction(), 1);
    project->SetPackageFlag(1);
    project->AdvanceProject();
    EXPECT_EQ(project->AnimationTarget(), project.get());
}

// Each key frame before b adds one frame (0.1 at rate 10) to the scene shown then. Entry 1 gets
// keys 0 and 1 (0.2), entry 0 gets keys 2 and 4 (0.2), and entry 2 gets key 3 (0.1). Every scene
// is stopped, and entry 1 is left current.
TEST_F(ProjectFixture, SeekCountsTheFramesOfEveryScene) {
    Fill(1).SetMode(kPlayOnce);
    Fill(2).SetMode(kPlayOnce);
    ctx.currentScene->SetMode(kPlayOnce);
    for (int i = 0; i < 3; ++i) ctx.scenes[i]->SetDirection(1);
    Key(0, 1);
    Key(1, 1);
    Key(2, 0);  // the first entry: no change
    Key(3, 2);
    Key(4, 255);                                      // shows the first entry: stays its frame
    Key(5, 1);                                        // at b: not counted, but shown
    Key(9, 2);                                        // beyond b
    project->SeekProject(0.55f);                      // b = 5
    EXPECT_FLOAT_EQ(ctx.scenes[0]->Current(), 0.2f);  // 5 - 3
    EXPECT_FLOAT_EQ(ctx.scenes[1]->Current(), 0.2f);
    EXPECT_FLOAT_EQ(ctx.scenes[2]->Current(), 0.1f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx.scenes[i]->Direction(), 0);
    EXPECT_EQ(CurrentEntry(), 1);
    EXPECT_EQ(project->Current(), 0.55f);

    project->SeekProject(0.7f);  // no key at 7: the first entry
    EXPECT_EQ(CurrentEntry(), 0);
    project->SeekProject(0.4f);  // key 4 = 255: the first entry
    EXPECT_EQ(CurrentEntry(), 0);
}

// Blocks are listed in file order, quotes are escaped, absent blocks are null, and sequence values
// are signed bytes, so 255 appears as -1. A file with no record block, or no file at all, is
// refused.
TEST_F(ProjectFixture, InspectPrintsTheStoredFields) {
    const Bytes bytes = FlatFixture({
        {102, Text("/s/two.X2", 255)},
        {0, RecordFixture("Insp\"ect", 5.0f, "m.mp3", "http://w")},
        {10, SequenceFixture({{0, 2}, {4, 255}})},
    });
    Result<std::string> json = InspectProjectFile(File("i.P3", bytes));
    ASSERT_TRUE(json.ok()) << json.error().Describe();
    EXPECT_EQ(*json,
              "{\"type\":\"p3\",\"blocks\":[102,0,10],\"saver_name\":\"Insp\\\"ect\","
              "\"key_rate\":5,\"music_path\":\"m.mp3\",\"web_address\":\"http://w\","
              "\"length\":null,\"play_mode\":null,\"output_path\":null,"
              "\"scenes\":[{\"index\":2,\"path\":\"/s/two.X2\"}],"
              "\"sequence\":[[0,2],[4,-1]]}");  // values are signed bytes
    EXPECT_FALSE(InspectProjectFile(File("n.P3", FlatFixture({{100, Bytes{0}}}))).ok());
    EXPECT_FALSE(InspectProjectFile(dir + "/missing.P3").ok());
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

// A project key rate that is not a positive finite number would divide by zero (or cast
// infinity to an int) when seeking and playing: the default 10 is used and the user told.
TEST_F(ProjectFixture, UnusableKeyRateFallsBackToTheDefault) {
    // Each rate still opens the file but produces one message naming it, and the key rate then
    // reads 10.
    const float cases[] = {0.0f, -4.0f, std::nanf(""), INFINITY, -INFINITY};
    // Scene 1 shows at key frames 10 to 19.
    std::vector<std::pair<int, std::uint8_t>> keys;
    for (int k = 10; k < 20; ++k) keys.emplace_back(k, 1);
    for (float rate : cases) {
        SCOPED_TRACE(rate);
        messages.messages.clear();
        const std::string scene = File("a.X2");
        const std::string path = File("rate.P3", FlatFixture({
                                                     {100, Text(scene, 255)},
                                                     {101, Text(scene, 255)},
                                                     {0, RecordFixture("Rate", rate, "", "")},
                                                     {10, SequenceFixture(keys)},
                                                 }));
        // The same path is rewritten for every rate, so each open reads only that case's bytes.
        ASSERT_TRUE(project->OpenProject(path).ok());
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_NE(messages.messages[0].find(path), std::string::npos) << messages.messages[0];
        EXPECT_EQ(project->KeyRate(), 10.0f);

        project->SeekProject(1.5f);  // key 15: after the switch at key 10
        EXPECT_EQ(CurrentEntry(), 1);
        // Keys 10 to 14 were scene 1's frames, the other ten scene 0's.
        EXPECT_FLOAT_EQ(ctx.scenes[0]->Current(), 1.0f);
        EXPECT_FLOAT_EQ(ctx.scenes[1]->Current(), 0.5f);
        // 0.5 gives key 5, which has no key and shows entry 0, while 1.2 gives key 12, inside 10
        // to 19, and shows entry 1.
        EXPECT_EQ(ShownAt(0.5f), 0);
        EXPECT_EQ(ShownAt(1.2f), 1);

        // Saved back, the file holds the rate that was played.
        BlockContainer saved;
        ASSERT_TRUE(saved.Parse(project->Serialize()).ok());
        const Bytes record = Block(saved, 0);
        ByteReader r(record);
        r.Skip(256);
        EXPECT_EQ(r.F32(), 10.0f);
    }
}

// Rates and times far outside the key range do not overflow the key number.
TEST_F(ProjectFixture, HugeRatesAndTimesStayInTheKeyRange) {
    Fill(1);
    Key(0, 1);
    // The product of rate and time here is far beyond the int range, or NaN; all that is required
    // is that some valid entry is shown.
    for (float rate : {1e30f, 10.0f}) {
        project->SetKeyRate(rate);
        for (float t : {1e30f, -1e30f, std::nanf(""), INFINITY}) {
            project->SeekProject(t);
            EXPECT_GE(CurrentEntry(), 0);
            project->SetCurrent(t);
            project->AdvanceProject();
            EXPECT_GE(CurrentEntry(), 0);
        }
    }
    project->SetKeyRate(0.0f);  // set directly: playback still uses the default
    // At rate 10, 0.05 gives key 0, which holds entry 1; at rate 0 no key number could be formed.
    project->SeekProject(0.05f);
    EXPECT_EQ(CurrentEntry(), 1);
}

}  // namespace
}  // namespace scenara
