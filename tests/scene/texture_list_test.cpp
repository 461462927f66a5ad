/*
 * Tests CTextureList's file search, shared ids with use counts, routing of render-target ids,
 * colour keying, and the saving and loading of its list blob. Each fixture test gets a fresh
 * temporary folder with subfolders a, b and scene. It also gets a SearchPaths the list reads
 * through a pointer, and a loader hook that reads a tiny test file format into a FakeTexture.
 * loads_ counts the loader's calls per path, so a test can show that a file was never read. The
 * last test uses a real headless device and skips when none can be made.
 */
#include "scene/texture_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/block_container.h"
#include "common/file_io.h"
#include "gfx/egl_host.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

using namespace gfx;

// A CPU-only texture with one level, enough for the registry's locking and keying.
class FakeTexture : public Texture {
public:
    // Always reports one level of w x h in the given format. Locking hands out the texel vector
    // itself, so colour keying done by the list shows up directly in texels_.
    FakeTexture(UINT w, UINT h, D3DFORMAT format, std::vector<std::uint8_t> texels)
        : w_(w), h_(h), format_(format), texels_(std::move(texels)) {}
    UINT GetLevelCount() const override { return 1; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const override {
        *desc = {};
        desc->Format = format_;
        desc->Width = w_;
        desc->Height = h_;
        return D3D_OK;
    }
    HRESULT LockRect(UINT, D3DLOCKED_RECT* locked, DWORD) override {
        locked->pBits = texels_.data();
        // A 2x1 texture has one row, so the pitch is the whole buffer: 8 bytes for two 32-bit
        // texels, or 4 for two 16-bit ones.
        locked->Pitch = static_cast<int>(texels_.size() / h_);
        return D3D_OK;
    }
    HRESULT UnlockRect(UINT) override { return D3D_OK; }
    HRESULT GetSurfaceLevel(UINT, Surface**) override { return D3DERR_INVALIDCALL; }

private:
    UINT w_, h_;
    D3DFORMAT format_;

public:
    // Public so tests can read the texels back after the list has changed them in place.
    std::vector<std::uint8_t> texels_;
};

// temp_ is declared before root_ because root_ is initialised from temp_.Path(), and members are
// built in declaration order.
class TextureListTest : public ::testing::Test {
protected:
    // The subfolders must exist before Write puts files in them. The list keeps only a pointer to
    // paths_, so later changes to paths_ in a test still reach the search.
    void SetUp() override {
        ::mkdir((root_ + "/a").c_str(), 0755);
        ::mkdir((root_ + "/b").c_str(), 0755);
        ::mkdir((root_ + "/scene").c_str(), 0755);
        list_.SetSearchPaths(&paths_);
        // Every path the list tries to load is counted in loads_, even when the file then fails to
        // parse.
        list_.SetLoader([this](const std::string& path) -> std::unique_ptr<Texture> {
            ++loads_[path];
            // Files hold "format:texel texel ..." as 32-bit words; 2x1 textures suffice.
            auto bytes = ReadWholeFile(path);
            // A missing file, or one too short to hold the format word, yields no texture, and Add
            // then gives -1.
            if (!bytes.ok() || bytes->size() < 4) return nullptr;
            ByteReader r(*bytes);
            auto format = static_cast<D3DFORMAT>(r.U32());
            // The two 8-bit-per-channel formats store 4 bytes per texel and every other format
            // stores 2, the same split Write uses.
            int bpp = (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) ? 4 : 2;
            std::vector<std::uint8_t> texels(r.remaining());
            for (auto& t : texels) t = r.U8();
            // Exactly two texels are accepted: 8 bytes for ARGB or XRGB, 4 for the 16-bit formats.
            // Any other length is refused.
            if (texels.size() != static_cast<std::size_t>(2 * bpp)) return nullptr;
            return std::make_unique<FakeTexture>(2, 1, format, texels);
        });
    }

    // Writes the file the loader expects: the format as a 32-bit word, then each texel as 32 bits
    // for the 8-bit formats, or as its low 16 bits otherwise. Returns the absolute path.
    std::string Write(const std::string& rel, D3DFORMAT format, std::vector<std::uint32_t> texels) {
        ByteWriter w;
        w.U32(format);
        for (auto t : texels) {
            if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8)
                w.U32(t);
            else
                w.U16(static_cast<std::uint16_t>(t));
        }
        std::string p = root_ + "/" + rel;
        EXPECT_TRUE(WriteFileAtomic(p, w.bytes()).ok());
        return p;
    }
    // The usual valid fixture file: an A8R8G8B8 texture with texels 1 and 2.
    std::string Argb(const std::string& rel) { return Write(rel, D3DFMT_A8R8G8B8, {1, 2}); }

