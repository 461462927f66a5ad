/*
 * Implements CLight: a light record whose colours can be keyed on tracks and whose position and
 * direction follow the object's transform. The colour setters store the colour in 8-bit form, push
 * the quantised value into the light and, while animating, key a track at the scene player's time.
 * Evaluate runs per frame: it reads the tracks at t × keyRate, combines the object's world matrix
 * with the device's current world matrix, writes that back to the device, and takes the light's
 * position from the result. DrawIcon and TypeSuffix choose an icon mesh and a label by light type.
 */
#include "objects/light.h"

#include "gfx/device.h"
#include "objects/anim_player.h"
#include "objects/device_matrix.h"
#include "objects/icon_drawer.h"
#include "scene/context.h"

namespace scenara {

namespace {

// Without a scene player, keys are recorded at time 0.
float SceneTime(const Context& ctx) {
    return ctx.scenePlayer ? ctx.scenePlayer->Current() : 0.0f;
}

// Colours reach the device through their 8-bit form.
ColorValue Quantised(D3DCOLOR c) {
    // The round trip through D3DCOLOR gives the light exactly the 8-bit value that is stored, so
    // each component becomes a multiple of 1/255.
    return D3DToColorValue(c);
}

// Reads four consecutive floats as r, g, b, a, the shape in which track values are taken here.
ColorValue ToColour(const float* v) {
    return ColorValue{v[0], v[1], v[2], v[3]};
}

}  // namespace

CLight::CLight() {
    gfx::D3DLIGHT8& l = m_lr.light;
    l.Type = gfx::D3DLIGHT_DIRECTIONAL;
    l.Diffuse = Quantised(m_lr.diffuse);
    l.Range = kLightDefaultRange;
    l.Falloff = 1.0f;
    l.Attenuation0 = l.Attenuation1 = l.Attenuation2 = kLightDefaultAttenuation;
    l.Theta = kLightDefaultTheta;
    l.Phi = kLightDefaultPhi;
}

void CLight::SetDiffuse(Context& ctx, const ColorValue& colour) {
    m_lr.diffuse = ColorValueToD3D(colour);
    m_lr.light.Diffuse = Quantised(m_lr.diffuse);
    // `&colour.r` hands the track the colour's four components as one float array starting at r.
    if (m_lr.animate) RecordKey(ctx, m_diffuseTrack, SceneTime(ctx), m_lr.keyRate, &colour.r);
}

void CLight::SetSpecular(Context& ctx, const ColorValue& colour) {
    m_lr.specular = ColorValueToD3D(colour);
    m_lr.light.Specular = Quantised(m_lr.specular);
    if (m_lr.animate) RecordKey(ctx, m_specularTrack, SceneTime(ctx), m_lr.keyRate, &colour.r);
}

// 1 sets diffuse and 2 sets specular; any other value changes nothing but still returns 1.
int CLight::SetColor(Context& ctx, int which, D3DCOLOR colour) {
    if (which == 1) SetDiffuse(ctx, D3DToColorValue(colour));
    if (which == 2) SetSpecular(ctx, D3DToColorValue(colour));
    return 1;
}

int CLight::Evaluate(const Context& ctx, gfx::Device* device, float t) {
    const D3DXMATRIX& world = ComputeWorld(ctx, t);

    // Tracks are keyed in key units, not seconds: with keyRate 30 and t 2, both tracks are read at
    // key 60.
    const float k = t * m_lr.keyRate;
    const float* d = m_diffuseTrack.Evaluate(k);
    // A track overrides the stored colour only while one of its keys is in effect; otherwise the
    // last set colour stays.
    if (m_diffuseTrack.HasKeyInEffect()) m_lr.diffuse = ColorValueToD3D(ToColour(d));
    const float* s = m_specularTrack.Evaluate(k);
    if (m_specularTrack.HasKeyInEffect()) m_lr.specular = ColorValueToD3D(ToColour(s));
    m_lr.light.Diffuse = Quantised(m_lr.diffuse);
    m_lr.light.Specular = Quantised(m_lr.specular);

    D3DXMATRIX m = world;
    // The device's current world matrix serves as the parent: m = world × parent is written back
    // to the device, and without a device m stays the object's own world.
    if (device) {
        gfx::D3DMATRIX current;
        device->GetTransform(gfx::D3DTS_WORLD, &current);
        const D3DXMATRIX parent = FromDeviceMatrix(current);
        D3DXMatrixMultiply(&m, &world, &parent);
        const gfx::D3DMATRIX set = ToDeviceMatrix(m);
        device->SetTransform(gfx::D3DTS_WORLD, &set);
    }
    // Position comes from the translation row (_41, _42, _43) of the combined matrix.
    m_lr.light.Position = {m._41, m._42, m._43};

    D3DXVECTOR3 dir;
    D3DXVec3Normalize(&dir, &Direction());
    m_lr.light.Direction = {dir.x, dir.y, dir.z};
    return 1;
}

void CLight::DrawIcon(gfx::Device& device, IconDrawer* icons) const {
    if (!icons || !icons->Loaded()) return;
    IconMesh mesh;
    // Directional lights use the kCameraFirst icon; any other type draws no icon.
    switch (m_lr.light.Type) {
        case gfx::D3DLIGHT_POINT:
            mesh = IconMesh::kPoint;
            break;
        case gfx::D3DLIGHT_SPOT:
            mesh = IconMesh::kSpot;
            break;
        case gfx::D3DLIGHT_DIRECTIONAL:
            mesh = IconMesh::kCameraFirst;
            break;
        default:
            return;
    }
    // Stage 0 outputs only the texture factor, set to the light's diffuse colour, so the icon
    // shows in the light's colour.
    device.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
    device.SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TFACTOR);
    device.SetRenderState(gfx::D3DRS_TEXTUREFACTOR, ColorValueToD3D(m_lr.light.Diffuse));
    icons->Draw(device, mesh);
}

// Only the diffuse track is listed, under "Color"; the return value is the listing's count.
int CLight::ListTracks(TrackListing& out) {
    out.title = "Light";
    out.Add("Color", &m_diffuseTrack);
    return out.Count();
}

// Unknown types give an empty string; the known labels carry a space on each side.
const char* CLight::TypeSuffix(gfx::D3DLIGHTTYPE type) {
    switch (type) {
        case gfx::D3DLIGHT_POINT:
            return " (Point) ";
        case gfx::D3DLIGHT_SPOT:
            return " (Spot) ";
        case gfx::D3DLIGHT_DIRECTIONAL:
            return " (Directional) ";
        default:
            return "";
    }
}

}  // namespace scenara
