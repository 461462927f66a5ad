// CLight: a device light placed by a transform. Diffuse and specular colours are keyable; the
// scene evaluates every light once per frame and hands the light record to the device.
#pragma once

#include "common/colour.h"
#include "gfx/d3d8.h"
#include "objects/anim_track.h"
#include "objects/transform.h"

namespace scenara {

namespace gfx {
class Device;
}
class IconDrawer;

inline constexpr D3DCOLOR kLightDefaultDiffuse = 0x00DDDDDD;
inline constexpr float kLightDefaultRange = 100000.0f;
inline constexpr float kLightDefaultAttenuation = 0.0005f;
inline constexpr float kLightDefaultTheta = 0.2f;
inline constexpr float kLightDefaultPhi = 1.2f;

// The stored state of a light after its transform.
struct LightRecord {
    // Kept with the light; all 0 except diffuse alpha 1.
    gfx::D3DMATERIAL8 material{{0, 0, 0, 1}, {}, {}, {}, 0};
    int on = 0;
    gfx::D3DLIGHT8 light;
    float keyRate = kDefaultKeyRate;
    // Recording of colour keys allowed ("Animate"); the page sets it.
    int animate = 0;
    D3DCOLOR diffuse = kLightDefaultDiffuse;
    D3DCOLOR specular = 0;
};

class CLight : public CTransform, public TrackOwner {
public:
    CLight();

    // The diffuse colour passes through 8 bits per channel; keyed at the integer part of (key
    // rate x scene time) while recording and animate is set.
    void SetDiffuse(Context& ctx, const ColorValue& colour);
    void SetSpecular(Context& ctx, const ColorValue& colour);
    // The palette's target: 1 diffuse, 2 specular; anything else changes nothing. Returns 1.
    int SetColor(Context& ctx, int which, D3DCOLOR colour);

    // Computes the world matrix at t, plays the colour tracks, sets (world x the device's current
    // world) as the device world matrix (the caller restores it) and takes the light's position
    // from it; the direction is the transform's, normalised. Without a device the position is
    // the world matrix's translation. Returns 1.
    int Evaluate(const Context& ctx, gfx::Device* device, float t);

    // The marker for the light's type in the light's diffuse colour, under the world matrix the
    // last Evaluate set. Nothing without loaded icons or for types other than 1, 2, 3.
    void DrawIcon(gfx::Device& device, IconDrawer* icons) const;

    // "Light": "Color".
    int ListTracks(TrackListing& out) override;

    // " (Point) ", " (Spot) ", " (Directional) " or "" for other types.
    static const char* TypeSuffix(gfx::D3DLIGHTTYPE type);

    bool On() const { return m_lr.on != 0; }
    void SetOn(bool on) { m_lr.on = on ? 1 : 0; }
    const gfx::D3DLIGHT8& Light() const { return m_lr.light; }
    void SetType(gfx::D3DLIGHTTYPE type) { m_lr.light.Type = type; }
    // The reach of point and spot lights, and how their light falls off with distance
    // (1 / (a0 + a1 d + a2 d^2)).
    void SetRange(float range) { m_lr.light.Range = range; }
    void SetAttenuation(float a0, float a1, float a2) {
        m_lr.light.Attenuation0 = a0;
        m_lr.light.Attenuation1 = a1;
        m_lr.light.Attenuation2 = a2;
    }
    // A spot light's inner and outer cone angles (radians) and the falloff between them.
    void SetSpotCone(float theta, float phi, float falloff) {
        m_lr.light.Theta = theta;
        m_lr.light.Phi = phi;
        m_lr.light.Falloff = falloff;
    }
    D3DCOLOR Diffuse() const { return m_lr.diffuse; }
    D3DCOLOR Specular() const { return m_lr.specular; }
    bool AnimateColours() const { return m_lr.animate != 0; }
    void SetAnimateColours(bool on) { m_lr.animate = on ? 1 : 0; }
    float ColourKeyRate() const { return m_lr.keyRate; }
    const LightRecord& LightState() const { return m_lr; }
    void SetLightState(const LightRecord& r) { m_lr = r; }
    AnimTrack& DiffuseTrack() { return m_diffuseTrack; }
    AnimTrack& SpecularTrack() { return m_specularTrack; }

private:
    LightRecord m_lr;
    AnimTrack m_diffuseTrack{TrackType::kColour};
    AnimTrack m_specularTrack{TrackType::kColour};
};

}  // namespace scenara
