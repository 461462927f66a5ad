// The OpenGL 3.3 core backend of gfx::Device.
//
// Index
//   [math]             row-vector matrix product, normal matrix
//   [objects]          textures, cube textures, surfaces, buffers
//   [device]           GlDevice: the Device calls, render targets, key building, draws
//   (gfx/gl_cache.h)   GlCache: remembers what is bound/enabled, calls GL only on change
//
// Not emulated (stored and returned by Get, without effect): vertex blending (XYZB1..5 weights
// are skipped), point sprites and point scaling, D3DRS_WRAPn cylindrical wrapping, line
// patterns, edge antialiasing, multisampling; MIRRORONCE addresses as MIRROR.
//
// Orientation: every framebuffer the device owns (its own back buffer, render-target textures,
// cube faces) is drawn upside down in GL terms, so that row 0 in memory is the top row as in
// Direct3D and render targets sample like textures uploaded from the CPU. A host window's
// framebuffer is drawn upright. Culling and the half-pixel shift follow the orientation.
#include "gfx/gl_device.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "common/message.h"
#include "gfx/device_state.h"
#include "gfx/ff_shader.h"
#include "gfx/gl_cache.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// Defines the S3TC compressed-format enums when the GL header lacks them; LookupFormat hands them
// to glCompressedTexImage2D for the DXT formats.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace scenara::gfx {
namespace {

// ---------------------------------------------------------------------------------------------
// [math] row-vector matrices as Direct3D keeps them

D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
    // Row-vector product r = a·b: a vertex v goes through a first and then b, as v·a·b.
    // UploadUniforms builds world·view and then (world·view)·projection this way, so the argument
    // order matters.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

// Inverse transpose of the upper 3x3, row-major (identity when singular).
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
    // The cofactors of the first row are A, B and C, so det is expanded along that row. A
    // determinant under 1e-30 in size, from a world-view that flattens space (a zero scale, say),
    // gives the identity instead of dividing by almost nothing.
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31,
                h = m._32, i = m._33;
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-30f) {
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, id, sizeof id);
        return;
    }
    const float inv = 1.0f / det;
    // inverse = adj / det; its transpose is the cofactor matrix / det.
    out[0] = A * inv;
    out[1] = B * inv;
    out[2] = C * inv;
    out[3] = -(b * i - c * h) * inv;
    out[4] = (a * i - c * g) * inv;
    out[5] = -(a * h - b * g) * inv;
    out[6] = (b * f - c * e) * inv;
    out[7] = -(a * f - c * d) * inv;
    out[8] = (a * e - b * d) * inv;
}

// Splits a D3DCOLOR (alpha in the top byte, then red, green, blue) into RGBA floats in 0..1.
// Example: 0x80FF0000 gives (1, 0, 0, 128/255 ≈ 0.502). Clear colours, fog colour, ambient, border
// colours and the texture factor all pass through here.
void ColorToFloats(D3DCOLOR c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// ---------------------------------------------------------------------------------------------
// [objects]

class GlDevice;

// How one Direct3D format is kept in GL: the internal format, the client format and type used for
// uploads (both 0 for compressed formats, which upload raw blocks), and a swizzle that lets one-
// and two-channel GL formats read as luminance or alpha.
struct FormatInfo {
    GLenum internal = 0, format = 0, type = 0;
    bool compressed = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// Fills *fi only for the formats listed; any other format, depth formats included, returns false
// and the texture is refused. BGRA with the _REV packed types matches the byte order of the ARGB
// layouts in memory, and the X formats get RGB internal formats so the unused bits never read as
// alpha.
bool LookupFormat(D3DFORMAT f, FormatInfo* fi) {
    FormatInfo r;
    switch (f) {
        case D3DFMT_A8R8G8B8:
            r = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
            break;
        case D3DFMT_X8R8G8B8:
            r = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE};
            break;
        case D3DFMT_R8G8B8:
            r = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
            break;
        case D3DFMT_R5G6B5:
            r = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
            break;
        case D3DFMT_X1R5G5B5:
            r = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
            break;
        case D3DFMT_A1R5G5B5:
            r = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
            break;
        case D3DFMT_A4R4G4B4:
            r = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
            break;
        case D3DFMT_X4R4G4B4:
            r = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
            break;
        case D3DFMT_L8:
            r = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
            // Luminance in red is spread to green and blue; alpha reads as one.
            r.swizzle[1] = r.swizzle[2] = GL_RED;
            r.swizzle[3] = GL_ONE;
            break;
        case D3DFMT_A8:
            r = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
            // The single channel is alpha; colour reads as zero.
            r.swizzle[0] = r.swizzle[1] = r.swizzle[2] = GL_ZERO;
            r.swizzle[3] = GL_RED;
            break;
        case D3DFMT_A8L8:
            r = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
            // Luminance in red for all three colour channels, alpha in green.
            r.swizzle[1] = r.swizzle[2] = GL_RED;
            r.swizzle[3] = GL_GREEN;
            break;
        case D3DFMT_DXT1:
            // Compressed formats have no client format or type; their data is uploaded as raw
            // blocks. DXT1 takes the RGBA variant so blocks with one-bit alpha keep it.
            r = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
            break;
        // DXT2 shares DXT3's GL format and DXT4 shares DXT5's; the blocks are used as stored.
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
            r = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
            break;
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            r = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
            break;
        default:
            return false;
    }
    *fi = r;
    return true;
}

// Bytes in one row of a level as the CPU copy keeps it, with no padding. Compressed rows are rows
// of 4x4 blocks of 8 bytes (DXT1) or 16: w = 10 gives 3 blocks, 24 bytes for DXT1. Otherwise w
// times bits per pixel over 8: 10 pixels at 32 bits give 40 bytes. Lock returns this as the pitch.
UINT LevelPitch(D3DFORMAT f, UINT w) {
    if (IsCompressedFormat(f)) return ((w + 3) / 4) * (f == D3DFMT_DXT1 ? 8 : 16);
    return w * FormatBitsPerPixel(f) / 8;
}
// Rows of storage in a level: block rows for compressed formats (h = 10 gives 3), otherwise h
// itself. Pitch times rows is the level's byte size.
UINT LevelRows(D3DFORMAT f, UINT h) {
    return IsCompressedFormat(f) ? (h + 3) / 4 : h;
}

// Counts levels down to 1x1, each side halving but never below 1. Example 256x64: (128,32),
// (64,16), (32,8), (16,4), (8,2), (4,1), (2,1), (1,1) gives 9 levels.
UINT FullChain(UINT w, UINT h) {
    UINT n = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++n;
    }
    return n;
}

class GlTextureBase;

// What a surface is: a level of a texture (face 0..5 for cubes), the device's back buffer, or a
// depth-stencil buffer.
class GlSurface : public Surface {
public:
    // Which members mean something: texture, level and face for kTextureLevel, colourTexture for
    // an own back buffer, renderbuffer for a depth-stencil buffer. A back buffer and depth buffer
    // standing for a host framebuffer carry no GL object at all.
    enum Kind { kTextureLevel, kBackBuffer, kDepthStencil };
    GlSurface(GlDevice* dev, Kind kind, D3DSURFACE_DESC desc)
        : dev_(dev), kind_(kind), desc_(desc) {}
    ~GlSurface() override;
    HRESULT GetDesc(D3DSURFACE_DESC* d) const override {
        if (!d) return D3DERR_INVALIDCALL;
        *d = desc_;
        return D3D_OK;
    }
    // Only texture levels lock; the call goes to the owning texture, which keeps the CPU copy.
    HRESULT LockRect(D3DLOCKED_RECT* locked, DWORD flags) override;
    HRESULT UnlockRect() override;

    GlDevice* dev_;
    Kind kind_;
    D3DSURFACE_DESC desc_;
    // Borrowed: the texture owns this surface through its Level entry and resets it before
    // deleting its GL texture.
    GlTextureBase* texture = nullptr;
    UINT level = 0, face = 0;
    GLuint renderbuffer = 0;   // depth-stencil buffers
    GLuint colourTexture = 0;  // the device's own back buffer, sampled when it is shown
};

// Shared body of 2-D and cube textures: one GL texture plus a CPU copy of every face and level in
// Direct3D layout. Lock hands out the copy and Unlock uploads the whole level, so GL holds what
// was last unlocked. Render-target textures keep no copy and cannot be locked; GL alone holds
// their pixels.
class GlTextureBase {
public:
    GlTextureBase(GlDevice* dev, GLenum target, UINT w, UINT h, UINT levels, DWORD usage,
                  D3DFORMAT format, D3DPOOL pool, const FormatInfo& fi);
    virtual ~GlTextureBase();

    HRESULT Lock(UINT face, UINT level, D3DLOCKED_RECT* locked);
    HRESULT Unlock(UINT face, UINT level);
    HRESULT Desc(UINT level, D3DSURFACE_DESC* d) const;
    void Upload(UINT face, UINT level);
    UINT Faces() const { return target_ == GL_TEXTURE_CUBE_MAP ? 6 : 1; }

    GlDevice* dev_;
    GLenum target_;
    GLuint tex_ = 0;
    UINT width_, height_, levels_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    FormatInfo fi_;
    // GL base level last set from D3DTSS_MAXMIPLEVEL; BindTextures compares against it to skip the
    // GL call.
    int baseLevel_ = 0;
    struct Level {
        std::vector<std::uint8_t> bits;  // CPU copy in the Direct3D layout
        bool locked = false;
        std::unique_ptr<GlSurface> surface;
    };
    std::vector<Level> images_;  // face * levels + level
};

// A 2-D texture: every call goes to face 0 of the shared body, and the lock flags are ignored.
class GlTexture final : public Texture, public GlTextureBase {
public:
    GlTexture(GlDevice* dev, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
              const FormatInfo& fi)
        : GlTextureBase(dev, GL_TEXTURE_2D, w, h, levels, usage, f, pool, fi) {}
    ~GlTexture() override;
    UINT GetLevelCount() const override { return levels_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) const override { return Desc(level, d); }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, DWORD) override {
        return Lock(0, level, locked);
    }
    HRESULT UnlockRect(UINT level) override { return Unlock(0, level); }
    // The surface stays owned by the texture and lives as long as it; callers get a borrowed
    // pointer.
    HRESULT GetSurfaceLevel(UINT level, Surface** s) override {
        if (!s || level >= levels_) return D3DERR_INVALIDCALL;
        *s = images_[level].surface.get();
        return D3D_OK;
    }
};

// A cube texture: six faces of square levels, face f's levels stored after those of faces before
// it.
class GlCubeTexture final : public CubeTexture, public GlTextureBase {
public:
    GlCubeTexture(GlDevice* dev, UINT edge, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                  const FormatInfo& fi)
        : GlTextureBase(dev, GL_TEXTURE_CUBE_MAP, edge, edge, levels, usage, f, pool, fi) {}
    ~GlCubeTexture() override;
    UINT GetLevelCount() const override { return levels_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) const override { return Desc(level, d); }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, DWORD) override {
        // Faces count 0..5; anything larger would index past the six faces of images_.
        if (face > 5) return D3DERR_INVALIDCALL;
        return Lock(face, level, locked);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
        if (face > 5) return D3DERR_INVALIDCALL;
        return Unlock(face, level);
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, Surface** s) override {
        if (!s || face > 5 || level >= levels_) return D3DERR_INVALIDCALL;
        *s = images_[face * levels_ + level].surface.get();
        return D3D_OK;
    }
};

// Recovers the GL side of a texture from its resource type. The static_casts hold only for
// textures made by this device; the return then converts to the GlTextureBase base of the multiply
// derived class. Other resource types, and null, give null.
GlTextureBase* AsGlTexture(BaseTexture* t) {
    if (!t) return nullptr;
    if (t->GetType() == D3DRTYPE_TEXTURE) return static_cast<GlTexture*>(t);
    if (t->GetType() == D3DRTYPE_CUBETEXTURE) return static_cast<GlCubeTexture*>(t);
    return nullptr;
}

