// The fixed-function pipeline as generated GLSL. FFKey holds every state that changes the shape
// of the program (vertex layout, lighting and light types, colour sources, fog kind, texture
// stage ops and arguments, coordinate sources and transforms, alpha test, flat shading, clip
// planes); values that only change numbers (matrices, colours, fog range, the texture factor)
// are uniforms. One program per distinct key, cached by the GL backend.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/d3d8.h"

namespace scenara::gfx {

// Texture coordinate sources (StageKey::coordSource).
enum : std::uint8_t {
    kCoordSet0 = 0,  // 0..7: vertex coordinate set n
    kCoordNormal = 8,
    kCoordPosition = 9,
    kCoordReflection = 10,
};

// Fog kinds (FFKey::fogKind).
enum : std::uint8_t {
    kFogOff = 0,
    kFogVertex = 1,         // computed per vertex from camera z (or range), interpolated
    kFogTable = 2,          // per pixel from depth z or eye w
    kFogSpecularAlpha = 3,  // the interpolated specular alpha is the factor
};

struct StageKey {
    std::uint8_t colorOp;
    std::uint8_t alphaOp;
    std::uint8_t colorArg[3];  // arg0, arg1, arg2 (selector plus modifier bits)
    std::uint8_t alphaArg[3];
    std::uint8_t resultTemp;      // 1: the result goes to TEMP
    std::uint8_t texType;         // 0 none, 1 2-D, 2 cube
    std::uint8_t coordSource;     // kCoord*
    std::uint8_t coordSize;       // components of the vertex set (0: the set is missing)
    std::uint8_t transformCount;  // D3DTTFF count applied (0: no matrix)
    std::uint8_t projectIndex;    // 0: not projected; else divide by component (index - 1)
    std::uint8_t premodulated;    // the previous stage was PREMODULATE
    std::uint8_t bumped;          // the previous stage was BUMPENVMAP(LUMINANCE)
};

// Only bytes, so equal states give equal bytes (Zero() before filling).
struct FFKey {
    std::uint8_t pretransformed;  // XYZRHW
    std::uint8_t hasNormal, hasDiffuse, hasSpecular;
    std::uint8_t lighting;
    std::uint8_t numLights;
    std::uint8_t lightType[kMaxLights];
    std::uint8_t localViewer, normalizeNormals, specularEnable;
    // Colour sources resolved against the vertex: 0 material, 1 vertex diffuse, 2 vertex specular.
    std::uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
    std::uint8_t fogKind, fogMode, rangeFog, fogUsesDepth;
    std::uint8_t alphaFunc;  // 0: no alpha test, else D3DCMPFUNC
    std::uint8_t flatShade;
    std::uint8_t clipMask;
    std::uint8_t numStages;  // stages before the first disabled one
    StageKey stages[kMaxTextureStages];

    void Zero() { std::memset(this, 0, sizeof *this); }
    bool operator==(const FFKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
    std::size_t Hash() const;
};

std::string GenerateVertexShader(const FFKey& key);
std::string GenerateFragmentShader(const FFKey& key);

}  // namespace scenara::gfx
