/*
 * Tests the package module. IsSafePackageName decides which names may be written. PackageFileList
 * collects files by base name and pairs each name with its path. CompressFiles puts file i at key
 * i+1 and the name list under kPackageNamesKey, and ListPackageFiles reads them back.
 * DeCompressFiles writes them into a folder, refusing unsafe names and placed links. GetTextures
 * reads the mesh names in a scene file and resolves them through SearchPaths. The helpers build
 * packages and scene files by hand, so the reading side can be fed exact layouts.
 */
#include "saver/package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "objects/kinds/skinned_mesh.h"
#include "objects/obj_kind.h"
#include "persist/scene_file.h"
#include "saver_fixture.h"
#include "scene/file_search.h"

namespace scenara {
namespace {

// Names are stored zero-terminated, so expected name blocks are built the same way.
Bytes Z(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// Only "." and ".." themselves are refused, which is why "..x" passes. Any separator, control
// character or DEL makes a name unsafe.
TEST(PackageNameTest, OnlyPlainFileNamesAreAccepted) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"sky.jpg", true},  {"Scene One.X2", true}, {"..x", true},      {"", false},
        {".", false},       {"..", false},          {"../evil", false}, {"a/b", false},
        {"/etc/x", false},  {"a\\b", false},        {"tab\tx", false},  {"nl\nx", false},
        {"del\x7f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSafePackageName(c.name), c.safe) << c.name;
}

// Names are compared by case, so sky.jpg and Sky.jpg both go in. sound32.dll is refused in every
// case.
TEST_F(SaverFolderTest, FileListKeepsTheFirstOfEachNameAndPairsNamesWithPaths) {
    PackageFileList list;
    EXPECT_TRUE(list.AddPackageFile(dir + "/a/sky.jpg"));
    EXPECT_FALSE(list.AddPackageFile(dir + "/b/sky.jpg"));  // same name, other folder
    EXPECT_TRUE(list.AddPackageFile(dir + "/b/Sky.jpg"));   // names differ in case
    EXPECT_FALSE(list.AddPackageFile(dir + "/sound32.dll"));
    EXPECT_FALSE(list.AddPackageFile(dir + "/SOUND32.DLL"));
    // For a Windows path the name is the part after the last backslash, and the path is kept as
    // given.
    EXPECT_TRUE(list.AddPackageFile("C:\\scenes\\hall.X2"));

    EXPECT_EQ(list.Names(), (std::vector<std::string>{"sky.jpg", "Sky.jpg", "hall.X2"}));
    EXPECT_EQ(list.Paths(), (std::vector<std::string>{dir + "/a/sky.jpg", dir + "/b/Sky.jpg",
                                                      "C:\\scenes\\hall.X2"}));
    // Names under odd keys, zero-terminated.
    const BlockContainer& names = list.NamesContainer();
    // Name i (counting from 0) sits at key 2i+1, so the three names are at keys 1, 3 and 5.
    ASSERT_NE(names.GetBlock(1), nullptr);
    EXPECT_EQ(*names.GetBlock(1), Z("sky.jpg"));
    EXPECT_EQ(*names.GetBlock(3), Z("Sky.jpg"));
    EXPECT_EQ(*names.GetBlock(5), Z("hall.X2"));
}

// A package keeps file parts only: two different files of one name are a clash to report (a
// glTF's "scene.bin" beside another model's "scene.bin"); the same file met twice is not.
TEST_F(SaverFolderTest, FileListRemembersDifferentFilesOfOneName) {
    PackageFileList list;
    const std::string first = File("a/scene.bin", Text("one"));
    const std::string second = File("b/scene.bin", Text("two"));
    EXPECT_TRUE(list.AddPackageFile(first));
    // A path that reaches the same file by another spelling is a duplicate, not a clash.
    EXPECT_FALSE(list.AddPackageFile(dir + "/a/../a/scene.bin"));  // the same file
    EXPECT_TRUE(list.Clashes().empty());
    EXPECT_FALSE(list.AddPackageFile(second));
    // A clash already recorded is not recorded again.
    EXPECT_FALSE(list.AddPackageFile(second));  // told once
    ASSERT_EQ(list.Clashes().size(), 1u);
    EXPECT_EQ(list.Clashes()[0].first, first);
    EXPECT_EQ(list.Clashes()[0].second, second);
}

// A missing file still takes its key, so three.jpg stays at key 3 and does not slide into key 2.
TEST_F(SaverFolderTest, UnreadableFileIsPackedEmptySoLaterNamesKeepTheirContents) {
    PackageFileList list;
    list.AddPackageFile(File("one.x", Text("first")));
    list.AddPackageFile(dir + "/missing.jpg");
    list.AddPackageFile(File("three.jpg", Text("third")));

    std::vector<Error> problems;
    BlockContainer package = CompressFiles(list, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].file, dir + "/missing.jpg");
    EXPECT_EQ(*package.GetBlock(1), Text("first"));
    EXPECT_EQ(package.GetBlock(2)->size(), 0u);
    EXPECT_EQ(*package.GetBlock(3), Text("third"));

