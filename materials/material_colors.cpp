/*
 * Keeps a device material's colours and power, each with its own animation track, and evaluates
 * them into a D3DMATERIAL8; it also records edits as keys and saves, loads and prints the colours.
 * The setters change the base value, pass the new value to RecordKey at the scene time, and clear
 * m_evaluated. Evaluate then recomputes only when that flag is clear or the time has changed,
 * letting each track that has keys replace its base value. ApplyOverride is the path to a device
 * and acts only when use is 1. Save and Load pair the 64-byte colours record with one block per
 * track.
 */
#include "materials/material_colors.h"

#include "common/block_container.h"
#include "common/json.h"
#include "gfx/device.h"
#include "materials/blob_notes.h"
#include "objects/anim_player.h"
#include "objects/record_fields.h"
#include "scene/context.h"

namespace scenara {

namespace {

// A track without a key list, or with no keys in use, leaves the base value alone.
bool HasKeys(const AnimTrack& track) {
    return track.Keys() && track.Keys()->CountInUse() > 0;
}

// Reads r, g, b, a from four consecutive floats.
ColorValue ToColour(const float* v) {
    return ColorValue{v[0], v[1], v[2], v[3]};
}

}  // namespace

float SceneTime(const Context& ctx) {
    return ctx.scenePlayer ? ctx.scenePlayer->Current() : 0.0f;
}

CMaterialColors::CMaterialColors(int use) : m_use(use) {}

void CMaterialColors::Evaluate(float time) {
    // Repeated calls at the same time skip the tracks. Setters and Load clear m_evaluated so that
    // a call at an unchanged time still recomputes.
    if (!m_evaluated || time != m_lastTime) {
        m_evaluated = true;
        m_lastTime = time;
        // Track time is seconds times the key rate: 2.5 s at the default 6 keys per second
        // evaluates at 15.
        const float t = time * KeyRate();
        const float* d = m_diffuseTrack.Evaluate(t);
        if (HasKeys(m_diffuseTrack)) m_diffuse = ToColour(d);
        const float* e = m_emissiveTrack.Evaluate(t);
        if (HasKeys(m_emissiveTrack)) m_emissive = ToColour(e);
        const float* s = m_specularTrack.Evaluate(t);
        if (HasKeys(m_specularTrack)) m_specular = ToColour(s);
        const float* p = m_powerTrack.Evaluate(t);
        // The power track is vector-2, and only its x is used.
        if (HasKeys(m_powerTrack)) m_power = p[0];
    }
    // Runs even on a cached call, so the material always mirrors the current base values. Ambient
    // takes the diffuse colour; there is no separate ambient.
    m_material.Diffuse = m_diffuse;
    m_material.Ambient = m_diffuse;
    m_material.Specular = m_specular;
    m_material.Emissive = m_emissive;
    m_material.Power = m_power;
}

bool CMaterialColors::ApplyOverride(gfx::Device* device, float time, float* diffuseAlpha) {
    if (m_use != 1) return false;
    Evaluate(time);
    // Without a device the colours are still evaluated and the alpha is still reported.
    if (device) device->SetMaterial(&m_material);
    if (diffuseAlpha) *diffuseAlpha = m_material.Diffuse.a;
    return true;
}

int CMaterialColors::SetColor(Context& ctx, int n, D3DCOLOR colour) {
    const ColorValue c = D3DToColorValue(colour);
    const float v[4] = {c.r, c.g, c.b, c.a};
    AnimTrack* track = nullptr;
    switch (n) {
        case kColourDiffuse:
            m_diffuse = c;
            track = &m_diffuseTrack;
            break;
        case kColourEmissive:
            m_emissive = c;
            track = &m_emissiveTrack;
            break;
        case kColourSpecular:
            m_specular = c;
            track = &m_specularTrack;
            break;
        // Any other channel changes nothing and gives the same 1 as success.
        default:
            return 1;
    }
    // Clearing the flag afterwards makes the next Evaluate recompute even at an unchanged time.
    RecordKey(ctx, *track, SceneTime(ctx), KeyRate(), v);
    m_evaluated = false;
    return 1;
}

void CMaterialColors::SetPower(Context& ctx, float power) {
    m_power = power;
    // Pads the power to the vector-2 track with a zero y.
    const float v[2] = {power, 0.0f};
    RecordKey(ctx, m_powerTrack, SceneTime(ctx), KeyRate(), v);
    m_evaluated = false;
}

// The power track is not listed.
int CMaterialColors::ListTracks(TrackListing& out) {
    out.title = "Material";
    out.Add("Color", &m_diffuseTrack);
    out.Add("Specular", &m_specularTrack);
    out.Add("Emissive", &m_emissiveTrack);
    return out.Count();
}

Bytes CMaterialColors::Save() const {
    ByteWriter w;
    w.I32(m_use);
    WriteColour(w, m_diffuse);
    WriteColour(w, m_emissive);
    WriteColour(w, m_specular);
    w.F32(m_power);
    // Two constants pad the record to 4 + 48 + 4 + 8 = 64 bytes; Load never reads them.
    w.I32(0);
    w.I32(1);
    BlockContainer c;
    c.SetBlock(kColoursRecordKey, w.bytes());
    // All four track blocks are written, even for tracks that have no keys.
    c.SetBlock(kDiffuseTrackKey, m_diffuseTrack.SaveBlob());
    c.SetBlock(kEmissiveTrackKey, m_emissiveTrack.SaveBlob());
    c.SetBlock(kSpecularTrackKey, m_specularTrack.SaveBlob());
    c.SetBlock(kPowerTrackKey, m_powerTrack.SaveBlob());
    return c.Serialize();
}

bool CMaterialColors::Load(ByteSpan blob, BlobNotes& notes) {
    BlockContainer c;
    if (!c.Parse(blob, notes.File())) {
        notes.Note("material colours are damaged and were skipped");
        return false;
    }
    // The record is optional. A wrong-sized record is noted and ignored, but the tracks below are
    // still loaded.
    if (const Bytes* rec = c.GetBlock(kColoursRecordKey)) {
        if (rec->size() != kColoursRecordSize) {
            notes.Note("material colours record has a wrong size and was skipped");
        } else {
            ByteReader r(*rec);
            // Reading stops after offset 55.
            m_use = r.I32();
            m_diffuse = ReadColour(r);
            m_emissive = ReadColour(r);
            m_specular = ReadColour(r);
            m_power = r.F32();
        }
    }
    const std::pair<std::int32_t, AnimTrack*> tracks[] = {{kDiffuseTrackKey, &m_diffuseTrack},
                                                          {kEmissiveTrackKey, &m_emissiveTrack},
                                                          {kSpecularTrackKey, &m_specularTrack},
                                                          {kPowerTrackKey, &m_powerTrack}};
    // Each present block loads on its own, so a damaged track is noted while the others are still
    // tried; an absent block leaves its track unchanged.
    for (const auto& [key, track] : tracks) {
        const Bytes* block = c.GetBlock(key);
        if (!block) continue;
        if (!track->LoadBlob(*block, notes.File()))
            notes.Note("a material colour track is damaged and was skipped");
    }
    m_evaluated = false;
    // False is returned only when the blob does not parse; a skipped record or track still returns
    // true.
    return true;
}

namespace {

void WriteColourJson(JsonWriter& w, std::string_view name, const ColorValue& c) {
    w.Key(name).BeginArray().Double(c.r).Double(c.g).Double(c.b).Double(c.a).EndArray();
}

// Lists the key numbers that are in use and skips kFreeKey entries; a track without a key list
// gives an empty array.
void WriteKeysJson(JsonWriter& w, std::string_view name, const AnimTrack& track) {
    w.Key(name).BeginArray();
    if (const KeyList* keys = track.Keys())
        for (const KeyList::Entry& e : keys->Entries())
            if (e.key != kFreeKey) w.Int(e.key);
    w.EndArray();
}

}  // namespace

void WriteColoursJson(JsonWriter& w, const CMaterialColors& colours) {
    w.BeginObject().Field("use", colours.Use());
    WriteColourJson(w, "diffuse", colours.Diffuse());
    WriteColourJson(w, "emissive", colours.Emissive());
    WriteColourJson(w, "specular", colours.Specular());
    w.Field("power", static_cast<double>(colours.Power()));
    w.Key("tracks").BeginObject();
    WriteKeysJson(w, "diffuse", colours.DiffuseTrack());
    WriteKeysJson(w, "emissive", colours.EmissiveTrack());
    WriteKeysJson(w, "specular", colours.SpecularTrack());
    WriteKeysJson(w, "power", colours.PowerTrack());
    w.EndObject();
    w.EndObject();
}

}  // namespace scenara