    test::TempDir temp_{"textures"};
    std::string root_ = temp_.Path();
    SearchPaths paths_;
    CTextureList list_;
    std::map<std::string, int> loads_;
};

// Only lastSceneDir and programDir are set, so each hit shows which folder and which name variant
// the search accepted.
TEST_F(TextureListTest, FindFileTriesFoldersAndExtensionVariants) {
    Argb("scene/sky.jpg");
    Argb("b/Grass.BMP");
    paths_.lastSceneDir = root_ + "/scene";
    paths_.programDir = root_ + "/b";
    std::string found;
    // A Windows path is looked up by its file part; .tga falls back to the .jpg beside the scene.
    ASSERT_TRUE(list_.FindFile(&found, "C:\\textures\\sky.tga"));
    EXPECT_EQ(found, root_ + "/scene/sky.jpg");
    // Letter case differs from the file on disk (the file came from Windows).
    ASSERT_TRUE(list_.FindFile(&found, "grass.bmp"));
    EXPECT_EQ(found, root_ + "/b/Grass.BMP");
    // No folder holds missing.png or a variant of it, so the search fails. An empty name also
    // fails, rather than matching a folder.
    EXPECT_FALSE(list_.FindFile(&found, "missing.png"));
    EXPECT_FALSE(list_.FindFile(&found, ""));
}

// A relative stored name is relative to the folder of the file that stored it, whatever the
// working folder holds; the rest of the search order is unchanged.
TEST_F(TextureListTest, RelativeNamesAreRelativeToTheStoringFile) {
    // Both proj and cwd hold garden.X2 and tex/sky.bmp. A hit in cwd would show that the working
    // folder won over the storing file's folder.
    for (const char* sub : {"proj/tex", "cwd/tex", "other"})
        std::filesystem::create_directories(root_ + "/" + sub);
    Argb("proj/garden.X2");
    Argb("proj/tex/sky.bmp");
    Argb("cwd/garden.X2");
    Argb("cwd/tex/sky.bmp");
    Argb("other/only.bmp");
    // In the folder that holds the decoys, for this test only.
    struct InFolder {
        // Restores the previous working folder on scope exit, even when an assertion stops the
        // test early.
        std::filesystem::path previous = std::filesystem::current_path();
        explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
        ~InFolder() { std::filesystem::current_path(previous); }
    } inCwd(root_ + "/cwd");
    struct Case {
        std::string name, storedIn, want;
    };
    // The last case traces the fallback: other/sub/garden.X2 does not exist, so a later step finds
    // the file part garden.X2 in projectDir, giving proj/garden.X2.
    const Case cases[] = {
        {"garden.X2", root_ + "/proj", root_ + "/proj/garden.X2"},
        {"tex/sky.bmp", root_ + "/proj", root_ + "/proj/tex/sky.bmp"},
        {"garden.X2", "", "garden.X2"},  // no storing file: the working folder, as before
        {root_ + "/other/only.bmp", root_ + "/proj", root_ + "/other/only.bmp"},
        // Not beside the storing file: the later steps still find the file part.
        {"sub/garden.X2", root_ + "/other", root_ + "/proj/garden.X2"},
    };
    paths_.projectDir = root_ + "/proj";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " stored in " + c.storedIn);
        std::string found;
        // The free FindFile takes the storing file's folder as storedIn. An empty storedIn keeps
        // the bare name, which resolves against the working folder.
        EXPECT_TRUE(FindFile(paths_, c.name, &found, c.storedIn));
        EXPECT_EQ(found, c.want);
    }
    // The registry looks for a scene's textures beside the scene loaded last.
    paths_.lastSceneDir = root_ + "/proj";
    std::string found;
    ASSERT_TRUE(list_.FindFile(&found, "tex/sky.bmp"));
    EXPECT_EQ(found, root_ + "/proj/tex/sky.bmp");
}

// Two different paths share the file name wood.bmp and so get one shared id. The entry keeps the
// first path, and the second file is never read.
TEST_F(TextureListTest, SameFileNameIsSharedAndCountedUntilTheLastRelease) {
    std::string first = Argb("a/wood.bmp");
    std::string second = Argb("b/wood.bmp");
    int id1 = list_.Add(first);
    int id2 = list_.Add(second);
    // Ids start at 1, so 0 and negative values can stand for no texture.
    ASSERT_EQ(id1, 1);
    EXPECT_EQ(id2, id1);
    EXPECT_EQ(list_.Entry(id1)->path, first);
    EXPECT_EQ(list_.Entry(id1)->useCount, 2);
    EXPECT_EQ(loads_[second], 0);
    list_.Release(id1);
    // After one of two releases the count is 1 and the texture stays. The second release drops it,
    // and the id then finds neither a texture nor an entry.
    EXPECT_NE(list_.Lookup(id1), nullptr);
    list_.Release(id1);
    EXPECT_EQ(list_.Lookup(id1), nullptr);
    EXPECT_EQ(list_.Entry(id1), nullptr);
    // A file that does not exist gives -1, not an id.
    EXPECT_EQ(list_.Add(root_ + "/a/none.bmp"), -1);
}

