// Import of scenes stored by an earlier version of the program (".QZS"): only the objects
// survive, each loaded again from its .X file and placed as stored.
//
// Old scene file: a flattened keyed block container (not packed). Block 0 is a flattened
// container whose blocks in use are the object entries, in entry order; block 60 is present
// but not used. A file starting with the bytes 0x44 0x40 0x5F is not an importable scene.
//
// Object entry: a flattened container whose block 0 is the object record:
//
//   | offset | width    | field                                                      |
//   |--------|----------|------------------------------------------------------------|
//   | 0      | 640      | not used by the import                                     |
//   | 640    | 3 floats | position x, y, z, in units ten times larger than today's   |
//   | 652    | 3 floats | direction                                                  |
//   | 664    | 3 floats | up                                                         |
//   | 676    | float    | size steps s: the scale is 0.1 x 1.02^ceil(s) (s > 0) or   |
//   |        |          | 0.1 x 0.98^ceil(-s) (s < 0)                                |
//   | 680    | char[]   | path of the object's .X file, zero-terminated              |
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/status.h"
#include "math/d3dx_math.h"

namespace scenara {

struct Context;

inline constexpr std::int32_t kOldSceneObjectsBlock = 0;
// Present in every old scene file, not used by the import.
inline constexpr std::int32_t kOldSceneUnusedBlock = 60;
inline constexpr std::int32_t kOldObjectRecordBlock = 0;
inline constexpr std::size_t kOldObjectPositionOffset = 640;
inline constexpr std::size_t kOldObjectDirectionOffset = 652;
inline constexpr std::size_t kOldObjectUpOffset = 664;
inline constexpr std::size_t kOldObjectSizeStepsOffset = 676;
inline constexpr std::size_t kOldObjectPathOffset = 680;
// Stored positions are ten times today's units; objects come in at a tenth of their size.
inline constexpr float kOldSceneUnit = 0.1f;
inline constexpr float kOldSizeStepDown = 0.98f;
inline constexpr float kOldSizeStepUp = 1.02f;

// One object entry as stored.
struct OldSceneObject {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 direction{0, 0, 1};
    D3DXVECTOR3 up{0, 1, 0};
    float sizeSteps = 0.0f;
    std::string path;
};

// The object entries of an old scene file, in entry order; entries too short for the record
// (or not containers) are skipped. Fails for bytes that are not a flattened container or that
// start with the mark of the files that are not scenes.
Result<std::vector<OldSceneObject>> DecodeOldScene(ByteSpan bytes, const std::string& file);

// The JSON object `scenara inspect` prints for an old scene file: {"type": "qzs", "objects":
// [{"path", "position", "direction", "up", "size_steps"}]}.
Result<std::string> InspectOldSceneFile(const std::string& path);

// The scale factor of s size steps (1 for s = 0).
float OldSizeFactor(float sizeSteps);

// Resets the current scene and imports the objects of the old scene file at `path` into it.
// Returns 1 when done; 0 with "Scene not found" for a missing file, or with "ERR" for a file
// that is not an importable scene.
int ImportOldScene(Context& ctx, const std::string& path);

}  // namespace scenara
