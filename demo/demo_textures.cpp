/*
 * Paints the demo's textures into RGBA Pictures. Hash gives each integer lattice point a
 * repeatable value, and Lattice wraps the point into `period` so the noise repeats. TileNoise
 * blends lattice values smoothly over several octaves, doubling frequency and period at each one
 * so the repeat stays at the same place in the picture. Each painter samples TileNoise per pixel
 * and writes colours through Picture::Set, which clamps them and rounds them to bytes.
 */
#include "demo/demo_textures.h"

#include <algorithm>
#include <cmath>

namespace scenara::demo {
namespace {

constexpr float kPi = 3.14159265358979f;

// The same x, y and seed always give the same 32 bits. The arithmetic wraps modulo 2^32.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float Lattice(int x, int y, int period, std::uint32_t seed) {
    // The double modulo maps negative coordinates into [0, period): x = −1 with period 8 gives 7.
    // The period must be positive.
    const auto px = static_cast<std::uint32_t>(((x % period) + period) % period);
    const auto py = static_cast<std::uint32_t>(((y % period) + period) % period);
    // The low 16 bits are scaled to [0, 1].
    return static_cast<float>(Hash(px, py, seed) & 0xFFFF) / 65535.0f;
}

// 3t² − 2t³ has zero slope at 0 and 1, so cell borders show no creases.
float Smooth(float t) {
    return t * t * (3 - 2 * t);
}

float Mix(float a, float b, float t) {
    return a + (b - a) * t;
}

// Clamps, then rounds to nearest: 0.5 gives 0.5·255 + 0.5 = 128.
std::uint8_t Byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

void Picture::Set(int x, int y, float r, float g, float b, float a) {
    // Pixels are row-major, 4 bytes each. Nothing checks bounds, so callers must keep x < width
    // and y < height.
    std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    p[0] = Byte(r);
    p[1] = Byte(g);
    p[2] = Byte(b);
    p[3] = Byte(a);
}

// Each octave offsets the seed by its index, so the layers differ. Dividing by the summed
// amplitudes keeps the result in [0, 1]: four octaves sum to 0.9375.
float TileNoise(float x, float y, int period, int octaves, std::uint32_t seed) {
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        // floor (not truncation) so negative coordinates pick the cell below.
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const float fx = Smooth(x - x0), fy = Smooth(y - y0);
        const float top =
            Mix(Lattice(x0, y0, period, seed + o), Lattice(x0 + 1, y0, period, seed + o), fx);
        const float bottom = Mix(Lattice(x0, y0 + 1, period, seed + o),
                                 Lattice(x0 + 1, y0 + 1, period, seed + o), fx);
        sum += Mix(top, bottom, fy) * amplitude;
        total += amplitude;
        amplitude *= 0.5f;
        x *= 2;
        y *= 2;
        period *= 2;
    }
    return sum / total;
}

// Four tiles (2×2). The noise is sampled at u·8 with period 8, so the stone grain wraps across the
// picture's edges.
Picture PaintStoneTiles(int size) {
    Picture p(size, size);
    const int tiles = 2;
    const float cell = static_cast<float>(size) / tiles;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
            const float n = TileNoise(u * 8, v * 8, 8, 4, 11);
            const int tx = static_cast<int>(x / cell), ty = static_cast<int>(y / cell);
            // A lattice of period 2 gives each of the four tiles its own brightness in [0.85, 1].
            const float shade = 0.85f + 0.15f * Lattice(tx, ty, tiles, 5);
            // Distance to the nearest grout line, in pixels.
            const float gx = std::fmod(static_cast<float>(x), cell),
                        gy = std::fmod(static_cast<float>(y), cell);
            // The pixel distance to the nearest tile border. With size 256 the cell is 128, and
            // both x = 0 and x = 127 give 0.
            const float edge = std::min(std::min(gx, cell - 1 - gx), std::min(gy, cell - 1 - gy));
            // Grout is 0 within one pixel of a border and ramps to full stone at 3.5 pixels.
            const float grout = std::clamp((edge - 1.0f) / 2.5f, 0.0f, 1.0f);
            const float k = shade * (0.75f + 0.35f * n);
            // grout = 0 yields the flat grout grey; grout = 1 yields the tinted stone colour.
            const float r = Mix(0.36f, 0.80f * k, grout), g = Mix(0.33f, 0.72f * k, grout),
                        b = Mix(0.30f, 0.62f * k, grout);
            p.Set(x, y, r, g, b);
        }
    }
    return p;
}

