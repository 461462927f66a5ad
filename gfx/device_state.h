// The Direct3D 8 state a device keeps between calls, with Direct3D's defaults, and the checks
// that turn invalid calls into D3DERR_INVALIDCALL with a DebugLog line. Both backends keep one;
// the GL backend reads it at draw time.
#pragma once

#include <array>

#include "gfx/d3d8.h"

namespace scenara::gfx {

class BaseTexture;
class Surface;
class VertexBuffer;
class IndexBuffer;

struct LightSlot {
    D3DLIGHT8 light;
    bool set = false;
    bool enabled = false;
};

struct DeviceState {
    DeviceState() { ResetToDefaults(); }
    // Every value back to what a freshly created device holds; bindings dropped.
    void ResetToDefaults();

    // Checks; each logs and returns false for an invalid call.
    static bool ValidRenderState(DWORD state, DWORD value, const char* call);
    static bool ValidStageState(DWORD stage, DWORD type, DWORD value, const char* call);
    static bool ValidTransform(DWORD transform, const char* call);
    static bool ValidLightIndex(DWORD index, const char* call);
    static bool ValidLight(const D3DLIGHT8& light);
    static bool ValidPrimitive(DWORD type, UINT count, const char* call);

    // Vertices used by `count` primitives of `type`.
    static UINT VertexCount(DWORD type, UINT count);

    // Enables or disables a valid light index; an index never set first gets Direct3D's
    // default light (directional, white diffuse, direction +z). True when the flag changed.
    bool EnableLight(DWORD index, bool enable);

    // The matrix slot of a valid transform id.
    D3DMATRIX& Transform(DWORD transform);

    std::array<DWORD, kRenderStateCount> renderStates{};
    std::array<std::array<DWORD, kStageStateCount>, kMaxTextureStages> stageStates{};
    D3DMATRIX view, projection, world[4];
    std::array<D3DMATRIX, kMaxTextureStages> textureMatrices;
    std::array<LightSlot, kMaxLights> lights;
    D3DMATERIAL8 material;
    D3DVIEWPORT8 viewport;
    std::array<std::array<float, 4>, kMaxClipPlanes> clipPlanes{};
    std::array<BaseTexture*, kMaxTextureStages> textures{};
    VertexBuffer* stream = nullptr;
    UINT streamStride = 0;
    IndexBuffer* indices = nullptr;
    UINT baseVertexIndex = 0;
    DWORD fvf = 0;
    bool inScene = false;
};

}  // namespace scenara::gfx
