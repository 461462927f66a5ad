// The Direct3D 8 numeric vocabulary of the device layer: state ids, enumerated values, flags,
// result codes and the plain records (lights, materials, viewports, matrices) with their
// Direct3D 8 layouts. Stored files and the renderer carry these numbers, so every value here is
// the Direct3D 8 value; the names are the Direct3D names so that calls read as they do there.
//
// Index
//   [basic types]      DWORD, HRESULT, D3DCOLOR, float-state bit casts
//   [results]          D3D_OK, D3DERR_*, E_*
//   [render states]    D3DRS_* and their value sets
//   [stage states]     D3DTSS_*, D3DTOP_*, D3DTA_*, D3DTEXF_*, D3DTADDRESS_*, D3DTTFF_*
//   [resources]        D3DFORMAT, usage, pool, lock flags, cube faces
//   [drawing]          primitive types, FVF bits, clear flags, transforms
//   [records]          D3DVECTOR, D3DCOLORVALUE, D3DMATRIX, D3DLIGHT8, D3DMATERIAL8, ...
#pragma once

#include <cstdint>
#include <cstring>

#include "common/colour.h"

namespace scenara::gfx {

// ---------------------------------------------------------------------------------------------
// [basic types]

using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using HRESULT = std::int32_t;
using D3DCOLOR = scenara::D3DCOLOR;  // 0xAARRGGBB

using D3DRENDERSTATETYPE = DWORD;
using D3DTEXTURESTAGESTATETYPE = DWORD;
using D3DTRANSFORMSTATETYPE = DWORD;
using D3DFORMAT = DWORD;
using D3DPRIMITIVETYPE = DWORD;
using D3DLIGHTTYPE = DWORD;
using D3DPOOL = DWORD;
using D3DCUBEMAP_FACES = DWORD;
using D3DDEVTYPE = DWORD;
using D3DMULTISAMPLE_TYPE = DWORD;
using D3DRESOURCETYPE = DWORD;

// Float render and stage states travel as the IEEE bits of the float in a DWORD.
inline DWORD FloatToDword(float f) {
    // memcpy copies the four bytes without a pointer cast, so strict aliasing is kept and nothing
    // is converted. For example, 1.0f travels as 0x3F800000.
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}
// This is the reverse of FloatToDword: the bits are reinterpreted, not converted. So
// DwordToFloat(1) gives the smallest denormal, not 1.0f.
inline float DwordToFloat(DWORD d) {
    float f;
    std::memcpy(&f, &d, sizeof f);
    return f;
}

// Only the sign bit decides. Every code with the high bit set fails, so S_FALSE (1) counts as
// success even though it is not S_OK.
inline bool Failed(HRESULT hr) {
    return hr < 0;
}
// This is the exact complement of Failed. Compare with D3D_OK or S_OK when only plain success
// should pass.
inline bool Succeeded(HRESULT hr) {
    return hr >= 0;
}

// ---------------------------------------------------------------------------------------------
// [results]

constexpr HRESULT MakeD3dError(DWORD code) {
    // The base has its high bit set, so every code ORed into it makes a negative HRESULT and
    // Failed holds for it. Example: 2156 is 0x86C, which gives 0x8876086C for D3DERR_INVALIDCALL.
    // A code of 0x10000 or more would overlap the base bits.
    return static_cast<HRESULT>(0x88760000u | code);
}

// D3D_OK and S_OK are the same zero, so comparing against either accepts the same results.
inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// The COM codes keep their own values with the high bit set, so Failed holds for each E_* just as
// it does for the D3DERR_* codes.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
// The D3DERR codes are not consecutive (380, then 2072 to 2087 with gaps, then 2150 to 2157). A
// range test over them would take in codes that have no name.
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeD3dError(380);
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = MakeD3dError(2072);
inline constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = MakeD3dError(2073);
inline constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = MakeD3dError(2074);
inline constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = MakeD3dError(2075);
inline constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = MakeD3dError(2076);
inline constexpr HRESULT D3DERR_TOOMANYOPERATIONS = MakeD3dError(2077);
inline constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = MakeD3dError(2078);
inline constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = MakeD3dError(2079);
inline constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = MakeD3dError(2081);
inline constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = MakeD3dError(2082);
inline constexpr HRESULT D3DERR_DRIVERINTERNALERROR = MakeD3dError(2087);
inline constexpr HRESULT D3DERR_NOTFOUND = MakeD3dError(2150);
inline constexpr HRESULT D3DERR_MOREDATA = MakeD3dError(2151);
inline constexpr HRESULT D3DERR_DEVICELOST = MakeD3dError(2152);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = MakeD3dError(2153);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = MakeD3dError(2154);
inline constexpr HRESULT D3DERR_INVALIDDEVICE = MakeD3dError(2155);
inline constexpr HRESULT D3DERR_INVALIDCALL = MakeD3dError(2156);
inline constexpr HRESULT D3DERR_DRIVERINVALIDCALL = MakeD3dError(2157);

// ---------------------------------------------------------------------------------------------
// [render states] (D3DRENDERSTATETYPE)

inline constexpr DWORD D3DRS_ZENABLE = 7;
// Render-state ids are sparse (for example, 11 to 13 and 61 to 127 are unused). Tables are indexed
// directly by id, which leaves slots that no name reaches.
inline constexpr DWORD D3DRS_FILLMODE = 8;
inline constexpr DWORD D3DRS_SHADEMODE = 9;
inline constexpr DWORD D3DRS_LINEPATTERN = 10;
inline constexpr DWORD D3DRS_ZWRITEENABLE = 14;
inline constexpr DWORD D3DRS_ALPHATESTENABLE = 15;
inline constexpr DWORD D3DRS_LASTPIXEL = 16;
inline constexpr DWORD D3DRS_SRCBLEND = 19;
inline constexpr DWORD D3DRS_DESTBLEND = 20;
inline constexpr DWORD D3DRS_CULLMODE = 22;
inline constexpr DWORD D3DRS_ZFUNC = 23;
inline constexpr DWORD D3DRS_ALPHAREF = 24;
inline constexpr DWORD D3DRS_ALPHAFUNC = 25;
inline constexpr DWORD D3DRS_DITHERENABLE = 26;
inline constexpr DWORD D3DRS_ALPHABLENDENABLE = 27;
inline constexpr DWORD D3DRS_FOGENABLE = 28;
inline constexpr DWORD D3DRS_SPECULARENABLE = 29;
inline constexpr DWORD D3DRS_ZVISIBLE = 30;
// FOGCOLOR holds a D3DCOLOR in 0xAARRGGBB order, like AMBIENT and TEXTUREFACTOR.
inline constexpr DWORD D3DRS_FOGCOLOR = 34;
inline constexpr DWORD D3DRS_FOGTABLEMODE = 35;
// In Direct3D 8, fog start, end and density hold float bits. Read them through DwordToFloat, never
// as integers.
inline constexpr DWORD D3DRS_FOGSTART = 36;
inline constexpr DWORD D3DRS_FOGEND = 37;
inline constexpr DWORD D3DRS_FOGDENSITY = 38;
inline constexpr DWORD D3DRS_EDGEANTIALIAS = 40;
inline constexpr DWORD D3DRS_ZBIAS = 47;
inline constexpr DWORD D3DRS_RANGEFOGENABLE = 48;
inline constexpr DWORD D3DRS_STENCILENABLE = 52;
inline constexpr DWORD D3DRS_STENCILFAIL = 53;
inline constexpr DWORD D3DRS_STENCILZFAIL = 54;
inline constexpr DWORD D3DRS_STENCILPASS = 55;
inline constexpr DWORD D3DRS_STENCILFUNC = 56;
inline constexpr DWORD D3DRS_STENCILREF = 57;
inline constexpr DWORD D3DRS_STENCILMASK = 58;
inline constexpr DWORD D3DRS_STENCILWRITEMASK = 59;
inline constexpr DWORD D3DRS_TEXTUREFACTOR = 60;
// The wrap state of coordinate set n is D3DRS_WRAP0 + n. For example, set 3 is 131. An n above 7
// would reach D3DRS_CLIPPING (136).
inline constexpr DWORD D3DRS_WRAP0 = 128;  // WRAP0..WRAP7 = 128..135
inline constexpr DWORD D3DRS_WRAP7 = 135;
inline constexpr DWORD D3DRS_CLIPPING = 136;
inline constexpr DWORD D3DRS_LIGHTING = 137;
inline constexpr DWORD D3DRS_AMBIENT = 139;
inline constexpr DWORD D3DRS_FOGVERTEXMODE = 140;
inline constexpr DWORD D3DRS_COLORVERTEX = 141;
inline constexpr DWORD D3DRS_LOCALVIEWER = 142;
inline constexpr DWORD D3DRS_NORMALIZENORMALS = 143;
inline constexpr DWORD D3DRS_DIFFUSEMATERIALSOURCE = 145;
inline constexpr DWORD D3DRS_SPECULARMATERIALSOURCE = 146;
inline constexpr DWORD D3DRS_AMBIENTMATERIALSOURCE = 147;
inline constexpr DWORD D3DRS_EMISSIVEMATERIALSOURCE = 148;
inline constexpr DWORD D3DRS_VERTEXBLEND = 151;
inline constexpr DWORD D3DRS_CLIPPLANEENABLE = 152;
inline constexpr DWORD D3DRS_SOFTWAREVERTEXPROCESSING = 153;
// The point-size and point-scale states, like the tween factor, are float states in Direct3D 8.
inline constexpr DWORD D3DRS_POINTSIZE = 154;
inline constexpr DWORD D3DRS_POINTSIZE_MIN = 155;
inline constexpr DWORD D3DRS_POINTSPRITEENABLE = 156;
inline constexpr DWORD D3DRS_POINTSCALEENABLE = 157;
inline constexpr DWORD D3DRS_POINTSCALE_A = 158;
inline constexpr DWORD D3DRS_POINTSCALE_B = 159;
inline constexpr DWORD D3DRS_POINTSCALE_C = 160;
inline constexpr DWORD D3DRS_MULTISAMPLEANTIALIAS = 161;
inline constexpr DWORD D3DRS_MULTISAMPLEMASK = 162;
inline constexpr DWORD D3DRS_PATCHEDGESTYLE = 163;
inline constexpr DWORD D3DRS_PATCHSEGMENTS = 164;
inline constexpr DWORD D3DRS_DEBUGMONITORTOKEN = 165;
inline constexpr DWORD D3DRS_POINTSIZE_MAX = 166;
inline constexpr DWORD D3DRS_INDEXEDVERTEXBLENDENABLE = 167;
inline constexpr DWORD D3DRS_COLORWRITEENABLE = 168;
inline constexpr DWORD D3DRS_TWEENFACTOR = 170;
inline constexpr DWORD D3DRS_BLENDOP = 171;
inline constexpr DWORD D3DRS_POSITIONORDER = 172;
inline constexpr DWORD D3DRS_NORMALORDER = 173;
// One past the largest render-state id; state tables are this long.
inline constexpr DWORD kRenderStateCount = 174;

// D3DZBUFFERTYPE
inline constexpr DWORD D3DZB_FALSE = 0;
// D3DRS_ZENABLE takes three values, not a bool. TRUE (1) means a z-buffer and USEW (2) a w-buffer,
// so a nonzero test treats both as on.
inline constexpr DWORD D3DZB_TRUE = 1;
inline constexpr DWORD D3DZB_USEW = 2;

// D3DFILLMODE
inline constexpr DWORD D3DFILL_POINT = 1;
// Fill modes start at 1, like most of the enumerations here, so a zeroed state table holds no
// valid fill mode.
inline constexpr DWORD D3DFILL_WIREFRAME = 2;
inline constexpr DWORD D3DFILL_SOLID = 3;

// D3DSHADEMODE
inline constexpr DWORD D3DSHADE_FLAT = 1;
inline constexpr DWORD D3DSHADE_GOURAUD = 2;
inline constexpr DWORD D3DSHADE_PHONG = 3;

// D3DBLEND
inline constexpr DWORD D3DBLEND_ZERO = 1;
// The blend factor for the source goes in D3DRS_SRCBLEND and the one for the destination in
// D3DRS_DESTBLEND. The BOTH* values set the destination factor together with the source one.
inline constexpr DWORD D3DBLEND_ONE = 2;
inline constexpr DWORD D3DBLEND_SRCCOLOR = 3;
inline constexpr DWORD D3DBLEND_INVSRCCOLOR = 4;
inline constexpr DWORD D3DBLEND_SRCALPHA = 5;
inline constexpr DWORD D3DBLEND_INVSRCALPHA = 6;
inline constexpr DWORD D3DBLEND_DESTALPHA = 7;
inline constexpr DWORD D3DBLEND_INVDESTALPHA = 8;
inline constexpr DWORD D3DBLEND_DESTCOLOR = 9;
inline constexpr DWORD D3DBLEND_INVDESTCOLOR = 10;
inline constexpr DWORD D3DBLEND_SRCALPHASAT = 11;
inline constexpr DWORD D3DBLEND_BOTHSRCALPHA = 12;
inline constexpr DWORD D3DBLEND_BOTHINVSRCALPHA = 13;

// D3DBLENDOP
inline constexpr DWORD D3DBLENDOP_ADD = 1;
// SUBTRACT is source minus destination, and REVSUBTRACT is destination minus source. MIN and MAX
// take the per-channel extreme.
inline constexpr DWORD D3DBLENDOP_SUBTRACT = 2;
inline constexpr DWORD D3DBLENDOP_REVSUBTRACT = 3;
inline constexpr DWORD D3DBLENDOP_MIN = 4;
inline constexpr DWORD D3DBLENDOP_MAX = 5;

// D3DCULL (facing as seen on the screen)
inline constexpr DWORD D3DCULL_NONE = 1;
// CW culls triangles whose vertices turn clockwise on the screen, and CCW culls counterclockwise
// ones. NONE (1) draws both.
inline constexpr DWORD D3DCULL_CW = 2;
inline constexpr DWORD D3DCULL_CCW = 3;

// D3DCMPFUNC
inline constexpr DWORD D3DCMP_NEVER = 1;
// These compare the incoming value with the stored or reference one. LESS passes when the new
// depth is smaller than the stored depth. ALWAYS (8) and NEVER (1) ignore both values.
inline constexpr DWORD D3DCMP_LESS = 2;
inline constexpr DWORD D3DCMP_EQUAL = 3;
inline constexpr DWORD D3DCMP_LESSEQUAL = 4;
inline constexpr DWORD D3DCMP_GREATER = 5;
inline constexpr DWORD D3DCMP_NOTEQUAL = 6;
inline constexpr DWORD D3DCMP_GREATEREQUAL = 7;
inline constexpr DWORD D3DCMP_ALWAYS = 8;

// D3DSTENCILOP
inline constexpr DWORD D3DSTENCILOP_KEEP = 1;
// INCRSAT and DECRSAT clamp at 0 and at the largest stencil value. INCR and DECR wrap around
// instead.
inline constexpr DWORD D3DSTENCILOP_ZERO = 2;
inline constexpr DWORD D3DSTENCILOP_REPLACE = 3;
inline constexpr DWORD D3DSTENCILOP_INCRSAT = 4;
inline constexpr DWORD D3DSTENCILOP_DECRSAT = 5;
inline constexpr DWORD D3DSTENCILOP_INVERT = 6;
inline constexpr DWORD D3DSTENCILOP_INCR = 7;
inline constexpr DWORD D3DSTENCILOP_DECR = 8;

// D3DFOGMODE
inline constexpr DWORD D3DFOG_NONE = 0;
// NONE is 0 here, unlike most of the enumerations. EXP and EXP2 use D3DRS_FOGDENSITY, and LINEAR
// uses FOGSTART and FOGEND.
inline constexpr DWORD D3DFOG_EXP = 1;
inline constexpr DWORD D3DFOG_EXP2 = 2;
inline constexpr DWORD D3DFOG_LINEAR = 3;

// D3DMATERIALCOLORSOURCE
inline constexpr DWORD D3DMCS_MATERIAL = 0;
// COLOR1 and COLOR2 take the colour from the vertex's diffuse or specular colour instead of from
// the material. In Direct3D 8 this applies only while D3DRS_COLORVERTEX is on.
inline constexpr DWORD D3DMCS_COLOR1 = 1;
inline constexpr DWORD D3DMCS_COLOR2 = 2;

// D3DVERTEXBLENDFLAGS
inline constexpr DWORD D3DVBF_DISABLE = 0;
// 1WEIGHTS to 3WEIGHTS blend two to four world matrices. TWEENING (255) and 0WEIGHTS (256) lie
// outside the 0 to 3 run, so a range check does not cover them.
inline constexpr DWORD D3DVBF_1WEIGHTS = 1;
inline constexpr DWORD D3DVBF_2WEIGHTS = 2;
inline constexpr DWORD D3DVBF_3WEIGHTS = 3;
inline constexpr DWORD D3DVBF_TWEENING = 255;
inline constexpr DWORD D3DVBF_0WEIGHTS = 256;

// D3DRS_CLIPPLANEENABLE bits
inline constexpr DWORD D3DCLIPPLANE0 = 1u << 0;
// Bit i enables clip plane i, so 0x5 enables planes 0 and 2. i must stay below kMaxClipPlanes.
inline constexpr DWORD D3DCLIPPLANE1 = 1u << 1;
inline constexpr DWORD D3DCLIPPLANE2 = 1u << 2;
inline constexpr DWORD D3DCLIPPLANE3 = 1u << 3;
inline constexpr DWORD D3DCLIPPLANE4 = 1u << 4;
inline constexpr DWORD D3DCLIPPLANE5 = 1u << 5;
inline constexpr DWORD kMaxClipPlanes = 6;

// D3DRS_COLORWRITEENABLE bits
inline constexpr DWORD D3DCOLORWRITEENABLE_RED = 1;
// The bits combine: 0xF writes all four channels, and 0 leaves the render target untouched.
inline constexpr DWORD D3DCOLORWRITEENABLE_GREEN = 2;
inline constexpr DWORD D3DCOLORWRITEENABLE_BLUE = 4;
inline constexpr DWORD D3DCOLORWRITEENABLE_ALPHA = 8;

// D3DRS_WRAPn bits
inline constexpr DWORD D3DWRAP_U = 1;
// Each bit turns on wrapping for one coordinate of a set: U the first, V the second, W the third.
inline constexpr DWORD D3DWRAP_V = 2;
inline constexpr DWORD D3DWRAP_W = 4;

// ---------------------------------------------------------------------------------------------
// [stage states] (D3DTEXTURESTAGESTATETYPE)

inline constexpr DWORD D3DTSS_COLOROP = 1;
// Stage-state ids skip 12. The ARG0 states and RESULTARG (26 to 28) come after ADDRESSW, so id
// order is not grouping order.
inline constexpr DWORD D3DTSS_COLORARG1 = 2;
inline constexpr DWORD D3DTSS_COLORARG2 = 3;
inline constexpr DWORD D3DTSS_ALPHAOP = 4;
inline constexpr DWORD D3DTSS_ALPHAARG1 = 5;
inline constexpr DWORD D3DTSS_ALPHAARG2 = 6;
// The four BUMPENVMAT entries, BUMPENVLSCALE and BUMPENVLOFFSET are float states. MIPMAPLODBIAS is
// also a float state.
inline constexpr DWORD D3DTSS_BUMPENVMAT00 = 7;
inline constexpr DWORD D3DTSS_BUMPENVMAT01 = 8;
inline constexpr DWORD D3DTSS_BUMPENVMAT10 = 9;
inline constexpr DWORD D3DTSS_BUMPENVMAT11 = 10;
inline constexpr DWORD D3DTSS_TEXCOORDINDEX = 11;
inline constexpr DWORD D3DTSS_ADDRESSU = 13;
inline constexpr DWORD D3DTSS_ADDRESSV = 14;
inline constexpr DWORD D3DTSS_BORDERCOLOR = 15;
inline constexpr DWORD D3DTSS_MAGFILTER = 16;
inline constexpr DWORD D3DTSS_MINFILTER = 17;
inline constexpr DWORD D3DTSS_MIPFILTER = 18;
inline constexpr DWORD D3DTSS_MIPMAPLODBIAS = 19;
inline constexpr DWORD D3DTSS_MAXMIPLEVEL = 20;
inline constexpr DWORD D3DTSS_MAXANISOTROPY = 21;
inline constexpr DWORD D3DTSS_BUMPENVLSCALE = 22;
inline constexpr DWORD D3DTSS_BUMPENVLOFFSET = 23;
inline constexpr DWORD D3DTSS_TEXTURETRANSFORMFLAGS = 24;
inline constexpr DWORD D3DTSS_ADDRESSW = 25;
inline constexpr DWORD D3DTSS_COLORARG0 = 26;
inline constexpr DWORD D3DTSS_ALPHAARG0 = 27;
inline constexpr DWORD D3DTSS_RESULTARG = 28;
// One past the largest stage-state id; per-stage tables are this long.
inline constexpr DWORD kStageStateCount = 29;
// Texture stages a device keeps (the renderer uses 0..3).
inline constexpr DWORD kMaxTextureStages = 8;

// D3DTEXTUREOP
inline constexpr DWORD D3DTOP_DISABLE = 1;
// DISABLE (1) ends the chain: in Direct3D 8, no stage after a disabled one is used.
inline constexpr DWORD D3DTOP_SELECTARG1 = 2;
inline constexpr DWORD D3DTOP_SELECTARG2 = 3;
inline constexpr DWORD D3DTOP_MODULATE = 4;
// MODULATE2X and MODULATE4X scale the product by 2 and 4. ADDSIGNED computes a + b − 0.5, and
// ADDSIGNED2X doubles that.
inline constexpr DWORD D3DTOP_MODULATE2X = 5;
inline constexpr DWORD D3DTOP_MODULATE4X = 6;
inline constexpr DWORD D3DTOP_ADD = 7;
inline constexpr DWORD D3DTOP_ADDSIGNED = 8;
inline constexpr DWORD D3DTOP_ADDSIGNED2X = 9;
inline constexpr DWORD D3DTOP_SUBTRACT = 10;
inline constexpr DWORD D3DTOP_ADDSMOOTH = 11;
inline constexpr DWORD D3DTOP_BLENDDIFFUSEALPHA = 12;
inline constexpr DWORD D3DTOP_BLENDTEXTUREALPHA = 13;
inline constexpr DWORD D3DTOP_BLENDFACTORALPHA = 14;
inline constexpr DWORD D3DTOP_BLENDTEXTUREALPHAPM = 15;
inline constexpr DWORD D3DTOP_BLENDCURRENTALPHA = 16;
inline constexpr DWORD D3DTOP_PREMODULATE = 17;
inline constexpr DWORD D3DTOP_MODULATEALPHA_ADDCOLOR = 18;
inline constexpr DWORD D3DTOP_MODULATECOLOR_ADDALPHA = 19;
inline constexpr DWORD D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20;
inline constexpr DWORD D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21;
// BUMPENVMAP reads its stage's BUMPENVMAT values. MULTIPLYADD and LERP take ARG0 as their third
// operand.
inline constexpr DWORD D3DTOP_BUMPENVMAP = 22;
inline constexpr DWORD D3DTOP_BUMPENVMAPLUMINANCE = 23;
inline constexpr DWORD D3DTOP_DOTPRODUCT3 = 24;
inline constexpr DWORD D3DTOP_MULTIPLYADD = 25;
inline constexpr DWORD D3DTOP_LERP = 26;

// D3DTA argument selectors and modifiers
inline constexpr DWORD D3DTA_SELECTMASK = 0x0F;
// The low nibble selects the source, and modifiers are ORed on top. For example, D3DTA_TEXTURE |
// D3DTA_COMPLEMENT = 0x12, which means 1 − texture, and 0x12 & D3DTA_SELECTMASK gives 2, the
// texture, back.
inline constexpr DWORD D3DTA_DIFFUSE = 0;
inline constexpr DWORD D3DTA_CURRENT = 1;
inline constexpr DWORD D3DTA_TEXTURE = 2;
inline constexpr DWORD D3DTA_TFACTOR = 3;
inline constexpr DWORD D3DTA_SPECULAR = 4;
inline constexpr DWORD D3DTA_TEMP = 5;
inline constexpr DWORD D3DTA_COMPLEMENT = 0x10;      // 1 - x
inline constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;  // x.aaaa

// D3DTEXTUREFILTERTYPE
inline constexpr DWORD D3DTEXF_NONE = 0;
// NONE (0) is meant for D3DTSS_MIPFILTER, where it turns mipmapping off.
inline constexpr DWORD D3DTEXF_POINT = 1;
inline constexpr DWORD D3DTEXF_LINEAR = 2;
inline constexpr DWORD D3DTEXF_ANISOTROPIC = 3;
inline constexpr DWORD D3DTEXF_FLATCUBIC = 4;
inline constexpr DWORD D3DTEXF_GAUSSIANCUBIC = 5;

// D3DTEXTUREADDRESS
inline constexpr DWORD D3DTADDRESS_WRAP = 1;
// Address modes start at 1. BORDER takes its colour from D3DTSS_BORDERCOLOR. MIRRORONCE mirrors
// once about zero and then clamps.
inline constexpr DWORD D3DTADDRESS_MIRROR = 2;
inline constexpr DWORD D3DTADDRESS_CLAMP = 3;
inline constexpr DWORD D3DTADDRESS_BORDER = 4;
inline constexpr DWORD D3DTADDRESS_MIRRORONCE = 5;

// D3DTEXTURETRANSFORMFLAGS
inline constexpr DWORD D3DTTFF_DISABLE = 0;
// COUNTn says how many coordinates the texture transform outputs. PROJECTED (256) is ORed in to
// divide by the last of them. For example, COUNT3 | PROJECTED = 259 divides the first two by the
// third.
inline constexpr DWORD D3DTTFF_COUNT1 = 1;
inline constexpr DWORD D3DTTFF_COUNT2 = 2;
inline constexpr DWORD D3DTTFF_COUNT3 = 3;
inline constexpr DWORD D3DTTFF_COUNT4 = 4;
inline constexpr DWORD D3DTTFF_PROJECTED = 256;

// D3DTSS_TEXCOORDINDEX generation modes (high word; the low bits keep the set index)
inline constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000;
// The mode and the set index share one value. For example, D3DTSS_TCI_CAMERASPACEPOSITION | 1 =
// 0x20001, which splits into mode 0x20000 and set 1.
inline constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;

// ---------------------------------------------------------------------------------------------
// [resources]

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
    // The first character goes in the lowest byte, so MakeFourCC('D','X','T','1') = 0x31545844.
    // Each character passes through unsigned char first, so a value above 0x7F cannot sign-extend
    // into the higher bytes.
    return static_cast<DWORD>(static_cast<unsigned char>(a)) |
           (static_cast<DWORD>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<DWORD>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<DWORD>(static_cast<unsigned char>(d)) << 24);
}

