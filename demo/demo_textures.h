// The demo project's textures, painted in code: tileable noise, stone tiles, marble, a soft glow,
// a banded planet, a star sky and the translucent bands of a planet's rings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scenara::demo {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom

    Picture(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4) {}
    void Set(int x, int y, float r, float g, float b, float a = 1.0f);
};

// Fractal value noise in [0, 1] that tiles with period `period` in x and y (in lattice cells
// of the first octave).
float TileNoise(float x, float y, int period, int octaves, std::uint32_t seed);

Picture PaintStoneTiles(int size);
Picture PaintMarble(int size);
Picture PaintGlow(int size);
Picture PaintPlanet(int width, int height);
Picture PaintStars(int width, int height);
Picture PaintRings(int width, int height);

}  // namespace scenara::demo
