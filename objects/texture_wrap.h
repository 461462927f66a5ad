// TextureWrap: generates or transforms the texture coordinates of one texture stage while a
// frame is drawn with one pass row of its material. A frame's MaterialBinding keeps up to four
// wraps (stages 0..3) for each of its 20 pass rows; drawing applies those of stages 0 and 1.
//
// Modes: 0 "Original" (the mesh's own coordinates), 1 "Environment" (camera-space normals),
// 2 "Camera" (camera-space positions), 3 "Projected" (positions projected from the object),
// 4 "Cube mapping" (camera-space reflection vectors).
//
// Wrap block (a flattened BlockContainer), key 0 = this 84-byte record:
//
//   | offset | width     | field                               |
//   |--------|-----------|-------------------------------------|
//   | 0      | int16     | mode                                |
//   | 2      | int16     | reserved                            |
//   | 4      | 3 x float | size (the values, not the link)     |
//   | 16     | 3 x float | direction (radians)                 |
//   | 28     | 3 x float | rotation (radians)                  |
//   | 40     | 3 x float | velocity offset                     |
//   | 52     | 2 x float | origin                              |
//   | 60     | 2 x float | tile                                |
//   | 68     | 2 x float | velocity                            |
//   | 76     | int32     | rotation on                         |
//   | 80     | int32     | velocity on                         |
//
// A loaded wrap keeps the saved size instead of following its frame's box.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "common/status.h"
#include "math/types.h"

namespace scenara {

namespace gfx {
class Device;
}
class JsonWriter;
struct MaterialBinding;

inline constexpr std::size_t kWrapRecordSize = 84;
inline constexpr std::int32_t kWrapRecordKey = 0;
// Stages of a row whose wraps reach the device.
inline constexpr int kAppliedWrapStages = 2;
inline constexpr float kMinWrapTile = 0.01f;

enum WrapMode : std::int16_t {
    kWrapOriginal = 0,
    kWrapEnvironment = 1,
    kWrapCamera = 2,
    kWrapProjected = 3,
    kWrapCubeMapping = 4,
};

class TextureWrap {
public:
    // `size` links the projection's scale to the owning frame's bounding-box size (not owned;
    // null uses a unit size).
    explicit TextureWrap(const D3DXVECTOR3* size = nullptr);

    std::int16_t Mode() const { return m_mode; }
    void SetMode(std::int16_t mode) {
        m_mode = mode;
        RebuildBase();
    }

    void SetDirection(float x, float y, float z);
    void SetRotation(float x, float y, float z);
    void SetWrapVelocity(float u, float v);
    // Moves the projection directly (viewport dragging).
    void SetOffset(float x, float y, float z);
    void SetOrigin(float x, float y);
    // A tile of 0 becomes 0.01.
    void SetTile(float x, float y);

    const D3DXVECTOR3& Direction() const { return m_direction; }
    const D3DXVECTOR3& Rotation() const { return m_rotation; }
    const D3DXVECTOR2& Origin() const { return m_origin; }
    const D3DXVECTOR2& Tile() const { return m_tile; }
    const D3DXVECTOR2& Velocity() const { return m_velocity; }
    D3DXVECTOR3 Size() const { return m_sizeLink ? *m_sizeLink : m_size; }
    const D3DXMATRIX& Base() const { return m_base; }
    const D3DXMATRIX& DirectionMatrix() const { return m_directionMatrix; }

    // The texture transform of modes 1..4 before it is inverted: base x direction (x rotation)
    // (x offset), and for mode 3 x world x view.
    D3DXMATRIX Transform(const D3DXMATRIX& world, const D3DXMATRIX& view) const;

    // Sets the stage's coordinate source, texture transform and transform flags on `device`.
    void Apply(gfx::Device& device, int stage) const;

    Bytes Save() const;
    // A block that does not hold a whole record leaves the wrap unchanged.
    Status Load(ByteSpan block, std::string_view file = {});

    // The fields `scenara inspect` prints for a stored wrap block: "mode", "option" (the
    // reserved field), "size", "direction", "rotation", "velocity_offset", "origin", "tile",
    // "velocity", "rotation_on", "velocity_on". Nothing for a block that does not load.
    static void WriteJson(JsonWriter& w, ByteSpan block);

private:
    void RebuildBase();

    std::int16_t m_mode = kWrapProjected;
    std::int16_t m_reserved = 0;
    D3DXMATRIX m_base;
    D3DXMATRIX m_directionMatrix;
    D3DXMATRIX m_rotationMatrix;
    D3DXMATRIX m_offsetMatrix;
    const D3DXVECTOR3* m_sizeLink;
    D3DXVECTOR3 m_size{1, 1, 1};
    D3DXVECTOR3 m_direction{0, 0, 1};
    D3DXVECTOR3 m_rotation{0, 0, 0};
    D3DXVECTOR3 m_velocityOffset{0, 0, 0};
    D3DXVECTOR2 m_origin{0.5f, 0.5f};
    D3DXVECTOR2 m_tile{1, 1};
    D3DXVECTOR2 m_velocity{0, 0};
    std::int32_t m_rotationOn = 0;
    std::int32_t m_velocityOn = 0;
};

// Applies the row's wraps of stages 0 and 1 (stages 2 and 3 are kept but not drawn).
void ApplyWraps(gfx::Device& device, const MaterialBinding& binding, int row);

}  // namespace scenara
