// Skinned mesh: software skinning of a real model against a pose composed by hand, playback
// ("Sequential Play" / "Continuous Play"), saved data, scene files, loading errors and a drawn
// pose.
#include "objects/kinds/skinned_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "common/block_container.h"
#include "common/bytes.h"
#include "gfx/recording_device.h"
#include "objects/mesh_obj.h"
#include "tests/kinds/geometry_fixture.h"
#include "tests/kinds/skinned_vertices.h"
#include "xfile/x_model.h"

namespace scenara {
namespace {

using test::KindWorld;

// Directory of the model files used below; each path here is joined onto the build-time
// SCENARA_SHARED_DIR.
const std::string kCorpus = std::string(SCENARA_SHARED_DIR) + "/corpus/x/";
const std::string kWuson = kCorpus + "Testwuson.X";

// ------------------------------------------------------------------ the pose, by hand

struct Quat {
    // x, y, z are the vector part and w the scalar part, as QuatMatrix uses them; doubles keep the
    // hand-made pose more precise than the kind's floats.
    double x, y, z, w;
};

// Row-vector rotation matrix of a unit quaternion.
D3DXMATRIX QuatMatrix(const Quat& q) {
    // Fills only the upper 3×3, so the identity leaves translation at zero and _44 at 1; a
    // quaternion that is not unit length would scale as well as turn. Example: q = (0, 0, √½, √½)
    // gives _11 = 0, _12 = 1, _21 = -1, _22 = 0, so the row (1,0,0) maps to (0,1,0), a quarter
    // turn about z.
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = float(1 - 2 * (y * y + z * z));
    m._12 = float(2 * (x * y + z * w));
    m._13 = float(2 * (x * z - y * w));
    m._21 = float(2 * (x * y - z * w));
    m._22 = float(1 - 2 * (x * x + z * z));
    m._23 = float(2 * (y * z + x * w));
    m._31 = float(2 * (x * z + y * w));
    m._32 = float(2 * (y * z - x * w));
    m._33 = float(1 - 2 * (x * x + y * y));
    return m;
}

// Spherical blend from a (s = 0) to b (s = 1), always returned at unit length so QuatMatrix gives
// a pure rotation.
Quat Slerp(Quat a, Quat b, double s) {
    double dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; flipping b when the dot product is negative keeps the blend
    // on the shorter arc.
    if (dot < 0) b = {-b.x, -b.y, -b.z, -b.w}, dot = -dot;
    double wa = 1 - s, wb = s;
    // Near-parallel quaternions keep the plain linear weights 1-s and s, which avoids dividing by
    // sin(theta) close to zero.
    if (dot < 0.9999) {
        const double theta = std::acos(dot);
        wa = std::sin((1 - s) * theta) / std::sin(theta);
        wb = std::sin(s * theta) / std::sin(theta);
    }
    Quat q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    // The linear branch drifts off unit length, so both branches are renormalised here.
    const double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// The keys around `ticks` in a key list of ascending times, looping over the last key's time.
template <typename Key>
std::pair<std::size_t, double> KeysAround(const std::vector<Key>& keys, double ticks) {
    // Wraps `ticks` into [0, last) and finds the first key later than it. Returns that key's
    // predecessor and the fraction between them. Example: key times 0, 100, 200 and ticks 450 give
    // t = 50, hi = 1, lo = 0 and fraction 0.5. A t before the first key gives lo = hi = 0 and
    // fraction 0.
    const double last = keys.back().time;
    const double t = last > 0 ? std::fmod(ticks, last) : 0.0;
    std::size_t hi = 0;
    while (hi < keys.size() && keys[hi].time <= t) ++hi;
    // Reached when no key lies after t, for example when every key sits at time 0: the first key
    // is used with no blend.
    if (hi == keys.size()) return {0, 0.0};
    const std::size_t lo = hi == 0 ? 0 : hi - 1;
    const double span = double(keys[hi].time) - double(keys[lo].time);
    return {lo, span > 0 ? (t - keys[lo].time) / span : 0.0};
}

// Local matrix of a frame at `ticks` under `anim` (null: the file's matrix).
D3DXMATRIX LocalAt(const XFrame& frame, const XAnimation* anim, double ticks) {
    // With no animation, or one with position keys only, the file's matrix is used unchanged.
    // Otherwise the rotation comes from the keys alone, or is identity without rotation keys, and
    // is never taken from the file's matrix.
    const D3DXMATRIX rest(frame.transform.data());
    if (!anim || (anim->rotation_keys.empty() && anim->scale_keys.empty())) return rest;
    D3DXMATRIX m, step;
    D3DXMatrixIdentity(&m);
    if (!anim->scale_keys.empty()) {
        auto [i, s] = KeysAround(anim->scale_keys, ticks);
        const auto& a = anim->scale_keys[i].value;
        // The neighbour index is clamped, so a lookup that lands on the final key blends that key
        // with itself.
        const auto& b = anim->scale_keys[std::min(i + 1, anim->scale_keys.size() - 1)].value;
        const double f = s;
        D3DXMatrixScaling(&step, float(a[0] + (b[0] - a[0]) * f), float(a[1] + (b[1] - a[1]) * f),
                          float(a[2] + (b[2] - a[2]) * f));
        m = m * step;
    }
    if (!anim->rotation_keys.empty()) {
        auto [i, s] = KeysAround(anim->rotation_keys, ticks);
        const XRotationKey& a = anim->rotation_keys[i];
        const XRotationKey& b =
            anim->rotation_keys[std::min(i + 1, anim->rotation_keys.size() - 1)];
        // The file's quaternions turn the other way round.
        const Quat qa{-a.x, -a.y, -a.z, a.w}, qb{-b.x, -b.y, -b.z, b.w};
        // In row-vector order, scale is applied first and rotation second; the translation is
        // appended last.
        m = m * QuatMatrix(Slerp(qa, qb, s));
    }
    if (!anim->position_keys.empty()) {
        auto [i, s] = KeysAround(anim->position_keys, ticks);
        const auto& a = anim->position_keys[i].value;
        const auto& b = anim->position_keys[std::min(i + 1, anim->position_keys.size() - 1)].value;
        D3DXMatrixTranslation(&step, float(a[0] + (b[0] - a[0]) * s),
                              float(a[1] + (b[1] - a[1]) * s), float(a[2] + (b[2] - a[2]) * s));
    } else {
        // Without position keys the frame keeps the translation row of its file matrix.
        D3DXMatrixTranslation(&step, rest._41, rest._42, rest._43);
    }
    return m * step;
}

// Combined matrix of every frame of the file at `ticks` under the animation set `set` (null:
// at rest), the whole model hanging from `top`.
void Compose(const XFrame& frame, const D3DXMATRIX& parent, const XAnimationSet* set, double ticks,
             std::map<std::string, D3DXMATRIX>& out) {
    // Links each frame to the animation of the same name; if several match, the last one wins. A
    // child's local matrix is multiplied before its parent's combined matrix. The output is keyed
    // by name, so a repeated frame name keeps only the frame visited last.
    const XAnimation* anim = nullptr;
    if (set)
        for (const XAnimation& a : set->animations)
            if (a.frame_name == frame.name) anim = &a;
    const D3DXMATRIX combined = LocalAt(frame, anim, ticks) * parent;
    out[frame.name] = combined;
    for (const XFrame& child : frame.children) Compose(child, combined, set, ticks, out);
}

// The root frame's own matrix is never applied: each top-level child hangs directly from `top`.
std::map<std::string, D3DXMATRIX> PoseByHand(const XModel& model, const XAnimationSet* set,
                                             double ticks, const D3DXMATRIX& top) {
    std::map<std::string, D3DXMATRIX> out;
    for (const XFrame& f : model.root.children) Compose(f, top, set, ticks, out);
    return out;
}

// Every vertex of Testwuson.X skinned by the kind equals the weighted sum of its bones' matrices
// (offset × the bone frame's combined matrix) composed by hand from the file's frame matrices
// and the first animation set's keys, at two times (the second past the loop's end).
TEST(SkinnedMesh, SkinsTheModelAsTheBonesComposedByHand) {
    // The model is read by the file loader on its own, giving a reference to check the kind
    // against. The asserts pin the test to one mesh and three animation sets, the first named
    // "Wuson_Run".
    Result<XModel> model = LoadXModel(kWuson);
    ASSERT_TRUE(model.ok()) << model.error().Describe();
    const std::vector<const XMesh*> meshes = model->AllMeshes();
    ASSERT_EQ(meshes.size(), 1u);
    const XMesh& xm = *meshes[0];
    ASSERT_EQ(model->animation_sets.size(), 3u);
    const XAnimationSet& run = model->animation_sets[0];
    ASSERT_EQ(run.name, "Wuson_Run");

    Context ctx;
    CSkinnedMesh kind(ctx);
    Error why;
    ASSERT_EQ(kind.LoadHierarchy(kWuson, &why), gfx::D3D_OK) << why.Describe();
    ASSERT_NE(kind.CurrentElement(), nullptr);
    // The largest key time of any kind, across every animation set, must equal the kind's longest
    // key time once converted to float.
    std::uint32_t longest = 0;
    for (const XAnimationSet& set : model->animation_sets)
        for (const XAnimation& a : set.animations) {
            for (const XVectorKey& k : a.position_keys) longest = std::max(longest, k.time);
            for (const XVectorKey& k : a.scale_keys) longest = std::max(longest, k.time);
            for (const XRotationKey& k : a.rotation_keys) longest = std::max(longest, k.time);
        }
    EXPECT_EQ(kind.LongestKeyTime(), float(longest));

    // The model is centred: the mean of its (non-zero) rest vertices in model space.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The rest pose uses identity as `top` and no animation set, so every frame keeps its file
    // matrix.
    const auto rest = PoseByHand(*model, nullptr, 0, identity);
    D3DXVECTOR3 sum(0, 0, 0);
    int n = 0;
    for (const XVec3& p : xm.positions) {
        // Vertices exactly at the origin are left out of the mean.
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
        D3DXVECTOR3 w, v(p[0], p[1], p[2]);
        // Each rest vertex is taken into model space through the combined matrix of the mesh's own
        // frame.
        D3DXVec3TransformCoord(&w, &v, &rest.at(xm.frame));
        sum += w;
        ++n;
    }
    const D3DXVECTOR3 centre = sum / float(n);
    const D3DXVECTOR3 kindCentre = kind.CurrentElement()->centre;
    EXPECT_NEAR(kindCentre.x, centre.x, 1e-4f);
    EXPECT_NEAR(kindCentre.y, centre.y, 1e-4f);
    EXPECT_NEAR(kindCentre.z, centre.z, 1e-4f);
    D3DXMATRIX top;
    // The kind centres the model, so the expected pose hangs from a translation by minus the
    // centre.
    D3DXMatrixTranslation(&top, -centre.x, -centre.y, -centre.z);

    std::vector<D3DXVECTOR3> previous;
    for (float seconds : {0.37f, 1.5f}) {
        SCOPED_TRACE(seconds);
        // 0.37 s gives 1776 ticks and 1.5 s gives 7200 ticks; KeysAround folds the second back
        // into the loop.
        const double ticks = double(seconds) * 4800.0;
        const auto pose = PoseByHand(*model, &run, ticks, top);
        // Each vertex starts at zero and gains one weighted term per bone that lists it; a vertex
        // that no bone lists stays at the origin.
        std::vector<D3DXVECTOR3> expected(xm.positions.size(), D3DXVECTOR3(0, 0, 0));
        for (const XSkinWeights& sw : xm.skin_weights) {
            // The offset matrix comes first, so a vertex passes through the bone's offset before
            // the bone frame's pose.
            const D3DXMATRIX bone = D3DXMATRIX(sw.offset.data()) * pose.at(sw.bone_name);
            for (std::size_t k = 0; k < sw.vertex_indices.size(); ++k) {
                const XVec3& p = xm.positions[sw.vertex_indices[k]];
                D3DXVECTOR3 moved, v(p[0], p[1], p[2]);
                D3DXVec3TransformCoord(&moved, &v, &bone);
                expected[sw.vertex_indices[k]] += moved * sw.weights[k];
            }
        }
        const std::vector<D3DXVECTOR3> got = SkinnedByKind(kind, seconds);
        // The kind's skinned copy may hold more vertices than the file lists; only the first
        // positions.size() are compared.
        ASSERT_GE(got.size(), expected.size());
        float worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const D3DXVECTOR3 d = got[i] - expected[i];
            worst = std::max(worst, D3DXVec3Length(&d));
        }
        EXPECT_LT(worst, 1e-4f);
        // At the second time, the largest change of any vertex from the first pose must exceed
        // 0.05. This shows that the time actually reaches the pose.
        if (!previous.empty()) {
            float moved = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const D3DXVECTOR3 d = got[i] - previous[i];
                moved = std::max(moved, D3DXVec3Length(&d));
            }
            EXPECT_GT(moved, 0.05f);  // the two poses differ
        }
        previous = got;
    }
}

// A player position of 1 s evaluates at 4800 ticks; keys wrap at the last key's time.
TEST(SkinnedMesh, AnimationTimeIsPlayerSecondsInTicksModuloTheLastKey) {
    // Position x runs from 0 to 4 over 4800 ticks, so 1200 → 1 and 2400 → 2. 4800 wraps to 0 → 0,
    // and 6000 wraps to 1200 → 1. The unit scale keys make the keyed path run while the scale
    // stays at 1.
    SkinFrame frame;
    SkinAnimation anim;
    anim.frame = &frame;
    anim.positionKeys = {{0, {0, 0, 0}}, {4800, {4, 0, 0}}};
    anim.scaleKeys = {{0, {1, 1, 1}}, {4800, {1, 1, 1}}};
    struct Case {
        float ticks, x;
    };
    for (const Case c : {Case{1200, 1}, Case{2400, 2}, Case{4800, 0}, Case{6000, 1}}) {
        anim.Evaluate(c.ticks);
        EXPECT_NEAR(frame.rotation._41, c.x, 1e-5f) << c.ticks;
    }
    // Without rotation or scale keys position keys alone change nothing.
    SkinAnimation moveOnly;
    moveOnly.frame = &frame;
    moveOnly.positionKeys = anim.positionKeys;
    // A value the evaluation would overwrite, set first so that leaving the matrix alone shows up.
    frame.rotation._41 = 7;
    moveOnly.Evaluate(2400);
    EXPECT_EQ(frame.rotation._41, 7);
    // Matrix keys take the nearer key.
    SkinAnimation matrices;
    matrices.frame = &frame;
    D3DXMATRIX a, b;
    D3DXMatrixTranslation(&a, 1, 0, 0);
    D3DXMatrixTranslation(&b, 2, 0, 0);
    matrices.matrixKeys = {{0, a}, {100, b}, {200, a}};
    // Tick 40 is nearer key 0 (translation 1) and tick 60 is nearer key 100 (translation 2); no
    // blending between them.
    matrices.Evaluate(40);
    EXPECT_EQ(frame.rotation._41, 1);
    matrices.Evaluate(60);
    EXPECT_EQ(frame.rotation._41, 2);
}

TEST(SkinnedMesh, NewObjectIsNamedListsItsTracksAndKeepsAPlaceholder) {
    // A fresh object is named "Skinned Mesh" and lists two tracks under "Anima". It starts in loop
    // mode at speed 1 with continuous play on, and has a hidden "Settings" placeholder mesh. No
    // model element exists until a file is read.
    KindWorld w;
    CObj* obj = w.Create(kKindSkinnedMesh);
    ASSERT_NE(obj, nullptr);
    auto* kind = dynamic_cast<CSkinnedMesh*>(obj->Kind());
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(obj->Name(), "Skinned Mesh");
    EXPECT_EQ(kind->GetKindObject(), kind);
    TrackListing tracks;
    EXPECT_EQ(kind->ListTracks(tracks), 2);
    EXPECT_EQ(tracks.title, "Anima");
    EXPECT_EQ(tracks.names, (std::vector<std::string>{"Key", "Speed Index"}));
    EXPECT_EQ(tracks.tracks[0], &kind->KeyTrack());
    EXPECT_EQ(tracks.tracks[1], &kind->SpeedTrack());
    // Loop mode, forward, always at its speed of 1.
    EXPECT_EQ(kind->Player().Mode(), kPlayLoop);
    EXPECT_EQ(kind->Player().Direction(), 1);
    EXPECT_EQ(kind->Player().Target(), kAlwaysAtSpeed);
    EXPECT_EQ(kind->Player().Speed(), 1.0f);
    EXPECT_EQ(kind->Continuous(), 1);
    auto* placeholder = dynamic_cast<CMeshObj*>(obj->Mesh());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->Name(), "Settings");
    EXPECT_EQ(placeholder->Visible(), 0);
    EXPECT_EQ(kind->CurrentElement(), nullptr);
}