// The hook is asked only for ids in 2001..2049 and 2100..2119. Ids just outside those ranges
// (2000, 2050, 2099, 2120) and ordinary ids never reach it.
TEST_F(TextureListTest, LookupRoutesRenderTargetIdsToTheHook) {
    std::vector<int> asked;
    list_.SetRenderTargetLookup([&](int id) -> BaseTexture* {
        asked.push_back(id);
        return nullptr;
    });
    for (int id : {0, -1, 999, 1001, 2000, 2001, 2049, 2050, 2099, 2100, 2119, 2120})
        EXPECT_EQ(list_.Lookup(id), nullptr) << id;
    EXPECT_EQ(asked, (std::vector<int>{2001, 2049, 2100, 2119}));
}

// Each case writes one 2x1 texture in its own file, keys it, and reads the texels back from the
// FakeTexture buffer.
TEST_F(TextureListTest, ColourKeyPerTexelFormat) {
    struct Case {
        D3DFORMAT format;
        std::uint32_t colour;
        std::vector<std::uint32_t> texels;
        std::vector<std::uint32_t> keyed;
    };
    // A1R5G5B5 example: 0x00F80808 reduces to the 5-bit channels 31, 1, 1, which is 0x7C21. The
    // opaque texel 0xFC21 with those channels becomes 0, and 0x7C21, whose alpha bit is already
    // clear, is kept. A4R4G4B4 works the same way: 0x0012F0A0 gives channels 1, F, A, so 0xF1FA
    // becomes 0 and 0x01FA stays.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0xFF00FF00, {0xFF00FF00, 0xFF00FF01}, {0, 0xFF00FF01}},
        {D3DFMT_A1R5G5B5, 0x00F80808, {0xFC21, 0x7C21}, {0, 0x7C21}},
        {D3DFMT_A4R4G4B4, 0x0012F0A0, {0xF1FA, 0x01FA}, {0, 0x01FA}},
        // Formats without keying keep their texels; only the colour is stored.
        {D3DFMT_X8R8G8B8, 0xFF00FF00, {0xFF00FF00, 1}, {0xFF00FF00, 1}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = Write("a/key" + std::to_string(n++) + ".bmp", c.format, c.texels);
        int id = list_.Add(path);
        ASSERT_GT(id, 0);
        list_.ApplyColourKey(id, c.colour);
        const auto* e = list_.Entry(id);
        EXPECT_EQ(e->colourKey, c.colour);
        EXPECT_EQ(e->colourKeyOn, 1);
        auto* tex = static_cast<FakeTexture*>(e->texture.get());
        ByteReader r(tex->texels_);
        // An 8-byte buffer holds two 32-bit texels and a 4-byte buffer two 16-bit ones.
        const bool wide = tex->texels_.size() == 8;
        for (std::uint32_t want : c.keyed) {
            std::uint32_t got = wide ? r.U32() : r.U16();
            EXPECT_EQ(got, want) << "format " << c.format;
        }
    }
}

// Only entries marked used are saved. Each record is 520 bytes: two 255-byte fixed strings (file
// name, then full path), 2 zero bytes, the colour key and a final int.
TEST_F(TextureListTest, SaveListWritesUsedEntriesAsFixedRecords) {
    int a = list_.Add(Argb("a/one.bmp"));
    int b = list_.Add(Argb("a/two.bmp"));
    list_.MarkUsed(b);
    list_.ApplyColourKey(b, 0x11223344);
    BlockContainer blob;
    ASSERT_TRUE(blob.Parse(list_.SaveList()).ok());
    ASSERT_NE(blob.GetBlock(0), nullptr);
    // Block 0 holds the value 3, and each entry sits in block 100 plus its id.
    EXPECT_EQ(DecodeU32(blob.GetBlock(0)->data()), 3u);
    EXPECT_EQ(blob.GetBlock(100 + a), nullptr);  // never drawn: not listed
    const Bytes* rec = blob.GetBlock(100 + b);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->size(), 520u);
    ByteReader r(*rec);
    EXPECT_EQ(r.FixedString(255), "two.bmp");
    EXPECT_EQ(r.FixedString(255), root_ + "/a/two.bmp");
    r.Skip(2);
    EXPECT_EQ(r.U32(), 0x11223344u);
    // The final int is 1 after ApplyColourKey, the same value colourKeyOn takes in the colour-key
    // test.
    EXPECT_EQ(r.I32(), 1);
}

