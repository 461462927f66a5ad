/*
 * Records every Device call as one line of trace text, then either passes the call on to a target
 * device or, when there is none, plays the device itself. With a target, results, state and
 * resources all come from the target, and the recording only adds the log line. Without one,
 * RecordingDevice keeps the state in state_ and backs textures, surfaces and buffers with null
 * objects: zero-filled CPU memory laid out like Direct3D's, which can be locked but never drawn.
 * Each null object holds a pointer to its device and calls Forget when destroyed, so the pointers
 * the device keeps bound are cleared. The device must therefore outlive every object it created.
 */
#include "gfx/recording_device.h"

#include <cstdarg>
#include <cstdio>

#include "common/message.h"

namespace scenara::gfx {

// ---------------------------------------------------------------------------------------------
// Null objects: CPU memory with the Direct3D layout, no GPU.

namespace {

// Counts the levels of a full mip chain by halving each side, with a floor of 1, until both reach
// 1. A request of 0, or more levels than the chain has, gets the full chain. Example 8×2: 8×2,
// 4×1, 2×1, 1×1 gives 4, so levels 0 or 10 give 4 and levels 2 gives 2.
UINT LevelCountFor(UINT w, UINT h, UINT levels) {
    UINT full = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++full;
    }
    return (levels == 0 || levels > full) ? full : levels;
}

// Bytes per row. Block-compressed formats count 4-pixel-wide blocks of 8 bytes (DXT1) or 16 bytes
// (the others). Example: a DXT1 row 10 pixels wide is 3 blocks, 24 bytes. A format that
// FormatBitsPerPixel reports as 0 is sized as 32 bits per pixel.
UINT Pitch(D3DFORMAT f, UINT w) {
    if (IsCompressedFormat(f)) return ((w + 3) / 4) * (f == D3DFMT_DXT1 ? 8 : 16);
    return w * (FormatBitsPerPixel(f) ? FormatBitsPerPixel(f) : 32) / 8;
}
// Compressed formats store rows of 4-pixel-high blocks, so a height of 10 gives 3 block rows.
UINT Rows(D3DFORMAT f, UINT h) {
    return IsCompressedFormat(f) ? (h + 3) / 4 : h;
}

// One mip level or cube face in CPU memory. `locked` allows one lock at a time.
struct CpuImage {
    D3DSURFACE_DESC desc;
    std::vector<std::uint8_t> bits;
    bool locked = false;
};

// Size is pitch × rows. Example: DXT5 at 10×10 is 3 blocks × 16 bytes × 3 block rows, 144 bytes,
// all zero.
CpuImage MakeImage(UINT w, UINT h, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    CpuImage img;
    img.desc.Format = format;
    img.desc.Usage = usage;
    img.desc.Pool = pool;
    img.desc.Width = w;
    img.desc.Height = h;
    img.desc.Size = Pitch(format, w) * Rows(format, h);
    img.bits.assign(img.desc.Size, 0);
    return img;
}

// Render-target images cannot be locked, and neither can an image that is already locked. Only the
// pitch and the start of the whole image are returned, since the rect and flags are not used.
HRESULT LockImage(CpuImage& img, D3DLOCKED_RECT* locked) {
    if (!locked || img.locked || (img.desc.Usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    img.locked = true;
    locked->Pitch = static_cast<std::int32_t>(Pitch(img.desc.Format, img.desc.Width));
    locked->pBits = img.bits.data();
    return D3D_OK;
}

// A surface with an image forwards descriptions and locks to it. Without one (the device's back
// buffer and depth buffer, created depth surfaces) it only reports the description it was made
// with and refuses locks. Surfaces made with a null device never call Forget.
class NullSurface : public Surface {
public:
    NullSurface(RecordingDevice* dev, CpuImage* img, D3DSURFACE_DESC desc)
        : dev_(dev), img_(img), desc_(desc) {}
    ~NullSurface() override {
        if (dev_) dev_->Forget(this);
    }
    // A surface backed by an image reports the image's current description, not the copy taken at
    // construction.
    HRESULT GetDesc(D3DSURFACE_DESC* d) const override {
        if (!d) return D3DERR_INVALIDCALL;
        *d = img_ ? img_->desc : desc_;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, DWORD) override {
        return img_ ? LockImage(*img_, locked) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect() override {
        if (!img_ || !img_->locked) return D3DERR_INVALIDCALL;
        img_->locked = false;
        return D3D_OK;
    }

private:
    RecordingDevice* dev_;
    CpuImage* img_;
    D3DSURFACE_DESC desc_;
};

// Owns one CpuImage per mip level, each half the size of the one before, and one NullSurface over
// each level. A surface returned by GetSurfaceLevel stays owned by the texture.
class NullTexture : public Texture {
public:
    NullTexture(RecordingDevice* dev, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f,
                D3DPOOL pool)
        : dev_(dev) {
        const UINT n = LevelCountFor(w, h, levels);
        for (UINT i = 0; i < n; ++i) {
            levels_.push_back(std::make_unique<CpuImage>(MakeImage(w, h, usage, f, pool)));
            surfaces_.push_back(
                std::make_unique<NullSurface>(dev, levels_.back().get(), levels_.back()->desc));
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    // The surfaces are dropped first, so each one's Forget runs while the texture still exists. A
    // level bound as render target falls back to the back buffer before the texture itself is
    // forgotten.
    ~NullTexture() override {
        surfaces_.clear();
        dev_->Forget(this);
    }
    UINT GetLevelCount() const override { return static_cast<UINT>(levels_.size()); }
    // Any level index at or past the count made by LevelCountFor is rejected, and so is a null
    // output.
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) const override {
        if (level >= levels_.size() || !d) return D3DERR_INVALIDCALL;
        *d = levels_[level]->desc;
        return D3D_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, DWORD) override {
        if (level >= levels_.size()) return D3DERR_INVALIDCALL;
        return LockImage(*levels_[level], locked);
    }
    HRESULT UnlockRect(UINT level) override {
        if (level >= levels_.size() || !levels_[level]->locked) return D3DERR_INVALIDCALL;
        levels_[level]->locked = false;
        return D3D_OK;
    }
    HRESULT GetSurfaceLevel(UINT level, Surface** s) override {
        if (level >= surfaces_.size() || !s) return D3DERR_INVALIDCALL;
        *s = surfaces_[level].get();
        return D3D_OK;
    }

private:
    RecordingDevice* dev_;
    std::vector<std::unique_ptr<CpuImage>> levels_;
    std::vector<std::unique_ptr<NullSurface>> surfaces_;
};

// Stores six faces one after another, each holding count_ levels, so face f at level l sits at
// index f × count_ + l. Example: edge 4 with levels 0 gives count_ 3, and face 2 level 1 is at
// index 7.
class NullCubeTexture : public CubeTexture {
public:
    NullCubeTexture(RecordingDevice* dev, UINT edge, UINT levels, DWORD usage, D3DFORMAT f,
                    D3DPOOL pool)
        : dev_(dev) {
        count_ = LevelCountFor(edge, edge, levels);
        for (UINT face = 0; face < 6; ++face) {
            UINT e = edge;
            for (UINT i = 0; i < count_; ++i) {
                images_.push_back(std::make_unique<CpuImage>(MakeImage(e, e, usage, f, pool)));
                surfaces_.push_back(
                    std::make_unique<NullSurface>(dev, images_.back().get(), images_.back()->desc));
                e = e > 1 ? e / 2 : 1;
            }
        }
    }
    ~NullCubeTexture() override {
        surfaces_.clear();
        dev_->Forget(this);
    }
    UINT GetLevelCount() const override { return count_; }
    // Level descriptions are taken from face 0; every face has the same sizes and format.
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) const override {
        if (level >= count_ || !d) return D3DERR_INVALIDCALL;
        *d = images_[level]->desc;
        return D3D_OK;
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, DWORD) override {
        if (face > 5 || level >= count_) return D3DERR_INVALIDCALL;
        return LockImage(*images_[face * count_ + level], locked);
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
        if (face > 5 || level >= count_) return D3DERR_INVALIDCALL;
        auto& img = *images_[face * count_ + level];
        if (!img.locked) return D3DERR_INVALIDCALL;
        img.locked = false;
        return D3D_OK;
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, Surface** s) override {
        if (face > 5 || level >= count_ || !s) return D3DERR_INVALIDCALL;
        *s = surfaces_[face * count_ + level].get();
        return D3D_OK;
    }

private:
    RecordingDevice* dev_;
    UINT count_ = 0;
    std::vector<std::unique_ptr<CpuImage>> images_;
    std::vector<std::unique_ptr<NullSurface>> surfaces_;
};

// One template serves both vertex and index buffers. The contents are desc.Size zero bytes, and at
// most one lock is held at a time.
template <typename Base>
class NullBuffer : public Base {
public:
    NullBuffer(RecordingDevice* dev, BufferDesc desc) : dev_(dev), desc_(desc), bits_(desc.Size) {}
    ~NullBuffer() override { dev_->Forget(this); }
    // The range test subtracts instead of adding offset + size, so large values cannot wrap.
    // Example: Size 100 and offset 60 leave 40, so a size of 50 is refused. A size of 0 returns a
    // pointer at the offset.
    HRESULT Lock(UINT offset, UINT size, std::uint8_t** data, DWORD) override {
        if (!data || locked_ || offset > desc_.Size || size > desc_.Size - offset)
            return D3DERR_INVALIDCALL;
        locked_ = true;
        *data = bits_.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        return D3D_OK;
    }
    BufferDesc GetDesc() const override { return desc_; }

private:
    RecordingDevice* dev_;
    BufferDesc desc_;
    std::vector<std::uint8_t> bits_;
    bool locked_ = false;
};

// The format attribute lets GCC and Clang check the arguments against the format string. The
// output is cut to 511 characters by the fixed buffer.
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Trace text

std::string TraceNumber(float v) {
    // -0 compares equal to 0, so this assignment turns a negative zero into +0 and the trace
    // prints "0".
    if (v == 0.0f) v = 0.0f;  // no "-0"
    // %g keeps six significant digits. Example: 0.1f prints as "0.1" and 1234567 as "1.23457e+06",
    // so the traces stay short and stable.
    return Printf("%g", static_cast<double>(v));
}

// Rows are printed in order and separated by " | ". The identity matrix prints as "[1 0 0 0 | 0 1
// 0 0 | 0 0 1 0 | 0 0 0 1]".
std::string TraceMatrix(const D3DMATRIX& m) {
    std::string s = "[";
    for (int r = 0; r < 4; ++r) {
        if (r) s += " | ";
        for (int c = 0; c < 4; ++c) {
            if (c) s += ' ';
            s += TraceNumber(m.m[r][c]);
        }
    }
    return s + "]";
}

std::string TraceColor(const D3DCOLORVALUE& c) {
    return "(" + TraceNumber(c.r) + " " + TraceNumber(c.g) + " " + TraceNumber(c.b) + " " +
           TraceNumber(c.a) + ")";
}

static std::string TraceVector(const D3DVECTOR& v) {
    return "(" + TraceNumber(v.x) + " " + TraceNumber(v.y) + " " + TraceNumber(v.z) + ")";
}

std::string TraceLight(DWORD index, const D3DLIGHT8& l) {
    return Printf("SetLight %u type %u", index, l.Type) + " diffuse " + TraceColor(l.Diffuse) +
           " specular " + TraceColor(l.Specular) + " ambient " + TraceColor(l.Ambient) +
           " position " + TraceVector(l.Position) + " direction " + TraceVector(l.Direction) +
           " range " + TraceNumber(l.Range) + " falloff " + TraceNumber(l.Falloff) +
           " attenuation " + TraceNumber(l.Attenuation0) + " " + TraceNumber(l.Attenuation1) + " " +
           TraceNumber(l.Attenuation2) + " theta " + TraceNumber(l.Theta) + " phi " +
           TraceNumber(l.Phi);
}

std::string TraceMaterial(const D3DMATERIAL8& m) {
    return "SetMaterial diffuse " + TraceColor(m.Diffuse) + " ambient " + TraceColor(m.Ambient) +
           " specular " + TraceColor(m.Specular) + " emissive " + TraceColor(m.Emissive) +
           " power " + TraceNumber(m.Power);
}

// A float state is printed as a number converted by DwordToFloat, and this check comes before the
// colour one. A colour prints as 8 hex digits, anything else as unsigned decimal.
static std::string StateValue(bool isFloat, bool isColor, DWORD value) {
    if (isFloat) return TraceNumber(DwordToFloat(value));
    if (isColor) return Printf("0x%08X", value);
    return Printf("%u", value);
}

// ---------------------------------------------------------------------------------------------
// RecordingDevice

RecordingDevice::RecordingDevice(UINT width, UINT height, Device* target)
    : target_(target), width_(width), height_(height) {
    // The back buffer and depth buffer have no image and no device. They cannot be locked, never
    // call Forget, and last until Reset replaces them.
    D3DSURFACE_DESC bb;
    bb.Format = D3DFMT_X8R8G8B8;
    bb.Usage = D3DUSAGE_RENDERTARGET;
    bb.Width = width;
    bb.Height = height;
    backBuffer_ = std::make_unique<NullSurface>(nullptr, nullptr, bb);
    D3DSURFACE_DESC ds = bb;
    ds.Format = D3DFMT_D24S8;
    ds.Usage = D3DUSAGE_DEPTHSTENCIL;
    depthBuffer_ = std::make_unique<NullSurface>(nullptr, nullptr, ds);
    renderTarget_ = backBuffer_.get();
    depthStencil_ = depthBuffer_.get();
    // The starting viewport covers the whole back buffer with a depth range of 0 to 1.
    state_.viewport = D3DVIEWPORT8{0, 0, width, height, 0.0f, 1.0f};
}

RecordingDevice::~RecordingDevice() = default;

// Each recorded line is followed by a newline, so an empty recording gives an empty string.
std::string RecordingDevice::Text() const {
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s;
}

// Example: "texture (id 3)". Null prints "NULL (id 0)".
std::string RecordingDevice::Label(const Resource* r, const char* kind) {
    if (!r) return "NULL (id 0)";
    return Printf("%s (id %d)", kind, r->TraceId());
}

// Called from null-object destructors. Texture stages, stream and indices bound to the object
// become null. A render target falls back to the back buffer so renderTarget_ never becomes null,
// and a depth stencil becomes null.
void RecordingDevice::Forget(const Resource* r) {
    for (auto& t : state_.textures)
        if (t == r) t = nullptr;
    if (state_.stream == r) state_.stream = nullptr;
    if (state_.indices == r) state_.indices = nullptr;
    if (renderTarget_ == r) renderTarget_ = backBuffer_.get();
    if (depthStencil_ == r) depthStencil_ = nullptr;
}

HRESULT RecordingDevice::TestCooperativeLevel() {
    return target_ ? target_->TestCooperativeLevel() : D3D_OK;
}

// The call is logged before anything else, so a refused or forwarded Reset still shows up in the
// trace.
HRESULT RecordingDevice::Reset(UINT width, UINT height) {
    Log(Printf("Reset %ux%u", width, height));
    if (target_) return target_->Reset(width, height);
    if (width == 0 || height == 0) return D3DERR_INVALIDCALL;
    width_ = width;
    height_ = height;
    // ResetToDefaults runs first and the viewport is set last, because the viewport needs the new
    // size.
    state_.ResetToDefaults();
    D3DSURFACE_DESC bb;
    // The old back buffer's format and usage carry over, and only the size changes. The depth
    // surface reuses this description with the D24S8 format.
    backBuffer_->GetDesc(&bb);
    bb.Width = width;
    bb.Height = height;
    backBuffer_ = std::make_unique<NullSurface>(nullptr, nullptr, bb);
    bb.Format = D3DFMT_D24S8;
    bb.Usage = D3DUSAGE_DEPTHSTENCIL;
    depthBuffer_ = std::make_unique<NullSurface>(nullptr, nullptr, bb);
    // A surface of a created texture that was bound as render target is dropped here too. After
    // Reset the device draws to the new back buffer and depth buffer.
    renderTarget_ = backBuffer_.get();
    depthStencil_ = depthBuffer_.get();
    state_.viewport = D3DVIEWPORT8{0, 0, width, height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT RecordingDevice::BeginScene() {
    Log("BeginScene");
    if (target_) return target_->BeginScene();
    // Scenes cannot nest. A second BeginScene without an EndScene in between fails, and so does an
    // EndScene outside a scene.
    if (state_.inScene) return D3DERR_INVALIDCALL;
    state_.inScene = true;
    return D3D_OK;
}

HRESULT RecordingDevice::EndScene() {
    Log("EndScene");
    if (target_) return target_->EndScene();
    if (!state_.inScene) return D3DERR_INVALIDCALL;
    state_.inScene = false;
    return D3D_OK;
}

HRESULT RecordingDevice::Present() {
    Log("Present");
    return target_ ? target_->Present() : D3D_OK;
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                               float z, DWORD stencil) {
    std::string line = Printf("Clear flags %u colour 0x%08X z ", flags, color) + TraceNumber(z) +
                       Printf(" stencil %u", stencil);
    if (count && rects) line += Printf(" rects %u", count);
    Log(line);
    return target_ ? target_->Clear(count, rects, flags, color, z, stencil) : D3D_OK;
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) {
    // A null matrix is not logged. It is still passed to the target, or refused below.
    if (m) Log(std::string("SetTransform ") + TransformName(t) + " " + TraceMatrix(*m));
    if (target_) return target_->SetTransform(t, m);
    if (!m || !DeviceState::ValidTransform(t, "SetTransform")) return D3DERR_INVALIDCALL;
    state_.Transform(t) = *m;
    return D3D_OK;
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) {
    if (target_) return target_->GetTransform(t, m);
    if (!m || !DeviceState::ValidTransform(t, "GetTransform")) return D3DERR_INVALIDCALL;
    *m = state_.Transform(t);
    return D3D_OK;
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE s, DWORD v) {
    const char* name = RenderStateName(s);
    Log(Printf("SetRenderState %s(%u) ", name ? name : "UNKNOWN", s) +
        StateValue(IsFloatRenderState(s), IsColorRenderState(s), v));
    if (target_) return target_->SetRenderState(s, v);
    if (!DeviceState::ValidRenderState(s, v, "SetRenderState")) return D3DERR_INVALIDCALL;
    // Indexing relies on ValidRenderState having accepted `s`.
    state_.renderStates[s] = v;
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) {
    if (target_) return target_->GetRenderState(s, v);
    // A state type below kRenderStateCount that has no name is refused as well.
    if (!v || s >= kRenderStateCount || !RenderStateName(s)) return D3DERR_INVALIDCALL;
    *v = state_.renderStates[s];
    return D3D_OK;
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) {
    const char* name = TextureStageStateName(t);
    Log(Printf("SetTextureStageState %u %s(%u) ", stage, name ? name : "UNKNOWN", t) +
        StateValue(IsFloatStageState(t), IsColorStageState(t), v));
    if (target_) return target_->SetTextureStageState(stage, t, v);
    if (!DeviceState::ValidStageState(stage, t, v, "SetTextureStageState"))
        return D3DERR_INVALIDCALL;
    // Indexing relies on ValidStageState having accepted both stage and t.
    state_.stageStates[stage][t] = v;
    return D3D_OK;
}

HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) {
    if (target_) return target_->GetTextureStageState(stage, t, v);
    if (!v || stage >= kMaxTextureStages || t >= kStageStateCount) return D3DERR_INVALIDCALL;
    *v = state_.stageStates[stage][t];
    return D3D_OK;
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    if (light) Log(TraceLight(index, *light));
    if (target_) return target_->SetLight(index, light);
    if (!light || !DeviceState::ValidLightIndex(index, "SetLight")) return D3DERR_INVALIDCALL;
    // `set` records that the light was given once. GetLight refuses a light that was never set,
    // even if LightEnable was called for it.
    state_.lights[index].light = *light;
    state_.lights[index].set = true;
    return D3D_OK;
}

HRESULT RecordingDevice::GetLight(DWORD index, D3DLIGHT8* light) {
    if (target_) return target_->GetLight(index, light);
    if (!light || !DeviceState::ValidLightIndex(index, "GetLight") || !state_.lights[index].set)
        return D3DERR_INVALIDCALL;
    *light = state_.lights[index].light;
    return D3D_OK;
}

HRESULT RecordingDevice::LightEnable(DWORD index, bool enable) {
    Log(Printf("LightEnable %u %d", index, enable ? 1 : 0));
    if (target_) return target_->LightEnable(index, enable);
    if (!DeviceState::ValidLightIndex(index, "LightEnable")) return D3DERR_INVALIDCALL;
    state_.EnableLight(index, enable);
    return D3D_OK;
}

HRESULT RecordingDevice::GetLightEnable(DWORD index, bool* enable) {
    if (target_) return target_->GetLightEnable(index, enable);
    if (!enable || !DeviceState::ValidLightIndex(index, "GetLightEnable"))
        return D3DERR_INVALIDCALL;
    *enable = state_.lights[index].enabled;
    return D3D_OK;
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL8* m) {
    if (m) Log(TraceMaterial(*m));
    if (target_) return target_->SetMaterial(m);
    if (!m) return D3DERR_INVALIDCALL;
    state_.material = *m;
    return D3D_OK;
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL8* m) {
    if (target_) return target_->GetMaterial(m);
    if (!m) return D3DERR_INVALIDCALL;
    *m = state_.material;
    return D3D_OK;
}

// The pointer is logged as its label before the stage is checked, so a refused stage still appears
// in the trace.
HRESULT RecordingDevice::SetTexture(DWORD stage, BaseTexture* t) {
    Log(Printf("SetTexture %u ", stage) + Label(t, "texture"));
    if (target_) return target_->SetTexture(stage, t);
    if (stage >= kMaxTextureStages) {
        DebugLog("SetTexture: stage %u out of range, ignored", stage);
        return D3DERR_INVALIDCALL;
    }
    // Only a raw pointer is stored. The texture's destructor clears it through Forget.
    state_.textures[stage] = t;
    return D3D_OK;
}

HRESULT RecordingDevice::GetTexture(DWORD stage, BaseTexture** t) {
    if (target_) return target_->GetTexture(stage, t);
    if (!t || stage >= kMaxTextureStages) return D3DERR_INVALIDCALL;
    *t = state_.textures[stage];
    return D3D_OK;
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT8* vp) {
    if (vp)
        Log(Printf("SetViewport %u %u %u %u ", vp->X, vp->Y, vp->Width, vp->Height) +
            TraceNumber(vp->MinZ) + " " + TraceNumber(vp->MaxZ));
    if (target_) return target_->SetViewport(vp);
    if (!vp) return D3DERR_INVALIDCALL;
    state_.viewport = *vp;
    return D3D_OK;
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT8* vp) {
    if (target_) return target_->GetViewport(vp);
    if (!vp) return D3DERR_INVALIDCALL;
    *vp = state_.viewport;
    return D3D_OK;
}

HRESULT RecordingDevice::SetClipPlane(DWORD index, const float* p) {
    if (p)
        Log(Printf("SetClipPlane %u (", index) + TraceNumber(p[0]) + " " + TraceNumber(p[1]) + " " +
            TraceNumber(p[2]) + " " + TraceNumber(p[3]) + ")");
    if (target_) return target_->SetClipPlane(index, p);
    if (!p || index >= kMaxClipPlanes) {
        DebugLog("SetClipPlane: plane %u out of range, ignored", index);
        return D3DERR_INVALIDCALL;
    }
    // The four plane coefficients are copied as they are, without normalising.
    for (int i = 0; i < 4; ++i) state_.clipPlanes[index][i] = p[i];
    return D3D_OK;
}

HRESULT RecordingDevice::GetClipPlane(DWORD index, float* p) {
    if (target_) return target_->GetClipPlane(index, p);
    if (!p || index >= kMaxClipPlanes) return D3DERR_INVALIDCALL;
    for (int i = 0; i < 4; ++i) p[i] = state_.clipPlanes[index][i];
    return D3D_OK;
}

HRESULT RecordingDevice::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f,
                                       D3DPOOL pool, std::unique_ptr<Texture>* out) {
    Log(Printf("CreateTexture %ux%u levels %u usage %u format %u", w, h, levels, usage, f));
    if (target_) return target_->CreateTexture(w, h, levels, usage, f, pool, out);
    // Each side must be 1 to 16384, and formats for which FormatBitsPerPixel returns 0 are
    // refused.
    if (!out || w == 0 || h == 0 || w > 16384 || h > 16384 || FormatBitsPerPixel(f) == 0)
        return D3DERR_INVALIDCALL;
    *out = std::make_unique<NullTexture>(this, w, h, levels, usage, f, pool);
    return D3D_OK;
}

HRESULT RecordingDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT f,
                                           D3DPOOL pool, std::unique_ptr<CubeTexture>* out) {
    Log(Printf("CreateCubeTexture %u levels %u usage %u format %u", edge, levels, usage, f));
    if (target_) return target_->CreateCubeTexture(edge, levels, usage, f, pool, out);
    if (!out || edge == 0 || edge > 16384 || FormatBitsPerPixel(f) == 0) return D3DERR_INVALIDCALL;
    *out = std::make_unique<NullCubeTexture>(this, edge, levels, usage, f, pool);
    return D3D_OK;
}

HRESULT RecordingDevice::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f,
                                                   D3DMULTISAMPLE_TYPE ms,
                                                   std::unique_ptr<Surface>* out) {
    Log(Printf("CreateDepthStencilSurface %ux%u format %u", w, h, f));
    if (target_) return target_->CreateDepthStencilSurface(w, h, f, ms, out);
    // Without a target the multisample type is not used. The surface has no image, so LockRect
    // fails on it.
    if (!out || w == 0 || h == 0 || !IsDepthFormat(f)) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC d;
    d.Format = f;
    d.Usage = D3DUSAGE_DEPTHSTENCIL;
    d.Width = w;
    d.Height = h;
    *out = std::make_unique<NullSurface>(this, nullptr, d);
    return D3D_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            std::unique_ptr<VertexBuffer>* out) {
    Log(Printf("CreateVertexBuffer %u fvf 0x%X", length, fvf));
    if (target_) return target_->CreateVertexBuffer(length, usage, fvf, pool, out);
    // The FVF goes into the description, and the buffer's format is fixed as vertex data.
    if (!out || length == 0) return D3DERR_INVALIDCALL;
    *out = std::make_unique<NullBuffer<VertexBuffer>>(
        this, BufferDesc{length, usage, fvf, D3DFMT_VERTEXDATA});
    return D3D_OK;
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                                           std::unique_ptr<IndexBuffer>* out) {
    Log(Printf("CreateIndexBuffer %u format %u", length, f));
    if (target_) return target_->CreateIndexBuffer(length, usage, f, pool, out);
    // Only 16-bit and 32-bit index formats are accepted. An index buffer's description carries no
    // FVF.
    if (!out || length == 0 || (f != D3DFMT_INDEX16 && f != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *out = std::make_unique<NullBuffer<IndexBuffer>>(this, BufferDesc{length, usage, 0, f});
    return D3D_OK;
}

HRESULT RecordingDevice::SetRenderTarget(Surface* colour, Surface* depth) {
    Log("SetRenderTarget " + Label(colour, "surface") + " " + Label(depth, "surface"));
    if (target_) return target_->SetRenderTarget(colour, depth);
    // A null colour surface keeps the current render target. A null depth surface unbinds depth.
    if (colour) renderTarget_ = colour;
    depthStencil_ = depth;
    D3DSURFACE_DESC d;
    renderTarget_->GetDesc(&d);
    // The viewport is reset to the whole of the new target. Example: a 256×128 texture level gives
    // 0, 0, 256, 128 with depth 0 to 1.
    state_.viewport = D3DVIEWPORT8{0, 0, d.Width, d.Height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT RecordingDevice::GetRenderTarget(Surface** s) {
    if (target_) return target_->GetRenderTarget(s);
    if (!s) return D3DERR_INVALIDCALL;
    *s = renderTarget_;
    return D3D_OK;
}

HRESULT RecordingDevice::GetDepthStencilSurface(Surface** s) {
    if (target_) return target_->GetDepthStencilSurface(s);
    if (!s) return D3DERR_INVALIDCALL;
    *s = depthStencil_;
    // When no depth surface is bound, *s is set to null and NOTFOUND is returned.
    return depthStencil_ ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT RecordingDevice::GetBackBuffer(Surface** s) {
    if (target_) return target_->GetBackBuffer(s);
    if (!s) return D3DERR_INVALIDCALL;
    *s = backBuffer_.get();
    return D3D_OK;
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, VertexBuffer* vb, UINT stride) {
    Log(Printf("SetStreamSource %u stride %u", stream, stride));
    if (target_) return target_->SetStreamSource(stream, vb, stride);
    // Only stream 0 is kept. Other streams are logged but refused.
    if (stream != 0) {
        DebugLog("SetStreamSource: stream %u not supported, ignored", stream);
        return D3DERR_INVALIDCALL;
    }
    state_.stream = vb;
    state_.streamStride = stride;
    return D3D_OK;
}

HRESULT RecordingDevice::SetIndices(IndexBuffer* ib, UINT base) {
    // The base is logged only when it is nonzero, so most SetIndices lines stay bare.
    Log(base ? Printf("SetIndices base %u", base) : std::string("SetIndices"));
    if (target_) return target_->SetIndices(ib, base);
    state_.indices = ib;
    state_.baseVertexIndex = base;
    return D3D_OK;
}

HRESULT RecordingDevice::SetVertexShader(DWORD fvf) {
    Log(Printf("SetVertexShader 0x%X", fvf));
    if (target_) return target_->SetVertexShader(fvf);
    // Only the FVF value is stored, and no shader object exists in this mode.
    state_.fvf = fvf;
    return D3D_OK;
}

HRESULT RecordingDevice::GetVertexShader(DWORD* fvf) {
    if (target_) return target_->GetVertexShader(fvf);
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
    Log(Printf("DrawPrimitive %s %u %u", PrimitiveTypeName(type), start, count));
    if (target_) return target_->DrawPrimitive(type, start, count);
    // Without a target nothing is drawn. Only the primitive type and count are checked.
    return DeviceState::ValidPrimitive(type, count, "DrawPrimitive") ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex,
                                              UINT numVertices, UINT startIndex, UINT count) {
    Log(Printf("DrawIndexedPrimitive %s %u %u %u %u", PrimitiveTypeName(type), minIndex,
               numVertices, startIndex, count));
    if (target_)
        return target_->DrawIndexedPrimitive(type, minIndex, numVertices, startIndex, count);
    return DeviceState::ValidPrimitive(type, count, "DrawIndexedPrimitive") ? D3D_OK
                                                                            : D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* v,
                                         UINT stride) {
    Log(Printf("DrawPrimitiveUP %s %u stride %u", PrimitiveTypeName(type), count, stride));
    if (target_) return target_->DrawPrimitiveUP(type, count, v, stride);
    // User-pointer draws also need their vertex data, and for the indexed form their index data.
    return DeviceState::ValidPrimitive(type, count, "DrawPrimitiveUP") && v ? D3D_OK
                                                                            : D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex,
                                                UINT numVertices, UINT count, const void* idx,
                                                D3DFORMAT f, const void* v, UINT stride) {
    Log(Printf("DrawIndexedPrimitiveUP %s %u %u %u stride %u", PrimitiveTypeName(type), minIndex,
               numVertices, count, stride));
    if (target_)
        return target_->DrawIndexedPrimitiveUP(type, minIndex, numVertices, count, idx, f, v,
                                               stride);
    return DeviceState::ValidPrimitive(type, count, "DrawIndexedPrimitiveUP") && v && idx
               ? D3D_OK
               : D3DERR_INVALIDCALL;
}

UINT RecordingDevice::BackBufferWidth() const {
    return target_ ? target_->BackBufferWidth() : width_;
}
UINT RecordingDevice::BackBufferHeight() const {
    return target_ ? target_->BackBufferHeight() : height_;
}
// Without a target these report fixed values: X8R8G8B8 colour, D24S8 depth, the REF device type
// and the name "null".
D3DFORMAT RecordingDevice::BackBufferFormat() const {
    return target_ ? target_->BackBufferFormat() : D3DFMT_X8R8G8B8;
}
D3DFORMAT RecordingDevice::DepthStencilFormat() const {
    return target_ ? target_->DepthStencilFormat() : D3DFMT_D24S8;
}
D3DDEVTYPE RecordingDevice::GetDeviceType() const {
    return target_ ? target_->GetDeviceType() : D3DDEVTYPE_REF;
}
std::string RecordingDevice::RendererName() const {
    return target_ ? target_->RendererName() : "null";
}

HRESULT RecordingDevice::ReadRenderTarget(std::vector<std::uint8_t>* rgba, UINT* w, UINT* h) {
    if (target_) return target_->ReadRenderTarget(rgba, w, h);
    D3DSURFACE_DESC d;
    renderTarget_->GetDesc(&d);
    // Returns width × height zeroed RGBA pixels of the current render target, with the product
    // computed in size_t. Any output pointer may be null.
    if (rgba) rgba->assign(static_cast<std::size_t>(d.Width) * d.Height * 4, 0);
    if (w) *w = d.Width;
    if (h) *h = d.Height;
    return D3D_OK;
}

// Nothing is logged, and without a target there is no cache to clear.
void RecordingDevice::InvalidateStateCache() {
    if (target_) target_->InvalidateStateCache();
}

void RecordingDevice::DebugMarker(std::string_view text) {
    // Markers are written into the trace with a "# " prefix before they are forwarded.
    Log("# " + std::string(text));
    if (target_) target_->DebugMarker(text);
}

}  // namespace scenara::gfx