// "Sequential Play": keys of the "Key" track set the position; the clock does not move it.
// "Continuous Play": keyed speeds, the clock advances the position, and the scene's frame delta
// stays the scene's.
TEST(SkinnedMesh, PlaysByKeysOrBySpeed) {
    KindWorld w;
    CObj* obj = w.Create(kKindSkinnedMesh);
    auto* kind = dynamic_cast<CSkinnedMesh*>(obj->Kind());
    // Key values are two-float records; only the first float is the played position.
    const float zero[2] = {0, 0}, two[2] = {2, 0};
    kind->KeyTrack().AddKey(0, zero);
    kind->KeyTrack().AddKey(10, two);
    kind->SetContinuous(0);
    FrameRenderer& r = w.scene.Renderer();
    struct Step {
        float sceneTime, appTime, position;
    };
    // At six keys per second (the key rate stated in the next test), scene time 10/6 s is key 10,
    // which holds 2. Moving appTime from 0.3 to 0.6 at the same scene time leaves the position at
    // 2.
    for (const Step s : {Step{0, 0, 0}, Step{10.0f / 6, 0.3f, 2}, Step{10.0f / 6, 0.6f, 2}}) {
        w.ctx.appTime = s.appTime;
        kind->Render(r, s.sceneTime, 0, 1, 1);
        EXPECT_NEAR(kind->Player().Current(), s.position, 1e-5f) << s.sceneTime;
    }
    EXPECT_FLOAT_EQ(kind->LastKeyTime(), 10.0f);

    const float fast[2] = {3, 0};
    kind->SpeedTrack().AddKey(0, fast);
    kind->SetContinuous(1);
    kind->Player().SetCurrent(0);
    // A last clock of -1 makes the next render only record the clock, without advancing.
    kind->Player().SetLastClock(-1);
    w.ctx.appTime = 1.0f;
    kind->Render(r, 0, 0, 1, 1);  // first advance starts the clock
    w.ctx.frameDelta = 0.04f;
    w.ctx.appTime = 1.1f;
    kind->Render(r, 0, 0, 1, 1);
    EXPECT_FLOAT_EQ(kind->Player().Speed(), 3.0f);
    // 0.1 s of appTime at speed 3 gives 0.3. Advancing by frameDelta would give 3 × 0.04 = 0.12,
    // so the advance follows appTime, and frameDelta is left as set.
    EXPECT_NEAR(kind->Player().Current(), 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(w.ctx.frameDelta, 0.04f);
}

TEST(SkinnedMesh, SettersKeyTheTracksWhileRecording) {
    KindWorld w;
    CObj* obj = w.Create(kKindSkinnedMesh);
    auto* kind = dynamic_cast<CSkinnedMesh*>(obj->Kind());
    // 2.0 s × 6 keys per second = key 12.
    w.scene.SetCurrent(2.0f);  // key number 12 at the default key rate 6
    kind->SetKey(1.5f);
    kind->SetSpeed(0.5f);
    // Outside recording the setters change only the player; both tracks stay without keys.
    EXPECT_EQ(kind->KeyTrack().Keys(), nullptr);
    EXPECT_EQ(kind->Player().Current(), 1.5f);
    EXPECT_EQ(kind->Player().Speed(), 0.5f);
    w.ctx.recording = true;
    kind->SetKey(2.5f);
    kind->SetSpeed(4.0f);
    ASSERT_NE(kind->KeyTrack().Keys(), nullptr);
    ASSERT_NE(kind->SpeedTrack().Keys(), nullptr);
    // While recording, each setter also writes a key at the scene's current key number, 12.
    EXPECT_NE(kind->KeyTrack().Keys()->Find(12), nullptr);
    EXPECT_NE(kind->SpeedTrack().Keys()->Find(12), nullptr);
    EXPECT_EQ(kind->Player().Current(), 2.5f);
    EXPECT_EQ(kind->Player().Speed(), 4.0f);
}

// With the "Objects" view flag on, pass row 0 draws the placeholder box in wireframe and puts
// the fill mode back; the model then draws every face of its mesh.
TEST(SkinnedMesh, DrawsThePlaceholderInWireframeAndEveryFace) {
    KindWorld w;
    // The recording device logs every call as text, which the test searches for the fill-mode
    // change.
    gfx::RecordingDevice device;
    w.scene.SetDevice(&device);
    CObj* obj = w.Create(kKindSkinnedMesh);
    auto* kind = dynamic_cast<CSkinnedMesh*>(obj->Kind());
    auto* box = dynamic_cast<CMeshObj*>(obj->Mesh());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->DeviceMesh(), nullptr);
    // 12 faces: six box sides of two triangles each.
    EXPECT_EQ(box->DeviceMesh()->GetNumFaces(), 12u);
    EXPECT_FLOAT_EQ(obj->Box().size.x, kSkinPlaceholderSize);
    ASSERT_EQ(kind->LoadHierarchy(kWuson), gfx::D3D_OK);
    // Render state 8 set to 2, which in Direct3D is D3DFILL_WIREFRAME.
    const std::string wireframe = "D3DRS_FILLMODE(8) 2";
    struct Case {
        std::uint32_t flags;
        int row;
        bool drawn;
    };
    for (const Case c :
         {Case{0, 0, false}, Case{kViewObjects, 1, false}, {kViewObjects, 0, true}}) {
        SCOPED_TRACE(c.row);
        w.ctx.viewFlags = c.flags;
        device.ClearLines();
        kind->Render(w.scene.Renderer(), 0, c.row, 1, 1);
        EXPECT_EQ(device.Text().find(wireframe) != std::string::npos, c.drawn);
        gfx::DWORD fill = 0;
        device.GetRenderState(gfx::D3DRS_FILLMODE, &fill);
        EXPECT_EQ(fill, gfx::D3DFILL_SOLID);
        EXPECT_EQ(kind->FacesDrawn(),
                  int(kind->Containers().at(0)->skin->GetOriginalMesh()->GetNumFaces()));
    }
}

