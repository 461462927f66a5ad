// Import of old scene files: placement and size arithmetic, the two messages, files that are
// not scenes, and what survives of the scene.
#include "persist/old_scene.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "tests/persist/flat_fixture.h"
#include "tests/support/expect_near.h"
#include "tests/support/temp_dir.h"

namespace scenara {
namespace {

using test::FlatBlock;
using test::FlatFixture;

// Field values of one object record as ObjectEntry lays them out. The defaults place the object at
// the origin, facing +z with +y up, with zero size steps and a relative path.
struct OldObject {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 direction{0, 0, 1};
    D3DXVECTOR3 up{0, 1, 0};
    float steps = 0.0f;
    std::string path = "thing.x";
};

// One object entry: a flattened container whose block 0 is the object record.
Bytes ObjectEntry(const OldObject& o) {
    // The record is 640 zero bytes, then position, direction and up as nine floats (36 bytes),
    // then steps at offset 676, then the path from offset 680 with a closing zero byte.
    ByteWriter r;
    r.Zeros(640);
    // The order position, direction, up and, within each, x, y, z is the order the importer reads
    // them.
    for (const D3DXVECTOR3* v : {&o.position, &o.direction, &o.up}) {
        r.F32(v->x);
        r.F32(v->y);
        r.F32(v->z);
    }
    r.F32(o.steps);
    // The path bytes are written without std::string's terminator, so the explicit zero byte after
    // them ends the string.
    r.Raw(o.path.data(), o.path.size());
    r.U8(0);
    // Each object is its own flattened container whose block 0 holds the record, not a bare
    // record.
    return FlatFixture({{0, r.bytes()}});
}

// Builds a whole file. Block 0 holds a container of object entries, and block 60 holds 16 zero
// bytes.
Bytes OldSceneFile(const std::vector<OldObject>& objects) {
    std::vector<FlatBlock> list;
    int key = 0;
    // Keys run 0, 1, 2… in vector order, which is the entry order the import test expects the
    // slots to follow.
    for (const OldObject& o : objects) list.push_back({key++, ObjectEntry(o)});
    return FlatFixture({{0, FlatFixture(list)}, {60, Bytes(16, 0)}});
}

// ImportOldScene receives only ctx, so the scene has to be made current before any import, and the
// results are read back from this member.
class OldSceneFixture : public ::testing::Test {
protected:
    OldSceneFixture() {
        ctx.messages = &messages;
        scene.NewScene();
        MakeSceneCurrent(ctx, &scene);
    }

    // The file name is fixed, so each call overwrites the file of the previous call or case.
    std::string File(const Bytes& bytes) {
        const std::string p = dir + "/old.QZS";
        EXPECT_TRUE(WriteFileAtomic(p, bytes).ok());
        return p;
    }
    // Every slot up to kMaxObjects is checked, so the count stays right even if filled slots are
    // not contiguous.
    int CountObjects() const {
        int n = 0;
        for (int i = 0; i < kMaxObjects; ++i) n += scene.Object(i) != nullptr;
        return n;
    }