// D3DFORMAT
inline constexpr DWORD D3DFMT_UNKNOWN = 0;
inline constexpr DWORD D3DFMT_R8G8B8 = 20;
// Names list channels from the high bits down. A8R8G8B8 has alpha in its top byte, the same order
// as D3DCOLOR. In X formats the top bits are unused.
inline constexpr DWORD D3DFMT_A8R8G8B8 = 21;
inline constexpr DWORD D3DFMT_X8R8G8B8 = 22;
inline constexpr DWORD D3DFMT_R5G6B5 = 23;
inline constexpr DWORD D3DFMT_X1R5G5B5 = 24;
inline constexpr DWORD D3DFMT_A1R5G5B5 = 25;
inline constexpr DWORD D3DFMT_A4R4G4B4 = 26;
inline constexpr DWORD D3DFMT_R3G3B2 = 27;
inline constexpr DWORD D3DFMT_A8 = 28;
inline constexpr DWORD D3DFMT_A8R3G3B2 = 29;
inline constexpr DWORD D3DFMT_X4R4G4B4 = 30;
// L formats hold luminance only. V8U8, L6V5U5 and X8L8V8U8 hold signed bump offsets.
inline constexpr DWORD D3DFMT_L8 = 50;
inline constexpr DWORD D3DFMT_A8L8 = 51;
inline constexpr DWORD D3DFMT_A4L4 = 52;
inline constexpr DWORD D3DFMT_V8U8 = 60;
inline constexpr DWORD D3DFMT_L6V5U5 = 61;
inline constexpr DWORD D3DFMT_X8L8V8U8 = 62;
// Depth formats occupy 70 to 80. In D24S8, 24 bits are depth and 8 are stencil. In D24X8, the 8
// bits are unused.
inline constexpr DWORD D3DFMT_D16_LOCKABLE = 70;
inline constexpr DWORD D3DFMT_D32 = 71;
inline constexpr DWORD D3DFMT_D15S1 = 73;
inline constexpr DWORD D3DFMT_D24S8 = 75;
inline constexpr DWORD D3DFMT_D24X8 = 77;
inline constexpr DWORD D3DFMT_D24X4S4 = 79;
inline constexpr DWORD D3DFMT_D16 = 80;
// These three describe buffers, not pixels. INDEX16 and INDEX32 mean 2-byte and 4-byte indices.
inline constexpr DWORD D3DFMT_VERTEXDATA = 100;
inline constexpr DWORD D3DFMT_INDEX16 = 101;
inline constexpr DWORD D3DFMT_INDEX32 = 102;
// The DXT formats are FourCC codes far above the small ids, so a table sized for those ids cannot
// index them. Each 4×4 block takes 8 bytes for DXT1 and 16 for DXT2 to DXT5.
inline constexpr DWORD D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1');
inline constexpr DWORD D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2');
inline constexpr DWORD D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3');
inline constexpr DWORD D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4');
inline constexpr DWORD D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5');