// ------------------------------------------------------------------ saved data

// The kind data laid out by hand: key 0 {continuous, path}, key 1 the player record, keys 10
// and 11 the two tracks' blocks.
Bytes HandMadeBlob() {
    // Settings are 260 bytes: a u32 continuous flag, then the path from byte 4, zero-padded.
    Bytes settings(260, 0);
    EncodeU32(&settings[0], 0);
    const std::string path = "models/wuson.x";
    std::memcpy(&settings[4], path.data(), path.size());
    // The player record is 40 bytes; its first 8 bytes stay zero.
    Bytes player(40, 0);
    EncodeU32(&player[8], FloatBits(1.25f));    // current
    EncodeU32(&player[12], FloatBits(0.5f));    // last clock
    EncodeU32(&player[16], FloatBits(4640));    // length
    EncodeU32(&player[20], 3);                  // mode
    // A direction of -1 stored as its two's-complement u32.
    EncodeU32(&player[24], std::uint32_t(-1));  // direction
    EncodeU32(&player[28], FloatBits(-123));    // target
    EncodeU32(&player[32], 1);                  // saved direction
    EncodeU32(&player[36], FloatBits(2.5f));    // speed
    AnimTrack speed(TrackType::kVector2), key(TrackType::kVector2);
    const float a[2] = {2, 0}, b[2] = {0.5f, 0};
    speed.AddKey(3, a);
    key.AddKey(0, b);
    key.AddKey(30, a);
    BlockContainer c;
    c.SetBlock(0, settings);
    c.SetBlock(1, player);
    // Block 10 holds the speed track (one key at 3) and block 11 the key track (keys at 0 and 30).
    c.SetBlock(10, speed.SaveBlob());
    c.SetBlock(11, key.SaveBlob());
    return c.Serialize();
}

