// The names the pass editor shows for the numeric device values a texture pass holds: texture
// operations, texture arguments, blend factors, cull and fill modes. The editor fills its combo
// boxes from these in value order and keeps the value itself as item data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scenara {

// Values the editor offers, first and last inclusive.
inline constexpr int kFirstTextureOp = 1;
inline constexpr int kLastTextureOp = 24;
inline constexpr int kFirstTextureArg = 0;
inline constexpr int kLastTextureArg = 3;
inline constexpr int kFirstBlendFactor = 1;
inline constexpr int kLastBlendFactor = 13;

// Operations 1..24; any other value is "DISABLE".
const char* TextureOpName(std::uint32_t value);
// Arguments by their low four bits (the complement flag has its own check box).
std::string TextureArgName(std::uint32_t value);
// Blend factors by their low four bits; 0, 14 and 15 read "SRCCOLOR".
std::string BlendFactorName(std::uint32_t value);

// (value, name) in the order the editor offers them.
const std::vector<std::pair<int, const char*>>& CullModeNames();
const std::vector<std::pair<int, const char*>>& FillModeNames();

}  // namespace scenara