// D3DUSAGE
inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x001;
// The usage bits combine by OR. In Direct3D 8, DYNAMIC resources are the ones locked with DISCARD
// or NOOVERWRITE.
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x002;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x008;
inline constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x010;
inline constexpr DWORD D3DUSAGE_DONOTCLIP = 0x020;
inline constexpr DWORD D3DUSAGE_POINTS = 0x040;
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

// D3DPOOL
inline constexpr DWORD D3DPOOL_DEFAULT = 0;
// In Direct3D 8, DEFAULT-pool resources are lost with the device. MANAGED ones are restored from a
// system-memory copy.
inline constexpr DWORD D3DPOOL_MANAGED = 1;
inline constexpr DWORD D3DPOOL_SYSTEMMEM = 2;
inline constexpr DWORD D3DPOOL_SCRATCH = 3;

// Lock flags
inline constexpr DWORD D3DLOCK_READONLY = 0x0010;
// DISCARD hands back a fresh buffer whose old contents are gone. NOOVERWRITE promises not to touch
// data that draws still use.
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x0800;
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;

// D3DCUBEMAP_FACES
inline constexpr DWORD D3DCUBEMAP_FACE_POSITIVE_X = 0;
// Faces run +X, −X, +Y, −Y, +Z, −Z. Face i lies on axis i / 2 and is negative when i is odd. For
// example, 3 is axis 1 (Y), negative.
inline constexpr DWORD D3DCUBEMAP_FACE_NEGATIVE_X = 1;
inline constexpr DWORD D3DCUBEMAP_FACE_POSITIVE_Y = 2;
inline constexpr DWORD D3DCUBEMAP_FACE_NEGATIVE_Y = 3;
inline constexpr DWORD D3DCUBEMAP_FACE_POSITIVE_Z = 4;
inline constexpr DWORD D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