// A vertex or index buffer backed by a GL buffer and a CPU shadow of the same size. Lock returns a
// pointer into the shadow; Unlock copies the locked range to GL unless the lock was read-only, so
// GL and shadow agree after each unlock.
template <typename Base>
class GlBuffer final : public Base {
public:
    GlBuffer(GlDevice* dev, GLenum target, BufferDesc desc);
    ~GlBuffer() override;
    HRESULT Lock(UINT offset, UINT size, std::uint8_t** data, DWORD flags) override {
        // One lock at a time. An offset equal to Size passes and, with size 0, locks nothing.
        if (!data || locked_ || offset > desc_.Size) return D3DERR_INVALIDCALL;
        // Size 0 means up to the end: offset 16 in a 64-byte buffer locks 48 bytes.
        if (size == 0) size = desc_.Size - offset;
        // Written against Size - offset, which the check above keeps from going below zero, so a
        // huge size cannot wrap the sum.
        if (size > desc_.Size - offset) return D3DERR_INVALIDCALL;
        locked_ = true;
        lockOffset_ = offset;
        lockSize_ = size;
        lockReadOnly_ = (flags & D3DLOCK_READONLY) != 0;
        *data = shadow_.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override;
    BufferDesc GetDesc() const override { return desc_; }

    GlDevice* dev_;
    GLenum target_;
    BufferDesc desc_;
    GLuint buffer_ = 0;
    std::vector<std::uint8_t> shadow_;
    bool locked_ = false, lockReadOnly_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
};

using GlVertexBuffer = GlBuffer<VertexBuffer>;
using GlIndexBuffer = GlBuffer<IndexBuffer>;

// ---------------------------------------------------------------------------------------------
// [device]

struct Program {
    // A linked fixed-function program and where its uniforms live. A location of -1 means the
    // generated shader lacks that uniform: most uploads test for it, and GL ignores -1 in the
    // rest. An id of 0 marks a key whose program failed to build. versions holds, per
    // UniformGroup, the device version this program last received.
    GLuint id = 0;
    // Uniform locations.
    GLint worldView, worldViewProj, world, normalMatrix, texMatrix, viewport, posFix;
    GLint matDiffuse, matAmbient, matSpecular, matEmissive, matPower, globalAmbient;
    GLint lightDiffuse, lightSpecular, lightAmbient, lightPosition, lightDirection, lightAtten,
        lightSpot;
    GLint fogParams, fogColor, clipPlane, tfactor, alphaRef, bumpMatrix;
    // Version of each uniform group last uploaded.
    std::uint64_t versions[8] = {};
};

// Groups of uniforms that change together. The device keeps a version per group, raised by Bump
// when the state behind it changes; each Program keeps the version it last received, so a program
// that was idle when a group changed still gets the new values at its next draw. kGroupCount must
// equal the size of Program::versions.
enum UniformGroup {
    kGroupTransforms,
    kGroupTexMatrices,
    kGroupMaterial,
    kGroupLights,
    kGroupFog,
    kGroupPixel,  // texture factor, alpha ref, bump matrices
    kGroupViewport,
    kGroupClip,
    kGroupCount
};

// Lets FFKey key an unordered_map; equality is the byte comparison of FFKey::operator==.
struct KeyHash {
    std::size_t operator()(const FFKey& k) const { return k.Hash(); }
};

// Keeps Direct3D state in DeviceState and turns it into GL at draw time. Setters only record
// values and mark what changed (keyDirty_ for the program's shape, Bump for uniform groups); Draw
// then binds the target, picks or builds the program, and applies raster state, textures and
// uniforms. GL bindings go through cache_, so raw GL calls that change state must be followed by
// InvalidateStateCache.
class GlDevice final : public Device {
public:
    // versionCounter_ starts at 1, so the groups get 2, 3 and so on and no device version is ever
    // 0, the value new programs and InvalidateStateCache leave in Program::versions; the first
    // draw with each program uploads every group.
    explicit GlDevice(const GlDeviceOptions& o) : options_(o) {
        for (auto& v : versions_) v = ++versionCounter_;  // nothing uploaded yet
    }
    ~GlDevice() override;
    bool Init(Error* error);

    // --- Device
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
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
    UINT BackBufferWidth() const override { return width_; }
    UINT BackBufferHeight() const override { return height_; }
    // R5G6B5 only for an own back buffer that asked for it; any other request, and every host
    // framebuffer, reports X8R8G8B8.
    D3DFORMAT BackBufferFormat() const override {
        return options_.useHostFramebuffer || options_.backBufferFormat != D3DFMT_R5G6B5
                   ? D3DFMT_X8R8G8B8
                   : D3DFMT_R5G6B5;
    }
    // Fixed: the automatic depth buffer and every created depth surface get 24 bits of depth and 8
    // of stencil.
    D3DFORMAT DepthStencilFormat() const override { return D3DFMT_D24S8; }
    D3DDEVTYPE GetDeviceType() const override { return deviceType_; }
    std::string RendererName() const override { return renderer_; }
    HRESULT ReadRenderTarget(std::vector<std::uint8_t>* rgba, UINT* width, UINT* height) override;
    // For after foreign GL calls: the cache forgets every binding, the fixed state is set again,
    // each program's versions drop to 0 so every uniform group is sent again, and the key is
    // rebuilt at the next draw. Sampler objects and texture parameters are not touched.
    void InvalidateStateCache() override {
        cache_.Invalidate();
        SetFixedGlState();
        for (auto& [k, p] : programs_) std::fill(std::begin(p.versions), std::end(p.versions), 0);
        keyDirty_ = true;
    }
    void DebugMarker(std::string_view) override {}

    // --- for objects and hosts
    void Forget(const void* resource);
    void ForgetSurface(GlSurface* s);
    void SetHostFramebuffer(unsigned fbo, UINT w, UINT h);
    // Records the choice in the options. MakeBackBuffer reads it when it builds the back buffer,
    // while BindTarget, TargetFlipped and BackBufferFormat read it on every call.
    void SetBackBufferSource(bool own, D3DFORMAT format, unsigned fbo) {
        options_.useHostFramebuffer = !own;
        options_.backBufferFormat = format;
        options_.hostFramebuffer = fbo;
    }
    void BlitBackBuffer(unsigned fbo, UINT w, UINT h);
    // False when the host gave no makeCurrent callback.
    bool MakeCurrent() { return options_.makeCurrent ? options_.makeCurrent() : false; }
    // GL state the device sets once and never changes (a host may have changed it).
    void SetFixedGlState() {
        // Tightly packed rows both ways, so uploads and ReadRenderTarget can use LevelPitch and
        // width * 4 with no padding; no pixel buffer bound, so the pointers given to the texture
        // and read calls are client memory.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // Off, so the written colour is the shader's own, with no dithering, sRGB conversion or
        // multisample coverage.
        glDisable(GL_DITHER);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_MULTISAMPLE);
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        // Primitive restart off: no index value breaks a strip.
        glDisable(GL_PRIMITIVE_RESTART);
        glDisable(GL_PROGRAM_POINT_SIZE);
        // Flat shading takes the colour of the first vertex of each primitive.
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    }
    GlCache& cache() { return cache_; }
    // The element-array binding belongs to the bound VAO, so the device's VAO is bound first;
    // otherwise the buffer would attach to whatever VAO was bound, a host's for instance.
    void BindBuffer(GLenum target, GLuint buffer) {
        if (target == GL_ARRAY_BUFFER) {
            cache_.BindArrayBuffer(buffer);
        } else {
            cache_.BindVao(vao_);
            cache_.BindElementBuffer(buffer);
        }
    }

private:
    // A fresh value, never reused, so a bumped group differs from what every program holds,
    // however many times it is bumped.
    void Bump(UniformGroup g) { versions_[g] = ++versionCounter_; }
    bool MakeBackBuffer();
    // Binds the framebuffer of the current render target; false when it cannot be drawn into.
    bool BindTarget();
    // True for every framebuffer the device owns, false only for the back buffer when it is the
    // host's framebuffer. The viewport, the clear scissor, culling, the position fix and
    // ReadRenderTarget all branch on it.
    bool TargetFlipped() const {
        return !(renderTarget_ == backBuffer_.get() && options_.useHostFramebuffer);
    }
    // Needed to mirror rectangles on an upright target, whose GL origin is the bottom row.
    UINT TargetHeight() const { return renderTarget_->desc_.Height; }
    void ApplyViewport();
    void BuildKey();
    Program* GetProgram();
    void ApplyRasterState();
    void BindTextures();
    void UploadUniforms(Program& p);
    bool SetupVertices(GLuint buffer, std::size_t offset, UINT stride);
    HRESULT Draw(const char* call, DWORD type, UINT count, bool indexed, UINT startVertex,
                 UINT startIndex, GLenum indexType, GLint baseVertex, std::size_t indexOffset);

    GlDeviceOptions options_;
    UINT width_ = 0, height_ = 0;
    D3DDEVTYPE deviceType_ = D3DDEVTYPE_HAL;
    std::string renderer_;
    DeviceState state_;
    GlCache cache_;
    // One VAO for all draws. streamVbo_ and streamIbo_ take the vertices and indices of the UP
    // draws and are refilled on each call.
    GLuint vao_ = 0, streamVbo_ = 0, streamIbo_ = 0;
    // Showing the own back buffer: a quad that samples it (built at the first use).
    GLuint presentProgram_ = 0, presentVao_ = 0;
    // Set when the present program fails to link, so BlitBackBuffer does not try again every
    // frame.
    bool presentFailed_ = false;
    // One sampler object per stage, bound to the texture unit of the same number.
    GLuint samplers_[kMaxTextureStages] = {};
    // Parameters last given to a stage's sampler, compared in BindTextures so a sampler is
    // reconfigured only when one of these stage states changed. known false makes the next bind
    // set them all.
    struct SamplerState {
        DWORD addr[3] = {0, 0, 0}, mag = 0, min = 0, mip = 0, border = 0, lodBias = 0;
        bool known = false;
    } samplerState_[kMaxTextureStages];
    // Device-owned surfaces. renderTarget_ and depthStencil_ are borrowed and point either here or
    // at surfaces the caller owns.
    std::unique_ptr<GlSurface> backBuffer_, autoDepth_;
    GlSurface* renderTarget_ = nullptr;
    GlSurface* depthStencil_ = nullptr;
    // A framebuffer per (colour, depth) pair that has been bound. Entries go when either surface
    // is destroyed (ForgetSurface), and all of them at Reset and in the destructor.
    std::map<std::pair<const GlSurface*, const GlSurface*>, GLuint> fbos_;
    // Never erased while the device lives; unordered_map keeps its elements in place across
    // rehashing, so program_ stays valid as programs are added.
    std::unordered_map<FFKey, Program, KeyHash> programs_;
    // Key of the current draw state, rebuilt by BuildKey when keyDirty_ is set. ApplyRasterState
    // and BindTextures also read it, so it must be current before they run.
    FFKey key_;
    bool keyDirty_ = true;
    // Set when the SCENARA_DEBUG environment variable exists; then every draw checks glGetError.
    bool debugGl_ = std::getenv("SCENARA_DEBUG") != nullptr;
    Program* program_ = nullptr;
    std::uint64_t versions_[kGroupCount] = {};
    std::uint64_t versionCounter_ = 1;
    // Derived transforms.
    bool transformsDirty_ = true;
    D3DMATRIX worldView_, worldViewProj_;
    float normalMatrix_[9];
};

// --- objects (need GlDevice)

GlSurface::~GlSurface() {
    // A depth surface owns its renderbuffer and the own back buffer its colour texture, which the
    // cache forgets first since GL may give the name to a new texture. ForgetSurface then drops
    // the framebuffers that used this surface and moves the device off it.
    if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
    if (colourTexture) {
        if (dev_) dev_->cache().ForgetTexture(colourTexture);
        glDeleteTextures(1, &colourTexture);
    }
    if (dev_) dev_->ForgetSurface(this);
}

HRESULT GlSurface::LockRect(D3DLOCKED_RECT* locked, DWORD) {
    if (kind_ != kTextureLevel || !texture) return D3DERR_INVALIDCALL;
    return texture->Lock(face, level, locked);
}

HRESULT GlSurface::UnlockRect() {
    if (kind_ != kTextureLevel || !texture) return D3DERR_INVALIDCALL;
    return texture->Unlock(face, level);
}

GlTextureBase::GlTextureBase(GlDevice* dev, GLenum target, UINT w, UINT h, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool, const FormatInfo& fi)
    : dev_(dev),
      target_(target),
      width_(w),
      height_(h),
      usage_(usage),
      format_(format),
      pool_(pool),
      fi_(fi) {
    // Levels 0, or more than the chain holds, mean the full chain: 256x64 asking for 0 or for 12
    // levels gets 9.
    const UINT full = FullChain(w, h);
    levels_ = (levels == 0 || levels > full) ? full : levels;
    glGenTextures(1, &tex_);
    // Bound through the cache on unit 0, so the cache's record of that unit stays true.
    dev->cache().BindTexture(0, target, tex_);
    // MAX_LEVEL at the last level made keeps a texture with a short chain complete for mipmapped
    // filtering.
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_ - 1));
    // The format's swizzle is texture state, so every sampler reads luminance and alpha formats
    // the same way.
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, fi.swizzle);
    images_.resize(static_cast<std::size_t>(Faces()) * levels_);
    for (UINT f = 0; f < Faces(); ++f) {
        UINT lw = w, lh = h;
        for (UINT l = 0; l < levels_; ++l) {
            const GLenum t =
                target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
            Level& img = images_[f * levels_ + l];
            const UINT bytes = LevelPitch(format, lw) * LevelRows(format, lh);
            // Compressed levels need their data at creation, so a zeroed block of the level's byte
            // size is given; other formats get storage without contents.
            if (fi.compressed) {
                std::vector<std::uint8_t> zero(bytes, 0);
                glCompressedTexImage2D(t, l, fi.internal, lw, lh, 0, bytes, zero.data());
            } else {
                glTexImage2D(t, l, fi.internal, lw, lh, 0, fi.format, fi.type, nullptr);
            }
            // Render targets keep no CPU copy: Lock refuses them and GL holds their only pixels.
            if (!(usage & D3DUSAGE_RENDERTARGET)) img.bits.assign(bytes, 0);
            D3DSURFACE_DESC d;
            d.Format = format;
            d.Usage = usage;
            d.Pool = pool;
            d.Width = lw;
            d.Height = lh;
            d.Size = bytes;
            // Each surface is owned by its Level entry and knows its texture, face and level, so
            // LockRect and BindTarget can find what to use.
            img.surface = std::make_unique<GlSurface>(dev, GlSurface::kTextureLevel, d);
            img.surface->texture = this;
            img.surface->level = l;
            img.surface->face = f;
            // Each level halves, not below 1: 16x4 goes to 8x2, 4x1, 2x1, 1x1.
            lw = std::max(1u, lw / 2);
            lh = std::max(1u, lh / 2);
        }
    }
    if (usage & D3DUSAGE_RENDERTARGET) {
        // Render targets start black, as a fresh Direct3D target reads.
        for (auto& img : images_) {
            // 4 bytes a pixel matches the GL_RGBA and GL_UNSIGNED_BYTE upload below, whatever the
            // texture's own format.
            std::vector<std::uint8_t> zero(
                static_cast<std::size_t>(img.surface->desc_.Width) * img.surface->desc_.Height * 4,
                0);
            const GLenum t = target == GL_TEXTURE_2D
                                 ? GL_TEXTURE_2D
                                 : GL_TEXTURE_CUBE_MAP_POSITIVE_X + img.surface->face;
            glTexSubImage2D(t, img.surface->level, 0, 0, img.surface->desc_.Width,
                            img.surface->desc_.Height, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
        }
    }
}