TEST(SkinnedMesh, SavedDataRoundTripsByteForByte) {
    Context ctx;
    CSkinnedMesh kind(ctx);
    // Set before loading so that the load can be seen clearing it, which leaves the model to be
    // read again.
    kind.SetBuilt(1);
    const Bytes blob = HandMadeBlob();
    ASSERT_TRUE(kind.LoadBlob(blob).ok());
    EXPECT_EQ(kind.Built(), 0);
    EXPECT_EQ(kind.Continuous(), 0);
    EXPECT_EQ(kind.FilePath(), "models/wuson.x");
    EXPECT_FLOAT_EQ(kind.Player().Current(), 1.25f);
    EXPECT_EQ(kind.Player().Mode(), 3);
    EXPECT_EQ(kind.Player().Direction(), -1);
    EXPECT_FLOAT_EQ(kind.Player().Speed(), 2.5f);
    ASSERT_NE(kind.KeyTrack().Keys(), nullptr);
    EXPECT_NE(kind.KeyTrack().Keys()->Find(30), nullptr);
    EXPECT_NE(kind.SpeedTrack().Keys()->Find(3), nullptr);
    // The loaded kind must write back exactly the bytes it read, including fields no getter shows.
    EXPECT_EQ(kind.SaveBlob(), blob);
    EXPECT_EQ(SkinnedMeshFilePath(blob), "models/wuson.x");
    // Input that is not a container yields an empty path rather than an error.
    EXPECT_EQ(SkinnedMeshFilePath(Bytes{1, 2, 3}), "");
}