// Before loading, id 1 is freed and id 2 holds other.bmp. Stored id 1 (one.bmp) can keep its id.
// Stored id 2 (two.bmp) must move to the next free id, 3. Stored id 5 (gone.bmp) has no file on
// disk.
TEST_F(TextureListTest, LoadListMapsOnlyMovedIdsAndRaisesCount) {
    // Stored list: id 1 -> one.bmp, id 2 -> two.bmp; here id 2 is already taken by other.bmp.
    std::string one = Argb("a/one.bmp"), two = Argb("a/two.bmp");
    BlockContainer stored;
    ByteWriter count;
    count.I32(3);
    stored.SetBlock(0, count.bytes());
    auto record = [](const std::string& name, const std::string& path) {
        ByteWriter w;
        w.FixedString(name, 255);
        w.FixedString(path, 255);
        w.Zeros(2);
        w.U32(0xABCDEF01);
        w.I32(0);
        return std::move(w).Release();
    };
    stored.SetBlock(101, record("one.bmp", one));
    stored.SetBlock(102, record("two.bmp", two));
    stored.SetBlock(105, record("gone.bmp", root_ + "/a/gone.bmp"));
    ASSERT_EQ(list_.Add(Argb("b/first.bmp")), 1);
    ASSERT_EQ(list_.Add(Argb("b/other.bmp")), 2);
    list_.Release(1);

    auto mapping = list_.LoadList(stored.Serialize());
    // Only ids that changed are mapped. Id 1 kept its number, and gone.bmp loaded nothing, so
    // neither appears.
    EXPECT_EQ(mapping, (CTextureList::IdMapping{{2, 3}}));
    // oldId stays 0 for an entry whose id did not change, and records the stored id (2) for a
    // moved one.
    EXPECT_EQ(list_.Entry(1)->oldId, 0);
    EXPECT_EQ(list_.Entry(3)->oldId, 2);
    EXPECT_EQ(list_.Entry(3)->colourKey, 0xABCDEF01u);
    EXPECT_EQ(list_.Entry(5), nullptr);
    // Count() reports 1000 after loading, whatever the number of live entries.
    EXPECT_EQ(list_.Count(), 1000);
    // With ids 1, 2 and 3 now taken, a new texture gets 4 and does not jump past the highest
    // stored id, 5.
    EXPECT_EQ(list_.Add(Argb("a/new.bmp")), 4);  // still the lowest empty id

    std::vector<std::string> files;
    // Lists the paths in the stored records in order. gone.bmp, which has no file, is not listed.
    list_.CollectFiles(stored.Serialize(), &files);
    EXPECT_EQ(files, (std::vector<std::string>{one, two}));
}

// Bytes that do not parse as a block container give an empty mapping and no files, rather than a
// partial load.
TEST_F(TextureListTest, CorruptListBlobLoadsNothing) {
    const Bytes garbage = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    EXPECT_TRUE(list_.LoadList(garbage).empty());
    std::vector<std::string> files;
    list_.CollectFiles(garbage, &files);
    EXPECT_TRUE(files.empty());
}

}  // namespace
}  // namespace scenara

namespace scenara {
namespace {

TEST(TextureListOnDevice, LoadsImageFilesOntoTheDevice) {
    Error error;
    auto device = gfx::CreateHeadlessDevice(16, 16, &error);
    // Machines without a headless device skip the test instead of failing it.
    if (!device) GTEST_SKIP() << error.Describe();
    SearchPaths paths;
    paths.lastSceneDir = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases";
    CTextureList list;
    list.SetSearchPaths(&paths);
    // With a device set, Add loads real image files through it instead of the fixture's fake
    // loader hook.
    list.UseDevice(device.get());
    // Stored as a Windows path, found by its file part beside the scene.
    int id = list.Add("C:\\scenes\\checker.bmp");
    ASSERT_EQ(id, 1);
    auto* texture = static_cast<gfx::Texture*>(list.Lookup(id));
    ASSERT_NE(texture, nullptr);
    gfx::D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), gfx::D3D_OK);
    EXPECT_GT(desc.Width, 0u);
    // A loaded image has more than one level, which shows the mip chain was built.
    EXPECT_GT(texture->GetLevelCount(), 1u);  // a full mip chain
    // A file that is not an image gives no texture and no id.
    EXPECT_EQ(list.Add(std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/box.x"), -1);
    // Clear releases the device textures while the device is still alive, because device is
    // declared before list and is destroyed after it.
    list.Clear();
}

}  // namespace
}  // namespace scenara