// Surfaces first: each one's destructor drops the framebuffers that attach this texture while the
// GL texture still exists. Then the cache forgets the name before GL frees it.
GlTextureBase::~GlTextureBase() {
    for (auto& img : images_) img.surface.reset();
    dev_->cache().ForgetTexture(tex_);
    glDeleteTextures(1, &tex_);
}

// Removes the texture from the device's stage bindings before the base destructors free anything;
// the device must still exist.
GlTexture::~GlTexture() {
    dev_->Forget(static_cast<BaseTexture*>(this));
}
GlCubeTexture::~GlCubeTexture() {
    dev_->Forget(static_cast<BaseTexture*>(this));
}

// Describes face 0 of the level; all faces of a level share one size.
HRESULT GlTextureBase::Desc(UINT level, D3DSURFACE_DESC* d) const {
    if (!d || level >= levels_) return D3DERR_INVALIDCALL;
    *d = images_[level].surface->desc_;
    return D3D_OK;
}

HRESULT GlTextureBase::Lock(UINT face, UINT level, D3DLOCKED_RECT* locked) {
    // Render targets and levels past the chain are refused, and so is a second lock of the same
    // level. The face is not checked here; the callers check it.
    if (!locked || level >= levels_ || (usage_ & D3DUSAGE_RENDERTARGET)) {
        DebugLog("LockRect: level %u cannot be locked", level);
        return D3DERR_INVALIDCALL;
    }
    Level& img = images_[face * levels_ + level];
    if (img.locked) return D3DERR_INVALIDCALL;
    img.locked = true;
    // LevelPitch of the level's width, so for DXT formats the pitch counts bytes per row of
    // blocks.
    locked->Pitch = static_cast<std::int32_t>(LevelPitch(format_, img.surface->desc_.Width));
    // The caller writes straight into the CPU copy; nothing reaches GL until Unlock.
    locked->pBits = img.bits.data();
    return D3D_OK;
}

HRESULT GlTextureBase::Unlock(UINT face, UINT level) {
    if (level >= levels_) return D3DERR_INVALIDCALL;
    Level& img = images_[face * levels_ + level];
    if (!img.locked) return D3DERR_INVALIDCALL;
    img.locked = false;
    // The whole level is uploaded, however much of it was written.
    Upload(face, level);
    return D3D_OK;
}

// Replaces one level in GL from its CPU copy, bound on unit 0 through the cache. For compressed
// formats the copy's size, LevelPitch times LevelRows, is the image size GL expects.
void GlTextureBase::Upload(UINT face, UINT level) {
    Level& img = images_[face * levels_ + level];
    const GLenum t =
        target_ == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    dev_->cache().BindTexture(0, target_, tex_);
    const auto& d = img.surface->desc_;
    if (fi_.compressed)
        glCompressedTexSubImage2D(t, level, 0, 0, d.Width, d.Height, fi_.internal,
                                  static_cast<GLsizei>(img.bits.size()), img.bits.data());
    else
        glTexSubImage2D(t, level, 0, 0, d.Width, d.Height, fi_.format, fi_.type, img.bits.data());
}

// The GL buffer starts from the zeroed shadow, so both agree before the first lock.
template <typename Base>
GlBuffer<Base>::GlBuffer(GlDevice* dev, GLenum target, BufferDesc desc)
    : dev_(dev), target_(target), desc_(desc), shadow_(desc.Size, 0) {
    glGenBuffers(1, &buffer_);
    // Through the device, so an index buffer lands in the device's VAO and the cache records the
    // binding.
    dev->BindBuffer(target, buffer_);
    glBufferData(target, desc.Size, shadow_.data(), GL_STATIC_DRAW);
}

template <typename Base>
GlBuffer<Base>::~GlBuffer() {
    // Forgets the buffer in the device's stream and index slots, then in the cache's binding and
    // attribute records, before GL may hand its name to a new buffer.
    dev_->Forget(static_cast<Base*>(this));
    dev_->cache().ForgetBuffer(buffer_);
    glDeleteBuffers(1, &buffer_);
}

template <typename Base>
HRESULT GlBuffer<Base>::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    // A read-only lock, or one of zero bytes, changed nothing GL has to see.
    if (lockReadOnly_ || lockSize_ == 0) return D3D_OK;
    dev_->BindBuffer(target_, buffer_);
    // Only the locked range is sent, from the same offset in the shadow.
    glBufferSubData(target_, lockOffset_, lockSize_, shadow_.data() + lockOffset_);
    return D3D_OK;
}

// --- device

GlDevice::~GlDevice() {
    // GL objects can be deleted only with the context current. Framebuffers go before the
    // surfaces, so the surfaces' ForgetSurface calls find nothing left to delete.
    if (options_.makeCurrent) options_.makeCurrent();
    for (auto& [k, f] : fbos_) glDeleteFramebuffers(1, &f);
    fbos_.clear();
    backBuffer_.reset();
    autoDepth_.reset();
    for (auto& [k, p] : programs_) glDeleteProgram(p.id);
    glDeleteSamplers(kMaxTextureStages, samplers_);
    glDeleteBuffers(1, &streamVbo_);
    glDeleteBuffers(1, &streamIbo_);
    glDeleteVertexArrays(1, &vao_);
    if (presentProgram_) glDeleteProgram(presentProgram_);
    if (presentVao_) glDeleteVertexArrays(1, &presentVao_);
}

bool GlDevice::Init(Error* error) {
    GlRenderer renderer;
    // Refuses contexts below GL 3.3 and records the renderer's name and whether it is a software
    // rasterizer.
    if (!QueryGlRenderer(&renderer, error)) return false;
    renderer_ = renderer.name;
    deviceType_ = renderer.type;
    width_ = options_.width;
    height_ = options_.height;
    // An empty back buffer is refused before any GL object is made.
    if (width_ == 0 || height_ == 0) {
        if (error) *error = Error{"", "empty back buffer"};
        return false;
    }
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &streamVbo_);
    glGenBuffers(1, &streamIbo_);
    glGenSamplers(kMaxTextureStages, samplers_);
    // The cache's records are reset to unknown against whatever the context holds, then the fixed
    // state is set.
    cache_.Invalidate();
    SetFixedGlState();
    if (!MakeBackBuffer()) {
        if (error) *error = Error{"", "cannot create the back buffer"};
        return false;
    }
    // Default viewport: the whole back buffer, depth 0..1.
    state_.viewport = D3DVIEWPORT8{0, 0, width_, height_, 0.0f, 1.0f};
    return true;
}

// Describes the back buffer and its depth buffer as surfaces. For a host framebuffer they have no
// GL objects and stand for the host's buffers; otherwise a texture and a depth-stencil
// renderbuffer of the back buffer's size are made. The result is BindTarget's: false when the new
// target cannot be drawn into.
bool GlDevice::MakeBackBuffer() {
    D3DSURFACE_DESC d;
    d.Format = BackBufferFormat();
    d.Usage = D3DUSAGE_RENDERTARGET;
    d.Width = width_;
    d.Height = height_;
    auto bb = std::make_unique<GlSurface>(this, GlSurface::kBackBuffer, d);
    d.Format = D3DFMT_D24S8;
    d.Usage = D3DUSAGE_DEPTHSTENCIL;
    auto ds = std::make_unique<GlSurface>(this, GlSurface::kDepthStencil, d);
    if (!options_.useHostFramebuffer) {
        // A texture, so that showing it scaled is a draw of one quad with a program like the
        // device's own: a scaled framebuffer blit makes a software rasterizer build internal
        // shaders of its own at the first frame (on llvmpipe 100 ms and more of a loaded
        // machine, against 0.2 ms for each later blit).
        const bool r5g6b5 = BackBufferFormat() == D3DFMT_R5G6B5;
        // RGB only, with no alpha; R5G6B5 keeps 16-bit storage.
        glGenTextures(1, &bb->colourTexture);
        cache_.BindTexture(0, GL_TEXTURE_2D, bb->colourTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, r5g6b5 ? GL_RGB565 : GL_RGB8, static_cast<GLsizei>(width_),
                     static_cast<GLsizei>(height_), 0, GL_RGB,
                     r5g6b5 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE, nullptr);
        // One level, linear filtering and edge clamping are set on the texture itself, since
        // BlitBackBuffer binds sampler 0 when it draws it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenRenderbuffers(1, &ds->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, ds->renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
    }
    // The moves destroy any previous back buffer; renderTarget_ and depthStencil_ are then set to
    // the new pair, whatever the caller had bound.
    backBuffer_ = std::move(bb);
    autoDepth_ = std::move(ds);
    renderTarget_ = backBuffer_.get();
    depthStencil_ = autoDepth_.get();
    return BindTarget();
}

// Ignored for an own back buffer. A new nonzero size resizes the back-buffer descriptions in
// place, and the viewport follows only while the back buffer is the target. The cache forgets its
// framebuffer so the next BindTarget binds the host's name for real, even when the number is
// unchanged.
void GlDevice::SetHostFramebuffer(unsigned fbo, UINT w, UINT h) {
    if (!options_.useHostFramebuffer) return;
    options_.hostFramebuffer = fbo;
    if (w && h && (w != width_ || h != height_)) {
        width_ = w;
        height_ = h;
        backBuffer_->desc_.Width = autoDepth_->desc_.Width = w;
        backBuffer_->desc_.Height = autoDepth_->desc_.Height = h;
        if (renderTarget_ == backBuffer_.get()) {
            state_.viewport = D3DVIEWPORT8{0, 0, w, h, 0.0f, 1.0f};
            Bump(kGroupViewport);
        }
    }
    cache_.ForgetDrawFbo();
}

// The own back buffer drawn into the part of the target the viewport gives: the back buffer
// holds its top row first, the window's framebuffer its bottom row.
constexpr char kPresentVertexShader[] = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vUv = vec2(p.x, 1.0 - p.y);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Alpha forced to 1, so the back buffer's alpha never shows.
constexpr char kPresentFragmentShader[] = R"(#version 330 core
uniform sampler2D uSource;
in vec2 vUv;
out vec4 colour;
void main() { colour = vec4(texture(uSource, vUv).rgb, 1.0); }
)";

// Returns 0 on failure; the log, when given, gets the driver's reason.
GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource,
                   std::string* log = nullptr);

// Draws the own back buffer into framebuffer fbo of w x h, scaled to fit with its aspect kept and
// black bars around it. Does nothing for a host framebuffer or a zero size. Its GL calls bypass
// the cache, so it ends by invalidating the device's state cache.
void GlDevice::BlitBackBuffer(unsigned fbo, UINT w, UINT h) {
    if (options_.useHostFramebuffer || !backBuffer_ || !backBuffer_->colourTexture || w == 0 ||
        h == 0)
        return;
    if (!presentProgram_ && !presentFailed_) {
        presentProgram_ = LinkProgram(kPresentVertexShader, kPresentFragmentShader);
        presentFailed_ = presentProgram_ == 0;  // said once; the window shows black
        if (presentProgram_) {
            glUseProgram(presentProgram_);
            // The sampler uniform stays in the program, so unit 0 is set once, at link time.
            glUniform1i(glGetUniformLocation(presentProgram_, "uSource"), 0);
            // A VAO with no attributes: the vertex shader makes the corners from gl_VertexID, and
            // core GL needs some VAO bound to draw.
            glGenVertexArrays(1, &presentVao_);
        }
    }
    // Example: a 640x480 back buffer in a 1920x1080 window gives a 1440x1080 rectangle at x 240.
    const BlitRect to = FitKeepingAspect(width_, height_, w, h);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // Scissor off and every channel writable, so the scene's last state cannot cut or mask the
    // clear.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    glClearColor(0, 0, 0, 1);
    // Clears the whole window, so the bars outside the fitted rectangle are black.
    glClear(GL_COLOR_BUFFER_BIT);
    if (!presentProgram_) {
        InvalidateStateCache();
        return;
    }
    // Nothing of the scene's state may reach the quad.
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_STENCIL_TEST, GL_DEPTH_CLAMP})
        glDisable(cap);
    // All eight clip distances, beyond the six the device's programs can enable.
    for (int i = 0; i < 8; ++i) glDisable(static_cast<GLenum>(GL_CLIP_DISTANCE0 + i));
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(to.x, to.y, to.width, to.height);
    glUseProgram(presentProgram_);
    glBindVertexArray(presentVao_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, backBuffer_->colourTexture);
    // Sampler 0 unbinds any sampler object, so the texture's own linear, clamped parameters apply.
    glBindSampler(0, 0);
    // The four strip vertices cover the viewport set above, that is the fitted rectangle.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The device's record of the GL state no longer holds.
    InvalidateStateCache();
}

// Clears every device reference to a texture or buffer about to be destroyed. A stage losing its
// texture marks the key, since the stage cascade may now end there. Pointers are only compared,
// never followed.
void GlDevice::Forget(const void* r) {
    for (DWORD s = 0; s < kMaxTextureStages; ++s)
        if (state_.textures[s] == r) {
            state_.textures[s] = nullptr;
            keyDirty_ = true;
        }
    if (state_.stream == r) state_.stream = nullptr;
    if (state_.indices == r) state_.indices = nullptr;
}