TEST(SkinnedMesh, DamagedDataLeavesTheKindAsItWas) {
    const Bytes good = HandMadeBlob();
    // Parses the good blob afresh and swaps in a single damaged block, so each case breaks exactly
    // one part.
    auto withBlock = [](std::int32_t key, Bytes block) {
        BlockContainer c;
        EXPECT_TRUE(c.Parse(HandMadeBlob()).ok());
        c.SetBlock(key, block);
        return c.Serialize();
    };
    // The inner track container has block 0 (last key number) and block 10 (key list). Its list
    // claims 1000 keys in 8 bytes.
    Bytes badList;  // a key list that claims 1000 keys in 8 bytes
    {
        Bytes list(8, 0);
        EncodeU32(&list[0], 1000);
        BlockContainer track;
        Bytes last(4, 0);
        track.SetBlock(0, last);
        track.SetBlock(10, list);
        badList = track.Serialize();
    }
    struct Case {
        const char* name;
        Bytes blob;
    };
    const Case cases[] = {
        {"not a container", Bytes{1, 2, 3}},
        {"cut short", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"short settings", withBlock(0, Bytes(100, 0))},
        {"short player record", withBlock(1, Bytes(20, 0))},
        {"damaged track", withBlock(11, badList)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx;
        CSkinnedMesh kind(ctx);
        // A known path and built flag, so any change a failed load leaves behind shows in SaveBlob
        // or Built.
        kind.SetFilePath("keep.x");
        kind.SetBuilt(1);
        const Bytes before = kind.SaveBlob();
        const Status s = kind.LoadBlob(c.blob);
        EXPECT_FALSE(s.ok());
        if (!s.ok()) {
            EXPECT_FALSE(s.error().reason.empty());
        }
        EXPECT_EQ(kind.SaveBlob(), before);
        EXPECT_EQ(kind.Built(), 1);
    }
}

TEST(SkinnedMesh, SceneFileKeepsTheModelAndItsPlayback) {
    test::TempDir dir;
    const std::string path = dir.File("skin.X2");
    Bytes saved;
    {
        KindWorld w;
        CObj* obj = w.Create(kKindSkinnedMesh);
        auto* kind = dynamic_cast<CSkinnedMesh*>(obj->Kind());
        // Playback state comes from the hand-made blob, and the path is then pointed at a real
        // model so the reloaded scene can read it.
        ASSERT_TRUE(kind->LoadBlob(HandMadeBlob()).ok());
        kind->SetFilePath(kWuson);
        saved = kind->SaveBlob();
        ASSERT_TRUE(SaveSceneFile(w.ctx, w.scene, path).ok());
    }
    KindWorld w;
    ASSERT_TRUE(LoadSceneFile(w.ctx, w.scene, path).ok());
    CObj* obj = w.FirstObject();
    ASSERT_NE(obj, nullptr);
    auto* kind = dynamic_cast<CSkinnedMesh*>(obj->Kind());
    ASSERT_NE(kind, nullptr);
    // The kind's data survives the scene file byte for byte.
    EXPECT_EQ(kind->SaveBlob(), saved);
    // The first draw gives the object its placeholder and reads the model.
    obj->RenderPass(w.scene.Renderer(), 0.0f, obj->GetRenderOrder());
    EXPECT_EQ(kind->Built(), 1);
    ASSERT_NE(kind->CurrentElement(), nullptr);
    EXPECT_EQ(kind->Containers().size(), 1u);
    EXPECT_EQ(obj->Name(), "Skinned Mesh");
}

// A file that cannot be read leaves no model: also the one loaded before is gone.
TEST(SkinnedMesh, LoadErrorsLeaveNoModel) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"no path", ""},
        {"missing file", kCorpus + "no_such_file.x"},
        {"empty file", kCorpus + "empty.x"},
        {"skin weight past the vertices", kCorpus + "malformed_skinweights_oob.x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Context ctx;
        CSkinnedMesh kind(ctx);
        // Each case first loads a valid cube, so a failed load must also clear a model that was
        // already there.
        ASSERT_EQ(kind.LoadHierarchy(kCorpus + "test_cube_text.x"), gfx::D3D_OK);
        ASSERT_NE(kind.CurrentElement(), nullptr);
        Error why;
        // The failed load must also give a reason, and leave neither an element nor any container.
        EXPECT_TRUE(gfx::Failed(kind.LoadHierarchy(c.path, &why)));
        EXPECT_FALSE(why.reason.empty());
        EXPECT_EQ(kind.CurrentElement(), nullptr);
        EXPECT_TRUE(kind.Containers().empty());
    }
}

