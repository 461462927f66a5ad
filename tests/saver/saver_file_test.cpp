/*
 * Tests the saver file. The file is a program image with a three-byte mark in its ELF
 * identification padding, followed by a packed BlockContainer and a 4-byte trailer giving the
 * package's size. ReadSaverPackage finds the package by reading that trailer. MakeScr builds such
 * a file from a CProject: it packs music, scenes, the meshes they name and the serialized project.
 * It reports progress and steps, honours cancels, and refuses missing files unless allowMissing is
 * set. The fixture supplies a PackagingProject, a message sink and a fake program image.
 */
#include "saver/saver_file.h"

#include <sys/stat.h>

#include "common/message.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "saver/package.h"
#include "saver/packaging_project.h"
#include "saver_fixture.h"
#include "scene/context.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// 64 bytes starting with the ELF magic and three identification bytes, with bytes 7 to 15 zero.
// Every byte from 16 on holds its own index, so any stray write is seen in a whole-image compare.
Bytes FakeProgram() {
    Bytes image(64, 0);
    const char elf[] = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    std::copy(elf, elf + sizeof elf, image.begin());
    for (std::size_t i = 16; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    return image;
}

TEST(SaverMarkTest, MarkGoesIntoTheIdentificationPadding) {
    Bytes image = FakeProgram();
    EXPECT_FALSE(HasSaverMark(image));
    ASSERT_TRUE(PutSaverMark(image));
    EXPECT_TRUE(HasSaverMark(image));
    // The mark sits at bytes 9 to 11, inside the zeroed identification padding.
    EXPECT_EQ(image[9], 'S');
    EXPECT_EQ(image[10], 'C');
    EXPECT_EQ(image[11], 'R');
    // Nothing else changes.
    Bytes expected = FakeProgram();
    std::copy(kSaverMark, kSaverMark + 3, expected.begin() + 9);
    EXPECT_EQ(image, expected);

    // Eight bytes cannot hold offsets 9 to 11, so the mark is neither put nor found.
    Bytes tiny(8, 0);
    EXPECT_FALSE(PutSaverMark(tiny));
    EXPECT_FALSE(HasSaverMark(tiny));
}

TEST(SaverMarkTest, TheRunningProgramIsNoSaver) {
    // The test program has no mark, and a file that cannot be opened gives false rather than an
    // error.
    EXPECT_FALSE(IsThisScr("/proc/self/exe"));
    EXPECT_FALSE(IsThisScr("/nonexistent/file"));
}

class SaverFileTest : public SaverFolderTest {
protected:
    SaverFileTest() {
        project = &packaging.Project();
        program = File("program", FakeProgram());
    }

    // A saver file built from parts, for the reader.
    std::string Built(const Bytes& image, const Bytes& package, std::uint32_t trailer) {
        // The trailer is written as given, not computed, so tests can give wrong sizes.
        Bytes all = image;
        all.insert(all.end(), package.begin(), package.end());
        std::uint8_t t[4];
        EncodeU32(t, trailer);
        all.insert(all.end(), t, t + 4);
        return File("built.scr", all);
    }

    std::string SceneFile(const std::string& name, const std::string& mesh) {
        BlockContainer object;
        ByteWriter w;
        w.FixedString(mesh, kObjectPathSize);
        object.SetBlock(kObjectPathKey, w.bytes());
        BlockContainer scene;
        scene.SetBlock(kObjectKeyBase, object.Serialize());
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(scene.WritePackedFile(path).ok());
        return path;
    }

    RecordingMessageSink messages;
    // Scenes are only named here: the builder reads their files, not the scenes.
    PackagingProject packaging{&messages};
    // Points into packaging, which owns the project for the fixture's lifetime.
    CProject* project;
    std::string program;
};

TEST_F(SaverFileTest, ReaderFindsThePackageByItsTrailer) {
    Bytes image = FakeProgram();
    PutSaverMark(image);
    BlockContainer package;
    package.SetBlock(7, Text("seven"));
    const Bytes packed = package.Pack();
    // With the trailer equal to the package's size, the package starts right after the image, at
    // offset 64.
    Result<SaverPackage> read = ReadSaverPackage(Built(image, packed, packed.size()));
    ASSERT_TRUE(read.ok()) << read.error().Describe();
    EXPECT_EQ(read->packageBytes, packed.size());
    EXPECT_EQ(read->packageOffset, image.size());
    EXPECT_EQ(*read->package.GetBlock(7), Text("seven"));
}

TEST_F(SaverFileTest, ReaderRefusesFilesThatAreNoSaver) {
    Bytes marked = FakeProgram();
    PutSaverMark(marked);
    const Bytes packed = BlockContainer().Pack();
    struct Case {
        const char* what;
        Bytes image;
        std::uint32_t trailer;
    } cases[] = {
        {"no mark", FakeProgram(), static_cast<std::uint32_t>(packed.size())},
        {"trailer beyond the file", marked, 1u << 30},
        {"trailer below a packed header", marked, 4},
        {"trailer not on the package", marked, static_cast<std::uint32_t>(packed.size() + 3)},
    };
    // Each file here has a package in place, so each refusal comes only from the missing mark or
    // the bad trailer.
    for (const Case& c : cases) {
        Result<SaverPackage> read = ReadSaverPackage(Built(c.image, packed, c.trailer));
        EXPECT_FALSE(read.ok()) << c.what;
    }
    // A file that does not exist is an error, not an empty package.
    EXPECT_FALSE(ReadSaverPackage(dir + "/none").ok());
}

TEST_F(SaverFileTest, MakeScrPacksMusicScenesAndMeshesBehindTheMarkedProgram) {
    File("music.mod", Text("module"));
    File("ship.x", Text("xof mesh"));
    File("sound32.dll", Text("library"));
    const std::string hall = SceneFile("hall.X2", "C:\\old\\ship.x");
    const std::string yard = SceneFile("yard.X2", dir + "/ship.x");
    project->Search().projectDir = dir;
    project->Search().programDir = dir;
    project->SetMusicPath(dir + "/music.mod");
    // A negative slot puts yard in the next free slot, which is returned as 1.
    ASSERT_EQ(project->OpenSceneInto(hall, 0), 0);
    ASSERT_EQ(project->OpenSceneInto(yard, -1), 1);
    project->SetOutputPath(dir + "/out/Mountains.scr");
    std::filesystem::create_directories(dir + "/out");

    std::vector<std::string> progress;
    MakeScrRequest request;
    request.programPath = program;
    request.saveFirst = false;
    request.progress = [&](const std::string& line) { progress.push_back(line); };
    // sound32.dll lies in the project folder but must not be packed.
    ASSERT_TRUE(MakeScr(*project, request, messages).ok());
    EXPECT_EQ(messages.messages, (std::vector<std::string>{"Done!\r\n"}));
    EXPECT_FALSE(progress.empty());

    const std::string out = dir + "/out/Mountains.scr";
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_TRUE(IsThisScr(out));
    Result<SaverPackage> read = ReadSaverPackage(out);
    ASSERT_TRUE(read.ok()) << read.error().Describe();
    EXPECT_EQ(read->packageOffset, FakeProgram().size());

    std::vector<std::string> names;
    for (const PackageEntry& e : ListPackageFiles(read->package)) names.push_back(e.name);
    // Music comes first, then each scene followed by the meshes it names. ship.x is packed once,
    // although hall names it by an old Windows path and yard by its real one.
    EXPECT_EQ(names, (std::vector<std::string>{"music.mod", "hall.X2", "ship.x", "yard.X2"}));
    // Block 3 holds the third name, ship.x.
    EXPECT_EQ(*read->package.GetBlock(3), Text("xof mesh"));
    ASSERT_NE(read->package.GetBlock(kPackageProjectKey), nullptr);
    EXPECT_EQ(*read->package.GetBlock(kPackageProjectKey), project->Serialize());
    // The program's bytes are kept apart from the mark.
    Result<Bytes> whole = ReadWholeFile(out);
    Bytes image(whole->begin(), whole->begin() + FakeProgram().size());
    Bytes expected = FakeProgram();
    PutSaverMark(expected);
    // The output's first 64 bytes equal the input program with only the mark added.
    EXPECT_EQ(image, expected);
}

TEST_F(SaverFileTest, MakeScrTellsWhyTheOutputCouldNotBeWritten) {
    project->SetOutputPath(dir + "/no/such/folder/x.scr");
    MakeScrRequest request;
    request.programPath = program;
    request.saveFirst = false;
    Status s = MakeScr(*project, request, messages);
    ASSERT_FALSE(s.ok());
    // The error names the output file.
    EXPECT_EQ(s.error().file, dir + "/no/such/folder/x.scr");
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].find("x.scr"), std::string::npos);
    // A failed build must not also report "Done!".
    EXPECT_EQ(messages.messages[0].find("Done!"), std::string::npos);

    messages.messages.clear();
    project->SetOutputPath("");
    // With no output path in the project or the request, the build fails.
    EXPECT_FALSE(MakeScr(*project, request, messages).ok());
    // The request's output path is used over the project's, so the next failure comes from the
    // missing program alone.
    request.outputPath = dir + "/x.scr";
    request.programPath = dir + "/no-program";
    EXPECT_FALSE(MakeScr(*project, request, messages).ok());
    // A build that fails on its program writes no output.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.scr"));
}