Picture PaintMarble(int size) {
    Picture p(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
            const float turb = TileNoise(u * 4, v * 4, 4, 5, 23);
            // pow(…, 0.25) lifts most of |sin| toward 1 (0.0625 becomes 0.5), leaving thin dark
            // veins only near the sine's zeros, which the turbulence bends.
            const float vein = std::pow(std::fabs(std::sin((u + 2.0f * turb) * 2 * kPi)), 0.25f);
            const float cloud = 0.9f + 0.1f * TileNoise(u * 8, v * 8, 8, 3, 29);
            p.Set(x, y, (0.62f + 0.38f * vein) * cloud, (0.64f + 0.36f * vein) * cloud,
                  (0.70f + 0.30f * vein) * cloud);
        }
    }
    return p;
}

Picture PaintGlow(int size) {
    Picture p(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Pixel centres are mapped to [−1, 1] on both axes.
            const float u = (x + 0.5f) / size * 2 - 1, v = (y + 0.5f) / size * 2 - 1;
            // Sparkling streaks over a soft falloff, tileable along u.
            const float n = TileNoise(static_cast<float>(x) / size * 8,
                                      static_cast<float>(y) / size * 8, 8, 3, 41);
            // The falloff is 1 at the centre and 0 at radius 1.25, so the corners (radius about
            // 1.41) are black.
            const float falloff = std::max(0.0f, 1.0f - std::sqrt(u * u + v * v) * 0.8f);
            // Squaring the noise leaves mostly dim areas with sparser bright streaks.
            const float k = std::clamp(falloff * (0.4f + 0.9f * n * n), 0.0f, 1.0f);
            p.Set(x, y, k, k, k);
        }
    }
    return p;
}

Picture PaintPlanet(int width, int height) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / width, v = static_cast<float>(y) / height;
            // x spans exactly one period of 8 while y spans only 4 of the 8, so the picture wraps
            // horizontally only.
            const float swirl = TileNoise(u * 8, v * 4, 8, 5, 77);
            // Nine stripes run down the height, pushed up and down by the swirl.
            const float band = 0.5f + 0.5f * std::sin((v * 9 + swirl * 1.4f) * 2 * kPi);
            const float fine = TileNoise(u * 32, v * 16, 32, 2, 91);
            const float r = Mix(0.55f, 0.95f, band) * (0.92f + 0.08f * fine);
            const float g = Mix(0.30f, 0.72f, band) * (0.92f + 0.08f * fine);
            const float b = Mix(0.22f, 0.48f, band) * (0.92f + 0.08f * fine);
            p.Set(x, y, r, g, b);
        }
    }
    return p;
}

Picture PaintStars(int width, int height) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / width, v = static_cast<float>(y) / height;
            // A smooth haze in few steps keeps the picture small.
            const float haze = std::round(TileNoise(u * 6, v * 3, 6, 2, 131) * 24) / 24;
            float r = 0.02f + 0.10f * haze * haze, g = 0.02f + 0.04f * haze,
                  b = 0.06f + 0.16f * haze;
            const std::uint32_t h =
                Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 7);
            // About 6 pixels in 1024 become stars: those whose low 10 bits of the hash are below
            // 6.
            if ((h & 0x3FF) < 6) {
                // Hash bits 10–17 set the star's brightness between 0.6 and 1.
                const float s = 0.6f + 0.4f * static_cast<float>((h >> 10) & 0xFF) / 255.0f;
                r = g = b = s;
                // Bit 18 tints some stars blue.
                if (h & 0x40000) b = std::min(1.0f, s + 0.2f);
            }
            p.Set(x, y, r, g, b);
        }
    }
    return p;
}

Picture PaintRings(int width, int height) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only u is used, so every row is the same.
            const float u = (x + 0.5f) / width;
            const float lines = TileNoise(u * 16, 0.5f, 16, 3, 201);
            // The band between u 0.62 and 0.68 keeps only 15% of its opacity.
            const float gap = (u > 0.62f && u < 0.68f) ? 0.15f : 1.0f;
            // Opacity fades to 0 over the outer 1/12 at each side; u = 0.04 gives 0.48.
            const float edge = std::min(1.0f, std::min(u, 1 - u) * 12);
            const float a = std::clamp((0.25f + 0.75f * lines) * gap * edge, 0.0f, 1.0f);
            p.Set(x, y, 0.9f, 0.8f + 0.1f * lines, 0.65f + 0.15f * lines, a);
        }
    }
    return p;
}

}  // namespace scenara::demo
