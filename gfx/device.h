// gfx::Device: the one seam between the program and the graphics hardware. It mirrors the
// Direct3D 8 device calls the renderer makes, with Direct3D 8's numbers and results (HRESULTs),
// so that stored states, lights and materials go to it unchanged. Two backends sit behind it:
// OpenGL 3.3 core with an emulated fixed-function pipeline (gl_device.h, hosts in egl_host.h and
// the Qt window), and a recording backend without GL (recording_device.h) for model tests.
//
// Ownership: Create* calls hand out std::unique_ptr objects; the caller owns them and must drop
// them before the device. A resource that is destroyed while bound (texture on a stage, render
// target, stream source) is unbound by the device, as if Set*(nullptr) had been called. Objects
// handed out by Get* calls (surfaces of textures, the back buffer, the current render target)
// belong to their texture or to the device: never delete them.
//
// Invalid calls (unknown state ids, out-of-range stages, light indices or values) are ignored
// and return D3DERR_INVALIDCALL after a DebugLog line, as a driver would; they never crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/d3d8.h"

namespace scenara::gfx {

// ---------------------------------------------------------------------------------------------
// Device objects

class Resource {
public:
    virtual ~Resource() = default;
    virtual D3DRESOURCETYPE GetType() const = 0;

    // A number that call traces print beside the object ("SetTexture 0 texture (id 3)"); the
    // texture registry sets it to its texture id. 0 by default.
    void SetTraceId(int id) { traceId_ = id; }
    int TraceId() const { return traceId_; }

private:
    int traceId_ = 0;
};

// A 2-D image: a level of a texture, a face level of a cube texture, the back buffer or a
// depth-stencil surface.
class Surface : public Resource {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_SURFACE; }
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) const = 0;
    // CPU access to texture levels (forwards to the owning texture); other surfaces refuse.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class BaseTexture : public Resource {
public:
    virtual UINT GetLevelCount() const = 0;
};

// A 2-D texture with a chain of levels. Levels of textures that are not render targets can be
// locked for CPU access; UnlockRect uploads the level.
class Texture : public BaseTexture {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_TEXTURE; }
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
    // The level as a surface (for SetRenderTarget); owned by the texture.
    virtual HRESULT GetSurfaceLevel(UINT level, Surface** surface) = 0;
};

class CubeTexture : public BaseTexture {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_CUBETEXTURE; }
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const = 0;
    virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                             DWORD flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, Surface** surface) = 0;
};

struct BufferDesc {
    UINT Size = 0;
    DWORD Usage = 0;
    DWORD FVF = 0;                      // vertex buffers
    D3DFORMAT Format = D3DFMT_UNKNOWN;  // index buffers: D3DFMT_INDEX16 or D3DFMT_INDEX32
};

class VertexBuffer : public Resource {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_VERTEXBUFFER; }
    // size 0 locks from offset to the end.
    virtual HRESULT Lock(UINT offset, UINT size, std::uint8_t** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual BufferDesc GetDesc() const = 0;
};

class IndexBuffer : public Resource {
public:
    D3DRESOURCETYPE GetType() const override { return D3DRTYPE_INDEXBUFFER; }
    virtual HRESULT Lock(UINT offset, UINT size, std::uint8_t** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual BufferDesc GetDesc() const = 0;
};

// ---------------------------------------------------------------------------------------------
// The device

class Device {
public:
    virtual ~Device() = default;

    // --- frame
    // D3D_OK while the device can draw (a GL context is never lost while it exists).
    virtual HRESULT TestCooperativeLevel() = 0;
    // New back-buffer size; every state returns to its default and every binding is dropped,
    // as after a Direct3D reset. Device objects stay valid.
    virtual HRESULT Reset(UINT width, UINT height) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Present() = 0;
    // Clears the current render target (D3DCLEAR_TARGET), depth (D3DCLEAR_ZBUFFER) and stencil
    // (D3DCLEAR_STENCIL) inside the viewport, or inside each of `count` rectangles.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;