// Deletes each cached framebuffer that attaches the surface, telling the cache first. A destroyed
// render target other than the back buffer sends drawing back to the back buffer; a destroyed
// depth surface leaves the device with none.
void GlDevice::ForgetSurface(GlSurface* s) {
    for (auto it = fbos_.begin(); it != fbos_.end();) {
        if (it->first.first == s || it->first.second == s) {
            cache_.ForgetDrawFbo(it->second);
            glDeleteFramebuffers(1, &it->second);
            it = fbos_.erase(it);
        } else {
            ++it;
        }
    }
    if (renderTarget_ == s && s != backBuffer_.get()) {
        renderTarget_ = backBuffer_.get();
        keyDirty_ = true;
    }
    if (depthStencil_ == s) depthStencil_ = nullptr;
}

// The back buffer as a host framebuffer needs no framebuffer of the device's. Otherwise each
// (colour, depth) pair gets one framebuffer at first use: the colour level, or cube face, at
// attachment 0 and the depth-stencil renderbuffer when there is one.
bool GlDevice::BindTarget() {
    if (renderTarget_ == backBuffer_.get() && options_.useHostFramebuffer) {
        cache_.BindDrawFbo(options_.hostFramebuffer);
        return true;
    }
    const std::pair<const GlSurface*, const GlSurface*> key(renderTarget_, depthStencil_);
    auto it = fbos_.find(key);
    if (it != fbos_.end()) {
        cache_.BindDrawFbo(it->second);
        return true;
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    cache_.BindDrawFbo(fbo);
    if (renderTarget_->kind_ == GlSurface::kBackBuffer) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               renderTarget_->colourTexture, 0);
    } else {
        GlTextureBase* t = renderTarget_->texture;
        const GLenum target = t->target_ == GL_TEXTURE_2D
                                  ? GL_TEXTURE_2D
                                  : GL_TEXTURE_CUBE_MAP_POSITIVE_X + renderTarget_->face;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, t->tex_,
                               renderTarget_->level);
    }
    // Depth surfaces standing for a host framebuffer have no renderbuffer and are not attached.
    if (depthStencil_ && depthStencil_->renderbuffer)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depthStencil_->renderbuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Stored even when incomplete, so Reset and ForgetSurface delete it with the rest.
    fbos_[key] = fbo;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        DebugLog("render target incomplete (0x%x)", status);
        return false;
    }
    return true;
}

// Resizes the device: drops every framebuffer, rebuilds the back buffer at the new size, puts the
// Direct3D state back to defaults, and marks the key, the derived transforms, every uniform group
// and every sampler to be sent again. Programs stay cached.
HRESULT GlDevice::Reset(UINT width, UINT height) {
    if (width == 0 || height == 0) return D3DERR_INVALIDCALL;
    for (auto& [k, f] : fbos_) glDeleteFramebuffers(1, &f);
    fbos_.clear();
    cache_.ForgetDrawFbo();
    width_ = width;
    height_ = height;
    state_.ResetToDefaults();
    MakeBackBuffer();
    state_.viewport = D3DVIEWPORT8{0, 0, width_, height_, 0.0f, 1.0f};
    keyDirty_ = transformsDirty_ = true;
    for (auto& v : versions_) v = ++versionCounter_;
    for (auto& s : samplerState_) s.known = false;
    return D3D_OK;
}

HRESULT GlDevice::BeginScene() {
    // Only a flag; a second BeginScene before EndScene is refused.
    if (state_.inScene) return D3DERR_INVALIDCALL;
    state_.inScene = true;
    return D3D_OK;
}

HRESULT GlDevice::EndScene() {
    if (!state_.inScene) return D3DERR_INVALIDCALL;
    state_.inScene = false;
    return D3D_OK;
}

HRESULT GlDevice::Present() {
    // Only flushes the queued GL work; showing the own back buffer is BlitBackBuffer's job.
    glFlush();
    return D3D_OK;
}

void GlDevice::ApplyViewport() {
    const auto& vp = state_.viewport;
    // Flipped targets store the top row first, so Y is used as it is; an upright target counts
    // from the bottom. Example: height 600, Y 100, Height 200 gives GL y = 600 - 300 = 300.
    const GLint y = TargetFlipped()
                        ? static_cast<GLint>(vp.Y)
                        : static_cast<GLint>(TargetHeight()) - static_cast<GLint>(vp.Y + vp.Height);
    cache_.Viewport(static_cast<GLint>(vp.X), y, static_cast<GLsizei>(vp.Width),
                    static_cast<GLsizei>(vp.Height));
    cache_.DepthRange(vp.MinZ, vp.MaxZ);
}

HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD stencil) {
    // Clears inside the viewport only: each rectangle, or the whole viewport when none are given,
    // is cut to the viewport and cleared under the scissor. Depth and stencil are skipped with no
    // depth surface bound. Masks are opened through the cache so every bit is written; the next
    // draw sets them back from the render states.
    if (!BindTarget()) return D3DERR_INVALIDCALL;
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        ColorToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        cache_.ColorMask(0xF);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) && depthStencil_) {
        // Depth clamped to 0..1, the range GL's depth clear accepts.
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        cache_.DepthMask(true);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_STENCIL) && depthStencil_) {
        glClearStencil(static_cast<GLint>(stencil));
        cache_.StencilMask(0xFFFFFFFFu);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    if (!bits) return D3D_OK;
    cache_.Enable(GL_SCISSOR_TEST, true);
    const auto& vp = state_.viewport;
    const int th = static_cast<int>(TargetHeight());
    auto clearRect = [&](int x1, int y1, int x2, int y2) {
        x1 = std::max<int>(x1, vp.X);
        y1 = std::max<int>(y1, vp.Y);
        x2 = std::min<int>(x2, vp.X + vp.Width);
        y2 = std::min<int>(y2, vp.Y + vp.Height);
        // A rectangle that is empty, or outside the viewport, clears nothing.
        if (x2 <= x1 || y2 <= y1) return;
        // Upright targets mirror the rectangle: height 480, rows 10..50 give a scissor at y 430,
        // 40 high.
        glScissor(x1, TargetFlipped() ? y1 : th - y2, x2 - x1, y2 - y1);
        glClear(bits);
    };
    if (count && rects) {
        for (DWORD i = 0; i < count; ++i)
            clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    } else {
        clearRect(vp.X, vp.Y, vp.X + vp.Width, vp.Y + vp.Height);
    }
    // Scissor off again, so draws are not cut to the last rectangle.
    cache_.Enable(GL_SCISSOR_TEST, false);
    return D3D_OK;
}

HRESULT GlDevice::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
    // Texture matrices only bump their own group. Any other transform invalidates the derived
    // world-view products; the view also bumps the lights, whose positions and directions are
    // moved into view space at upload, and the world matrix also sends the clip planes again.
    if (!m || !DeviceState::ValidTransform(t, "SetTransform")) return D3DERR_INVALIDCALL;
    state_.Transform(t) = *m;
    if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) {
        Bump(kGroupTexMatrices);
    } else {
        transformsDirty_ = true;
        Bump(kGroupTransforms);
        if (t == D3DTS_VIEW) Bump(kGroupLights);
        if (t == D3DTS_PROJECTION) keyDirty_ = true;  // pixel fog: depth or eye distance
        if (t == D3DTS_WORLD) Bump(kGroupClip);
    }
    return D3D_OK;
}

HRESULT GlDevice::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
    if (!m || !DeviceState::ValidTransform(t, "GetTransform")) return D3DERR_INVALIDCALL;
    *m = state_.Transform(t);
    return D3D_OK;
}

HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE s, DWORD v) {
    // Only records: an unchanged value returns at once, uniform-backed states bump their group,
    // states that shape the program mark the key, and the rest (blending, depth, stencil, culling,
    // fill) are read by ApplyRasterState at every draw.
    if (!DeviceState::ValidRenderState(s, v, "SetRenderState")) return D3DERR_INVALIDCALL;
    if (state_.renderStates[s] == v) return D3D_OK;
    state_.renderStates[s] = v;
    switch (s) {
        case D3DRS_AMBIENT:
            Bump(kGroupLights);
            break;
        case D3DRS_FOGCOLOR:
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND:
        case D3DRS_FOGDENSITY:
            Bump(kGroupFog);
            break;
        case D3DRS_TEXTUREFACTOR:
        case D3DRS_ALPHAREF:
            Bump(kGroupPixel);
            break;
        case D3DRS_LIGHTING:
        case D3DRS_FOGENABLE:
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGVERTEXMODE:
        case D3DRS_RANGEFOGENABLE:
        case D3DRS_SPECULARENABLE:
        case D3DRS_COLORVERTEX:
        case D3DRS_LOCALVIEWER:
        case D3DRS_NORMALIZENORMALS:
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE:
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_ALPHAFUNC:
        case D3DRS_SHADEMODE:
        case D3DRS_CLIPPLANEENABLE:
            keyDirty_ = true;
            break;
        default:
            break;
    }
    return D3D_OK;
}

HRESULT GlDevice::GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) {
    // States without a name are refused, even below kRenderStateCount.
    if (!v || s >= kRenderStateCount || !RenderStateName(s)) return D3DERR_INVALIDCALL;
    *v = state_.renderStates[s];
    return D3D_OK;
}

HRESULT GlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) {
    // Sampler states are compared at the next bind instead of marking anything; bump-matrix values
    // go through the pixel group; any other stage state may shape the program and marks the key.
    if (!DeviceState::ValidStageState(stage, t, v, "SetTextureStageState"))
        return D3DERR_INVALIDCALL;
    if (state_.stageStates[stage][t] == v) return D3D_OK;
    state_.stageStates[stage][t] = v;
    switch (t) {
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV:
        case D3DTSS_ADDRESSW:
        case D3DTSS_BORDERCOLOR:
        case D3DTSS_MAGFILTER:
        case D3DTSS_MINFILTER:
        case D3DTSS_MIPFILTER:
        case D3DTSS_MIPMAPLODBIAS:
        case D3DTSS_MAXMIPLEVEL:
        case D3DTSS_MAXANISOTROPY:
            break;  // applied when textures are bound
        case D3DTSS_BUMPENVMAT00:
        case D3DTSS_BUMPENVMAT01:
        case D3DTSS_BUMPENVMAT10:
        case D3DTSS_BUMPENVMAT11:
        case D3DTSS_BUMPENVLSCALE:
        case D3DTSS_BUMPENVLOFFSET:
            Bump(kGroupPixel);
            break;
        default:
            keyDirty_ = true;
            break;
    }
    return D3D_OK;
}

HRESULT GlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) {
    if (!v || stage >= kMaxTextureStages || t >= kStageStateCount) return D3DERR_INVALIDCALL;
    *v = state_.stageStates[stage][t];
    return D3D_OK;
}

HRESULT GlDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    // BuildKey holds each enabled light's type and counts only lights that pass ValidLight, so a
    // new type for a set light, or any change to an enabled light, marks the key. The light values
    // are uniforms and always bump their group.
    if (!light || !DeviceState::ValidLightIndex(index, "SetLight")) return D3DERR_INVALIDCALL;
    auto& slot = state_.lights[index];
    if (slot.set && slot.light.Type != light->Type) keyDirty_ = true;
    slot.light = *light;
    slot.set = true;
    if (slot.enabled) keyDirty_ = true;
    Bump(kGroupLights);
    return D3D_OK;
}

HRESULT GlDevice::GetLight(DWORD index, D3DLIGHT8* light) {
    if (!light || !DeviceState::ValidLightIndex(index, "GetLight") || !state_.lights[index].set)
        return D3DERR_INVALIDCALL;
    *light = state_.lights[index].light;
    return D3D_OK;
}

HRESULT GlDevice::LightEnable(DWORD index, bool enable) {
    if (!DeviceState::ValidLightIndex(index, "LightEnable")) return D3DERR_INVALIDCALL;
    // EnableLight's result decides whether anything changed; only then are the key and lights
    // marked.
    if (state_.EnableLight(index, enable)) {
        keyDirty_ = true;
        Bump(kGroupLights);
    }
    return D3D_OK;
}

HRESULT GlDevice::GetLightEnable(DWORD index, bool* enable) {
    if (!enable || !DeviceState::ValidLightIndex(index, "GetLightEnable"))
        return D3DERR_INVALIDCALL;
    *enable = state_.lights[index].enabled;
    return D3D_OK;
}

HRESULT GlDevice::SetMaterial(const D3DMATERIAL8* m) {
    // The material is only uniforms; the choice between material and vertex colour lives in render
    // states and the key.
    if (!m) return D3DERR_INVALIDCALL;
    state_.material = *m;
    Bump(kGroupMaterial);
    return D3D_OK;
}

HRESULT GlDevice::GetMaterial(D3DMATERIAL8* m) {
    if (!m) return D3DERR_INVALIDCALL;
    *m = state_.material;
    return D3D_OK;
}

HRESULT GlDevice::SetTexture(DWORD stage, BaseTexture* t) {
    if (stage >= kMaxTextureStages) {
        DebugLog("SetTexture: stage %u out of range, ignored", stage);
        return D3DERR_INVALIDCALL;
    }
    BaseTexture* old = state_.textures[stage];
    // Rebinding the same texture does nothing; one 2-D texture for another leaves the key as it
    // is, and BindTextures binds the new one.
    if (old == t) return D3D_OK;
    // The program changes only when a texture appears, disappears or changes kind.
    if (!old || !t || old->GetType() != t->GetType()) keyDirty_ = true;
    state_.textures[stage] = t;
    return D3D_OK;
}

