/*
 * Maps numeric texture-stage values to display names by indexing fixed string tables. Texture
 * operations are range-checked against the header's first/last constants. Arguments and blend
 * factors are first cut to their low four bits and fall back to a default name past the table's
 * end. The cull and fill lists are function-local statics built on first call and returned by
 * reference, so every caller shares the same vectors.
 */
#include "materials/stage_names.h"

#include <array>

namespace scenara {

namespace {

// Indexed directly by operation value, so entry i must stay the name of operation i; the 25 slots
// cover 0 through kLastTextureOp.
constexpr std::array<const char*, 25> kOpNames = {
    "DISABLE",  // placeholder for 0; never returned through the table
    "Disable",
    "Use Arg 1",
    "Use Arg 2",
    "Modulate",
    "Modulate 2X",
    "Modulate 4X",
    "Add",
    "Add Signed",
    "Add Signed 2X",
    "Subtract",
    "Add Smooth",
    "Blend Diffuse Alpha",
    "Blend Texture Alpha",
    "Blend Factor Alpha",
    "Blend Texture  AlphaPM",
    "Blend Current Alpha",
    "Premodulate",
    "Modulate Alpha & Add Color",
    "Modulate Color & Add Alpha",
    "Modulate Inv.Alpha & Add Color",
    "Modulate Inv.Color & Add Alpha",
    "BumpEnvMap",
    "BumpEnvMapLuminancE",
    "Dot Product3",
};

constexpr std::array<const char*, 4> kArgNames = {"Diffuse", "Current", "Texture", "TFactor"};

constexpr std::array<const char*, 14> kBlendNames = {
    "SRCCOLOR",  // 0 is not a factor
    "ZERO",        "ONE",          "SRCCOLOR",        "INVSRCCOLOR", "SRCALPHA",
    "INVSRCALPHA", "DESTALPHA",    "INVDESTALPHA",    "DESTCOLOR",   "INVDESTCOLOR",
    "SRCALPHASAT", "BOTHSRCALPHA", "BOTHINVSRCALPHA",
};

}  // namespace

const char* TextureOpName(std::uint32_t value) {
    if (value < kFirstTextureOp || value > kLastTextureOp) return "DISABLE";
    return kOpNames[value];
}

std::string TextureArgName(std::uint32_t value) {
    // Example: 0x12 masks to 2 and reads "Texture"; 4 through 15 fall back to "Diffuse".
    const std::uint32_t v = value & 0xF;
    return v < kArgNames.size() ? kArgNames[v] : "Diffuse";
}

std::string BlendFactorName(std::uint32_t value) {
    const std::uint32_t v = value & 0xF;
    return v < kBlendNames.size() ? kBlendNames[v] : "SRCCOLOR";
}

const std::vector<std::pair<int, const char*>>& CullModeNames() {
    static const std::vector<std::pair<int, const char*>> names = {
        {1, "Do not cull"}, {2, "Cull clockwise"}, {3, "Cull counterclockwise"}};
    return names;
}

const std::vector<std::pair<int, const char*>>& FillModeNames() {
    static const std::vector<std::pair<int, const char*>> names = {
        {1, "POINT"}, {2, "WIREFRAME"}, {3, "SOLID"}};
    return names;
}

}  // namespace scenara