    const std::vector<PackageEntry> entries = ListPackageFiles(package);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].name, "three.jpg");
    // 5 is the length of "third".
    EXPECT_EQ(entries[2].bytes, 5u);
}

// A package made by hand, names as given, content i+1 for name i.
BlockContainer HandMadePackage(const std::vector<std::string>& names) {
    // Name keys 2i+1 follow the same layout as NamesContainer. Content keys are i+1, and the
    // serialized name list goes under kPackageNamesKey.
    BlockContainer list;
    BlockContainer package;
    for (std::size_t i = 0; i < names.size(); ++i) {
        list.SetBlock(static_cast<std::int32_t>(2 * i + 1), Z(names[i]));
        package.SetBlock(static_cast<std::int32_t>(i + 1), Z("content of " + names[i]));
    }
    package.SetBlock(kPackageNamesKey, list.Serialize());
    return package;
}

TEST_F(SaverFolderTest, UnpackingRefusesNamesThatLeaveTheFolder) {
    const std::string out = dir + "/out";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    // Six of these names are unsafe. sound32.dll is neither written nor refused: 2 written plus 6
    // refused accounts for 8 of the 9 names.
    BlockContainer package = HandMadePackage({"ok.jpg", "../evil.txt", "/tmp/abs.txt", "sub/x.txt",
                                              "..", "", "a\\b", "sound32.dll", "last.X2"});
    UnpackReport report;
    ASSERT_TRUE(DeCompressFiles(package, out, &report).ok());

    EXPECT_EQ(report.written, (std::vector<std::string>{"ok.jpg", "last.X2"}));
    EXPECT_EQ(report.refused.size(), 6u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(out + "/sound32.dll"));
    // The refused names still used up their contents: the last name has its own.
    Result<Bytes> last = ReadWholeFile(out + "/last.X2");
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(*last, Z("content of last.X2"));
    // Only ok.jpg and last.X2 exist in out, so no refused name left a file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                            std::filesystem::directory_iterator()),
              2);
    struct stat st {};
    ASSERT_EQ(::stat((out + "/ok.jpg").c_str(), &st), 0);
    // Unpacked files are readable and writable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SaverFolderTest, UnpackingNeverFollowsAPlacedLink) {
    const std::string out = dir + "/out";
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    const std::string victim = File("victim.txt", Text("keep me"));
    // A link already sits at the name to be written. Unpacking must refuse that name rather than
    // write through the link into victim.
    ASSERT_EQ(::symlink(victim.c_str(), (out + "/ok.jpg").c_str()), 0);
    UnpackReport report;
    ASSERT_TRUE(DeCompressFiles(HandMadePackage({"ok.jpg"}), out, &report).ok());
    EXPECT_TRUE(report.written.empty());
    EXPECT_EQ(report.refused.size(), 1u);
    EXPECT_EQ(*ReadWholeFile(victim), Text("keep me"));
}