// The running Wuson drawn at 0.5 s of "Sequential Play", then again after a device loss: the
// same image. Its grey material (diffuse 0.5) lit by the light's diffuse colour is at most
// half as bright as the light.
TEST(SkinnedMesh, DrawsThePose) {
    // Skips on machines without headless OpenGL.
    if (!test::HaveHeadlessGl()) GTEST_SKIP() << "no headless GL";
    test::TempDir dir;
    const std::string path = dir.File("wuson.X2");
    {
        KindWorld w;
        w.Stage({3.4f, 1.6f, -3.8f}, {-0.5f, -0.5f, 0.7f}, {-0.7f, -0.35f, 0.7f});
        CObj* obj = w.Create(kKindSkinnedMesh);
        auto* kind = dynamic_cast<CSkinnedMesh*>(obj->Kind());
        kind->SetFilePath(kWuson);
        // Sequential play with one key of 0.5, so scene time 0 shows the model 0.5 s into its
        // animation.
        kind->SetContinuous(0);
        const float half[2] = {0.5f, 0};
        kind->KeyTrack().AddKey(0, half);
        obj->Transform().SetPosition(w.ctx, 0, 0, 0);
        ASSERT_TRUE(SaveSceneFile(w.ctx, w.scene, path).ok());
    }
    auto hs = HeadlessScene::Open(path, 160, 120);
    ASSERT_TRUE(hs.ok()) << hs.error().Describe();
    Result<RenderedFrame> frame = (*hs)->Draw(0.0f);
    ASSERT_TRUE(frame.ok()) << frame.error().Describe();
    test::ExpectGolden(*frame, "skinned_wuson");

    int brightest = 0, covered = 0;
    // The corner pixel is taken as the background; covered counts every pixel that differs from
    // it.
    const test::Rgb background = test::PixelAt(*frame, 0, 0);
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            const test::Rgb p = test::PixelAt(*frame, x, y);
            brightest = std::max({brightest, p.r, p.g, p.b});
            covered += p.r != background.r || p.g != background.g || p.b != background.b;
        }
    // The lowest byte of the light's packed diffuse colour. Brightest must lie between 0.45 and
    // 0.5 of it, with 2 levels allowed for rounding.
    const int diffuse = kLightDefaultDiffuse & 0xFF;
    EXPECT_LE(brightest, int(0.5 * diffuse) + 2);
    EXPECT_GE(brightest, int(0.45 * diffuse));
    // More than a twentieth of the 160 × 120 image (960 pixels) must be covered.
    EXPECT_GT(covered, 160 * 120 / 20);

    CObj* obj = nullptr;
    // Takes the first occupied object slot of the reopened scene.
    for (int i = 0; i < kMaxObjects && !obj; ++i) obj = (*hs)->Scene().Object(i);
    ASSERT_NE(obj, nullptr);
    // Releasing and rebuilding the device objects acts as a device loss; the next frame must match
    // the first pixel for pixel.
    obj->InvalidateDeviceObjects();
    obj->RestoreDeviceObjects();
    Result<RenderedFrame> again = (*hs)->Draw(0.0f);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->rgba, frame->rgba);
}

}  // namespace
}  // namespace scenara