HRESULT GlDevice::GetTexture(DWORD stage, BaseTexture** t) {
    if (!t || stage >= kMaxTextureStages) return D3DERR_INVALIDCALL;
    *t = state_.textures[stage];
    return D3D_OK;
}

HRESULT GlDevice::SetViewport(const D3DVIEWPORT8* vp) {
    // Zero-size viewports are refused. The uniform group is bumped because the shader's viewport
    // and position fix depend on it; the GL viewport is set at each draw.
    if (!vp || vp->Width == 0 || vp->Height == 0) return D3DERR_INVALIDCALL;
    state_.viewport = *vp;
    Bump(kGroupViewport);
    return D3D_OK;
}

HRESULT GlDevice::GetViewport(D3DVIEWPORT8* vp) {
    if (!vp) return D3DERR_INVALIDCALL;
    *vp = state_.viewport;
    return D3D_OK;
}

HRESULT GlDevice::SetClipPlane(DWORD index, const float* p) {
    // Planes are stored as given, four floats each; which ones clip is D3DRS_CLIPPLANEENABLE, read
    // into the key.
    if (!p || index >= kMaxClipPlanes) {
        DebugLog("SetClipPlane: plane %u out of range, ignored", index);
        return D3DERR_INVALIDCALL;
    }
    for (int i = 0; i < 4; ++i) state_.clipPlanes[index][i] = p[i];
    Bump(kGroupClip);
    return D3D_OK;
}

HRESULT GlDevice::GetClipPlane(DWORD index, float* p) {
    if (!p || index >= kMaxClipPlanes) return D3DERR_INVALIDCALL;
    for (int i = 0; i < 4; ++i) p[i] = state_.clipPlanes[index][i];
    return D3D_OK;
}

HRESULT GlDevice::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                std::unique_ptr<Texture>* out) {
    FormatInfo fi;
    // Refuses null output, empty sizes, sides over 8192 and formats LookupFormat lacks; compressed
    // render targets are refused below. The texture calls back into the device when destroyed, so
    // it must not outlive the device.
    if (!out || w == 0 || h == 0 || w > 8192 || h > 8192 || !LookupFormat(f, &fi)) {
        DebugLog("CreateTexture: %ux%u format %u refused", w, h, f);
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_RENDERTARGET) && fi.compressed) return D3DERR_INVALIDCALL;
    *out = std::make_unique<GlTexture>(this, w, h, levels, usage, f, pool, fi);
    return D3D_OK;
}

HRESULT GlDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                    std::unique_ptr<CubeTexture>* out) {
    FormatInfo fi;
    // Same limits as CreateTexture, for one square edge.
    if (!out || edge == 0 || edge > 8192 || !LookupFormat(f, &fi)) {
        DebugLog("CreateCubeTexture: edge %u format %u refused", edge, f);
        return D3DERR_INVALIDCALL;
    }
    if ((usage & D3DUSAGE_RENDERTARGET) && fi.compressed) return D3DERR_INVALIDCALL;
    *out = std::make_unique<GlCubeTexture>(this, edge, levels, usage, f, pool, fi);
    return D3D_OK;
}

HRESULT GlDevice::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE,
                                            std::unique_ptr<Surface>* out) {
    // The format only has to be a depth format; the multisample type is ignored.
    if (!out || w == 0 || h == 0 || w > 8192 || h > 8192 || !IsDepthFormat(f))
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    d.Format = f;
    d.Usage = D3DUSAGE_DEPTHSTENCIL;
    d.Width = w;
    d.Height = h;
    auto s = std::make_unique<GlSurface>(this, GlSurface::kDepthStencil, d);
    glGenRenderbuffers(1, &s->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    // Every depth format gets 24 bits of depth and 8 of stencil.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    *out = std::move(s);
    return D3D_OK;
}

HRESULT GlDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL,
                                     std::unique_ptr<VertexBuffer>* out) {
    // Up to 1 GiB; the pool is ignored, since every buffer has both a GL copy and a CPU shadow.
    if (!out || length == 0 || length > (1u << 30)) return D3DERR_INVALIDCALL;
    *out = std::make_unique<GlVertexBuffer>(this, GL_ARRAY_BUFFER,
                                            BufferDesc{length, usage, fvf, D3DFMT_VERTEXDATA});
    return D3D_OK;
}

HRESULT GlDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT f, D3DPOOL,
                                    std::unique_ptr<IndexBuffer>* out) {
    // Only 16- and 32-bit indices; the format sets the index size at draw time.
    if (!out || length == 0 || length > (1u << 30) || (f != D3DFMT_INDEX16 && f != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *out = std::make_unique<GlIndexBuffer>(this, GL_ELEMENT_ARRAY_BUFFER,
                                           BufferDesc{length, usage, 0, f});
    return D3D_OK;
}

HRESULT GlDevice::SetRenderTarget(Surface* colour, Surface* depth) {
    // A null colour keeps the current target while a null depth unbinds depth. Colour must be the
    // back buffer or a level of a render-target texture, depth a depth-stencil surface; the
    // viewport is reset to the whole target.
    auto* c = static_cast<GlSurface*>(colour);
    auto* d = static_cast<GlSurface*>(depth);
    if (c && c->kind_ == GlSurface::kDepthStencil) return D3DERR_INVALIDCALL;
    if (c && c->kind_ == GlSurface::kTextureLevel &&
        !(c->texture->usage_ & D3DUSAGE_RENDERTARGET)) {
        DebugLog("SetRenderTarget: the surface is not a render target");
        return D3DERR_INVALIDCALL;
    }
    if (d && d->kind_ != GlSurface::kDepthStencil) return D3DERR_INVALIDCALL;
    if (c) renderTarget_ = c;
    depthStencil_ = d;
    state_.viewport =
        D3DVIEWPORT8{0, 0, renderTarget_->desc_.Width, renderTarget_->desc_.Height, 0.0f, 1.0f};
    Bump(kGroupViewport);
    keyDirty_ = true;
    return D3D_OK;
}

HRESULT GlDevice::GetRenderTarget(Surface** s) {
    if (!s) return D3DERR_INVALIDCALL;
    *s = renderTarget_;
    return D3D_OK;
}

HRESULT GlDevice::GetDepthStencilSurface(Surface** s) {
    // With no depth surface the pointer is still written, as null, and D3DERR_NOTFOUND is
    // returned.
    if (!s) return D3DERR_INVALIDCALL;
    *s = depthStencil_;
    return depthStencil_ ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT GlDevice::GetBackBuffer(Surface** s) {
    if (!s) return D3DERR_INVALIDCALL;
    *s = backBuffer_.get();
    return D3D_OK;
}

HRESULT GlDevice::SetStreamSource(UINT stream, VertexBuffer* vb, UINT stride) {
    // Only stream 0 exists; the stride is checked at draw time, where 0 is refused.
    if (stream != 0) {
        DebugLog("SetStreamSource: stream %u not supported, ignored", stream);
        return D3DERR_INVALIDCALL;
    }
    state_.stream = vb;
    state_.streamStride = stride;
    return D3D_OK;
}

HRESULT GlDevice::SetIndices(IndexBuffer* ib, UINT base) {
    // Stored as given; the base vertex index is added to every index of DrawIndexedPrimitive.
    state_.indices = ib;
    state_.baseVertexIndex = base;
    return D3D_OK;
}

HRESULT GlDevice::SetVertexShader(DWORD fvf) {
    // Takes an FVF code only; a change marks the key since the vertex layout shapes the program.
    if (fvf != state_.fvf) {
        state_.fvf = fvf;
        keyDirty_ = true;
    }
    return D3D_OK;
}

HRESULT GlDevice::GetVertexShader(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

// --- key

namespace {

// Whether op reads argument arg (0, 1, 2 for ARG0..ARG2): SELECTARG1 and PREMODULATE read ARG1,
// SELECTARG2 reads ARG2, MULTIPLYADD and LERP all three, DISABLE and the bump-map ops none, every
// other op ARG1 and ARG2. BuildKey uses it so an unread TEXTURE argument does not end the cascade.
bool OpUsesArg(DWORD op, int arg) {
    switch (op) {
        case D3DTOP_DISABLE:
        case D3DTOP_BUMPENVMAP:
        case D3DTOP_BUMPENVMAPLUMINANCE:
            return false;
        case D3DTOP_SELECTARG1:
        case D3DTOP_PREMODULATE:
            return arg == 1;
        case D3DTOP_SELECTARG2:
            return arg == 2;
        case D3DTOP_MULTIPLYADD:
        case D3DTOP_LERP:
            return true;
        default:
            return arg == 1 || arg == 2;
    }
}

}  // namespace

// Turns the current state into the bytes of key_, zeroed first so equal states give equal bytes.
// Lighting, colour sources, vertex fog, texture matrices and clip planes apply only to
// untransformed vertices.
void GlDevice::BuildKey() {
    FFKey& k = key_;
    k.Zero();
    const auto& rs = state_.renderStates;
    const DWORD fvf = state_.fvf;
    k.pretransformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    k.hasNormal = (fvf & D3DFVF_NORMAL) != 0;
    k.hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    k.hasSpecular = (fvf & D3DFVF_SPECULAR) != 0;
    // XYZRHW vertices come already lit and transformed, so D3DRS_LIGHTING does nothing for them.
    k.lighting = rs[D3DRS_LIGHTING] && !k.pretransformed;
    k.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    if (k.lighting) {
        // Enabled, valid lights are packed in slot order; UploadUniforms packs the light values in
        // the same order, so lightType[n] and the n-th uniform entry describe one light. Example:
        // lights 0 and 3 enabled give numLights 2, slot 3 at index 1.
        for (DWORD i = 0; i < kMaxLights; ++i) {
            const auto& slot = state_.lights[i];
            if (slot.enabled && DeviceState::ValidLight(slot.light))
                k.lightType[k.numLights++] = static_cast<std::uint8_t>(slot.light.Type);
        }
        k.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
        k.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
        // A source picks a vertex colour only with COLORVERTEX on and that colour in the vertex:
        // COLOR1 on a vertex without diffuse falls back to the material (0).
        auto source = [&](DWORD state) -> std::uint8_t {
            if (!rs[D3DRS_COLORVERTEX]) return 0;
            const DWORD v = rs[state];
            if (v == D3DMCS_COLOR1 && k.hasDiffuse) return 1;
            if (v == D3DMCS_COLOR2 && k.hasSpecular) return 2;
            return 0;
        };
        k.diffuseSource = source(D3DRS_DIFFUSEMATERIALSOURCE);
        k.ambientSource = source(D3DRS_AMBIENTMATERIALSOURCE);
        k.specularSource = source(D3DRS_SPECULARMATERIALSOURCE);
        k.emissiveSource = source(D3DRS_EMISSIVEMATERIALSOURCE);
    }
    if (rs[D3DRS_FOGENABLE]) {
        // Table (pixel) fog wins when both fog modes are set.
        if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
            k.fogKind = kFogTable;
            k.fogMode = static_cast<std::uint8_t>(rs[D3DRS_FOGTABLEMODE]);
            const auto& p = state_.projection;
            // Depth z is used when the projection keeps w at 1 (_34 = 0, _44 = 1), otherwise eye
            // w; hence a projection change marks the key.
            k.fogUsesDepth = p._34 == 0.0f && p._44 == 1.0f;
        } else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE && !k.pretransformed) {
            k.fogKind = kFogVertex;
            k.fogMode = static_cast<std::uint8_t>(rs[D3DRS_FOGVERTEXMODE]);
            k.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
        } else {
            k.fogKind = kFogSpecularAlpha;
        }
    }
    // The key holds the compare function itself, 0 meaning no test; the reference value is a
    // uniform.
    if (rs[D3DRS_ALPHATESTENABLE]) k.alphaFunc = static_cast<std::uint8_t>(rs[D3DRS_ALPHAFUNC]);
    k.flatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // Six user planes at most, none for pretransformed vertices.
    if (!k.pretransformed) k.clipMask = static_cast<std::uint8_t>(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);

    // At most eight coordinate sets are taken from the FVF.
    const DWORD texCount = std::min<DWORD>(FvfTexCount(fvf), 8);
    for (DWORD s = 0; s < kMaxTextureStages; ++s) {
        const auto& ts = state_.stageStates[s];
        const DWORD cop = ts[D3DTSS_COLOROP];
        // The cascade ends at the first disabled colour op.
        if (cop == D3DTOP_DISABLE) break;
        BaseTexture* tex = state_.textures[s];
        bool readsMissing = false;
        for (int a = 0; a < 3; ++a) {
            const DWORD arg =
                ts[a == 0 ? D3DTSS_COLORARG0 : (a == 1 ? D3DTSS_COLORARG1 : D3DTSS_COLORARG2)];
            // Only colour arguments the op reads are checked.
            if (OpUsesArg(cop, a) && (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE && !tex)
                readsMissing = true;
        }
        if (readsMissing) break;  // an unbound texture ends the cascade here
        StageKey& st = k.stages[s];
        st.colorOp = static_cast<std::uint8_t>(cop);
        st.alphaOp = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAOP]);
        st.colorArg[0] = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG0]);
        st.colorArg[1] = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG1]);
        st.colorArg[2] = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG2]);
        st.alphaArg[0] = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG0]);
        st.alphaArg[1] = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG1]);
        st.alphaArg[2] = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG2]);
        // A TEMP result sets resultTemp to 1; any other selection writes CURRENT.
        st.resultTemp = (ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
        if (tex) st.texType = tex->GetType() == D3DRTYPE_CUBETEXTURE ? 2 : 1;
        const DWORD tci = ts[D3DTSS_TEXCOORDINDEX];
        // The high 16 bits pick generated coordinates (1 normal, 2 position, 3 reflection), the
        // low bits a vertex set. coordSize stays 0 for generated sources.
        const DWORD gen = tci >> 16, index = tci & 0xFFFF;
        if (gen == 1)
            st.coordSource = kCoordNormal;
        else if (gen == 2)
            st.coordSource = kCoordPosition;
        else if (gen == 3)
            st.coordSource = kCoordReflection;
        else {
            // Set index masked to 0..7; a set the FVF lacks gives coordSize 0. Example: index 2
            // with a two-set FVF gives coordSource 2 and coordSize 0.
            st.coordSource = static_cast<std::uint8_t>(index & 7);
            st.coordSize =
                index < texCount ? static_cast<std::uint8_t>(FvfTexCoordSize(fvf, index)) : 0;
        }
        const DWORD ttff = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        const DWORD count = ttff & 7;
        // Pretransformed vertices take no texture matrix; the projection flag is still kept.
        st.transformCount = k.pretransformed ? 0 : static_cast<std::uint8_t>(count);
        // Example: COUNT3 with PROJECTED gives projectIndex 3, a divide by component 2; a count
        // below 2 is never projected.
        if ((ttff & D3DTTFF_PROJECTED) && count >= 2)
            st.projectIndex = static_cast<std::uint8_t>(count);
        if (s > 0) {
            // The previous stage's colour op, already stored in the key.
            const DWORD prev = k.stages[s - 1].colorOp;
            st.premodulated = prev == D3DTOP_PREMODULATE;
            st.bumped = prev == D3DTOP_BUMPENVMAP || prev == D3DTOP_BUMPENVMAPLUMINANCE;
        }
        // Counts stages up to the last one accepted; the stages after it stay zero in the key.
        k.numStages = static_cast<std::uint8_t>(s + 1);
    }
    // The last stage always writes CURRENT.
    if (k.numStages) k.stages[k.numStages - 1].resultTemp = 0;
    // Orientation of the target is not part of the key: it is a uniform and a GL state.
}

