// The three colour forms the program moves between:
//  - a Direct3D colour, A<<24 | R<<16 | G<<8 | B;
//  - a GDI colour, R | G<<8 | B<<16 with no alpha (red and blue exchanged);
//  - four floats in 0..1 (channel / 255; back with clamping to 0..1, times 255, rounded).
#pragma once

#include <algorithm>
#include <cstdint>

namespace scenara {

using D3DCOLOR = std::uint32_t;

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColorValue&) const = default;
};

inline std::uint32_t FloatToChannel(float v) {
    float c = std::clamp(v, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(c * 255.0f + 0.5f);
}

inline D3DCOLOR ColorValueToD3D(const ColorValue& c) {
    return (FloatToChannel(c.a) << 24) | (FloatToChannel(c.r) << 16) | (FloatToChannel(c.g) << 8) |
           FloatToChannel(c.b);
}

inline ColorValue D3DToColorValue(D3DCOLOR c) {
    return ColorValue{((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                      ((c >> 24) & 0xFF) / 255.0f};
}

// Exchanges red and blue; alpha is dropped (GDI colours have none).
inline std::uint32_t D3DToGdi(D3DCOLOR c) {
    return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
}
inline D3DCOLOR GdiToD3D(std::uint32_t c, std::uint32_t alpha = 0) {
    return (alpha << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace scenara
