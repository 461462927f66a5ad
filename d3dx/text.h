// Extruded 3D text: a line of text in a TrueType/OpenType face becomes a closed triangle mesh.
//
// Geometry, in the units of the face's em square (a glyph of the full em height is 1.0 high):
//  - the text starts at the origin on its baseline and runs along +x, y up; each character
//    moves on by its advance (no kerning);
//  - curves are flattened so that no chord strays more than `deviation` from the outline
//    (0 means one design unit of the face);
//  - one face of the text lies in the plane z = 0 facing +z, the other in z = -extrusion facing
//    -z, and side walls join their outlines; side normals are shared across corners flatter
//    than about 37 degrees, so curves look round and corners stay sharp;
//  - every triangle is wound clockwise seen from outside (the front faces of default culling);
//  - FVF XYZ | NORMAL, one subset (attribute 0), 32-bit indices only when 16 bits do not reach.
//
// The face is chosen by fontconfig from the family name, weight (100..900, 400 normal, 700
// bold) and italic flag; a family that is not installed falls back to fontconfig's default,
// and a face without outlines to kFallbackFace. A face without the asked-for weight or slant
// is emboldened or slanted.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "d3dx/mesh.h"

namespace scenara::d3dx {

// The face used when the one asked for has no outlines.
inline constexpr const char* kFallbackFace = "DejaVu Sans";

// What a font request names (the GDI font description of the caller, less what does not change
// the outlines: the height only picks the face size the outlines are read at).
struct TextFont {
    std::string face;
    int height = 12;
    int weight = 400;
    int italic = 0;
};

// The font file and face index fontconfig chose for `font`; "" when none could be found.
std::string ResolveFontFile(const TextFont& font, int* faceIndex = nullptr);

// Builds the text mesh. Characters are bytes of Latin-1. The mesh is made for `device`
// (managed), or kept in system memory when `device` is null. adjacency (may be null) gets 3
// entries per face. D3DERR_INVALIDCALL for empty text or a negative extrusion or deviation,
// E_FAIL when no face with outlines is found or the text has no visible outline (only
// spaces); `why` (may be null) then says why.
HRESULT D3DXCreateText(gfx::Device* device, const TextFont& font, const std::string& text,
                       float deviation, float extrusion, std::unique_ptr<Mesh>* out,
                       std::vector<DWORD>* adjacency = nullptr, Error* why = nullptr);

}  // namespace scenara::d3dx