// The shader, or 0 with the driver's words in `why`.
GLuint Compile(GLenum type, const std::string& src, std::string* why) {
    // Returns the compiled shader or 0. On failure up to 2047 characters of the driver's log go to
    // the debug log with the source and into *why, which must not be null.
    GLuint sh = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok) return sh;
    char log[2048] = {};
    glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    glDeleteShader(sh);
    DebugLog("shader compile failed: %s\n%s", log, src.c_str());
    *why = std::string(type == GL_VERTEX_SHADER ? "the vertex shader" : "the fragment shader") +
           " does not compile: " + log;
    return 0;
}

// See LinkGlProgram.
GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource,
                   std::string* log) {
    // The fragment shader is compiled only when the vertex shader compiled. Shaders are deleted
    // after linking either way; a linked program keeps what it needs. A failure goes to stderr
    // and, when log is given, into it.
    std::string why;
    GLuint program = 0;
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, &why);
    const GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fragmentSource, &why) : 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char text[2048] = {};
            glGetProgramInfoLog(program, sizeof text, nullptr, text);
            why = std::string("the program does not link: ") + text;
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    if (!program) {
        std::fprintf(stderr, "scenara: %s\n", why.c_str());
        if (log) *log = why;
    }
    return program;
}

Program* GlDevice::GetProgram() {
    // While the key is clean program_ is returned as it is. Otherwise the key is rebuilt and
    // looked up; a new key is linked, its uniform locations are queried, and its sampler uniforms
    // are set once, which needs the program current, hence UseProgram first.
    if (keyDirty_) {
        BuildKey();
        keyDirty_ = false;
        auto it = programs_.find(key_);
        if (it != programs_.end()) {
            program_ = &it->second;
            return program_;
        }
        const auto buildStart = std::chrono::steady_clock::now();
        Program p;
        p.id = LinkProgram(GenerateVertexShader(key_), GenerateFragmentShader(key_));
        // Start-up traces add these up: the first frames build most programs.
        DebugLog(
            "gfx: program %zu built in %.1f ms", programs_.size() + 1,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - buildStart)
                .count());
        if (!p.id) {
            // Kept, so that the draws of this state fail at once and say so once.
            program_ = &programs_.emplace(key_, p).first->second;
            return program_;
        }
        auto loc = [&](const char* n) { return glGetUniformLocation(p.id, n); };
        p.worldView = loc("uWorldView");
        p.worldViewProj = loc("uWorldViewProj");
        p.world = loc("uWorld");
        p.normalMatrix = loc("uNormalMatrix");
        p.texMatrix = loc("uTexMatrix");
        p.viewport = loc("uViewport");
        p.posFix = loc("uPosFix");
        p.matDiffuse = loc("uMatDiffuse");
        p.matAmbient = loc("uMatAmbient");
        p.matSpecular = loc("uMatSpecular");
        p.matEmissive = loc("uMatEmissive");
        p.matPower = loc("uMatPower");
        p.globalAmbient = loc("uGlobalAmbient");
        p.lightDiffuse = loc("uLightDiffuse");
        p.lightSpecular = loc("uLightSpecular");
        p.lightAmbient = loc("uLightAmbient");
        p.lightPosition = loc("uLightPosition");
        p.lightDirection = loc("uLightDirection");
        p.lightAtten = loc("uLightAtten");
        p.lightSpot = loc("uLightSpot");
        p.fogParams = loc("uFogParams");
        p.fogColor = loc("uFogColor");
        p.clipPlane = loc("uClipPlane");
        p.tfactor = loc("uTFactor");
        p.alphaRef = loc("uAlphaRef");
        p.bumpMatrix = loc("uBumpMatrix");
        cache_.UseProgram(p.id);
        // uSamplerN reads unit N, where BindTextures binds stage N's texture and sampler; the
        // value stays in the program, so this runs once per program.
        for (DWORD s = 0; s < kMaxTextureStages; ++s) {
            const GLint l = loc(("uSampler" + std::to_string(s)).c_str());
            if (l >= 0) glUniform1i(l, s);
        }
        program_ = &programs_.emplace(key_, p).first->second;
    }
    return program_;
}

// --- draw-time state

GLenum BlendFactor(DWORD b) {
    // Unknown factors, and the BOTH* factors handled in ApplyRasterState, fall to GL_ONE.
    switch (b) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_ONE:
            return GL_ONE;
        case D3DBLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT:
            return GL_SRC_ALPHA_SATURATE;
        default:
            return GL_ONE;
    }
}

GLenum StencilOpGl(DWORD op) {
    // Direct3D's saturating INCRSAT and DECRSAT are GL's INCR and DECR, its wrapping INCR and DECR
    // are GL's _WRAP ops; unknown ops keep the value.
    switch (op) {
        case D3DSTENCILOP_ZERO:
            return GL_ZERO;
        case D3DSTENCILOP_REPLACE:
            return GL_REPLACE;
        case D3DSTENCILOP_INCRSAT:
            return GL_INCR;
        case D3DSTENCILOP_DECRSAT:
            return GL_DECR;
        case D3DSTENCILOP_INVERT:
            return GL_INVERT;
        case D3DSTENCILOP_INCR:
            return GL_INCR_WRAP;
        case D3DSTENCILOP_DECR:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

GLenum CompareGl(DWORD f) {
    // D3DCMPFUNC 1..8 and GL's compare functions come in the same order from NEVER to ALWAYS:
    // LESSEQUAL (4) gives GL_NEVER + 3, GL_LEQUAL. Values outside 1..8 clamp to NEVER or ALWAYS.
    return GL_NEVER + (std::clamp<DWORD>(f, 1, 8) - 1);
}

// Sets all raster state from the render states at every draw, through the cache, so only changes
// reach GL. Reads key_ for clip planes and depth clamp, so it runs after GetProgram.
void GlDevice::ApplyRasterState() {
    const auto& rs = state_.renderStates;
    // Depth
    if (rs[D3DRS_ZENABLE] == D3DZB_FALSE) {
        cache_.Enable(GL_DEPTH_TEST, false);
    } else {
        cache_.Enable(GL_DEPTH_TEST, true);
        cache_.DepthFunc(CompareGl(rs[D3DRS_ZFUNC]));
        // The depth write mask keeps its last value while depth testing is off.
        cache_.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    }
    // ZBIAS clamps to 16 and becomes a polygon offset of -256 units per step: 2 gives -512,
    // pulling the primitive toward the viewer.
    const float zbias = static_cast<float>(std::min<DWORD>(rs[D3DRS_ZBIAS], 16));
    cache_.Enable(GL_POLYGON_OFFSET_FILL, zbias != 0.0f);
    cache_.Enable(GL_POLYGON_OFFSET_LINE, zbias != 0.0f);
    cache_.Enable(GL_POLYGON_OFFSET_POINT, zbias != 0.0f);
    if (zbias != 0.0f) cache_.PolygonOffset(-256.0f * zbias);
    // Blending
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        cache_.Enable(GL_BLEND, true);
        const DWORD src = rs[D3DRS_SRCBLEND];
        // BOTHSRCALPHA and BOTHINVSRCALPHA set both factors and ignore DESTBLEND.
        if (src == D3DBLEND_BOTHSRCALPHA)
            cache_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        else if (src == D3DBLEND_BOTHINVSRCALPHA)
            cache_.BlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
        else
            cache_.BlendFunc(BlendFactor(src), BlendFactor(rs[D3DRS_DESTBLEND]));
        // Indexed by D3DBLENDOP, ADD 1 through MAX 5; 0 reads ADD and larger values clamp to MAX.
        static const GLenum eq[] = {
            GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
        cache_.BlendEquation(eq[std::min<DWORD>(rs[D3DRS_BLENDOP], 5)]);
    } else {
        cache_.Enable(GL_BLEND, false);
    }
    cache_.ColorMask(static_cast<int>(rs[D3DRS_COLORWRITEENABLE] & 0xF));
    // Culling: Direct3D culls by on-screen winding; a flipped target mirrors it.
    const DWORD cull = rs[D3DRS_CULLMODE];
    if (cull == D3DCULL_NONE) {
        cache_.Enable(GL_CULL_FACE, false);
    } else {
        cache_.Enable(GL_CULL_FACE, true);
        const bool flipped = TargetFlipped();
        const bool cw = cull == D3DCULL_CW;
        // Unflipped, CW culling makes counter-clockwise faces front, so clockwise faces are the
        // back faces GL culls by default; a flipped target mirrors the winding and swaps the
        // choice.
        cache_.FrontFace(cw != flipped ? GL_CCW : GL_CW);
    }
    // Indexed by D3DFILLMODE: POINT 1, WIREFRAME 2, SOLID 3; other values clamp to solid.
    static const GLenum fill[] = {GL_FILL, GL_POINT, GL_LINE, GL_FILL};
    cache_.PolygonMode(fill[std::min<DWORD>(rs[D3DRS_FILLMODE], 3)]);
    // Stencil
    if (rs[D3DRS_STENCILENABLE]) {
        cache_.Enable(GL_STENCIL_TEST, true);
        cache_.StencilFunc(CompareGl(rs[D3DRS_STENCILFUNC]),
                           static_cast<GLint>(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
        cache_.StencilOp(StencilOpGl(rs[D3DRS_STENCILFAIL]), StencilOpGl(rs[D3DRS_STENCILZFAIL]),
                         StencilOpGl(rs[D3DRS_STENCILPASS]));
        cache_.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
    } else {
        cache_.Enable(GL_STENCIL_TEST, false);
    }
    // Bit i of the key's clip mask enables GL clip distance i.
    for (int i = 0; i < 6; ++i) cache_.Enable(GL_CLIP_DISTANCE0 + i, (key_.clipMask >> i) & 1);
    // Pretransformed vertices bring their own z, so depth is clamped instead of clipped at the
    // near and far planes.
    cache_.Enable(GL_DEPTH_CLAMP, key_.pretransformed != 0);
    // D3DRS_POINTSIZE holds float bits; clamped to 1..64 pixels.
    cache_.PointSize(std::clamp(DwordToFloat(rs[D3DRS_POINTSIZE]), 1.0f, 64.0f));
}

// For each key stage with a texture: binds texture and sampler on the unit of that stage number,
// sets the base level from MAXMIPLEVEL, and rebuilds the sampler's parameters only when the
// stage's filter, address, border or bias states differ from those last given.
void GlDevice::BindTextures() {
    for (int s = 0; s < key_.numStages; ++s) {
        if (!key_.stages[s].texType) continue;
        GlTextureBase* t = AsGlTexture(state_.textures[s]);
        if (!t) continue;
        const auto& ts = state_.stageStates[s];
        cache_.BindTexture(s, t->target_, t->tex_);
        // MAXMIPLEVEL is the largest level shown, clamped to the last: 3 on a 9-level chain starts
        // sampling at level 3, 20 at level 8. Base level is texture state, so a texture shared by
        // stages with different values is reset as each binds it.
        const int base = static_cast<int>(std::min<DWORD>(ts[D3DTSS_MAXMIPLEVEL], t->levels_ - 1));
        if (base != t->baseLevel_) {
            // glTexParameteri acts on the binding of the active unit.
            cache_.ActiveUnit(s);
            glTexParameteri(t->target_, GL_TEXTURE_BASE_LEVEL, base);
            t->baseLevel_ = base;
        }
        SamplerState& ss = samplerState_[s];
        const GLuint smp = samplers_[s];
        if (!ss.known || ss.addr[0] != ts[D3DTSS_ADDRESSU] || ss.addr[1] != ts[D3DTSS_ADDRESSV] ||
            ss.addr[2] != ts[D3DTSS_ADDRESSW] || ss.mag != ts[D3DTSS_MAGFILTER] ||
            ss.min != ts[D3DTSS_MINFILTER] || ss.mip != ts[D3DTSS_MIPFILTER] ||
            ss.border != ts[D3DTSS_BORDERCOLOR] || ss.lodBias != ts[D3DTSS_MIPMAPLODBIAS]) {
            auto wrap = [](DWORD a) -> GLint {
                switch (a) {
                    case D3DTADDRESS_MIRROR:
                        return GL_MIRRORED_REPEAT;
                    case D3DTADDRESS_CLAMP:
                        return GL_CLAMP_TO_EDGE;
                    case D3DTADDRESS_BORDER:
                        return GL_CLAMP_TO_BORDER;
                    case D3DTADDRESS_MIRRORONCE:
                        return GL_MIRRORED_REPEAT;
                    default:
                        return GL_REPEAT;
                }
            };
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, wrap(ts[D3DTSS_ADDRESSU]));
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, wrap(ts[D3DTSS_ADDRESSV]));
            glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, wrap(ts[D3DTSS_ADDRESSW]));
            // Any filter from LINEAR up, anisotropic included, filters linearly.
            const bool magLinear = ts[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR;
            const bool minLinear = ts[D3DTSS_MINFILTER] >= D3DTEXF_LINEAR;
            GLint minf;
            // MIPFILTER NONE, or an unknown value, picks a min filter without mipmaps, so only the
            // base level is sampled.
            switch (ts[D3DTSS_MIPFILTER]) {
                case D3DTEXF_POINT:
                    minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
                    break;
                case D3DTEXF_LINEAR:
                    minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
                    break;
                default:
                    minf = minLinear ? GL_LINEAR : GL_NEAREST;
                    break;
            }
            glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minf);
            float border[4];
            ColorToFloats(ts[D3DTSS_BORDERCOLOR], border);
            glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
            // The bias is float bits held in the DWORD.
            glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, DwordToFloat(ts[D3DTSS_MIPMAPLODBIAS]));
            ss.addr[0] = ts[D3DTSS_ADDRESSU];
            ss.addr[1] = ts[D3DTSS_ADDRESSV];
            ss.addr[2] = ts[D3DTSS_ADDRESSW];
            ss.mag = ts[D3DTSS_MAGFILTER];
            ss.min = ts[D3DTSS_MINFILTER];
            ss.mip = ts[D3DTSS_MIPFILTER];
            ss.border = ts[D3DTSS_BORDERCOLOR];
            ss.lodBias = ts[D3DTSS_MIPMAPLODBIAS];
            ss.known = true;
        }
        cache_.BindSampler(s, smp);
    }
}

