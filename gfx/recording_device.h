// A device that writes every call as one text line, in the form of the Direct3D 8 reference
// traces ("SetRenderState D3DRS_ZENABLE(7) 1", "SetTransform WORLD [1 0 0 0 | ...]"), so model
// tests can check which device calls a renderer makes and in what order, without GL.
//
// Without a target it is a null device: it keeps all state (Get* calls answer what was set),
// its textures and buffers are CPU memory that can be locked, and draws draw nothing. With a
// target it records and then forwards every call there (objects come from the target).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/device_state.h"

namespace scenara::gfx {

class RecordingDevice : public Device {
public:
    explicit RecordingDevice(UINT width = 320, UINT height = 240, Device* target = nullptr);
    ~RecordingDevice() override;

    const std::vector<std::string>& Lines() const { return lines_; }
    void ClearLines() { lines_.clear(); }
    // All lines joined with "\n" (each line ends with one).
    std::string Text() const;

    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(UINT width, UINT height) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, bool enable) override;
    HRESULT GetLightEnable(DWORD index, bool* enable) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetTexture(DWORD stage, BaseTexture* texture) override;
    HRESULT GetTexture(DWORD stage, BaseTexture** texture) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, std::unique_ptr<Texture>* texture) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              std::unique_ptr<CubeTexture>* texture) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multisample,
                                      std::unique_ptr<Surface>* surface) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               std::unique_ptr<VertexBuffer>* buffer) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              std::unique_ptr<IndexBuffer>* buffer) override;
    HRESULT SetRenderTarget(Surface* colour, Surface* depth) override;
    HRESULT GetRenderTarget(Surface** colour) override;
    HRESULT GetDepthStencilSurface(Surface** depth) override;
    HRESULT GetBackBuffer(Surface** backBuffer) override;
    HRESULT SetStreamSource(UINT stream, VertexBuffer* buffer, UINT stride) override;
    HRESULT SetIndices(IndexBuffer* buffer, UINT baseVertexIndex) override;
    HRESULT SetVertexShader(DWORD fvf) override;
    HRESULT GetVertexShader(DWORD* fvf) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride) override;
    UINT BackBufferWidth() const override;
    UINT BackBufferHeight() const override;
    D3DFORMAT BackBufferFormat() const override;
    D3DFORMAT DepthStencilFormat() const override;
    D3DDEVTYPE GetDeviceType() const override;
    std::string RendererName() const override;
    HRESULT ReadRenderTarget(std::vector<std::uint8_t>* rgba, UINT* width, UINT* height) override;
    void InvalidateStateCache() override;
    void DebugMarker(std::string_view text) override;

    // Null objects tell the device when they go away, so it drops its bindings.
    void Forget(const Resource* resource);

private:
    void Log(std::string line) { lines_.push_back(std::move(line)); }
    static std::string Label(const Resource* r, const char* kind);

    Device* target_;
    UINT width_, height_;
    DeviceState state_;
    std::unique_ptr<Surface> backBuffer_, depthBuffer_;
    Surface* renderTarget_ = nullptr;
    Surface* depthStencil_ = nullptr;
    std::vector<std::string> lines_;
};

// Text forms used in the traces: "%g" numbers, "[a b c d | ...]" matrices, "(r g b a)".
std::string TraceNumber(float v);
std::string TraceMatrix(const D3DMATRIX& m);
std::string TraceColor(const D3DCOLORVALUE& c);
std::string TraceLight(DWORD index, const D3DLIGHT8& light);
std::string TraceMaterial(const D3DMATERIAL8& material);

}  // namespace scenara::gfx
