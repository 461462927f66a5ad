// Writes RGBA8 images as PNG files (the `render` command, tests, benchmarks).
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"

namespace scenara::gfx {

// rgba: width * height * 4 bytes, top row first.
Status WritePng(const std::string& path, int width, int height, const std::uint8_t* rgba);

}  // namespace scenara::gfx