    // --- states
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                         DWORD* value) = 0;
    // Light indices 0..7. LightEnable on an index never set creates Direct3D's default light
    // (directional, white diffuse, direction +z).
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT8* light) = 0;
    virtual HRESULT LightEnable(DWORD index, bool enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, bool* enable) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL8* material) = 0;
    virtual HRESULT SetTexture(DWORD stage, BaseTexture* texture) = 0;
    virtual HRESULT GetTexture(DWORD stage, BaseTexture** texture) = 0;
    // Y counts from the top; setting a render target resets the viewport to the whole target.
    virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;
    // Plane (A, B, C, D) in world space; a point is kept where A x + B y + C z + D w >= 0.
    // Planes take effect through D3DRS_CLIPPLANEENABLE.
    virtual HRESULT SetClipPlane(DWORD index, const float* plane) = 0;
    virtual HRESULT GetClipPlane(DWORD index, float* plane) = 0;

    // --- objects
    // levels 0 makes the whole chain down to 1x1. usage D3DUSAGE_RENDERTARGET makes a texture
    // that can be drawn into (its levels cannot be locked).
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool,
                                  std::unique_ptr<Texture>* texture) = 0;
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool, std::unique_ptr<CubeTexture>* texture) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multisample,
                                              std::unique_ptr<Surface>* surface) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       std::unique_ptr<VertexBuffer>* buffer) = 0;
    // format D3DFMT_INDEX16 or D3DFMT_INDEX32.
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      std::unique_ptr<IndexBuffer>* buffer) = 0;

    // --- render targets
    // colour nullptr keeps the current colour target; depth nullptr draws without depth and
    // stencil. Both must have the same size (depth may be larger).
    virtual HRESULT SetRenderTarget(Surface* colour, Surface* depth) = 0;
    virtual HRESULT GetRenderTarget(Surface** colour) = 0;
    virtual HRESULT GetDepthStencilSurface(Surface** depth) = 0;
    virtual HRESULT GetBackBuffer(Surface** backBuffer) = 0;

    // --- drawing
    virtual HRESULT SetStreamSource(UINT stream, VertexBuffer* buffer, UINT stride) = 0;
    virtual HRESULT SetIndices(IndexBuffer* buffer, UINT baseVertexIndex) = 0;
    // The vertex format of the following draws (an FVF code).
    virtual HRESULT SetVertexShader(DWORD fvf) = 0;
    virtual HRESULT GetVertexShader(DWORD* fvf) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    // Indices are relative to the base vertex index given to SetIndices.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                         UINT startIndex, UINT primitiveCount) = 0;
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                    const void* vertices, UINT stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                           UINT primitiveCount, const void* indices,
                                           D3DFORMAT indexFormat, const void* vertices,
                                           UINT stride) = 0;

    // --- beyond Direct3D
    virtual UINT BackBufferWidth() const = 0;
    virtual UINT BackBufferHeight() const = 0;
    virtual D3DFORMAT BackBufferFormat() const = 0;
    // The format of the automatic depth-stencil surface (D3DFMT_D24S8).
    virtual D3DFORMAT DepthStencilFormat() const = 0;
    // D3DDEVTYPE_REF on a software rasterizer (llvmpipe, softpipe, swrast), else D3DDEVTYPE_HAL.
    virtual D3DDEVTYPE GetDeviceType() const = 0;
    // The renderer's own name (GL_RENDERER), for logs and the device dialog.
    virtual std::string RendererName() const = 0;
    // The current render target as RGBA8, top row first, width * height * 4 bytes. For tests
    // and the headless `render` command.
    virtual HRESULT ReadRenderTarget(std::vector<std::uint8_t>* rgba, UINT* width,
                                     UINT* height) = 0;
    // Someone else (a window toolkit) touched GL: forget what the device believes is bound or
    // enabled, so the next draw sets everything again.
    virtual void InvalidateStateCache() = 0;
    // A note in call traces ("# text"); drawing ignores it.
    virtual void DebugMarker(std::string_view text) = 0;
};

}  // namespace scenara::gfx
