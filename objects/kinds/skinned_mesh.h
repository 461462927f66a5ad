// CSkinnedMesh (kind 105): plays a bone-animated model from a .X file under its owner object.
//
// Unlike ordinary objects the model keeps its own frame hierarchy with matrices, its animation
// sets and skin meshes. Every draw it poses the hierarchy at the animation time, builds each
// skin mesh's bone matrices (bone offset × bone frame's combined matrix) and skins the vertices
// in software into a drawable copy. The playback position comes from the kind's own player,
// driven either by keys of the "Key" track ("Sequential Play") or by a keyed speed, the
// "Speed Index" track ("Continuous Play").
//
// Animation time: ticks = player position (seconds) × kSkinTicksPerSecond. Each animated frame
// takes, per key kind, the two keys around (ticks modulo that kind's last key time):
//  - matrix keys: the nearer of the two matrices;
//  - otherwise Scaling(lerp) × Rotation(slerp of the conjugated quaternions) × Translation(lerp,
//    or the frame's rest translation without position keys), applied when scale or rotation
//    keys exist.
// Where several animation sets animate one frame, the first set in the file wins.
//
// Saved data (kind data of the scene file): a flattened keyed block container
//
//   | key | block                                                        |
//   |-----|--------------------------------------------------------------|
//   | 0   | 260 bytes: int32 continuous (1 / 0), char[256] .X file path  |
//   | 1   | the 40-byte player record (objects/anim_player.h)            |
//   | 10  | the "Speed Index" track block                                |
//   | 11  | the "Key" track block                                        |
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "d3dx/skin_mesh.h"
#include "gfx/device.h"
#include "math/d3dx_math.h"
#include "objects/anim_player.h"
#include "objects/anim_track.h"
#include "objects/obj_kind.h"

namespace scenara {

struct Context;
struct XModel;

inline constexpr std::int32_t kSkinSettingsKey = 0;
inline constexpr std::int32_t kSkinPlayerKey = 1;
inline constexpr std::int32_t kSkinSpeedTrackKey = 10;
inline constexpr std::int32_t kSkinKeyTrackKey = 11;
inline constexpr std::size_t kSkinSettingsSize = 260;
inline constexpr std::size_t kSkinPathSize = 256;

// Animation ticks per second of player time.
inline constexpr float kSkinTicksPerSecond = 4800.0f;
// Player positions above this evaluate at tick 0.
inline constexpr float kSkinLargestTime = 1e15f;
// Edge of the placeholder box the owner gets.
inline constexpr float kSkinPlaceholderSize = 20.0f;
inline constexpr int kSkinMethodSoftware = 2;
inline constexpr int kSkinMethodNotGenerated = 3;
inline constexpr const char* kSkinnedMeshName = "Skinned Mesh";

// One animation key of a frame.
struct SkinVectorKey {
    std::int32_t time = 0;
    D3DXVECTOR3 value{0, 0, 0};
};
struct SkinRotationKey {
    std::int32_t time = 0;
    D3DXQUATERNION value{0, 0, 0, 1};  // x, y, z, w as the file's w, x, y, z
};
struct SkinMatrixKey {
    std::int32_t time = 0;
    D3DXMATRIX value;
};

struct SkinFrame;

// A mesh of the model with its materials, skin and drawable copy.
struct SkinMeshContainer {
    std::string name;
    std::unique_ptr<d3dx::SkinMesh> skin;
    // The skinned copy that draws (null until generated, and after a device loss).
    std::unique_ptr<d3dx::Mesh> drawable;
    // A device copy of an unskinned mesh.
    std::unique_ptr<d3dx::Mesh> plain;
    std::vector<gfx::D3DMATERIAL8> materials;
    std::vector<int> textureIds;
    std::vector<d3dx::DWORD> adjacency;
    // Per bone the frame whose combined matrix it follows (null: no frame has its name; the
    // bone then follows the frame holding the mesh).
    std::vector<SkinFrame*> boneFrames;
    std::vector<D3DXMATRIX> boneMatrices;
    int method = kSkinMethodNotGenerated;
};

struct SkinFrame {
    std::string name;
    D3DXMATRIX rotation;      // the frame's transform, replaced by the animation
    D3DXMATRIX translation;   // identity
    D3DXMATRIX restRotation;  // the transform as loaded
    D3DXMATRIX combined;
    std::vector<std::unique_ptr<SkinMeshContainer>> meshes;
    std::vector<std::unique_ptr<SkinFrame>> children;

