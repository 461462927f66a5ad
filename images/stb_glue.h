// The calls images/ makes into its private copy of stb_image (internal to images/).
#pragma once

#include <cstdint>

namespace scenara::images::stb {

// Size and channel count in the file, from the header only.
bool Info(const std::uint8_t* data, int length, int* width, int* height, int* channels);
// Decoded RGBA8 pixels, top row first (free with Free), or nullptr. `channels`: as in the file.
std::uint8_t* LoadRgba(const std::uint8_t* data, int length, int* width, int* height,
                       int* channels);
void Free(std::uint8_t* pixels);
// Why the last call on this thread failed, or nullptr.
const char* FailureReason();

}  // namespace scenara::images::stb
