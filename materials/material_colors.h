// CMaterialColors: a device material whose diffuse, emissive and specular colours and power can
// be keyed. Free-standing (use = 1) it is the colour override of a frame's material binding;
// inside a texture pass (use = 0 by default) it is the pass's optional colours.
//
// Material-colours blob (a flattened BlockContainer):
//
//   | key | block                                  |
//   |-----|----------------------------------------|
//   | 0   | colours record, 64 bytes (below)       |
//   | 10  | diffuse colour track block             |
//   | 11  | emissive colour track block            |
//   | 12  | specular colour track block            |
//   | 13  | power track block (vector-2; x = power) |
//
// Colours record:
//
//   | offset | width     | field                        |
//   |--------|-----------|------------------------------|
//   | 0      | int32     | use                          |
//   | 4      | 4 x float | diffuse r, g, b, a           |
//   | 20     | 4 x float | emissive r, g, b, a          |
//   | 36     | 4 x float | specular r, g, b, a          |
//   | 52     | float     | power                        |
//   | 56     | int32     | 0 (ignored when read)        |
//   | 60     | int32     | 1 (ignored when read)        |
//
// An absent track block leaves that track as it was.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "common/colour.h"
#include "gfx/d3d8.h"
#include "objects/anim_track.h"

namespace scenara {

namespace gfx {
class Device;
}
struct Context;
class BlobNotes;
class JsonWriter;

inline constexpr std::size_t kColoursRecordSize = 64;
inline constexpr std::int32_t kColoursRecordKey = 0;
inline constexpr std::int32_t kDiffuseTrackKey = 10;
inline constexpr std::int32_t kEmissiveTrackKey = 11;
inline constexpr std::int32_t kSpecularTrackKey = 12;
inline constexpr std::int32_t kPowerTrackKey = 13;
inline constexpr float kDefaultMaterialKeyRate = 6.0f;
inline constexpr float kDefaultPower = 10.0f;

// Colour channels of SetColor.
inline constexpr int kColourDiffuse = 1;
inline constexpr int kColourEmissive = 2;
inline constexpr int kColourSpecular = 3;

class CMaterialColors : public TrackOwner {
public:
    // use: 1 for a binding's override, 0 inside a pass.
    explicit CMaterialColors(int use = 1);
    CMaterialColors(const CMaterialColors&) = delete;
    CMaterialColors& operator=(const CMaterialColors&) = delete;

    int Use() const { return m_use; }
    void SetUse(int use) { m_use = use; }

    // The key rate (keys per second) the tracks are keyed at; points at the scene's (not owned).
    // Null means the default rate.
    void SetKeyRate(const float* rate) { m_keyRate = rate; }
    float KeyRate() const { return m_keyRate ? *m_keyRate : kDefaultMaterialKeyRate; }

    // Evaluates the tracks at `time` seconds (once per distinct time); a track with keys
    // replaces its base value. Then fills Material() from the base values.
    void Evaluate(float time);
    const gfx::D3DMATERIAL8& Material() const { return m_material; }
    // As a binding's colour override: when in use (use = 1), evaluates at `time`, hands the
    // material to `device` (when there is one), gives its diffuse alpha and returns true;
    // otherwise returns false and sets nothing.
    bool ApplyOverride(gfx::Device* device, float time, float* diffuseAlpha);

    // n = 1 diffuse, 2 emissive, 3 specular (alpha included); other n are ignored. While
    // recording, the colour is also keyed at the scene's current time. Returns 1.
    int SetColor(Context& ctx, int n, D3DCOLOR colour);
    void SetPower(Context& ctx, float power);

    const ColorValue& Diffuse() const { return m_diffuse; }
    const ColorValue& Emissive() const { return m_emissive; }
    const ColorValue& Specular() const { return m_specular; }
    float Power() const { return m_power; }

    AnimTrack& DiffuseTrack() { return m_diffuseTrack; }
    AnimTrack& EmissiveTrack() { return m_emissiveTrack; }
    AnimTrack& SpecularTrack() { return m_specularTrack; }
    AnimTrack& PowerTrack() { return m_powerTrack; }
    const AnimTrack& DiffuseTrack() const { return m_diffuseTrack; }
    const AnimTrack& EmissiveTrack() const { return m_emissiveTrack; }
    const AnimTrack& SpecularTrack() const { return m_specularTrack; }
    const AnimTrack& PowerTrack() const { return m_powerTrack; }

    // Title "Material": "Color", "Specular", "Emissive".
    int ListTracks(TrackListing& out) override;

    Bytes Save() const;
    // Takes the record (offsets 0..55) and the track blocks present. A blob that does not
    // parse, or a record of the wrong size, leaves the colours unchanged and is noted.
    bool Load(ByteSpan blob, BlobNotes& notes);

private:
    int m_use;
    const float* m_keyRate = nullptr;
    gfx::D3DMATERIAL8 m_material{};
    AnimTrack m_diffuseTrack{TrackType::kColour};
    AnimTrack m_emissiveTrack{TrackType::kColour};
    AnimTrack m_specularTrack{TrackType::kColour};
    AnimTrack m_powerTrack{TrackType::kVector2};
    ColorValue m_diffuse{1, 1, 1, 1};
    ColorValue m_emissive{0, 0, 0, 1};
    ColorValue m_specular{0, 0, 0, 1};
    float m_power = kDefaultPower;
    float m_lastTime = -1.0f;
    bool m_evaluated = false;
};

// The colours as `scenara inspect` prints them: {"use", "diffuse", "emissive", "specular" (each
// r, g, b, a), "power", "tracks": {"diffuse", "emissive", "specular", "power"} (key numbers)}.
void WriteColoursJson(JsonWriter& w, const CMaterialColors& colours);

// The scene's current time (its player's position), 0 without a scene.
float SceneTime(const Context& ctx);

}  // namespace scenara
