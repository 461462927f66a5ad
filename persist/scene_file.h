// The scene file (".X2"): a packed keyed block container holding the scene's record, tracks,
// texture list, materials and one nested container per object, camera and light.
//
// Top-level blocks (absent when there is nothing to store):
//
//   | key      | block                                                          |
//   |----------|----------------------------------------------------------------|
//   | 0        | scene record, 140 bytes                                        |
//   | 1        | scene target record, 12 bytes: enabled, interval, size         |
//   | 10..14   | fog-start, fog-end, scene-colour, ambient, fog-colour tracks   |
//   | 15       | camera-cut key list, 1-byte records: the camera index (signed)  |
//   | 100      | material set in an older form (read only)                      |
//   | 101      | texture list blob                                              |
//   | 102      | materials blob                                                 |
//   | 1000 + i | object block of object slot i (0..499)                         |
//   | 1900 + i | camera block of camera slot i (0..19)                          |
//   | 2000 + i | light block of light slot i (0..8)                             |
//
// Scene record (140 bytes): uint32 scene, ambient, fog colour (ARGB); int32 fog enabled; float
// fog start, fog end, player position, player last stamp, player length, key rate, speed;
// int32 play mode, direction, active camera; 80 reserved zero bytes; int32 motion blur.
//
// Object block: key 1000 = char[255] source path of the .X file; key k = the frame block of
// frame k in tree order (root 0).
//
// Earlier builds of this program wrote the camera cuts as 9-byte records (8-byte key header,
// then the index) and nested each wrap block in one more container; both still load.
//
// Frame block: 1 = frame record (528 bytes: char[512] name, int32 binding enabled, material
// slot, render order (root only), kind code); 10 = transform block; 11 = colour override;
// 100 + 10 r + s = texture wrap of pass row r, stage s; 9 = kind data (root only);
// 0 = older frame record and 20 + j = older wraps (read only).
//
// Transform block: 0 = transform record (368 bytes), 1 = extra record (152 bytes, camera lock
// at offset 32), 10..13 = position, direction, up, scale tracks.
//
// Camera block: 0 = camera record (28 bytes), 2 = target record (24 bytes), 1 = transform
// block, 10 / 11 = fov / aspect tracks. Light block: 0 = light record (160 bytes), 2 = int32
// specular colour, 1 = transform block, 12 / 13 = diffuse / specular tracks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

struct Context;
class CScene;
class CObj;
class CFrame;
class CCamera;
class CLight;
class CTransform;
class CMaterialManager;
struct SearchPaths;

// Top-level keys.
inline constexpr std::int32_t kSceneRecordKey = 0;
inline constexpr std::int32_t kSceneTargetKey = 1;
inline constexpr std::int32_t kFogStartTrackKey = 10;
inline constexpr std::int32_t kFogEndTrackKey = 11;
inline constexpr std::int32_t kSceneColourTrackKey = 12;
inline constexpr std::int32_t kAmbientTrackKey = 13;
inline constexpr std::int32_t kFogColourTrackKey = 14;
inline constexpr std::int32_t kCameraCutKey = 15;
inline constexpr std::int32_t kOlderMaterialSetKey = 100;
inline constexpr std::int32_t kTextureListKey = 101;
inline constexpr std::int32_t kMaterialsKey = 102;
inline constexpr std::int32_t kObjectKeyBase = 1000;
inline constexpr std::int32_t kCameraKeyBase = 1900;
inline constexpr std::int32_t kLightKeyBase = 2000;

// Object block keys.
inline constexpr std::int32_t kObjectPathKey = 1000;
inline constexpr std::size_t kObjectPathSize = 255;
// Stored paths at least this long are not looked up (the object keeps its frames only).
inline constexpr std::size_t kMaxLoadablePathLength = 200;

// Frame block keys.
inline constexpr std::int32_t kOlderFrameRecordKey = 0;
inline constexpr std::int32_t kFrameRecordKey = 1;
inline constexpr std::int32_t kKindDataKey = 9;
inline constexpr std::int32_t kFrameTransformKey = 10;
inline constexpr std::int32_t kColourOverrideKey = 11;
inline constexpr std::int32_t kOlderWrapKeyBase = 20;
inline constexpr int kOlderWrapCount = 8;
inline constexpr std::int32_t kWrapKeyBase = 100;

// Transform block keys.
inline constexpr std::int32_t kTransformRecordKey = 0;
inline constexpr std::int32_t kTransformExtraKey = 1;
inline constexpr std::int32_t kPositionTrackKey = 10;
inline constexpr std::int32_t kDirectionTrackKey = 11;
inline constexpr std::int32_t kUpTrackKey = 12;
inline constexpr std::int32_t kScaleTrackKey = 13;

// Camera and light block keys.
inline constexpr std::int32_t kCameraRecordKey = 0;
inline constexpr std::int32_t kCameraTransformKey = 1;
inline constexpr std::int32_t kCameraTargetKey = 2;
inline constexpr std::int32_t kFovTrackKey = 10;
inline constexpr std::int32_t kAspectTrackKey = 11;
inline constexpr std::int32_t kLightRecordKey = 0;
inline constexpr std::int32_t kLightTransformKey = 1;
inline constexpr std::int32_t kLightSpecularKey = 2;
inline constexpr std::int32_t kLightDiffuseTrackKey = 12;
inline constexpr std::int32_t kLightSpecularTrackKey = 13;