TEST_F(SaverFolderTest, UnpackingWithoutAFileListFails) {
    BlockContainer package;
    package.SetBlock(1, Z("x"));
    // A package with contents but no name list cannot be unpacked.
    EXPECT_FALSE(DeCompressFiles(package, dir, nullptr).ok());
    package.SetBlock(kPackageNamesKey, Bytes{0xff, 0xff, 0xff, 0x7f});  // corrupt count
    EXPECT_FALSE(DeCompressFiles(package, dir, nullptr).ok());
}

// A scene file naming a mesh in object slot 3 and a missing mesh in slot 7.
std::string WriteSceneNamingMeshes(const std::string& path, const std::string& mesh) {
    // Each object is a container holding its mesh name in a fixed-width field under
    // kObjectPathKey, stored at kObjectKeyBase plus its slot.
    BlockContainer scene;
    for (auto [slot, name] : {std::pair{3, mesh}, std::pair{7, std::string("gone.x")}}) {
        BlockContainer object;
        ByteWriter w;
        w.FixedString(name, kObjectPathSize);
        object.SetBlock(kObjectPathKey, w.bytes());
        scene.SetBlock(kObjectKeyBase + slot, object.Serialize());
    }
    EXPECT_TRUE(scene.WritePackedFile(path).ok());
    return path;
}

// Adds a skinned-mesh object in `slot` naming `model` to a scene file.
void AddSkinnedMesh(const std::string& scenePath, int slot, const std::string& model) {
    BlockContainer scene;
    // The scene is read first so objects already written, such as slots 3 and 7, are kept.
    ASSERT_TRUE(scene.ReadPackedFile(scenePath).ok());
    ByteWriter record;
    // A frame record named "skin" whose last field is kKindSkinnedMesh. The kind data holds the
    // model path in its settings block after one leading integer.
    record.FixedString("skin", kFrameNameSize);
    record.I32(1);
    record.I32(0);
    record.I32(0);
    record.I32(kKindSkinnedMesh);
    ByteWriter settings;
    settings.I32(0);
    settings.FixedString(model, kSkinPathSize);
    BlockContainer kind;
    kind.SetBlock(kSkinSettingsKey, settings.bytes());
    BlockContainer root;
    root.SetBlock(kFrameRecordKey, record.bytes());
    root.SetBlock(kKindDataKey, kind.Serialize());
    BlockContainer object;
    // The root frame goes under key 0 of the object.
    object.SetBlock(0, root.Serialize());
    scene.SetBlock(kObjectKeyBase + slot, object.Serialize());
    ASSERT_TRUE(scene.WritePackedFile(scenePath).ok());
}

TEST_F(SaverFolderTest, GetTexturesListsTheMeshesTheSearchFinds) {
    File("meshes/ship.x");
    File("meshes/wuson.x");
    // The Windows path to ship.x is found by its base name in projectDir. gone.x exists nowhere,
    // so it is not listed.
    const std::string scene = WriteSceneNamingMeshes(dir + "/hall.X2", "C:\\models\\ship.x");
    AddSkinnedMesh(scene, 9, "models/wuson.x");
    SearchPaths search;
    search.projectDir = dir + "/meshes";
    PackageFileList list;
    GetTextures(scene, search, list);
    // The order follows the slots, so ship.x (slot 3) comes before wuson.x (slot 9).
    EXPECT_EQ(list.Paths(),
              (std::vector<std::string>{dir + "/meshes/ship.x", dir + "/meshes/wuson.x"}));

    PackageFileList none;
    // Neither a missing scene file nor an unreadable one adds any path.
    GetTextures(dir + "/absent.X2", search, none);
    GetTextures(File("broken.X2", Text("not packed")), search, none);
    EXPECT_TRUE(none.Paths().empty());
}

}  // namespace
}  // namespace scenara
