/*
 * Keeps a Direct3D 8 device's state in plain arrays and fields, resets it to the defaults a new
 * device reports, and supplies static checks that log one DebugLog line naming the calling API and
 * return false when a call should be ignored. Render and texture stage states are indexed directly
 * by their enum value, so a check must accept a state before its value is stored. EnableLight and
 * Transform index their arrays without bounds checks and rely on ValidLightIndex and
 * ValidTransform having accepted the index first.
 */
#include "gfx/device_state.h"

#include "common/message.h"

namespace scenara::gfx {

void DeviceState::ResetToDefaults() {
    // Zeroing first means every state not listed below, including unnamed gaps in the enum range,
    // defaults to 0.
    renderStates.fill(0);
    auto& rs = renderStates;
    rs[D3DRS_ZENABLE] = D3DZB_TRUE;  // devices always have an automatic depth-stencil surface
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatToDword(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatToDword(1.0f);
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = FloatToDword(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatToDword(0.0f);
    rs[D3DRS_POINTSCALE_A] = FloatToDword(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_PATCHSEGMENTS] = FloatToDword(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = FloatToDword(64.0f);
    // 0xF enables writes to all four colour channels.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    // Patch interpolation orders: cubic for positions and linear for normals.
    rs[D3DRS_POSITIONORDER] = 3;
    rs[D3DRS_NORMALORDER] = 1;

    for (DWORD s = 0; s < kMaxTextureStages; ++s) {
        auto& ts = stageStates[s];
        ts.fill(0);
        // Only stage 0 is active by default. It modulates texture by diffuse colour and takes
        // alpha from the texture; every later stage starts with both operations disabled.
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the coordinate set with its own number, e.g. stage 3 uses set 3.
        ts[D3DTSS_TEXCOORDINDEX] = s;
        ts[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        ts[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        ts[D3DTSS_MAXANISOTROPY] = 1;
        ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }

    // Matrices start as identity so untransformed geometry passes straight through; lights become
    // unset and disabled, and the material is all zeros.
    view = projection = IdentityMatrix();
    for (auto& w : world) w = IdentityMatrix();
    textureMatrices.fill(IdentityMatrix());
    lights.fill(LightSlot{});
    material = D3DMATERIAL8{};
    for (auto& p : clipPlanes) p.fill(0.0f);
    // Bindings are dropped as raw pointers; nothing here releases or references the bound objects.
    textures.fill(nullptr);
    stream = nullptr;
    streamStride = 0;
    indices = nullptr;
    baseVertexIndex = 0;
    fvf = 0;
    inScene = false;
}

bool DeviceState::ValidRenderState(DWORD state, DWORD value, const char* call) {
    // A state is known only if it lies inside the array and has a name. Unnamed gaps in the enum
    // are rejected too, so a later index into renderStates stays in bounds.
    if (state >= kRenderStateCount || RenderStateName(state) == nullptr) {
        DebugLog("%s: unknown render state %u ignored", call, state);
        return false;
    }
    // Logs with the state's name so a rejected value is readable in the log.
    auto bad = [&]() {
        DebugLog("%s: %s value %u ignored", call, RenderStateName(state), value);
        return false;
    };
    // Only enumerated states are range-checked; any value is accepted for other known states, such
    // as masks, colours and float bit patterns.
    switch (state) {
        case D3DRS_ZENABLE:
            // The value is unsigned, so only the upper bound matters: 0 (off) through D3DZB_USEW.
            if (value > D3DZB_USEW) return bad();
            break;
        case D3DRS_FILLMODE:
            if (value < D3DFILL_POINT || value > D3DFILL_SOLID) return bad();
            break;
        case D3DRS_SHADEMODE:
            if (value < D3DSHADE_FLAT || value > D3DSHADE_PHONG) return bad();
            break;
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND:
            if (value < D3DBLEND_ZERO || value > D3DBLEND_BOTHINVSRCALPHA) return bad();
            break;
        case D3DRS_CULLMODE:
            if (value < D3DCULL_NONE || value > D3DCULL_CCW) return bad();
            break;
        case D3DRS_ZFUNC:
        case D3DRS_ALPHAFUNC:
        case D3DRS_STENCILFUNC:
            if (value < D3DCMP_NEVER || value > D3DCMP_ALWAYS) return bad();
            break;
        case D3DRS_STENCILFAIL:
        case D3DRS_STENCILZFAIL:
        case D3DRS_STENCILPASS:
            if (value < D3DSTENCILOP_KEEP || value > D3DSTENCILOP_DECR) return bad();
            break;
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGVERTEXMODE:
            if (value > D3DFOG_LINEAR) return bad();
            break;
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE:
            if (value > D3DMCS_COLOR2) return bad();
            break;
        case D3DRS_BLENDOP:
            if (value < D3DBLENDOP_ADD || value > D3DBLENDOP_MAX) return bad();
            break;
        default:
            break;
    }
    return true;
}

bool DeviceState::ValidStageState(DWORD stage, DWORD type, DWORD value, const char* call) {
    // Stage and type bounds both guard the direct indexing into stageStates.
    if (stage >= kMaxTextureStages) {
        DebugLog("%s: stage %u out of range, ignored", call, stage);
        return false;
    }
    if (type >= kStageStateCount || TextureStageStateName(type) == nullptr) {
        DebugLog("%s: unknown texture stage state %u ignored", call, type);
        return false;
    }
    auto bad = [&]() {
        DebugLog("%s: stage %u %s value %u ignored", call, stage, TextureStageStateName(type),
                 value);
        return false;
    };
    switch (type) {
        case D3DTSS_COLOROP:
        case D3DTSS_ALPHAOP:
            if (value < D3DTOP_DISABLE || value > D3DTOP_LERP) return bad();
            break;
        case D3DTSS_COLORARG0:
        case D3DTSS_COLORARG1:
        case D3DTSS_COLORARG2:
        case D3DTSS_ALPHAARG0:
        case D3DTSS_ALPHAARG1:
        case D3DTSS_ALPHAARG2:
        case D3DTSS_RESULTARG:
            // An argument is a selector in the low bits plus optional modifier flags:
            // D3DTA_TEXTURE | D3DTA_COMPLEMENT passes, while a selector above D3DTA_TEMP or any
            // other flag bit fails.
            if ((value & D3DTA_SELECTMASK) > D3DTA_TEMP ||
                (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) != 0)
                return bad();
            break;
        case D3DTSS_TEXCOORDINDEX:
            // The low 16 bits pick one of eight coordinate sets and the high 16 bits a generation
            // mode of at most 3: 0x00010002 passes, while 0x00000008 and 0x00040000 fail.
            if ((value & 0xFFFF) >= 8 || (value >> 16) > 3) return bad();
            break;
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV:
        case D3DTSS_ADDRESSW:
            if (value < D3DTADDRESS_WRAP || value > D3DTADDRESS_MIRRORONCE) return bad();
            break;
        case D3DTSS_MAGFILTER:
        case D3DTSS_MINFILTER:
            if (value > D3DTEXF_GAUSSIANCUBIC) return bad();
            break;
        case D3DTSS_MIPFILTER:
            if (value > D3DTEXF_LINEAR) return bad();
            break;
        case D3DTSS_TEXTURETRANSFORMFLAGS:
            // A count of at most D3DTTFF_COUNT4 in the low three bits, optionally with
            // D3DTTFF_PROJECTED: COUNT3 | PROJECTED passes, while any other set bit fails.
            if ((value & ~D3DTTFF_PROJECTED) > D3DTTFF_COUNT4 ||
                (value & ~(D3DTTFF_PROJECTED | 7u)) != 0)
                return bad();
            break;
        default:
            break;
    }
    return true;
}

bool DeviceState::ValidTransform(DWORD transform, const char* call) {
    // Accepted ids are view, projection, the eight texture matrices and the first four world
    // matrices, exactly the slots Transform can return.
    if (transform == D3DTS_VIEW || transform == D3DTS_PROJECTION ||
        (transform >= D3DTS_TEXTURE0 && transform <= D3DTS_TEXTURE7) ||
        (transform >= D3DTS_WORLD && transform <= D3DTS_WORLD3))
        return true;
    DebugLog("%s: unknown transform %u ignored", call, transform);
    return false;
}

bool DeviceState::ValidLightIndex(DWORD index, const char* call) {
    if (index < kMaxLights) return true;
    DebugLog("%s: light index %u out of range (0..%u), ignored", call, index, kMaxLights - 1);
    return false;
}

// Only the light type is checked, and unlike the other checks nothing is logged.
bool DeviceState::ValidLight(const D3DLIGHT8& light) {
    return light.Type >= D3DLIGHT_POINT && light.Type <= D3DLIGHT_DIRECTIONAL;
}

bool DeviceState::ValidPrimitive(DWORD type, UINT count, const char* call) {
    if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) {
        DebugLog("%s: unknown primitive type %u ignored", call, type);
        return false;
    }
    // A zero count is rejected even for a valid type, so a draw of nothing counts as an invalid
    // call.
    if (count == 0) {
        DebugLog("%s: no primitives", call);
        return false;
    }
    return true;
}

UINT DeviceState::VertexCount(DWORD type, UINT count) {
    // Five primitives need 5 points, 10 line-list vertices, 6 line-strip vertices, 15
    // triangle-list vertices, or 7 strip or fan vertices. An unknown type yields 0, and the
    // products wrap around for counts too large for UINT.
    switch (type) {
        case D3DPT_POINTLIST:
            return count;
        case D3DPT_LINELIST:
            return count * 2;
        case D3DPT_LINESTRIP:
            return count + 1;
        case D3DPT_TRIANGLELIST:
            return count * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return count + 2;
        default:
            return 0;
    }
}

bool DeviceState::EnableLight(DWORD index, bool enable) {
    // The index is not bounds-checked; callers must pass one that ValidLightIndex accepted.
    auto& slot = lights[index];
    // A slot never given a light receives one on its first enable or disable. It has white diffuse
    // and direction +z, every other field is zero, and it counts as set from then on.
    if (!slot.set) {
        slot.light = D3DLIGHT8{};
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
    }
    // Returns whether the flag changed; enabling a light that is already enabled returns false.
    const bool changed = slot.enabled != enable;
    slot.enabled = enable;
    return changed;
}

D3DMATRIX& DeviceState::Transform(DWORD transform) {
    if (transform == D3DTS_VIEW) return view;
    if (transform == D3DTS_PROJECTION) return projection;
    if (transform >= D3DTS_TEXTURE0 && transform <= D3DTS_TEXTURE7)
        return textureMatrices[transform - D3DTS_TEXTURE0];
    // Any id that is not view, projection or a texture matrix is taken as a world matrix, so only
    // ids ValidTransform accepts stay within world[0..3].
    return world[transform - D3DTS_WORLD];
}

}  // namespace scenara::gfx