// Record sizes and offsets.
inline constexpr int kCameraCutFileRecordSize = 1;
inline constexpr int kOlderCameraCutRecordSize = 9;
inline constexpr std::size_t kSceneRecordSize = 140;
inline constexpr std::size_t kSceneReservedOffset = 56;
inline constexpr std::size_t kSceneReservedSize = 80;
inline constexpr std::size_t kSceneTargetRecordSize = 12;
inline constexpr std::size_t kFrameRecordSize = 528;
inline constexpr std::size_t kFrameNameSize = 512;
inline constexpr std::size_t kOlderFrameNameOffset = 12;
inline constexpr std::size_t kOlderBindingOffset = 540;
inline constexpr std::size_t kOlderFrameRecordSize = 556;
inline constexpr std::size_t kTransformRecordSize = 368;
inline constexpr std::size_t kTransformNameSize = 256;
inline constexpr std::size_t kTransformExtraSize = 152;
inline constexpr std::size_t kCameraLockOffset = 32;
inline constexpr std::size_t kCameraRecordSize = 28;
inline constexpr std::size_t kCameraTargetRecordSize = 24;
inline constexpr std::size_t kLightRecordSize = 160;
inline constexpr std::size_t kD3DLightRecordSize = 104;

// What loading and saving use besides the scene. Every member may be null.
struct SceneFileEnv {
    // The scene's material set: keys 100, 101 (remapping) and 102.
    CMaterialManager* materials = nullptr;
    // The file search's folders: loading sets the folder of the last loaded scene.
    SearchPaths* paths = nullptr;
    // Parts of the file that could not be read (the rest was loaded).
    std::vector<Error>* problems = nullptr;
};

// Loads the scene file at `path` into `scene`, replacing it. A file that does not exist, cannot
// be unpacked or holds no scene record is refused with the scene unchanged. Damaged parts
// inside a valid file are skipped (their objects keep their defaults), each noted in
// env.problems; the returned Status is then the first of them, so callers see the load was
// partial. The scene's name becomes the file name without folder and extension, its path `path`.
Status LoadSceneFile(Context& ctx, CScene& scene, const std::string& path,
                     const SceneFileEnv& env = {});

// True when `status` is the refusal of a scene file that does not exist.
bool IsMissingSceneFile(const Status& status);

// The packed scene file bytes of `scene` (the texture list from the registry's used flags as
// they are; see SaveSceneFile).
Bytes BuildSceneFile(Context& ctx, CScene& scene, const SceneFileEnv& env = {});

// Writes `scene` to `path` (replacing the file atomically). With a device, the used flags of the
// texture registry are cleared and the scene drawn once first (MarkUsedTextures), so that only
// the textures the scene really uses are listed. Name and path of the scene follow the file;
// nothing else changes: the current scene, the selection, the played time and the device's
// matrices are as they were.
Status SaveSceneFile(Context& ctx, CScene& scene, const std::string& path,
                     const SceneFileEnv& env = {});

// `scenara inspect` of a scene file: {"type": "x2", "blocks" (keys in file order), "scene",
// "target", "tracks", "camera_cuts", "older_material_set", "textures", "materials", "objects",
// "cameras", "lights"}, each record read as loading reads it. Fails on a file that is not a
// scene file.
Result<std::string> InspectSceneFile(const std::string& path);

// The transform block of `tr`, and reading one into it (missing records keep their values).
Bytes SaveTransformBlock(CTransform& tr);
Status LoadTransformBlock(CTransform& tr, ByteSpan block, const std::string& file);

// --- states of single things, in the stored form of the scene file (undo snapshots, the
// object copier). Loading into an existing thing sets what the block holds and keeps the rest.

// The frame block (frame record, transform, colour override, wraps, kind data of the root).
// Loading it into a frame replaces those; a colour override or wrap that the block lacks is
// dropped. The mesh is not touched.
Bytes SaveFrameBlock(CObj& obj, CFrame& frame, bool root);
Status LoadFrameState(Context& ctx, CScene& scene, CObj& obj, CFrame& frame, bool root,
                      ByteSpan block, const std::string& file);

// The object block (its .X path and every frame block). Loading makes a new object: the .X
// file is found and read again, then the frames take their stored state.
Bytes SaveObjectBlock(CObj& obj);
Result<std::unique_ptr<CObj>> LoadObjectFromBlock(Context& ctx, CScene& scene, ByteSpan block,
                                                  const std::string& file,
                                                  std::vector<Error>* problems = nullptr);

// Camera and light blocks, loaded into an existing camera or light.
Bytes SaveCameraBlock(CCamera& camera);
Status LoadCameraState(CCamera& camera, ByteSpan block, const std::string& file);
Bytes SaveLightBlock(CLight& light);
Status LoadLightState(CLight& light, ByteSpan block, const std::string& file);

// The scene's own settings: its record, render target, colour and fog tracks and camera cuts
// (as a track block). Loading leaves the player's position, clock stamp and direction alone:
// they are played, not authored.
Bytes SaveSceneSettings(CScene& scene);
Status LoadSceneSettings(CScene& scene, ByteSpan block, const std::string& file);

// Draws `scene` once with a frame delta of 0 to mark the textures it uses in the registry, then
// puts back the current scene, the scene's player, the clocks and the device's matrices.
void MarkUsedTextures(Context& ctx, CScene& scene);

}  // namespace scenara