// Sends to p each group whose version differs from the device's, then records the device's
// version, so an unchanged group costs one compare per draw.
void GlDevice::UploadUniforms(Program& p) {
    const auto& rs = state_.renderStates;
    if (transformsDirty_) {
        // world·view, then ·projection, in row-vector order; the normal matrix comes from
        // world·view, as do the view-space light values below.
        worldView_ = Mul(state_.world[0], state_.view);
        worldViewProj_ = Mul(worldView_, state_.projection);
        NormalMatrix(worldView_, normalMatrix_);
        transformsDirty_ = false;
    }
    if (p.versions[kGroupTransforms] != versions_[kGroupTransforms]) {
        // The row-major arrays go up untransposed.
        glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &worldView_.m[0][0]);
        glUniformMatrix4fv(p.worldViewProj, 1, GL_FALSE, &worldViewProj_.m[0][0]);
        if (p.world >= 0) glUniformMatrix4fv(p.world, 1, GL_FALSE, &state_.world[0].m[0][0]);
        if (p.normalMatrix >= 0) glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, normalMatrix_);
        p.versions[kGroupTransforms] = versions_[kGroupTransforms];
    }
    if (p.versions[kGroupTexMatrices] != versions_[kGroupTexMatrices]) {
        // All texture matrices go up in one call, one mat4 per stage.
        if (p.texMatrix >= 0)
            glUniformMatrix4fv(p.texMatrix, kMaxTextureStages, GL_FALSE,
                               &state_.textureMatrices[0].m[0][0]);
        p.versions[kGroupTexMatrices] = versions_[kGroupTexMatrices];
    }
    if (p.versions[kGroupMaterial] != versions_[kGroupMaterial]) {
        const auto& m = state_.material;
        if (p.matDiffuse >= 0) glUniform4fv(p.matDiffuse, 1, &m.Diffuse.r);
        if (p.matAmbient >= 0) glUniform4fv(p.matAmbient, 1, &m.Ambient.r);
        if (p.matSpecular >= 0) glUniform4fv(p.matSpecular, 1, &m.Specular.r);
        if (p.matEmissive >= 0) glUniform4fv(p.matEmissive, 1, &m.Emissive.r);
        if (p.matPower >= 0) glUniform1f(p.matPower, m.Power);
        p.versions[kGroupMaterial] = versions_[kGroupMaterial];
    }
    if (p.versions[kGroupLights] != versions_[kGroupLights]) {
        float amb[4];
        ColorToFloats(rs[D3DRS_AMBIENT], amb);
        if (p.globalAmbient >= 0) glUniform3fv(p.globalAmbient, 1, amb);
        // Room for eight lights: four floats each for colours and attenuation, three for position,
        // direction and spot values.
        float dif[32] = {}, spe[32] = {}, am[32] = {}, pos[24] = {}, dir[24] = {}, att[32] = {},
              spot[24] = {};
        int n = 0;
        const auto& v = state_.view;
        for (DWORD i = 0; i < kMaxLights; ++i) {
            const auto& slot = state_.lights[i];
            if (!slot.enabled || !DeviceState::ValidLight(slot.light)) continue;
            const auto& l = slot.light;
            std::memcpy(&dif[n * 4], &l.Diffuse.r, 16);
            std::memcpy(&spe[n * 4], &l.Specular.r, 16);
            std::memcpy(&am[n * 4], &l.Ambient.r, 16);
            const float px = l.Position.x, py = l.Position.y, pz = l.Position.z;
            // Position moved into view space as a point, translation included.
            pos[n * 3 + 0] = px * v._11 + py * v._21 + pz * v._31 + v._41;
            pos[n * 3 + 1] = px * v._12 + py * v._22 + pz * v._32 + v._42;
            pos[n * 3 + 2] = px * v._13 + py * v._23 + pz * v._33 + v._43;
            const float dx = l.Direction.x, dy = l.Direction.y, dz = l.Direction.z;
            // Direction moved as a vector, without translation, then normalised; a zero direction
            // stays zero.
            float ex = dx * v._11 + dy * v._21 + dz * v._31;
            float ey = dx * v._12 + dy * v._22 + dz * v._32;
            float ez = dx * v._13 + dy * v._23 + dz * v._33;
            const float len = std::sqrt(ex * ex + ey * ey + ez * ez);
            if (len > 0) {
                ex /= len;
                ey /= len;
                ez /= len;
            }
            dir[n * 3 + 0] = ex;
            dir[n * 3 + 1] = ey;
            dir[n * 3 + 2] = ez;
            // Range first, then the three attenuation factors.
            att[n * 4 + 0] = l.Range;
            att[n * 4 + 1] = l.Attenuation0;
            att[n * 4 + 2] = l.Attenuation1;
            att[n * 4 + 3] = l.Attenuation2;
            // Cosines of the half cone angles, inner from Theta and outer from Phi, then the
            // falloff: Theta π/2 gives cos(π/4) ≈ 0.707.
            spot[n * 3 + 0] = std::cos(l.Theta / 2.0f);
            spot[n * 3 + 1] = std::cos(l.Phi / 2.0f);
            spot[n * 3 + 2] = l.Falloff;
            ++n;
        }
        // Nothing is sent with no enabled light, or when the program has no uLightDiffuse.
        if (n > 0 && p.lightDiffuse >= 0) {
            glUniform4fv(p.lightDiffuse, n, dif);
            glUniform4fv(p.lightSpecular, n, spe);
            glUniform4fv(p.lightAmbient, n, am);
            glUniform3fv(p.lightPosition, n, pos);
            glUniform3fv(p.lightDirection, n, dir);
            glUniform4fv(p.lightAtten, n, att);
            glUniform3fv(p.lightSpot, n, spot);
        }
        p.versions[kGroupLights] = versions_[kGroupLights];
    }
    if (p.versions[kGroupFog] != versions_[kGroupFog]) {
        // Start, end and density are float bits in their DWORDs; the fourth slot is 0.
        const float fog[4] = {DwordToFloat(rs[D3DRS_FOGSTART]), DwordToFloat(rs[D3DRS_FOGEND]),
                              DwordToFloat(rs[D3DRS_FOGDENSITY]), 0.0f};
        if (p.fogParams >= 0) glUniform4fv(p.fogParams, 1, fog);
        float c[4];
        ColorToFloats(rs[D3DRS_FOGCOLOR], c);
        if (p.fogColor >= 0) glUniform4fv(p.fogColor, 1, c);
        p.versions[kGroupFog] = versions_[kGroupFog];
    }
    if (p.versions[kGroupPixel] != versions_[kGroupPixel]) {
        float c[4];
        ColorToFloats(rs[D3DRS_TEXTUREFACTOR], c);
        if (p.tfactor >= 0) glUniform4fv(p.tfactor, 1, c);
        // Only the low byte of ALPHAREF counts, sent as an integer 0..255.
        if (p.alphaRef >= 0) glUniform1i(p.alphaRef, static_cast<GLint>(rs[D3DRS_ALPHAREF] & 0xFF));
        if (p.bumpMatrix >= 0) {
            float bm[32];
            for (DWORD s = 0; s < kMaxTextureStages; ++s) {
                const auto& ts = state_.stageStates[s];
                // GLSL mat2 columns: (M00, M01), (M10, M11) so that M * (du, dv) adds
                // du * (M00, M01) + dv * (M10, M11).
                bm[s * 4 + 0] = DwordToFloat(ts[D3DTSS_BUMPENVMAT00]);
                bm[s * 4 + 1] = DwordToFloat(ts[D3DTSS_BUMPENVMAT01]);
                bm[s * 4 + 2] = DwordToFloat(ts[D3DTSS_BUMPENVMAT10]);
                bm[s * 4 + 3] = DwordToFloat(ts[D3DTSS_BUMPENVMAT11]);
            }
            glUniformMatrix2fv(p.bumpMatrix, kMaxTextureStages, GL_FALSE, bm);
        }
        p.versions[kGroupPixel] = versions_[kGroupPixel];
    }
    if (p.versions[kGroupViewport] != versions_[kGroupViewport]) {
        const auto& vp = state_.viewport;
        const float v[4] = {static_cast<float>(vp.X), static_cast<float>(vp.Y),
                            static_cast<float>(vp.Width), static_cast<float>(vp.Height)};
        if (p.viewport >= 0) glUniform4fv(p.viewport, 1, v);
        // A hair under half a pixel, so edges exactly on pixel centres keep the top-left rule.
        const float k = 63.0f / 64.0f;
        // Clip space spans 2 units over the viewport, so k / width is about 0.49 pixel: 0.984 /
        // 640 ≈ 0.0015 for a 640-wide viewport. The third value flips y on upside-down targets.
        const float fix[4] = {k / v[2], k / v[3], TargetFlipped() ? -1.0f : 1.0f, 0.0f};
        if (p.posFix >= 0) glUniform4fv(p.posFix, 1, fix);
        p.versions[kGroupViewport] = versions_[kGroupViewport];
    }
    if (p.versions[kGroupClip] != versions_[kGroupClip]) {
        // Planes go up as stored, all of them in one call.
        if (p.clipPlane >= 0) glUniform4fv(p.clipPlane, kMaxClipPlanes, &state_.clipPlanes[0][0]);
        p.versions[kGroupClip] = versions_[kGroupClip];
    }
}

// Points the device's VAO at an FVF layout in buffer at offset and stride: location 0 position, 1
// normal, 2 diffuse, 3 specular, 4..11 the coordinate sets, each part stepping the offset by its
// size. The cache remembers the layout, so a later draw with the same buffer, FVF, stride and
// offset skips all of it. False without a position.
bool GlDevice::SetupVertices(GLuint buffer, std::size_t offset, UINT stride) {
    const DWORD fvf = state_.fvf;
    cache_.BindVao(vao_);
    cache_.BindArrayBuffer(buffer);
    if (cache_.AttribsAre(buffer, fvf, stride, offset)) return true;
    std::size_t off = offset;
    auto ptr = [&](GLuint loc, GLint size, GLenum type, bool norm) {
        glEnableVertexAttribArray(loc);
        glVertexAttribPointer(loc, size, type, norm ? GL_TRUE : GL_FALSE,
                              static_cast<GLsizei>(stride), reinterpret_cast<const void*>(off));
    };
    const DWORD pos = fvf & D3DFVF_POSITION_MASK;
    // Pretransformed: x, y, z and rhw, 16 bytes.
    if (pos == D3DFVF_XYZRHW) {
        ptr(0, 4, GL_FLOAT, false);
        off += 16;
    } else if (pos == 0) {
        return false;
    } else {
        ptr(0, 3, GL_FLOAT, false);
        // Untransformed: x, y, z, then the blend weights of the XYZB formats, skipped unread.
        off += 12 + (pos == D3DFVF_XYZ ? 0 : 4 * ((pos - D3DFVF_XYZ) / 2));
    }
    if (fvf & D3DFVF_NORMAL) {
        ptr(1, 3, GL_FLOAT, false);
        off += 12;
    } else {
        glDisableVertexAttribArray(1);
    }
    // Point size is stepped over, not read.
    if (fvf & D3DFVF_PSIZE) off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        // Size GL_BGRA with normalised bytes reads a D3DCOLOR's bytes as RGBA in 0..1, so the
        // shader finds red in .r.
        ptr(2, GL_BGRA, GL_UNSIGNED_BYTE, true);
        off += 4;
    } else {
        glDisableVertexAttribArray(2);
    }
    if (fvf & D3DFVF_SPECULAR) {
        ptr(3, GL_BGRA, GL_UNSIGNED_BYTE, true);
        off += 4;
    } else {
        glDisableVertexAttribArray(3);
    }
    const DWORD n = std::min<DWORD>(FvfTexCount(fvf), 8);
    for (DWORD i = 0; i < 8; ++i) {
        if (i < n) {
            const GLint size = static_cast<GLint>(FvfTexCoordSize(fvf, i));
            ptr(4 + i, size, GL_FLOAT, false);
            // Each set holds 1 to 4 floats: a 2-float set steps 8 bytes.
            off += 4 * size;
        } else {
            // Sets past the FVF's are disabled, so none stays enabled from an earlier layout.
            glDisableVertexAttribArray(4 + i);
        }
    }
    cache_.AttribsSet(buffer, fvf, stride, offset);
    return true;
}