    SkinFrame();
};

// The keys that animate one frame.
struct SkinAnimation {
    SkinFrame* frame = nullptr;
    std::vector<SkinVectorKey> positionKeys;
    std::vector<SkinRotationKey> rotationKeys;
    std::vector<SkinVectorKey> scaleKeys;
    std::vector<SkinMatrixKey> matrixKeys;

    // Poses `frame` at `ticks`.
    void Evaluate(float ticks) const;
};

// One loaded .X file.
struct SkinElement {
    std::unique_ptr<SkinFrame> root;
    D3DXVECTOR3 centre{0, 0, 0};
    float radius = 1.0f;
    std::string fileName;
    // Evaluated in this order: the last .X animation first, so the first set in the file wins.
    std::vector<SkinAnimation> animations;
    // The file's animation sets: name and longest key time (ticks), in file order.
    struct AnimationSet {
        std::string name;
        std::uint32_t lastKeyTime = 0;
    };
    std::vector<AnimationSet> animationSets;
    float currentTime = 0.0f;
    float maximumTime = 200.0f;
};

// The .X file named by a skinned mesh's saved data ("" when the data holds none or is
// damaged), for whatever gathers the files a scene needs (screen-saver packages).
std::string SkinnedMeshFilePath(ByteSpan kindData);

class CSkinnedMesh : public CObjKind {
public:
    explicit CSkinnedMesh(Context& ctx);
    ~CSkinnedMesh() override;

    int ListTracks(TrackListing& out) override;
    CObjKind* GetKindObject() override { return this; }
    int GetKind() const override { return kKindSkinnedMesh; }
    void Attach(CObj* owner) override;
    void Render(FrameRenderer& renderer, float t, int row, int materials, int textures) override;
    Bytes SaveBlob() const override;
    Status LoadBlob(ByteSpan block) override;
    void RestoreDeviceObjects() override;
    void InvalidateDeviceObjects() override;

    // Gives the owner its placeholder box and, the first time, loads the model named by the
    // file path (found with the file search). Nothing when the owner already has a mesh.
    void Build(FrameRenderer& renderer);
    // Reads the .X file at `path` as the current model, replacing the one before (which is gone
    // even when the new one fails). S_OK, or E_FAIL / E_INVALIDARG with `why` (may be null).
    // The model's drawable copies are made on the device of the next draw.
    gfx::HRESULT LoadHierarchy(const std::string& path, Error* why = nullptr);

    // "Position [sec]" and "Speed Index": set the player; while recording also key the track
    // at the scene's current key number.
    void SetKey(float seconds);
    void SetSpeed(float speed);

    // Poses every element at the player's position with `world` as the model's parent matrix:
    // animation, combined matrices and bone matrices (what Render does before it draws).
    void Pose(const D3DXMATRIX& world);
    // Skins `container` with its current bone matrices into `dest` (the vertex count of the
    // container's mesh, position and normal first).
    gfx::HRESULT SkinInto(SkinMeshContainer& container, d3dx::Mesh& dest);

    AnimPlayer& Player() { return m_player; }
    AnimTrack& KeyTrack() { return m_keyTrack; }
    AnimTrack& SpeedTrack() { return m_speedTrack; }
    int Continuous() const { return m_continuous; }
    void SetContinuous(int c) { m_continuous = c; }
    const std::string& FilePath() const { return m_path; }
    // Sets the model's file; the next Build of a new object loads it.
    void SetFilePath(std::string path);
    SkinElement* CurrentElement() const { return m_current; }
    // Longest key time of the loaded animations, in ticks.
    float LongestKeyTime() const { return m_longestKeyTime; }
    float LastKeyTime() const { return m_lastKeyTime; }
    // Faces drawn by the last Render.
    int FacesDrawn() const { return m_facesDrawn; }
    // Every mesh container of the current model, tree order.
    std::vector<SkinMeshContainer*> Containers() const;

private:
    void DrawFrame(gfx::Device& device, SkinFrame& frame, int materials, int textures);
    void DrawPlaceholder(FrameRenderer& renderer);
    gfx::HRESULT LoadModel(const XModel& model, const std::string& dir, SkinElement& element,
                           Error* why);

    Context& m_ctx;
    AnimTrack m_keyTrack{TrackType::kVector2};
    AnimTrack m_speedTrack{TrackType::kVector2};
    AnimPlayer m_player;
    float m_lastKeyTime = 0.0f;
    int m_continuous = 1;

    // Skin context.
    int m_method = kSkinMethodSoftware;
    float m_longestKeyTime = 0.0f;
    std::string m_path;
    std::vector<std::unique_ptr<SkinElement>> m_elements;  // head first
    SkinElement* m_current = nullptr;
    int m_facesDrawn = 0;
};

}  // namespace scenara
