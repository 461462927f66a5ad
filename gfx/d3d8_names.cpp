// Names and classes of the Direct3D 8 values, for call traces and for the backends.
#include "gfx/d3d8.h"

namespace scenara::gfx {

// Maps a render-state id to the spelling of its enumerator with a plain switch, so a trace can
// show "D3DRS_FOGENABLE" instead of a number. Any id not listed falls to the default and yields
// nullptr, so callers must test the result before printing or comparing it.
const char* RenderStateName(DWORD state) {
    switch (state) {
        case D3DRS_ZENABLE:
            return "D3DRS_ZENABLE";
        case D3DRS_FILLMODE:
            return "D3DRS_FILLMODE";
        case D3DRS_SHADEMODE:
            return "D3DRS_SHADEMODE";
        case D3DRS_LINEPATTERN:
            return "D3DRS_LINEPATTERN";
        case D3DRS_ZWRITEENABLE:
            return "D3DRS_ZWRITEENABLE";
        case D3DRS_ALPHATESTENABLE:
            return "D3DRS_ALPHATESTENABLE";
        case D3DRS_LASTPIXEL:
            return "D3DRS_LASTPIXEL";
        case D3DRS_SRCBLEND:
            return "D3DRS_SRCBLEND";
        case D3DRS_DESTBLEND:
            return "D3DRS_DESTBLEND";
        case D3DRS_CULLMODE:
            return "D3DRS_CULLMODE";
        case D3DRS_ZFUNC:
            return "D3DRS_ZFUNC";
        case D3DRS_ALPHAREF:
            return "D3DRS_ALPHAREF";
        case D3DRS_ALPHAFUNC:
            return "D3DRS_ALPHAFUNC";
        case D3DRS_DITHERENABLE:
            return "D3DRS_DITHERENABLE";
        case D3DRS_ALPHABLENDENABLE:
            return "D3DRS_ALPHABLENDENABLE";
        case D3DRS_FOGENABLE:
            return "D3DRS_FOGENABLE";
        case D3DRS_SPECULARENABLE:
            return "D3DRS_SPECULARENABLE";
        case D3DRS_ZVISIBLE:
            return "D3DRS_ZVISIBLE";
        case D3DRS_FOGCOLOR:
            return "D3DRS_FOGCOLOR";
        case D3DRS_FOGTABLEMODE:
            return "D3DRS_FOGTABLEMODE";
        case D3DRS_FOGSTART:
            return "D3DRS_FOGSTART";
        case D3DRS_FOGEND:
            return "D3DRS_FOGEND";
        case D3DRS_FOGDENSITY:
            return "D3DRS_FOGDENSITY";
        case D3DRS_EDGEANTIALIAS:
            return "D3DRS_EDGEANTIALIAS";
        case D3DRS_ZBIAS:
            return "D3DRS_ZBIAS";
        case D3DRS_RANGEFOGENABLE:
            return "D3DRS_RANGEFOGENABLE";
        case D3DRS_STENCILENABLE:
            return "D3DRS_STENCILENABLE";
        case D3DRS_STENCILFAIL:
            return "D3DRS_STENCILFAIL";
        case D3DRS_STENCILZFAIL:
            return "D3DRS_STENCILZFAIL";
        case D3DRS_STENCILPASS:
            return "D3DRS_STENCILPASS";
        case D3DRS_STENCILFUNC:
            return "D3DRS_STENCILFUNC";
        case D3DRS_STENCILREF:
            return "D3DRS_STENCILREF";
        case D3DRS_STENCILMASK:
            return "D3DRS_STENCILMASK";
        case D3DRS_STENCILWRITEMASK:
            return "D3DRS_STENCILWRITEMASK";
        case D3DRS_TEXTUREFACTOR:
            return "D3DRS_TEXTUREFACTOR";
        case D3DRS_WRAP0:
            return "D3DRS_WRAP0";
        // WRAP1 to WRAP6 are matched as offsets from D3DRS_WRAP0, which assumes the eight wrap
        // states have consecutive ids. If another listed state shared one of those values, the
        // duplicate case label would stop the build rather than misname a state.
        case D3DRS_WRAP0 + 1:
            return "D3DRS_WRAP1";
        case D3DRS_WRAP0 + 2:
            return "D3DRS_WRAP2";
        case D3DRS_WRAP0 + 3:
            return "D3DRS_WRAP3";
        case D3DRS_WRAP0 + 4:
            return "D3DRS_WRAP4";
        case D3DRS_WRAP0 + 5:
            return "D3DRS_WRAP5";
        case D3DRS_WRAP0 + 6:
            return "D3DRS_WRAP6";
        case D3DRS_WRAP7:
            return "D3DRS_WRAP7";
        case D3DRS_CLIPPING:
            return "D3DRS_CLIPPING";
        case D3DRS_LIGHTING:
            return "D3DRS_LIGHTING";
        case D3DRS_AMBIENT:
            return "D3DRS_AMBIENT";
        case D3DRS_FOGVERTEXMODE:
            return "D3DRS_FOGVERTEXMODE";
        case D3DRS_COLORVERTEX:
            return "D3DRS_COLORVERTEX";
        case D3DRS_LOCALVIEWER:
            return "D3DRS_LOCALVIEWER";
        case D3DRS_NORMALIZENORMALS:
            return "D3DRS_NORMALIZENORMALS";
        case D3DRS_DIFFUSEMATERIALSOURCE:
            return "D3DRS_DIFFUSEMATERIALSOURCE";
        case D3DRS_SPECULARMATERIALSOURCE:
            return "D3DRS_SPECULARMATERIALSOURCE";
        case D3DRS_AMBIENTMATERIALSOURCE:
            return "D3DRS_AMBIENTMATERIALSOURCE";
        case D3DRS_EMISSIVEMATERIALSOURCE:
            return "D3DRS_EMISSIVEMATERIALSOURCE";
        case D3DRS_VERTEXBLEND:
            return "D3DRS_VERTEXBLEND";
        case D3DRS_CLIPPLANEENABLE:
            return "D3DRS_CLIPPLANEENABLE";
        case D3DRS_SOFTWAREVERTEXPROCESSING:
            return "D3DRS_SOFTWAREVERTEXPROCESSING";
        case D3DRS_POINTSIZE:
            return "D3DRS_POINTSIZE";
        case D3DRS_POINTSIZE_MIN:
            return "D3DRS_POINTSIZE_MIN";
        case D3DRS_POINTSPRITEENABLE:
            return "D3DRS_POINTSPRITEENABLE";
        case D3DRS_POINTSCALEENABLE:
            return "D3DRS_POINTSCALEENABLE";
        case D3DRS_POINTSCALE_A:
            return "D3DRS_POINTSCALE_A";
        case D3DRS_POINTSCALE_B:
            return "D3DRS_POINTSCALE_B";
        case D3DRS_POINTSCALE_C:
            return "D3DRS_POINTSCALE_C";
        case D3DRS_MULTISAMPLEANTIALIAS:
            return "D3DRS_MULTISAMPLEANTIALIAS";
        case D3DRS_MULTISAMPLEMASK:
            return "D3DRS_MULTISAMPLEMASK";
        case D3DRS_PATCHEDGESTYLE:
            return "D3DRS_PATCHEDGESTYLE";
        case D3DRS_PATCHSEGMENTS:
            return "D3DRS_PATCHSEGMENTS";
        case D3DRS_DEBUGMONITORTOKEN:
            return "D3DRS_DEBUGMONITORTOKEN";
        case D3DRS_POINTSIZE_MAX:
            return "D3DRS_POINTSIZE_MAX";
        case D3DRS_INDEXEDVERTEXBLENDENABLE:
            return "D3DRS_INDEXEDVERTEXBLENDENABLE";
        case D3DRS_COLORWRITEENABLE:
            return "D3DRS_COLORWRITEENABLE";
        case D3DRS_TWEENFACTOR:
            return "D3DRS_TWEENFACTOR";
        case D3DRS_BLENDOP:
            return "D3DRS_BLENDOP";
        case D3DRS_POSITIONORDER:
            return "D3DRS_POSITIONORDER";
        case D3DRS_NORMALORDER:
            return "D3DRS_NORMALORDER";
        // Unknown ids give nullptr here, but PrimitiveTypeName and TransformName give an empty
        // string; the conventions differ, so check which one a caller handles.
        default:
            return nullptr;
    }
}

// Uses the same scheme for texture-stage state ids: the enumerator spelling for each listed id,
// nullptr otherwise. The stage number is not an input, so a state prints the same name on every
// stage.
const char* TextureStageStateName(DWORD state) {
    switch (state) {
        case D3DTSS_COLOROP:
            return "D3DTSS_COLOROP";
        case D3DTSS_COLORARG1:
            return "D3DTSS_COLORARG1";
        case D3DTSS_COLORARG2:
            return "D3DTSS_COLORARG2";
        case D3DTSS_ALPHAOP:
            return "D3DTSS_ALPHAOP";
        case D3DTSS_ALPHAARG1:
            return "D3DTSS_ALPHAARG1";
        case D3DTSS_ALPHAARG2:
            return "D3DTSS_ALPHAARG2";
        case D3DTSS_BUMPENVMAT00:
            return "D3DTSS_BUMPENVMAT00";
        case D3DTSS_BUMPENVMAT01:
            return "D3DTSS_BUMPENVMAT01";
        case D3DTSS_BUMPENVMAT10:
            return "D3DTSS_BUMPENVMAT10";
        case D3DTSS_BUMPENVMAT11:
            return "D3DTSS_BUMPENVMAT11";
        case D3DTSS_TEXCOORDINDEX:
            return "D3DTSS_TEXCOORDINDEX";
        case D3DTSS_ADDRESSU:
            return "D3DTSS_ADDRESSU";
        case D3DTSS_ADDRESSV:
            return "D3DTSS_ADDRESSV";
        case D3DTSS_BORDERCOLOR:
            return "D3DTSS_BORDERCOLOR";
        case D3DTSS_MAGFILTER:
            return "D3DTSS_MAGFILTER";
        case D3DTSS_MINFILTER:
            return "D3DTSS_MINFILTER";
        case D3DTSS_MIPFILTER:
            return "D3DTSS_MIPFILTER";
        case D3DTSS_MIPMAPLODBIAS:
            return "D3DTSS_MIPMAPLODBIAS";
        case D3DTSS_MAXMIPLEVEL:
            return "D3DTSS_MAXMIPLEVEL";
        case D3DTSS_MAXANISOTROPY:
            return "D3DTSS_MAXANISOTROPY";
        case D3DTSS_BUMPENVLSCALE:
            return "D3DTSS_BUMPENVLSCALE";
        case D3DTSS_BUMPENVLOFFSET:
            return "D3DTSS_BUMPENVLOFFSET";
        case D3DTSS_TEXTURETRANSFORMFLAGS:
            return "D3DTSS_TEXTURETRANSFORMFLAGS";
        case D3DTSS_ADDRESSW:
            return "D3DTSS_ADDRESSW";
        case D3DTSS_COLORARG0:
            return "D3DTSS_COLORARG0";
        case D3DTSS_ALPHAARG0:
            return "D3DTSS_ALPHAARG0";
        case D3DTSS_RESULTARG:
            return "D3DTSS_RESULTARG";
        default:
            return nullptr;
    }
}

// Returns the primitive type without its D3DPT_ prefix, e.g. D3DPT_TRIANGLESTRIP gives
// "TRIANGLESTRIP". An unknown type gives an empty string, never nullptr, so the result can go
// straight into a format string.
const char* PrimitiveTypeName(DWORD type) {
    switch (type) {
        case D3DPT_POINTLIST:
            return "POINTLIST";
        case D3DPT_LINELIST:
            return "LINELIST";
        case D3DPT_LINESTRIP:
            return "LINESTRIP";
        case D3DPT_TRIANGLELIST:
            return "TRIANGLELIST";
        case D3DPT_TRIANGLESTRIP:
            return "TRIANGLESTRIP";
        case D3DPT_TRIANGLEFAN:
            return "TRIANGLEFAN";
        default:
            return "";
    }
}

// Returns the transform slot without its D3DTS_ prefix. Only the view, the projection, eight
// texture matrices and the first four world matrices are named; any other slot, such as a world
// matrix past D3DTS_WORLD3, gives an empty string.
const char* TransformName(DWORD transform) {
    switch (transform) {
        case D3DTS_VIEW:
            return "VIEW";
        case D3DTS_PROJECTION:
            return "PROJECTION";
        case D3DTS_TEXTURE0:
            return "TEXTURE0";
        case D3DTS_TEXTURE1:
            return "TEXTURE1";
        case D3DTS_TEXTURE2:
            return "TEXTURE2";
        case D3DTS_TEXTURE3:
            return "TEXTURE3";
        case D3DTS_TEXTURE4:
            return "TEXTURE4";
        case D3DTS_TEXTURE5:
            return "TEXTURE5";
        case D3DTS_TEXTURE6:
            return "TEXTURE6";
        case D3DTS_TEXTURE7:
            return "TEXTURE7";
        case D3DTS_WORLD:
            return "WORLD";
        case D3DTS_WORLD1:
            return "WORLD1";
        case D3DTS_WORLD2:
            return "WORLD2";
        case D3DTS_WORLD3:
            return "WORLD3";
        default:
            return "";
    }
}

// Lists the render states whose DWORD value holds the bits of a float rather than an integer. A
// trace or backend must reinterpret those bits, because reading them as a number gives a
// meaningless large integer. States not listed are read as integers or enums.
bool IsFloatRenderState(DWORD state) {
    switch (state) {
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND:
        case D3DRS_FOGDENSITY:
        case D3DRS_POINTSIZE:
        case D3DRS_POINTSIZE_MIN:
        case D3DRS_POINTSIZE_MAX:
        case D3DRS_POINTSCALE_A:
        case D3DRS_POINTSCALE_B:
        case D3DRS_POINTSCALE_C:
        // D3DRS_PATCHSEGMENTS counts as a float here, so it goes through the same bit
        // reinterpretation as the fog and point-size states.
        case D3DRS_PATCHSEGMENTS:
        case D3DRS_TWEENFACTOR:
            return true;
        default:
            return false;
    }
}

// Per-stage counterpart of IsFloatRenderState: the four bump-matrix entries, the mip LOD bias and
// the bump luminance scale and offset carry float bits. D3DTSS_MAXMIPLEVEL and
// D3DTSS_MAXANISOTROPY are not listed and stay integers.
bool IsFloatStageState(DWORD state) {
    switch (state) {
        case D3DTSS_BUMPENVMAT00:
        case D3DTSS_BUMPENVMAT01:
        case D3DTSS_BUMPENVMAT10:
        case D3DTSS_BUMPENVMAT11:
        case D3DTSS_MIPMAPLODBIAS:
        case D3DTSS_BUMPENVLSCALE:
        case D3DTSS_BUMPENVLOFFSET:
            return true;
        default:
            return false;
    }
}

// True for the three render states whose value is a packed D3DCOLOR, so a trace can show them as a
// colour instead of a decimal number.
bool IsColorRenderState(DWORD state) {
    return state == D3DRS_AMBIENT || state == D3DRS_FOGCOLOR || state == D3DRS_TEXTUREFACTOR;
}

// Among the stage states, only the border colour holds a D3DCOLOR.
bool IsColorStageState(DWORD state) {
    return state == D3DTSS_BORDERCOLOR;
}

// Gives the size in bits of one pixel for each listed format. An unknown format, including the
// index formats, returns 0, so any byte count built on it is 0. Example: a 256x256 D3DFMT_A8R8G8B8
// level takes 256*256*32/8 = 262144 bytes.
UINT FormatBitsPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_X8L8V8U8:
        case D3DFMT_D32:
        // Depth formats count their stencil or unused bits as well. D24S8 and D24X8 both take 32
        // bits, so one row of a 640-pixel depth surface is 640*4 = 2560 bytes.
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
            return 32;
        // Three bytes per pixel with no padding, so a 10-pixel row is 30 bytes, not 40.
        case D3DFMT_R8G8B8:
            return 24;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8L8:
        case D3DFMT_V8U8:
        case D3DFMT_L6V5U5:
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1:
            return 16;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_A4L4:
            return 8;
        // DXT formats store 4x4 pixel blocks of 8 bytes (DXT1) or 16 bytes (DXT2 to DXT5), so
        // these values are averages: 64 bits over 16 pixels is 4, and 128 over 16 is 8. They hold
        // only for whole blocks. A 2x2 DXT1 level still fills one 8-byte block, while 2*2*4/8
        // gives 2.
        case D3DFMT_DXT1:
            return 4;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            return 8;
        default:
            return 0;
    }
}

// True for the five DXT formats, the same set FormatBitsPerPixel sizes as block-compressed. A new
// compressed format must go into both switches to be recognised and sized alike.
bool IsCompressedFormat(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

// True for the seven depth and depth-stencil formats. Each also has a size in FormatBitsPerPixel:
// 32 bits for D32 and the D24 variants, 16 for D16, D16_LOCKABLE and D15S1.
bool IsDepthFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D32:
        case D3DFMT_D15S1:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
        case D3DFMT_D16:
            return true;
        default:
            return false;
    }
}

}  // namespace scenara::gfx