// Indexed by D3DPRIMITIVETYPE, POINTLIST 1 through TRIANGLEFAN 6; entry 0 is padding.
GLenum PrimitiveGl(DWORD type) {
    static const GLenum modes[] = {GL_POINTS,    GL_POINTS,         GL_LINES,       GL_LINE_STRIP,
                                   GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
    return modes[type];
}

HRESULT GlDevice::Draw(const char* call, DWORD type, UINT count, bool indexed, UINT startVertex,
                       UINT startIndex, GLenum indexType, GLint baseVertex,
                       std::size_t indexOffset) {
    // Order matters: the target comes first since the viewport depends on its height and
    // orientation, and GetProgram before ApplyRasterState and BindTextures since they read the key
    // it rebuilds.
    if (!BindTarget()) return D3DERR_INVALIDCALL;
    ApplyViewport();
    Program* p = GetProgram();
    if (!p || !p->id) return D3DERR_INVALIDCALL;
    cache_.UseProgram(p->id);
    ApplyRasterState();
    BindTextures();
    UploadUniforms(*p);
    // VertexCount turns primitives into vertices or indices for the type.
    const GLsizei n = static_cast<GLsizei>(DeviceState::VertexCount(type, count));
    if (indexed) {
        // The index pointer is a byte offset into the bound element buffer: startIndex 10 with
        // 16-bit indices starts 20 bytes in. baseVertex is added to every index.
        const std::size_t isz = indexType == GL_UNSIGNED_INT ? 4 : 2;
        glDrawElementsBaseVertex(PrimitiveGl(type), n, indexType,
                                 reinterpret_cast<const void*>(indexOffset + startIndex * isz),
                                 baseVertex);
    } else {
        glDrawArrays(PrimitiveGl(type), static_cast<GLint>(startVertex), n);
    }
    // Only with SCENARA_DEBUG set; an error is logged and the draw still returns D3D_OK.
    if (debugGl_) {
        const GLenum e = glGetError();
        if (e != GL_NO_ERROR) DebugLog("%s: GL error 0x%x", call, e);
    }
    return D3D_OK;
}

HRESULT GlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
    if (!DeviceState::ValidPrimitive(type, count, "DrawPrimitive")) return D3DERR_INVALIDCALL;
    auto* vb = static_cast<GlVertexBuffer*>(state_.stream);
    if (!vb || state_.streamStride == 0) {
        DebugLog("DrawPrimitive: no vertex buffer");
        return D3DERR_INVALIDCALL;
    }
    // Example: a triangle list of 2 primitives from vertex 3 with stride 32 needs (3 + 6) * 32 =
    // 288 bytes.
    const std::size_t need =
        (static_cast<std::size_t>(start) + DeviceState::VertexCount(type, count)) *
        state_.streamStride;
    if (need > vb->desc_.Size) {
        DebugLog("DrawPrimitive: vertices past the end of the buffer");
        return D3DERR_INVALIDCALL;
    }
    if (!SetupVertices(vb->buffer_, 0, state_.streamStride)) return D3DERR_INVALIDCALL;
    return Draw("DrawPrimitive", type, count, false, start, 0, 0, 0, 0);
}

HRESULT GlDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                       UINT startIndex, UINT count) {
    if (!DeviceState::ValidPrimitive(type, count, "DrawIndexedPrimitive"))
        return D3DERR_INVALIDCALL;
    auto* vb = static_cast<GlVertexBuffer*>(state_.stream);
    auto* ib = static_cast<GlIndexBuffer*>(state_.indices);
    if (!vb || !ib || state_.streamStride == 0) {
        DebugLog("DrawIndexedPrimitive: no vertex or index buffer");
        return D3DERR_INVALIDCALL;
    }
    const bool i32 = ib->desc_.Format == D3DFMT_INDEX32;
    const std::size_t isz = i32 ? 4 : 2;
    // Example: 4 triangles from startIndex 6 with 16-bit indices need (6 + 12) * 2 = 36 bytes.
    if ((static_cast<std::size_t>(startIndex) + DeviceState::VertexCount(type, count)) * isz >
        ib->desc_.Size) {
        DebugLog("DrawIndexedPrimitive: indices past the end of the buffer");
        return D3DERR_INVALIDCALL;
    }
    (void)minIndex;
    (void)numVertices;
    if (!SetupVertices(vb->buffer_, 0, state_.streamStride)) return D3DERR_INVALIDCALL;
    // SetupVertices bound the device's VAO, so the element buffer lands in it.
    cache_.BindElementBuffer(ib->buffer_);
    return Draw("DrawIndexedPrimitive", type, count, true, 0, startIndex,
                i32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                static_cast<GLint>(state_.baseVertexIndex), 0);
}

// Copies the vertices into the streaming buffer with glBufferData, which replaces its storage, so
// the cache's attribute record is dropped and the pointers set again.
HRESULT GlDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* v, UINT stride) {
    if (!DeviceState::ValidPrimitive(type, count, "DrawPrimitiveUP") || !v || stride == 0)
        return D3DERR_INVALIDCALL;
    // Example: a strip of 2 triangles, 4 vertices at stride 24, uploads 96 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(DeviceState::VertexCount(type, count)) * stride;
    cache_.BindArrayBuffer(streamVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), v, GL_STREAM_DRAW);
    cache_.ForgetAttribs();
    // Direct3D drops the stream source after a UP draw.
    state_.stream = nullptr;
    if (!SetupVertices(streamVbo_, 0, stride)) return D3DERR_INVALIDCALL;
    return Draw("DrawPrimitiveUP", type, count, false, 0, 0, 0, 0, 0);
}

HRESULT GlDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                         UINT count, const void* idx, D3DFORMAT f, const void* v,
                                         UINT stride) {
    if (!DeviceState::ValidPrimitive(type, count, "DrawIndexedPrimitiveUP") || !v || !idx ||
        stride == 0 || (f != D3DFMT_INDEX16 && f != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    const std::size_t isz = f == D3DFMT_INDEX32 ? 4 : 2;
    const std::size_t nidx = DeviceState::VertexCount(type, count);
    // Indices may reach any vertex up to minIndex + numVertices.
    const std::size_t vbytes = (static_cast<std::size_t>(minIndex) + numVertices) * stride;
    // Example: minIndex 4, numVertices 10, stride 24 uploads 336 bytes.
    cache_.BindArrayBuffer(streamVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vbytes), v, GL_STREAM_DRAW);
    cache_.ForgetAttribs();
    // Both stream and indices are dropped after the draw's data is taken.
    state_.stream = nullptr;
    state_.indices = nullptr;
    if (!SetupVertices(streamVbo_, 0, stride)) return D3DERR_INVALIDCALL;
    // After SetupVertices, so the device's VAO is bound and takes the element buffer.
    cache_.BindElementBuffer(streamIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(nidx * isz), idx, GL_STREAM_DRAW);
    return Draw("DrawIndexedPrimitiveUP", type, count, true, 0, 0,
                isz == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, 0, 0);
}

// Reads the whole current target as RGBA bytes, top row first. Device-owned targets already hold
// the top row first in GL; an upright host framebuffer is read bottom-up, and its rows are swapped
// in place.
HRESULT GlDevice::ReadRenderTarget(std::vector<std::uint8_t>* rgba, UINT* w, UINT* h) {
    if (!rgba || !BindTarget()) return D3DERR_INVALIDCALL;
    const UINT tw = renderTarget_->desc_.Width, th = renderTarget_->desc_.Height;
    rgba->assign(static_cast<std::size_t>(tw) * th * 4, 0);
    // The read framebuffer is set directly, outside the cache, to the one BindTarget just bound.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(cache_.DrawFbo()));
    glReadPixels(0, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
    if (!TargetFlipped()) {
        const std::size_t row = static_cast<std::size_t>(tw) * 4;
        std::vector<std::uint8_t> tmp(row);
        // Row y swaps with row th - 1 - y; with an odd height the middle row stays.
        for (UINT y = 0; y < th / 2; ++y) {
            std::uint8_t* a = rgba->data() + y * row;
            std::uint8_t* b = rgba->data() + (th - 1 - y) * row;
            std::memcpy(tmp.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, tmp.data(), row);
        }
    }
    if (w) *w = tw;
    if (h) *h = th;
    return D3D_OK;
}

}  // namespace

bool QueryGlRenderer(GlRenderer* renderer, Error* error) {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Version as major * 10 + minor, so 3.3 is 33 and 4.6 is 46; below 33 is refused. Renderer
    // names naming a software rasterizer report D3DDEVTYPE_REF, all others HAL.
    if (major * 10 + minor < 33) {
        if (error) *error = Error{"", "OpenGL 3.3 core is not available"};
        return false;
    }
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer->name = r ? r : "";
    std::string lower = renderer->name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    renderer->type =
        (lower.find("llvmpipe") != std::string::npos ||
         lower.find("softpipe") != std::string::npos || lower.find("swrast") != std::string::npos)
            ? D3DDEVTYPE_REF
            : D3DDEVTYPE_HAL;
    return true;
}

std::unique_ptr<Device> CreateGlDevice(const GlDeviceOptions& options, Error* error) {
    // Null on failure, with *error filled by Init when given.
    auto dev = std::make_unique<GlDevice>(options);
    if (!dev->Init(error)) return nullptr;
    return dev;
}

bool MakeDeviceCurrent(Device& device) {
    // False for a device not made here, or without a makeCurrent callback.
    auto* gl = dynamic_cast<GlDevice*>(&device);
    return gl && gl->MakeCurrent();
}

void SetBackBufferSource(Device& device, bool own, D3DFORMAT format, unsigned framebuffer) {
    // Other devices ignore it.
    if (auto* gl = dynamic_cast<GlDevice*>(&device))
        gl->SetBackBufferSource(own, format, framebuffer);
}

BlitRect FitKeepingAspect(UINT srcWidth, UINT srcHeight, UINT dstWidth, UINT dstHeight) {
    // Example: 640x480 into 1920x1080: wide 921600 ≥ tall 691200, so height 1080 and width (691200
    // + 240) / 480 = 1440, at x 240, y 0. A zero source size gives an empty rectangle.
    if (srcWidth == 0 || srcHeight == 0) return BlitRect{};
    BlitRect r;
    // Compare dst.w / dst.h with src.w / src.h without rounding.
    const std::uint64_t wide = std::uint64_t(dstWidth) * srcHeight;
    const std::uint64_t tall = std::uint64_t(dstHeight) * srcWidth;
    if (wide >= tall) {  // bars left and right
        r.height = static_cast<int>(dstHeight);
        // Rounded to nearest by adding half the divisor before dividing.
        r.width =
            static_cast<int>((std::uint64_t(srcWidth) * dstHeight + srcHeight / 2) / srcHeight);
    } else {  // bars above and below
        r.width = static_cast<int>(dstWidth);
        r.height =
            static_cast<int>((std::uint64_t(srcHeight) * dstWidth + srcWidth / 2) / srcWidth);
    }
    // Centred; with an odd leftover the extra pixel goes to the bar at the larger coordinate.
    r.x = (static_cast<int>(dstWidth) - r.width) / 2;
    r.y = (static_cast<int>(dstHeight) - r.height) / 2;
    return r;
}

void BlitBackBuffer(Device& device, unsigned framebuffer, UINT dstWidth, UINT dstHeight) {
    // Forwards to the GL device; other devices ignore it.
    if (auto* gl = dynamic_cast<GlDevice*>(&device))
        gl->BlitBackBuffer(framebuffer, dstWidth, dstHeight);
}

void SetHostFramebuffer(Device& device, unsigned framebuffer, UINT width, UINT height) {
    // Forwards to the GL device; other devices ignore it.
    if (auto* gl = dynamic_cast<GlDevice*>(&device))
        gl->SetHostFramebuffer(framebuffer, width, height);
}

// LinkProgram for code outside this file; 0 on failure, with the driver's reason in log when
// given.
unsigned LinkGlProgram(const std::string& vertexSource, const std::string& fragmentSource,
                       std::string* log) {
    return LinkProgram(vertexSource, fragmentSource, log);
}

}  // namespace scenara::gfx