// D3DRESOURCETYPE
inline constexpr DWORD D3DRTYPE_SURFACE = 1;
// Resource types start at 1, so a zeroed D3DRESOURCETYPE names none of them.
inline constexpr DWORD D3DRTYPE_VOLUME = 2;
inline constexpr DWORD D3DRTYPE_TEXTURE = 3;
inline constexpr DWORD D3DRTYPE_VOLUMETEXTURE = 4;
inline constexpr DWORD D3DRTYPE_CUBETEXTURE = 5;
inline constexpr DWORD D3DRTYPE_VERTEXBUFFER = 6;
inline constexpr DWORD D3DRTYPE_INDEXBUFFER = 7;

// This is the only multisample value defined here.
inline constexpr DWORD D3DMULTISAMPLE_NONE = 0;

// D3DDEVTYPE: "HAL" is the GL driver's own renderer, "REF" Mesa's software rasterizer.
inline constexpr DWORD D3DDEVTYPE_HAL = 1;
inline constexpr DWORD D3DDEVTYPE_REF = 2;
inline constexpr DWORD D3DDEVTYPE_SW = 3;

// Device creation behaviour flags
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x02;
// In Direct3D 8, a device is created with exactly one of the three vertex-processing flags.
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x04;
inline constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// ---------------------------------------------------------------------------------------------
// [drawing]