    // Members are initialised in declaration order: dir needs temp_ already built, and scene needs
    // ctx.
    scenara::test::TempDir temp_{"oldscene"};
    std::string dir = temp_.Path();
    Context ctx;
    RecordingMessageSink messages;
    CScene scene{ctx};
};

using test::ExpectNear;

TEST(OldSizeFactor, StepsOfTwoPercent) {
    struct Case {
        float steps;
        float scale;  // 0.1 x factor
    };
    // Positive steps multiply by 1.02 and negative ones by 0.98, once per step, with fractional
    // counts rounded up in magnitude. For example, 0.25 becomes 1 step, giving 0.1 × 1.02 = 0.102.
    for (const Case& c : std::vector<Case>{{3.0f, 0.1061208f},
                                           {-2.0f, 0.09604f},
                                           {0.0f, 0.1f},
                                           {2.5f, 0.1061208f},  // ceil(2.5) = 3 steps
                                           {-0.5f, 0.098f},     // ceil(0.5) = 1 step
                                           {0.25f, 0.102f}}) {
        SCOPED_TRACE(c.steps);
        // The expected scales take kOldSceneUnit times the factor as 0.1 times the factor.
        EXPECT_NEAR(kOldSceneUnit * OldSizeFactor(c.steps), c.scale, 1e-6);
    }
    // Corrupt step counts end at once instead of looping for ever.
    EXPECT_TRUE(std::isinf(OldSizeFactor(1e30f)));
    // A huge negative count underflows towards zero, while NaN counts as no steps and gives
    // exactly 1.
    EXPECT_LT(OldSizeFactor(-1e30f), 1e-30f);
    EXPECT_EQ(OldSizeFactor(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

// Positions are multiplied by the same 0.1 unit: (100, 0, -50) becomes (10, 0, -5). Direction and
// up are copied unchanged, and source paths are kept as stored, absolute or relative.
TEST_F(OldSceneFixture, ImportsObjectsInEntryOrderPlacedAndScaled) {
    OldObject a;
    a.position = {100, 0, -50};
    a.direction = {1, 0, 0};
    a.up = {0, 0, 1};
    a.steps = 3.0f;
    a.path = "/models/a.x";
    OldObject b;
    b.position = {-20, 30, 5};
    b.steps = -2.0f;
    b.path = "b.x";
    const std::string path = File(OldSceneFile({a, b}));
    // This object is added before the import, so a count of 2 rather than 3 shows that the import
    // cleared the scene.
    scene.AddObject("leftover.x");

    EXPECT_EQ(ImportOldScene(ctx, path), 1);
    EXPECT_TRUE(messages.messages.empty());
    ASSERT_EQ(CountObjects(), 2);  // the scene was reset first
    CObj* oa = scene.Object(0);
    CObj* ob = scene.Object(1);
    ASSERT_NE(oa, nullptr);
    ASSERT_NE(ob, nullptr);
    EXPECT_EQ(oa->SourcePath(), "/models/a.x");
    EXPECT_EQ(ob->SourcePath(), "b.x");
    ExpectNear(oa->Transform().Position(), 10, 0, -5);
    ExpectNear(oa->Transform().Direction(), 1, 0, 0);
    ExpectNear(oa->Transform().Up(), 0, 0, 1);
    const float sa = 0.1f * 1.02f * 1.02f * 1.02f;
    ExpectNear(oa->Transform().Scale(), sa, sa, sa);
    ExpectNear(ob->Transform().Position(), -2, 3, 0.5f);
    const float sb = 0.1f * 0.98f * 0.98f;
    ExpectNear(ob->Transform().Scale(), sb, sb, sb);
}

// Whatever the outcome, every case ends with an empty scene named "Untitled Scene". Only the
// missing file and the unreadable files produce a message and a result of 0.
TEST_F(OldSceneFixture, RefusalsAndEmptyFilesLeaveAResetScene) {
    struct Case {
        const char* name;
        bool exists;
        Bytes bytes;
        int result;
        const char* message;  // null: none
    };
    Bytes marked = OldSceneFile({OldObject{}});
    // Overwriting the first three bytes gives the file a leading mark that the import refuses with
    // the same "ERR" text as non-container bytes.
    marked[0] = 0x44;
    marked[1] = 0x40;
    marked[2] = 0x5F;
    const std::vector<Case> cases = {
        {"missing", false, {}, 0, "Scene not found\r\n"},
        {"foreign mark", true, marked, 0, "ERR\r\n"},
        {"not a container", true, Bytes{1, 2, 3, 4, 5}, 0, "ERR\r\n"},
        {"empty block 0", true, FlatFixture({{0, {}}, {60, Bytes(4, 0)}}), 1, nullptr},
        {"no block 0", true, FlatFixture({{60, Bytes(4, 0)}}), 1, nullptr},
        {"empty object list", true, FlatFixture({{0, FlatFixture({})}}), 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The leftover object and the name are set again in each iteration, so each case shows its
        // own reset.
        messages.messages.clear();
        scene.AddObject("leftover.x");
        scene.SetName("before");
        const std::string path = c.exists ? File(c.bytes) : dir + "/missing.QZS";
        EXPECT_EQ(ImportOldScene(ctx, path), c.result);
        if (c.message) {
            EXPECT_EQ(messages.messages, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(messages.messages.empty());
        }
        EXPECT_EQ(CountObjects(), 0);
        EXPECT_EQ(scene.Name(), "Untitled Scene");
    }
}

// Neither a record too short to hold the path nor an entry that is not a container takes a slot,
// so the one good entry still lands in slot 0.
TEST_F(OldSceneFixture, DamagedEntriesAreSkipped) {
    OldObject good;
    good.path = "good.x";
    // At 600 bytes, the record ends before the steps at 676 and the path at 680.
    Bytes shortRecord = FlatFixture({{0, Bytes(600, 0)}});
    const Bytes file = FlatFixture(
        {{0, FlatFixture({{0, shortRecord}, {1, Bytes{9, 9}}, {2, ObjectEntry(good)}})}});
    EXPECT_EQ(ImportOldScene(ctx, File(file)), 1);
    ASSERT_EQ(CountObjects(), 1);
    EXPECT_EQ(scene.Object(0)->SourcePath(), "good.x");

    // A record whose path has no terminating zero ends at the record's end.
    ByteWriter r;
    // 680 zero bytes put "open.x" exactly at the path offset, with all vectors and the steps at
    // zero.
    r.Zeros(680);
    r.Raw("open.x", 6);
    // There are three levels: file block 0 is the object list, its entry 0 is the object
    // container, and that container's block 0 is the record.
    EXPECT_EQ(ImportOldScene(
                  ctx, File(FlatFixture({{0, FlatFixture({{0, FlatFixture({{0, r.bytes()}})}})}}))),
              1);
    ASSERT_EQ(CountObjects(), 1);
    EXPECT_EQ(scene.Object(0)->SourcePath(), "open.x");
}

// Two entries more than the scene holds still count as success. The extra entries are dropped, and
// the scene's own "full" message is reported once, not once per extra entry.
TEST_F(OldSceneFixture, StopsWhenTheSceneIsFull) {
    std::vector<OldObject> many(kMaxObjects + 2);
    EXPECT_EQ(ImportOldScene(ctx, File(OldSceneFile(many))), 1);
    EXPECT_EQ(CountObjects(), kMaxObjects);
    EXPECT_EQ(messages.messages.size(), 1u);  // the scene's "full" message, once
}

// Inspect reports the raw stored values: the position is not multiplied by the unit, and
// size_steps stays -2 instead of becoming a scale.
TEST_F(OldSceneFixture, InspectListsTheObjects) {
    OldObject a;
    a.position = {1, 2.5f, -3};
    a.steps = -2.0f;
    a.path = "a.x";
    Result<std::string> json = InspectOldSceneFile(File(OldSceneFile({a})));
    ASSERT_TRUE(json.ok()) << json.error().Describe();
    EXPECT_EQ(*json,
              "{\"type\":\"qzs\",\"objects\":[{\"path\":\"a.x\",\"position\":[1,2.5,-3],"
              "\"direction\":[0,0,1],\"up\":[0,1,0],\"size_steps\":-2}]}");
    Bytes marked = OldSceneFile({a});
    marked[0] = 0x44;
    marked[1] = 0x40;
    marked[2] = 0x5F;
    EXPECT_FALSE(InspectOldSceneFile(File(marked)).ok());
}

}  // namespace
}  // namespace scenara