TEST_F(SaverFileTest, MakeScrSavesFirstWhenAsked) {
    int saves = 0;
    // saveFirst is left at its default, and the scene must be saved exactly once. With no file of
    // its own, the scene takes the path askSavePath gives.
    project->Services().saveScene = [&](CScene& scene, const std::string& path) {
        ++saves;
        scene.SetPath(path);
        return WriteFileAtomic(path, Bytes{1});
    };
    project->Services().askSavePath = [&](const std::string&, const std::string&) {
        return dir + "/asked.X2";
    };
    project->SetOutputPath(dir + "/x.scr");
    MakeScrRequest request;
    request.programPath = program;
    ASSERT_TRUE(MakeScr(*project, request, messages).ok());
    EXPECT_EQ(saves, 1);
    std::vector<std::string> names;
    for (const PackageEntry& e : ListPackageFiles(ReadSaverPackage(dir + "/x.scr")->package))
        names.push_back(e.name);
    // The package holds the scene under the name it was just saved as.
    EXPECT_EQ(names, (std::vector<std::string>{"asked.X2"}));
}

TEST_F(SaverFileTest, MakeScrCountsItsStepsAndACancelWritesNothing) {
    File("ship.x", Text("xof mesh"));
    const std::string yard = SceneFile("yard.X2", dir + "/ship.x");
    project->Search().projectDir = dir;
    ASSERT_EQ(project->OpenSceneInto(yard, 0), 0);
    project->SetMusicPath(dir + "/gone.mod");
    const std::string out = dir + "/x.scr";
    project->SetOutputPath(out);

    // The missing music is handed back; without leave nothing is written.
    std::vector<std::string> missing;
    MakeScrRequest request;
    request.programPath = program;
    request.saveFirst = false;
    request.missing = &missing;
    ASSERT_FALSE(MakeScr(*project, request, messages).ok());
    // The missing music path is handed back, and the build fails before writing.
    EXPECT_EQ(missing, (std::vector<std::string>{dir + "/gone.mod"}));
    EXPECT_FALSE(std::filesystem::exists(out));

    // Steps: 0, one per packed file (scene, mesh), compressing, writing; never backwards.
    request.allowMissing = true;
    std::vector<std::size_t> steps;
    std::size_t total = 0;
    request.step = [&](std::size_t done, std::size_t of) {
        steps.push_back(done);
        total = of;
    };
    ASSERT_TRUE(MakeScr(*project, request, messages).ok());
    // Four steps: the scene, the mesh, compressing and writing. The missing music adds none.
    EXPECT_EQ(total, 4u);
    EXPECT_EQ(steps, (std::vector<std::size_t>{0, 0, 1, 2, 3, 4}));
    ASSERT_TRUE(std::filesystem::remove(out));

    // A cancel at any step returns the cancel, unshown, and leaves no file.
    for (std::size_t at = 0; at < steps.size() - 1; ++at) {
        SCOPED_TRACE(at);
        std::size_t seen = 0;
        bool stop = false;
        // Asks to stop from the (at+1)th step report on, so each loop stops the build at a
        // different step. The last report is left out, since nothing is left to cancel after it.
        request.step = [&](std::size_t, std::size_t) { stop = seen++ >= at; };
        request.cancelled = [&] { return stop; };
        messages.messages.clear();
        Status s = MakeScr(*project, request, messages);
        ASSERT_FALSE(s.ok());
        // A cancel comes back as kBuildCancelled, and no "Cannot build" message is shown for it.
        EXPECT_EQ(s.error().reason, kBuildCancelled);
        EXPECT_FALSE(std::filesystem::exists(out));
        for (const std::string& m : messages.messages)
            EXPECT_EQ(m.find("Cannot build"), std::string::npos) << m;
    }
}

}  // namespace
}  // namespace scenara