// D3DPRIMITIVETYPE
inline constexpr DWORD D3DPT_POINTLIST = 1;
// For n primitives, lists take 2n (lines) or 3n (triangles) vertices. A line strip takes n + 1,
// and triangle strips and fans take n + 2. For example, four triangles as a strip use 6 vertices.
inline constexpr DWORD D3DPT_LINELIST = 2;
inline constexpr DWORD D3DPT_LINESTRIP = 3;
inline constexpr DWORD D3DPT_TRIANGLELIST = 4;
inline constexpr DWORD D3DPT_TRIANGLESTRIP = 5;
inline constexpr DWORD D3DPT_TRIANGLEFAN = 6;

// Flexible vertex format bits. Elements follow each other in this order, without padding.
inline constexpr DWORD D3DFVF_RESERVED0 = 0x001;
// The position mask covers bits 1 to 3. XYZB1 to XYZB5 are therefore the even values 6 to 14, and
// RESERVED0 (bit 0) stays outside the mask.
inline constexpr DWORD D3DFVF_POSITION_MASK = 0x00E;
inline constexpr DWORD D3DFVF_XYZ = 0x002;
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
inline constexpr DWORD D3DFVF_XYZB1 = 0x006;
inline constexpr DWORD D3DFVF_XYZB2 = 0x008;
inline constexpr DWORD D3DFVF_XYZB3 = 0x00A;
inline constexpr DWORD D3DFVF_XYZB4 = 0x00C;
inline constexpr DWORD D3DFVF_XYZB5 = 0x00E;
// The normal is three floats, point size one float, and diffuse and specular are 4-byte D3DCOLORs.
// These are the amounts FvfVertexSize adds.
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_PSIZE = 0x020;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
inline constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
// TEXn is n << 8, so TEX2 = 0x200. FvfTexCount shifts it back down.
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr DWORD D3DFVF_TEX0 = 0x000;
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;
inline constexpr DWORD D3DFVF_TEX3 = 0x300;
inline constexpr DWORD D3DFVF_TEX4 = 0x400;
inline constexpr DWORD D3DFVF_TEX5 = 0x500;
inline constexpr DWORD D3DFVF_TEX6 = 0x600;
inline constexpr DWORD D3DFVF_TEX7 = 0x700;
inline constexpr DWORD D3DFVF_TEX8 = 0x800;
// LASTBETA_UBYTE4 makes the last blend weight carry four byte-sized indices. The size is
// unchanged, so FvfVertexSize ignores this bit.
inline constexpr DWORD D3DFVF_LASTBETA_UBYTE4 = 0x1000;

