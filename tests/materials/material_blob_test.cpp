// Material blobs and the library file: byte-exact round trips (including the blobs of scene
// files written by the original program), damaged input, merging into free slots, texture-id
// remapping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/block_container.h"
#include "material_fixture.h"
#include "materials/blob_notes.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

using testing::kReferenceCases;
using testing::MaterialWorld;
namespace fs = std::filesystem;

// A material with a texture pass (stage 0 textured, odd reserved words, keyed colours) and a
// null pass.
CMaterial* MakeBrick(CMaterialManager& set) {
    // Each call takes the next free slot; the stage values are arbitrary so a round trip shows any
    // field that is lost or moved.
    CMaterial* m = set.NewMaterial();
    m->SetName("Brick");
    auto* pass = static_cast<CTextureShader*>(m->AddPass(kTextureShaderKind));
    pass->stages[0] = TextureStage{1, 0x11223344, 7, 0x55, 7, 2, 0x12, 3, 2, 1};
    pass->alphaBlend = 1;
    pass->cullMode = 2;
    pass->textureFactor = 0x80402010;
    pass->Colors().SetUse(1);
    const float half[4] = {0.5f, 0.25f, 1.0f, 0.5f};
    pass->Colors().DiffuseTrack().AddKey(3, half);
    m->AddPass(kNullShaderKind);
    return m;
}

// Each reference scene with a block 102 must load without messages and save back to exactly the
// same bytes; scenes without it are skipped.
TEST(MaterialBlob, ReferenceSceneMaterialsSaveBackByteForByte) {
    int checked = 0;
    ASSERT_TRUE(fs::exists(kReferenceCases)) << kReferenceCases;
    for (const auto& e : fs::directory_iterator(kReferenceCases)) {
        if (e.path().extension() != ".X2") continue;
        BlockContainer file;
        ASSERT_TRUE(file.ReadPackedFile(e.path().string()).ok());
        const Bytes* blob = file.GetBlock(102);
        if (!blob) continue;
        MaterialWorld w;
        w.materials.LoadAll(*blob, false, e.path().string());
        EXPECT_TRUE(w.messages.messages.empty());
        EXPECT_EQ(w.materials.SaveAll(), *blob) << e.path();
        ++checked;
    }
    // At least one scene must have been compared.
    EXPECT_GT(checked, 0);
}

TEST(MaterialBlob, RoundTripKeepsPassesStagesAndReservedWords) {
    MaterialWorld a;
    MakeBrick(a.materials);
    const Bytes blob = a.materials.SaveAll();

    MaterialWorld b;
    // `LoadAll` returns the number of materials it loaded, here the single brick in slot 1.
    EXPECT_EQ(b.materials.LoadAll(blob, false), 1);
    CMaterial* m = b.materials.Material(1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Name(), "Brick");
    ASSERT_EQ(m->PassCount(), 2);
    EXPECT_EQ(m->Pass(1)->Kind(), kNullShaderKind);
    auto* pass = static_cast<CTextureShader*>(m->Pass(0));
    EXPECT_EQ(pass->stages[0], (TextureStage{1, 0x11223344, 7, 0x55, 7, 2, 0x12, 3, 2, 1}));
    // Stages 1 and up were never enabled and stay off after the reload.
    for (int i = 1; i < kTextureStages; ++i) EXPECT_EQ(pass->stages[i].enabled, 0);
    EXPECT_EQ(pass->cullMode, 2);
    EXPECT_EQ(pass->textureFactor, 0x80402010u);
    EXPECT_EQ(pass->Colors().Use(), 1);
    // Saving the reloaded set reproduces the first blob byte for byte.
    EXPECT_EQ(b.materials.SaveAll(), blob);

    // Only enabled stages are stored: block 10 and none of 11..13.
    BlockContainer passBlob;
    BlockContainer material;
    ASSERT_TRUE(material.Parse(m->Save()).ok());
    ASSERT_TRUE(passBlob.Parse(*material.GetBlock(100)).ok());
    EXPECT_TRUE(passBlob.HasBlock(10));
    EXPECT_FALSE(passBlob.HasBlock(11) || passBlob.HasBlock(12) || passBlob.HasBlock(13));
    // The null pass stores only the four bytes `NuLL`, under key 102 next to the first pass's
    // keys.
    EXPECT_EQ(*material.GetBlock(102), Bytes({'N', 'u', 'L', 'L'}));
}

