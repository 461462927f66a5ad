// Device call traces of the Direct3D 8 reference scenes: one call per line (several joined with
// "; " on draw lines), "#" lines naming the renderer step that made the calls.
//
//   CreateDevice HAL 320x240 X8R8G8B8 depth 75 behaviour 0x80 windowed
//   Clear flags 3 colour 0xFF283040 z 1 stencil 0
//   BeginScene | EndScene | Present
//   SetRenderState D3DRS_ZENABLE(7) 1                 (colours in hex, float states as floats)
//   SetTextureStageState 0 D3DTSS_COLOROP(1) 4
//   SetTransform WORLD [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1]       (row-major)
//   SetTexture 0 texture (id 1) | SetTexture 0 NULL (id 0)
//   SetLight 0 type 3 diffuse (r g b a) specular (...) ambient (...) position (x y z)
//            direction (x y z) range R falloff F attenuation A0 A1 A2 theta T phi P
//   LightEnable 0 1
//   SetMaterial diffuse (r g b a) ambient (...) specular (...) emissive (...) power P
//   SetVertexShader 0x112; SetStreamSource 0 stride 32; SetIndices;
//            DrawIndexedPrimitive TRIANGLELIST minIndex numVertices startIndex primitiveCount
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "gfx/d3d8.h"

namespace scenara::reference {

enum class CallKind {
    kCreateDevice,
    kClear,
    kBeginScene,
    kEndScene,
    kPresent,
    kSetRenderState,
    kSetTextureStageState,
    kSetTransform,
    kSetTexture,
    kSetLight,
    kLightEnable,
    kSetMaterial,
    kSetVertexShader,
    kSetStreamSource,
    kSetIndices,
    kDrawIndexedPrimitive,
};

struct TraceCall {
    CallKind kind{};
    int line = 0;      // 1-based line in the trace file
    std::string text;  // the call as written (one call of a joined line)
    // Integer arguments, in the order the line gives them:
    //   CreateDevice: width, height          Clear: flags, colour, stencil
    //   SetRenderState: state, value         SetTextureStageState: stage, state, value
    //   SetTransform: transform              SetTexture: stage, texture id (0 = NULL)
    //   SetLight / LightEnable: index (, enable)
    //   SetVertexShader: fvf                 SetStreamSource: stream, stride
    //   DrawIndexedPrimitive: type, min index, vertices, start index, primitives
    std::vector<gfx::DWORD> args;
    float z = 0;  // Clear
    gfx::D3DMATRIX matrix{};
    gfx::D3DLIGHT8 light{};
    gfx::D3DMATERIAL8 material{};
};

struct Trace {
    unsigned width = 0;  // back buffer of CreateDevice
    unsigned height = 0;
    std::vector<TraceCall> calls;
};

// Parses a whole trace; `file` names it in errors, which also give the line number.
Result<Trace> ParseTrace(std::string_view text, const std::string& file);

// Reads and parses the trace file at `path`.
Result<Trace> LoadTrace(const std::string& path);

}  // namespace scenara::reference