// Size codes of texture-coordinate set i, stored in 2 bits at bit 16 + 2i.
inline constexpr DWORD D3DFVF_TEXTUREFORMAT1 = 3;
// Code 0 means two floats, so an FVF with no size bits has every set two-dimensional. One float is
// code 3.
inline constexpr DWORD D3DFVF_TEXTUREFORMAT2 = 0;
inline constexpr DWORD D3DFVF_TEXTUREFORMAT3 = 1;
inline constexpr DWORD D3DFVF_TEXTUREFORMAT4 = 2;
// Set i's two bits start at bit 16 + 2i, so sets 0 to 7 fill bits 16 to 31. For example,
// D3DFVF_TEXCOORDSIZE3(1) = 1 << 18 = 0x40000.
constexpr DWORD D3DFVF_TEXCOORDSIZE1(DWORD i) {
    return D3DFVF_TEXTUREFORMAT1 << (i * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE2(DWORD i) {
    return D3DFVF_TEXTUREFORMAT2 << (i * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE3(DWORD i) {
    return D3DFVF_TEXTUREFORMAT3 << (i * 2 + 16);
}
constexpr DWORD D3DFVF_TEXCOORDSIZE4(DWORD i) {
    return D3DFVF_TEXTUREFORMAT4 << (i * 2 + 16);
}

// Number of floats in texture-coordinate set i of an FVF code (1..4).
constexpr DWORD FvfTexCoordSize(DWORD fvf, DWORD i) {
    // This reads set i's two bits. Code 0 is the only value left for the default, which gives two
    // floats. For example, fvf 0x40000 with i = 1 gives (0x40000 >> 18) & 3 = 1, which is 3
    // floats.
    switch ((fvf >> (i * 2 + 16)) & 3) {
        case D3DFVF_TEXTUREFORMAT1:
            return 1;
        case D3DFVF_TEXTUREFORMAT3:
            return 3;
        case D3DFVF_TEXTUREFORMAT4:
            return 4;
        default:
            return 2;
    }
}
// Example: D3DFVF_XYZ | D3DFVF_TEX2 = 0x202, and (0x202 & 0xF00) >> 8 = 2. The 4-bit field can
// also hold 9 to 15.
constexpr DWORD FvfTexCount(DWORD fvf) {
    return (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
}

// Bytes of one vertex of an FVF code (0 for a code without position).
constexpr UINT FvfVertexSize(DWORD fvf) {
    // Position takes 12 bytes for XYZ, 16 for XYZRHW and for XYZB1 (one extra float), and 4 more
    // for each further weight, up to 32 for XYZB5. Mask value 0 means no position, so the function
    // returns 0.
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ:
            size = 12;
            break;
        case D3DFVF_XYZRHW:
            size = 16;
            break;
        case D3DFVF_XYZB1:
            size = 16;
            break;
        case D3DFVF_XYZB2:
            size = 20;
            break;
        case D3DFVF_XYZB3:
            size = 24;
            break;
        case D3DFVF_XYZB4:
            size = 28;
            break;
        case D3DFVF_XYZB5:
            size = 32;
            break;
        default:
            return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    // The count is clamped to 8 because only eight sets have size bits. Example:
    // XYZ|NORMAL|DIFFUSE|TEX1 = 0x152 gives 12 + 12 + 4 + 8 = 36 bytes.
    const DWORD n = FvfTexCount(fvf) > 8 ? 8 : FvfTexCount(fvf);
    for (DWORD i = 0; i < n; ++i) size += 4 * FvfTexCoordSize(fvf, i);
    return size;
}

// Clear flags
inline constexpr DWORD D3DCLEAR_TARGET = 1;
// The clear flags combine: TARGET | ZBUFFER = 3 clears colour and depth together.
inline constexpr DWORD D3DCLEAR_ZBUFFER = 2;
inline constexpr DWORD D3DCLEAR_STENCIL = 4;

// D3DTRANSFORMSTATETYPE
inline constexpr DWORD D3DTS_VIEW = 2;
// Texture transform n is 16 + n. World matrices start at 256, so D3DTS_WORLDMATRIX(0) equals
// D3DTS_WORLD.
inline constexpr DWORD D3DTS_PROJECTION = 3;
inline constexpr DWORD D3DTS_TEXTURE0 = 16;
inline constexpr DWORD D3DTS_TEXTURE1 = 17;
inline constexpr DWORD D3DTS_TEXTURE2 = 18;
inline constexpr DWORD D3DTS_TEXTURE3 = 19;
inline constexpr DWORD D3DTS_TEXTURE4 = 20;
inline constexpr DWORD D3DTS_TEXTURE5 = 21;
inline constexpr DWORD D3DTS_TEXTURE6 = 22;
inline constexpr DWORD D3DTS_TEXTURE7 = 23;
inline constexpr DWORD D3DTS_WORLD = 256;
inline constexpr DWORD D3DTS_WORLD1 = 257;
inline constexpr DWORD D3DTS_WORLD2 = 258;
inline constexpr DWORD D3DTS_WORLD3 = 259;
// n is the vertex-blend matrix index. For example, WORLDMATRIX(3) = 259, the same as D3DTS_WORLD3.
constexpr DWORD D3DTS_WORLDMATRIX(DWORD n) {
    return 256 + n;
}

// D3DLIGHTTYPE
inline constexpr DWORD D3DLIGHT_POINT = 1;
// POINT uses Position and DIRECTIONAL uses Direction. SPOT uses both, plus Theta, Phi and Falloff.
inline constexpr DWORD D3DLIGHT_SPOT = 2;
inline constexpr DWORD D3DLIGHT_DIRECTIONAL = 3;
// Light indices a device keeps.
inline constexpr DWORD kMaxLights = 8;

// D3DSWAPEFFECT
inline constexpr DWORD D3DSWAPEFFECT_DISCARD = 1;
// With DISCARD, the back buffer's contents are undefined after each present.
inline constexpr DWORD D3DSWAPEFFECT_FLIP = 2;
inline constexpr DWORD D3DSWAPEFFECT_COPY = 3;

// ---------------------------------------------------------------------------------------------
// [records]

struct D3DVECTOR {
    // Members start at zero. The defaulted == compares floats exactly, so −0 equals +0 and a NaN
    // component never compares equal.
    float x = 0, y = 0, z = 0;
    bool operator==(const D3DVECTOR&) const = default;
};

// Four floats r, g, b, a (16 bytes); the same record the model uses for float colours.
using D3DCOLORVALUE = scenara::ColorValue;

// 16 floats stored row by row (_11 _12 _13 _14, _21 ...); vectors are rows: v' = v * M.
struct D3DMATRIX {
    // The _ij names and m[i−1][j−1] share storage. Under the row-vector rule, translation sits in
    // _41, _42 and _43, which are m[3][0] to m[3][2].
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
    // memcmp compares bits, unlike D3DVECTOR's ==. So a +0/−0 pair differs here, and a matrix
    // holding NaN still equals its own copy.
    bool operator==(const D3DMATRIX& o) const { return std::memcmp(m, o.m, sizeof m) == 0; }
};
inline D3DMATRIX IdentityMatrix() {
    // r{} zeroes all sixteen floats before the diagonal is set to one.
    D3DMATRIX r{};
    r._11 = r._22 = r._33 = r._44 = 1.0f;
    return r;
}

struct D3DRECT {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// 104 bytes in a file: Type, Diffuse, Specular, Ambient, Position, Direction, Range, Falloff,
// Attenuation0..2, Theta, Phi (full cone angles in radians).
struct D3DLIGHT8 {
    // Type defaults to directional, and the floats start at 0.
    D3DLIGHTTYPE Type = D3DLIGHT_DIRECTIONAL;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    // In Direct3D 8, Range cuts the light off beyond that distance. Point and spot lights divide
    // by Attenuation0 + Attenuation1·d + Attenuation2·d².
    float Range = 0;
    float Falloff = 0;
    float Attenuation0 = 0;
    float Attenuation1 = 0;
    float Attenuation2 = 0;
    // Theta is the inner cone and Phi the outer one. Falloff shapes the fade between them.
    float Theta = 0;
    float Phi = 0;
};
// The file size adds up as 4 + 3×16 + 2×12 + 7×4 = 104.
inline constexpr std::size_t kLight8Bytes = 104;

// 68 bytes in a file: Diffuse, Ambient, Specular, Emissive, Power.
struct D3DMATERIAL8 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    // Power is the specular exponent.
    float Power = 0;
};
// The file size adds up as 4×16 + 4 = 68.
inline constexpr std::size_t kMaterial8Bytes = 68;

// Y counts from the top of the render target.
struct D3DVIEWPORT8 {
    DWORD X = 0, Y = 0, Width = 0, Height = 0;
    // MinZ and MaxZ bound the depth range that drawing maps into, 0 to 1 by default.
    float MinZ = 0.0f, MaxZ = 1.0f;
};

struct D3DLOCKED_RECT {
    std::int32_t Pitch = 0;  // bytes from one row to the next (rows of 4x4 blocks for DXTn)
    void* pBits = nullptr;
};

struct D3DSURFACE_DESC {
    // A default description is a zero-sized surface of unknown format in the default pool.
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Size = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    UINT Width = 0;
    UINT Height = 0;
};

// ---------------------------------------------------------------------------------------------
// Names, as the call traces print them ("D3DRS_ZENABLE", "D3DTSS_COLOROP", "TRIANGLELIST",
// "WORLD"); nullptr (or "" for transforms and primitives) when the value has no name.
const char* RenderStateName(DWORD state);
const char* TextureStageStateName(DWORD state);
const char* PrimitiveTypeName(DWORD type);
const char* TransformName(DWORD transform);

// True for render / stage states whose DWORD carries float bits (fog start, point size...).
bool IsFloatRenderState(DWORD state);
bool IsFloatStageState(DWORD state);
// True for render / stage states that hold a D3DCOLOR (ambient, fog colour, texture factor...).
bool IsColorRenderState(DWORD state);
bool IsColorStageState(DWORD state);

// Bits per pixel of a format (4 for DXT1, 8 for DXT2..5), 0 when unknown.
UINT FormatBitsPerPixel(D3DFORMAT format);
bool IsCompressedFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);

}  // namespace scenara::gfx