TEST(MaterialBlob, LongNamesAreCutToNineteenBytes) {
    MaterialWorld w;
    CMaterial* m = w.materials.NewMaterial();
    m->SetName("A name that is far too long");
    // "A name that is far " is exactly 19 characters, trailing space included; the cut name then
    // survives a save and reload unchanged.
    EXPECT_EQ(m->Name(), "A name that is far ");
    MaterialWorld v;
    v.materials.LoadAll(w.materials.SaveAll(), false);
    EXPECT_EQ(v.materials.Material(1)->Name(), m->Name());
}

// Builds a material blob by hand from (key, bytes) blocks.
Bytes Blob(std::initializer_list<std::pair<std::int32_t, Bytes>> blocks) {
    // Each `(key, bytes)` pair becomes one block of a serialized container.
    BlockContainer c;
    for (const auto& [key, bytes] : blocks) c.SetBlock(key, bytes);
    return c.Serialize();
}

// Encodes one 32-bit integer as the byte order of `ByteWriter::I32` lays it out.
Bytes Int(std::int32_t v) {
    ByteWriter w;
    w.I32(v);
    return w.bytes();
}

TEST(MaterialBlob, DamagedPartsAreSkippedAndReported) {
    MaterialWorld good;
    CMaterial* brick = MakeBrick(good.materials);
    const Bytes texturePass = brick->Pass(0)->Save();
    // A 20-byte name block with `X` followed by zeros, which loads as the name "X".
    Bytes name(20, 0);
    name[0] = 'X';

    BlockContainer passWithBadStage;
    ASSERT_TRUE(passWithBadStage.Parse(texturePass).ok());
    // Replaces stage 0's record (block 10) with 12 bytes, a size the loader refuses.
    passWithBadStage.SetBlock(10, Bytes(12, 1));
    BlockContainer passWithShortSettings;
    ASSERT_TRUE(passWithShortSettings.Parse(texturePass).ok());
    // Replaces the settings block 0 with 100 zero bytes, a size the loader refuses.
    passWithShortSettings.SetBlock(0, Bytes(100, 0));

    struct Case {
        const char* what;
        Bytes material;
        int passes;   // passes that load
        bool stage0;  // stage 0 of the first pass still enabled
        bool reported;
    };
    // A bad stage record only disables that stage and keeps the pass; bad settings, a short kind,
    // or missing or unparsable pass data drop the pass; a missing kind drops it without a message.
    const Case cases[] = {
        {"unknown kind",
         Blob({{0, name}, {100, texturePass}, {101, Int(150)}, {102, {}}, {103, Int(199)}}), 1,
         false, true},
        {"kind block too short", Blob({{0, name}, {100, texturePass}, {101, Bytes(2, 0)}}), 0,
         false, true},
        {"missing pass data", Blob({{0, name}, {101, Int(101)}}), 0, false, true},
        {"pass data not a container", Blob({{0, name}, {100, Bytes(3, 9)}, {101, Int(101)}}), 0,
         false, true},
        {"stage record of wrong size",
         Blob({{0, name}, {100, passWithBadStage.Serialize()}, {101, Int(101)}}), 1, false, true},
        {"settings of wrong size",
         Blob({{0, name}, {100, passWithShortSettings.Serialize()}, {101, Int(101)}}), 0, false,
         true},
        {"missing kind skips the pass", Blob({{0, name}, {100, texturePass}}), 0, false, false},
        {"intact", Blob({{0, name}, {100, texturePass}, {101, Int(101)}}), 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialWorld w;
        // Every case wraps the material as block 101 of a set, which loads into slot 1.
        const Bytes set = Blob({{101, c.material}});
        EXPECT_EQ(w.materials.LoadAll(set, false, "lib.qzM"), 1);
        CMaterial* m = w.materials.Material(1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Name(), "X");
        EXPECT_EQ(m->PassCount(), c.passes);
        // The stage check applies only when the first pass that loaded is a texture pass.
        if (c.passes > 0 && m->Pass(0)->Kind() == kTextureShaderKind) {
            EXPECT_EQ(static_cast<CTextureShader*>(m->Pass(0))->stages[0].enabled != 0, c.stage0);
        }
        EXPECT_EQ(!w.messages.messages.empty(), c.reported);
        // Every report must name the source passed to `LoadAll`.
        for (const std::string& msg : w.messages.messages)
            EXPECT_NE(msg.find("lib.qzM"), std::string::npos) << msg;
    }
}

// The only requirement is that damaged input never crashes and never yields more than the two
// materials saved.
TEST(MaterialBlob, TruncatedOrFlippedBlobsNeverCrash) {
    MaterialWorld good;
    MakeBrick(good.materials);
    MakeBrick(good.materials);
    const Bytes blob = good.materials.SaveAll();
    for (std::size_t n = 0; n < blob.size(); n += 7) {
        MaterialWorld w;
        // Prefixes grow 7 bytes at a time, starting from the empty blob.
        const Bytes cut(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_LE(w.materials.LoadAll(cut, false, "cut"), 2);
    }
    for (std::size_t i = 0; i < blob.size(); i += 5) {
        MaterialWorld w;
        Bytes flipped = blob;
        // One byte in every five is corrupted, one position per load.
        flipped[i] ^= 0xA5;
        EXPECT_LE(w.materials.LoadAll(flipped, false, "flipped"), 2);
    }
}

TEST(MaterialSet, NewAndCopyUseTheFirstFreeSlot) {
    MaterialWorld w;
    MakeBrick(w.materials);
    w.materials.NewMaterial();
    w.materials.NewMaterial();
    // Deleting slot 2 leaves the first free slot between two used ones.
    w.materials.DeleteMaterial(2);
    int slot = 0;
    CMaterial* copy = w.materials.CopyMaterial(1, &slot);
    ASSERT_NE(copy, nullptr);
    // The copy fills that gap, slot 2, rather than going after slot 3.
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(copy->Name(), "Brick");
    EXPECT_EQ(copy->Save(), w.materials.Material(1)->Save());
    CMaterial* fresh = w.materials.NewMaterial(&slot);
    EXPECT_EQ(slot, 4);
    // A new material is named after the slot it takes.
    EXPECT_EQ(fresh->Name(), "Material #4");
    // Slot 7 is empty, so there is nothing to copy.
    EXPECT_EQ(w.materials.CopyMaterial(7), nullptr);
}

TEST(MaterialSet, AddPassRefusesUnknownKindsAndRemoveUnlinks) {
    CMaterial m("M");
    // Kind 150 is not known, so no pass is added.
    EXPECT_EQ(m.AddPass(150), nullptr);
    m.AddPass(kTextureShaderKind);
    m.AddPass(kNullShaderKind);
    EXPECT_TRUE(m.RemoveNthPass(0));
    ASSERT_EQ(m.PassCount(), 1);
    EXPECT_STREQ(m.Pass(0)->Name(), "Null");
    // Index 3 is past the one remaining pass, so the removal is refused.
    EXPECT_FALSE(m.RemoveNthPass(3));
}

struct Library : ::testing::Test {
    test::TempDir temp{"materials"};
    // Each test gets its own temporary directory, and `path` points to a library file inside it.
    std::string dir = temp.Path();
    std::string path = dir + "/set.qzM";
};

TEST_F(Library, MergeGoesToFreeSlotsAndTwiceGivesTwoCopies) {
    MaterialWorld source;
    MakeBrick(source.materials);
    source.materials.NewMaterial();
    ASSERT_TRUE(source.materials.SaveLibrary(path).ok());

    // The library always holds a texture list, even an empty one.
    BlockContainer file;
    ASSERT_TRUE(file.ReadPackedFile(path).ok());
    // Block 0 holds the texture list, even an empty one; block 1 is written as well.
    EXPECT_TRUE(file.HasBlock(0));
    EXPECT_TRUE(file.HasBlock(1));

    MaterialWorld target;
    for (int i = 0; i < 5; ++i) target.materials.NewMaterial();
    ASSERT_TRUE(target.materials.MergeLibrary(path).ok());
    // The target holds slots 1–5, so the merge fills slots 6 and 7, and the merged names are kept
    // as saved.
    ASSERT_NE(target.materials.Material(6), nullptr);
    EXPECT_EQ(target.materials.Material(6)->Name(), "Brick");
    EXPECT_EQ(target.materials.Material(7)->Name(), "Material #2");
    ASSERT_TRUE(target.materials.MergeLibrary(path).ok());
    EXPECT_EQ(target.materials.Material(8)->Name(), "Brick");
    // 5 own materials plus two merges of two each gives 9.
    EXPECT_EQ(target.materials.Count(), 9);
}

TEST_F(Library, FullSetRefusesTheRestAndOverwritesNothing) {
    MaterialWorld source;
    MakeBrick(source.materials);
    MakeBrick(source.materials);
    ASSERT_TRUE(source.materials.SaveLibrary(path).ok());

    MaterialWorld target;
    // Fills slots 1 to `kMaterialSlots - 2`, leaving exactly one slot free.
    for (int i = 1; i < kMaterialSlots - 1; ++i) target.materials.NewMaterial();
    ASSERT_EQ(target.materials.FirstFreeSlot(), kMaterialSlots - 1);
    // The merge still reports success even though only the first brick fits.
    ASSERT_TRUE(target.materials.MergeLibrary(path).ok());
    EXPECT_EQ(target.materials.Material(kMaterialSlots - 1)->Name(), "Brick");
    EXPECT_EQ(target.materials.Count(), kMaterialSlots - 1);
    for (int s = 1; s < kMaterialSlots - 1; ++s)
        ASSERT_EQ(target.materials.Material(s)->Name(), "Material #" + std::to_string(s));
    ASSERT_EQ(target.messages.messages.size(), 1u);
    // The refusal is reported with a single message.
    EXPECT_EQ(target.messages.messages[0], std::string(kMaterialsFullMessage) + "\r\n");
    EXPECT_EQ(target.materials.NewMaterial(), nullptr);
}

TEST_F(Library, WithoutMaterialsBlockAddsNothingAndMissingFileFails) {
    BlockContainer c;
    // The file holds only a texture list in block 0, with no materials block.
    c.SetBlock(0, CTextureList().SaveList());
    ASSERT_TRUE(c.WritePackedFile(path).ok());
    MaterialWorld w;
    EXPECT_TRUE(w.materials.MergeLibrary(path).ok());
    EXPECT_EQ(w.materials.Count(), 0);
    // A missing file fails instead of merging nothing.
    EXPECT_FALSE(w.materials.MergeLibrary(dir + "/absent.qzM").ok());
}

TEST_F(Library, MergedTexturesAreRemappedOncePerStage) {
    // The source registry holds the checker at id 4; the target already uses id 4 for another
    // file, so the merged checker gets a new id and the merged stage follows it.
    MaterialWorld source;
    ASSERT_EQ(source.textures.Add(kReferenceCases + "/checker.bmp", 4), 4);
    source.textures.MarkUsed(4);  // the list carries the textures in use
    CMaterial* m = source.materials.NewMaterial();
    auto* pass = static_cast<CTextureShader*>(m->AddPass(kTextureShaderKind));
    pass->stages[0].enabled = 1;
    pass->stages[0].textureId = 4;
    ASSERT_TRUE(source.materials.SaveLibrary(path).ok());

    MaterialWorld target;
    ASSERT_EQ(target.textures.Add(kReferenceCases + "/gradient.bmp", 4), 4);
    ASSERT_TRUE(target.materials.MergeLibrary(path).ok());
    auto* merged = static_cast<CTextureShader*>(target.materials.Material(1)->Pass(0));
    const int id = merged->stages[0].textureId;
    EXPECT_NE(id, 4);
    ASSERT_NE(target.textures.Entry(id), nullptr);
    // The registry entry names the file without its directory, even though it was added with a
    // full path.
    EXPECT_EQ(target.textures.Entry(id)->name, "checker.bmp");
}

TEST_F(Library, MaterialsAlreadyInTheSetKeepTheirTexturesWhenALibraryIsMerged) {
    MaterialWorld source;
    ASSERT_EQ(source.textures.Add(kReferenceCases + "/checker.bmp", 4), 4);
    source.textures.MarkUsed(4);
    auto* pass =
        static_cast<CTextureShader*>(source.materials.NewMaterial()->AddPass(kTextureShaderKind));
    pass->stages[0] = TextureStage{1, 0, 4};
    ASSERT_TRUE(source.materials.SaveLibrary(path).ok());

    // The target's own material uses id 4 for its gradient, never remapped since it was made.
    MaterialWorld target;
    ASSERT_EQ(target.textures.Add(kReferenceCases + "/gradient.bmp", 4), 4);
    auto* own =
        static_cast<CTextureShader*>(target.materials.NewMaterial()->AddPass(kTextureShaderKind));
    own->stages[0] = TextureStage{1, 0, 4};
    ASSERT_TRUE(target.materials.MergeLibrary(path).ok());
    // Remapping touches only the merged materials; the existing one keeps id 4, which still names
    // the gradient.
    EXPECT_EQ(own->stages[0].textureId, 4);
    EXPECT_EQ(target.textures.Entry(4)->name, "gradient.bmp");
    auto* merged = static_cast<CTextureShader*>(target.materials.Material(2)->Pass(0));
    EXPECT_EQ(target.textures.Entry(merged->stages[0].textureId)->name, "checker.bmp");
}

TEST(RemapTextures, EachStageMovesAtMostOnceUntilReloaded) {
    MaterialWorld w;
    CMaterial* m = w.materials.NewMaterial();
    auto* pass = static_cast<CTextureShader*>(m->AddPass(kTextureShaderKind));
    pass->stages[0] = TextureStage{1, 0, 3};
    pass->stages[1] = TextureStage{1, 0, 5};
    pass->stages[2] = TextureStage{1, 0, 8};
    // 3 -> 5 then 5 -> 9: stage 0 stops at 5, stage 1 goes to 9.
    const CTextureList::IdMapping mapping = {{3, 5}, {5, 9}};
    w.materials.RemapTextures(mapping);
    EXPECT_EQ(pass->stages[0].textureId, 5);
    EXPECT_EQ(pass->stages[1].textureId, 9);
    EXPECT_EQ(pass->stages[2].textureId, 8);
    // Stages 0 and 1 have already moved, so this second call moves only stage 2, from 8 to 2.
    w.materials.RemapTextures({{5, 6}, {9, 1}, {8, 2}});
    EXPECT_EQ(pass->stages[0].textureId, 5);
    EXPECT_EQ(pass->stages[1].textureId, 9);
    EXPECT_EQ(pass->stages[2].textureId, 2);
    // Loading clears the flags.
    BlobNotes notes({}, nullptr);
    // A save and reload of the pass resets each stage's moved flag, so stage 0 can move again,
    // from 5 to 6.
    ASSERT_TRUE(pass->Load(pass->Save(), notes));
    w.materials.RemapTextures({{5, 6}});
    EXPECT_EQ(pass->stages[0].textureId, 6);
}

}  // namespace
}  // namespace scenara
