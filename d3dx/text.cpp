/*
 * Turns a string into an extruded 3D text mesh with per-vertex normals. Fontconfig picks a face
 * file, and FreeType loads each character's outline in font units, emboldened or sheared when the
 * matched face lacks the asked-for weight or slant. Flattener turns each outline into polylines in
 * em units, shifted along x by the pen. The GLU tessellator then runs twice per glyph, once for
 * fill triangles that become the front and back caps and once for boundary loops that become the
 * side walls. The appended triangles are welded into shared vertices and written to an XYZ|NORMAL
 * mesh that is sorted by attribute.
 */
#include "d3dx/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <GL/glu.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <tuple>

#include "math/d3dx_math.h"

namespace scenara::d3dx {

using namespace gfx;

namespace {

// Corners whose side normals differ by less than this (cosine, about 37 degrees) share one
// normal.
constexpr float kSmoothCosine = 0.8f;
// Most line pieces one curve is cut into, however small the deviation.
constexpr int kMaxCurvePieces = 64;
// Shear of a slanted face made from an upright one, and the stroke added to embolden one, in
// em units.
constexpr float kSyntheticSlant = 0.2f;
// FT_Outline_Embolden works in font units, so this value is multiplied by units_per_EM; with 2048
// units per em the stroke is 81 units.
constexpr float kSyntheticBoldStroke = 0.04f;

// Coordinates in em units once Flattener::Map has converted them.
struct Point {
    double x, y;
};
using Contour = std::vector<Point>;

// ---------------------------------------------------------------- face lookup

int FcWeightOf(int gdiWeight) {
    // A weight of 0 or below means regular (400). The value is clamped to 1..1000 on the OpenType
    // scale and converted to fontconfig's scale.
    return FcWeightFromOpenType(std::clamp(gdiWeight <= 0 ? 400 : gdiWeight, 1, 1000));
}

// Fields keep these defaults when the matched pattern lacks them; an empty file means no usable
// match.
struct FcMatch {
    std::string file;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
};

// Asks for an outline face of the given family, weight and slant. Config and default substitution
// run before FcFontMatch, which expects a fully substituted pattern. It returns the matched weight
// and slant so the caller can tell whether the face really is bold or italic. With an empty
// family, the family is left to the defaults.
FcMatch MatchFace(const std::string& family, int weight, int italic) {
    FcMatch out;
    FcPattern* pattern = FcPatternCreate();
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightOf(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            out.file = reinterpret_cast<const char*>(file);
        // Selects the face within a collection file; it stays 0 when the pattern has no index.
        FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &out.weight);
        FcPatternGetInteger(match, FC_SLANT, 0, &out.slant);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return out;
}

// ---------------------------------------------------------------- outlines

// Collects the contours of one glyph outline, curves flattened.
struct Flattener {
    // Multiplying by 1 / units_per_EM turns font units into em.
    double scale = 1.0;      // font units -> em
    // Largest allowed chord error per curve piece; 0 or below forces kMaxCurvePieces.
    double tolerance = 0.0;  // em
    double offsetX = 0.0;    // pen position, em
    // Must point to a live vector before decomposition; MoveTo appends a new contour to it.
    std::vector<Contour>* contours = nullptr;
    // The current point, which the curve callbacks use as their start p0.
    Point last{0, 0};

    // Only x is shifted by the pen; every glyph shares the baseline y = 0.
    Point Map(const FT_Vector* v) const { return {offsetX + v->x * scale, v->y * scale}; }
    void Add(Point p) {
        Contour& c = contours->back();
        // Drops a point equal to the one before it, such as a line to the point just moved to, so
        // no zero-length edges reach the tessellator.
        if (!c.empty() && c.back().x == p.x && c.back().y == p.y) return;
        c.push_back(p);
    }
    // Splitting into n equal pieces (h = 1/n) gives a chord error of curvature / n², so n =
    // ceil(sqrt(curvature / tolerance)). For example, curvature 0.04 and tolerance 0.001 give
    // ceil(6.32) = 7 pieces.
    int Pieces(double curvature) const {
        if (tolerance <= 0) return kMaxCurvePieces;
        const int n = static_cast<int>(std::ceil(std::sqrt(curvature / tolerance)));
        return std::clamp(n, 1, kMaxCurvePieces);
    }

    // Each move begins a new contour. Returning 0 tells FreeType to continue the decomposition.
    static int MoveTo(const FT_Vector* to, void* user) {
        auto* f = static_cast<Flattener*>(user);
        f->contours->emplace_back();
        f->last = f->Map(to);
        f->Add(f->last);
        return 0;
    }
    static int LineTo(const FT_Vector* to, void* user) {
        auto* f = static_cast<Flattener*>(user);
        f->last = f->Map(to);
        f->Add(f->last);
        return 0;
    }
    // Quadratic: the chord error of a piece of parameter length h is at most |p0-2p1+p2| h^2/4.
    static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
        auto* f = static_cast<Flattener*>(user);
        const Point p0 = f->last, p1 = f->Map(control), p2 = f->Map(to);
        const double dx = p0.x - 2 * p1.x + p2.x, dy = p0.y - 2 * p1.y + p2.y;
        // The quadratic's error term |p0-2p1+p2|/4, with h² left to Pieces.
        const int n = f->Pieces(std::hypot(dx, dy) / 4.0);
        // Starts at t = 1/n because p0 is already in the contour; the last piece ends exactly at
        // p2.
        for (int i = 1; i <= n; ++i) {
            const double t = double(i) / n, u = 1 - t;
            f->Add({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                    u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
        }
        f->last = p2;
        return 0;
    }
    // Cubic: the second derivative is at most 6 max(|p0-2p1+p2|, |p1-2p2+p3|), the chord error
    // of a piece at most that times h^2/8.
    static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* f = static_cast<Flattener*>(user);
        const Point p0 = f->last, p1 = f->Map(c1), p2 = f->Map(c2), p3 = f->Map(to);
        const double a = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
        const double b = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
        // The cubic's bound 6·max/8, with h² left to Pieces.
        const int n = f->Pieces(6.0 * std::max(a, b) / 8.0);
        for (int i = 1; i <= n; ++i) {
            const double t = double(i) / n, u = 1 - t;
            const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            f->Add({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                    w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
        }
        f->last = p3;
        return 0;
    }
};

// ---------------------------------------------------------------- tessellation

// Runs the GLU tessellator over the contours (non-zero winding, normal +z) and collects either
// triangles (3 points each, counter-clockwise seen from +z) or boundary loops (filled side on
// the left).
class Tessellator {
public:
    // If gluNewTess fails, m_tess stays null and every Run returns false.
    Tessellator() : m_tess(gluNewTess()) {
        if (!m_tess) return;
        gluTessCallback(m_tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&Begin));
        gluTessCallback(m_tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&Vertex));
        gluTessCallback(m_tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&End));
        gluTessCallback(m_tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&Combine));
        gluTessCallback(m_tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&OnError));
        // An edge-flag callback makes the tessellator give plain triangles (no fans or strips).
        gluTessCallback(m_tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&EdgeFlag));
        // Non-zero winding fills overlapping contours as one shape, such as strokes that overlap
        // after emboldening. The fixed +z normal makes the output orientation predictable.
        gluTessProperty(m_tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
        gluTessNormal(m_tess, 0, 0, 1);
    }
    ~Tessellator() {
        if (m_tess) gluDeleteTess(m_tess);
    }
    Tessellator(const Tessellator&) = delete;
    Tessellator& operator=(const Tessellator&) = delete;

    // Clears the previous results and passes this as polygon data so the static callbacks reach
    // the object. Contours under 3 points are skipped. The callbacks fire inside
    // gluTessEndPolygon, so every vertex pointer must stay valid until it returns. Returns false
    // when the error callback fired.
    bool Run(const std::vector<Contour>& contours, bool boundaryOnly) {
        if (!m_tess) return false;
        m_triangles.clear();
        m_loops.clear();
        m_points.clear();
        m_failed = false;
        m_boundary = boundaryOnly;
        gluTessProperty(m_tess, GLU_TESS_BOUNDARY_ONLY, boundaryOnly ? GL_TRUE : GL_FALSE);
        gluTessBeginPolygon(m_tess, this);
        for (const Contour& c : contours) {
            if (c.size() < 3) continue;
            gluTessBeginContour(m_tess);
            for (const Point& p : c) {
                m_points.push_back({p.x, p.y, 0.0});
                // Passes the same stored array as both coordinates and vertex data, so Vertex
                // reads x and y straight from it.
                gluTessVertex(m_tess, m_points.back().data(), m_points.back().data());
            }
            gluTessEndContour(m_tess);
        }
        gluTessEndPolygon(m_tess);
        return !m_failed;
    }

    const std::vector<Point>& Triangles() const { return m_triangles; }
    const std::vector<Contour>& Loops() const { return m_loops; }

private:
    // In boundary mode each begin opens a new loop. With the edge-flag callback set, triangle mode
    // delivers plain triangles whose vertices arrive in threes.
    static void Begin(GLenum, void* self) {
        auto* t = static_cast<Tessellator*>(self);
        if (t->m_boundary) t->m_loops.emplace_back();
    }
    static void Vertex(void* vertex, void* self) {
        auto* t = static_cast<Tessellator*>(self);
        const auto* v = static_cast<const double*>(vertex);
        if (t->m_boundary)
            t->m_loops.back().push_back({v[0], v[1]});
        else
            t->m_triangles.push_back({v[0], v[1]});
    }
    static void End(void*) {}
    static void EdgeFlag(GLboolean, void*) {}
    // Stores an intersection point the tessellator creates; the neighbours and weights are not
    // needed because only coordinates are kept.
    static void Combine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* self) {
        auto* t = static_cast<Tessellator*>(self);
        t->m_points.push_back({coords[0], coords[1], coords[2]});
        *out = t->m_points.back().data();
    }
    static void OnError(GLenum, void* self) { static_cast<Tessellator*>(self)->m_failed = true; }

    GLUtesselator* m_tess;
    bool m_boundary = false;
    bool m_failed = false;
    // Stable addresses for every vertex handed to the tessellator.
    std::deque<std::array<double, 3>> m_points;
    std::vector<Point> m_triangles;
    std::vector<Contour> m_loops;
};

// ---------------------------------------------------------------- mesh building

struct TextVertex {
    D3DXVECTOR3 p, n;
};

// Appends a triangle wound clockwise seen from the side `facing` points to.
void AddTriangle(std::vector<TextVertex>& vertices, std::vector<DWORD>& indices,
                 const TextVertex& a, const TextVertex& b, const TextVertex& c,
                 const D3DXVECTOR3& facing) {
    // Always appends three new vertices, which Weld merges later. A degenerate triangle (zero
    // cross product) keeps the order a, b, c.
    const DWORD base = static_cast<DWORD>(vertices.size());
    vertices.push_back(a);
    vertices.push_back(b);
    vertices.push_back(c);
    D3DXVECTOR3 e1 = b.p - a.p, e2 = c.p - a.p, cross;
    D3DXVec3Cross(&cross, &e1, &e2);
    // Clockwise seen from outside: (b - a) x (c - a) points outwards.
    if (D3DXVec3Dot(&cross, &facing) >= 0)
        indices.insert(indices.end(), {base, base + 1, base + 2});
    else
        indices.insert(indices.end(), {base, base + 2, base + 1});
}

// Returns (dy, -dx), the edge direction turned 90 degrees clockwise. For a loop with its filled
// side on the left this points outwards: a = (0,0), b = (1,0) gives (0,-1,0). A zero-length edge
// gives the zero vector.
D3DXVECTOR3 EdgeNormal(const Point& a, const Point& b) {
    D3DXVECTOR3 n(float(b.y - a.y), float(a.x - b.x), 0.0f);
    const float len = D3DXVec3Length(&n);
    return len > 0 ? n / len : n;
}

// Corners sharper than kSmoothCosine keep the edge's own normal b, which leaves a hard crease. For
// a = (1,0,0) and b = (0,1,0) the dot product is 0, so the result is b. Otherwise it returns the
// normalised sum.
D3DXVECTOR3 Blend(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    if (D3DXVec3Dot(&a, &b) < kSmoothCosine) return b;
    D3DXVECTOR3 s = a + b;
    const float len = D3DXVec3Length(&s);
    return len > 0 ? s / len : b;
}

// Reads the triangles in threes and ignores any trailing partial triangle. The back cap lies at z
// = 0 facing +z and the front at z = -extrusion facing -z, so with extrusion 0 the two caps share
// a plane and face opposite ways.
void AddFaces(const std::vector<Point>& triangles, float extrusion,
              std::vector<TextVertex>& vertices, std::vector<DWORD>& indices) {
    const D3DXVECTOR3 front(0, 0, -1), back(0, 0, 1);
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        TextVertex t[3];
        for (int k = 0; k < 3; ++k)
            t[k].p = D3DXVECTOR3(float(triangles[i + k].x), float(triangles[i + k].y), 0.0f);
        for (TextVertex& v : t) v.n = back;
        AddTriangle(vertices, indices, t[0], t[1], t[2], back);
        for (TextVertex& v : t) v.p.z = -extrusion, v.n = front;
        AddTriangle(vertices, indices, t[0], t[1], t[2], front);
    }
}

// Takes each loop by value because trimming the repeated end point changes it.
void AddSides(const std::vector<Contour>& loops, float extrusion, std::vector<TextVertex>& vertices,
              std::vector<DWORD>& indices) {
    if (extrusion <= 0) return;
    for (Contour loop : loops) {
        // A closed loop whose last point repeats the first.
        while (loop.size() > 1 && loop.back().x == loop.front().x &&
               loop.back().y == loop.front().y)
            loop.pop_back();
        const std::size_t n = loop.size();
        if (n < 2) continue;
        std::vector<D3DXVECTOR3> normals(n);
        // Edge i runs from point i to point i+1, wrapping at the end, so normals[i] belongs to
        // that edge.
        for (std::size_t i = 0; i < n; ++i) normals[i] = EdgeNormal(loop[i], loop[(i + 1) % n]);
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = loop[i];
            const Point& b = loop[(i + 1) % n];
            const D3DXVECTOR3& edge = normals[i];
            // The corner at a blends with the previous edge and the corner at b with the next, so
            // smooth curves get continuous shading along the wall.
            const D3DXVECTOR3 na = Blend(normals[(i + n - 1) % n], edge);
            const D3DXVECTOR3 nb = Blend(normals[(i + 1) % n], edge);
            const TextVertex a0{{float(a.x), float(a.y), 0.0f}, na};
            const TextVertex b0{{float(b.x), float(b.y), 0.0f}, nb};
            const TextVertex a1{{float(a.x), float(a.y), -extrusion}, na};
            const TextVertex b1{{float(b.x), float(b.y), -extrusion}, nb};
            // Splits the quad a0-b0-b1-a1 between z = 0 and z = -extrusion into two triangles,
            // both wound to face outwards along the edge normal.
            AddTriangle(vertices, indices, a0, b0, b1, edge);
            AddTriangle(vertices, indices, a0, b1, a1, edge);
        }
    }
}

// Merges vertices with equal position and normal, so faces share their corners.
void Weld(std::vector<TextVertex>& vertices, std::vector<DWORD>& indices) {
    // A stable sort by (position, normal) makes equal vertices adjacent with the lowest index
    // first, so firstOf maps each vertex to its first occurrence. Kept vertices stay in their
    // original order. For [A, B, A], firstOf is [0, 1, 0], kept is [A, B] and the indices map to
    // [0, 1, 0].
    std::vector<DWORD> order(vertices.size());
    for (DWORD i = 0; i < order.size(); ++i) order[i] = i;
    auto key = [&](DWORD i) {
        const TextVertex& v = vertices[i];
        return std::make_tuple(v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z);
    };
    std::stable_sort(order.begin(), order.end(), [&](DWORD a, DWORD b) { return key(a) < key(b); });
    std::vector<DWORD> remap(vertices.size());
    std::vector<DWORD> firstOf(vertices.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const bool same = k > 0 && key(order[k]) == key(order[k - 1]);
        firstOf[order[k]] = same ? firstOf[order[k - 1]] : order[k];
    }
    std::vector<TextVertex> kept;
    kept.reserve(vertices.size());
    std::vector<DWORD> newIndex(vertices.size(), 0);
    for (DWORD i = 0; i < vertices.size(); ++i) {
        if (firstOf[i] == i) {
            newIndex[i] = static_cast<DWORD>(kept.size());
            kept.push_back(vertices[i]);
        }
    }
    for (DWORD i = 0; i < vertices.size(); ++i) remap[i] = newIndex[firstOf[i]];
    for (DWORD& idx : indices) idx = remap[idx];
    vertices = std::move(kept);
}

// Sets why when it is given and passes hr through, so a failure reads as one return statement.
HRESULT Fail(Error* why, HRESULT hr, const std::string& reason) {
    if (why) *why = Error{"", reason};
    return hr;
}

// Owns the FreeType library for one call; lib is null if initialisation failed.
struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

// Releases the chosen face on every return path of D3DXCreateText.
struct FtFace {
    FT_Face face = nullptr;
    ~FtFace() {
        if (face) FT_Done_Face(face);
    }
};

}  // namespace

// Returns an empty string when fontconfig cannot start (faceIndex is then left untouched) or when
// nothing matches.
std::string ResolveFontFile(const TextFont& font, int* faceIndex) {
    if (!FcInit()) return "";
    const FcMatch m = MatchFace(font.face, font.weight, font.italic);
    if (faceIndex) *faceIndex = m.index;
    return m.file;
}

HRESULT D3DXCreateText(gfx::Device* device, const TextFont& font, const std::string& text,
                       float deviation, float extrusion, std::unique_ptr<Mesh>* out,
                       std::vector<DWORD>* adjacency, Error* why) {
    if (!out) return D3DERR_INVALIDCALL;
    out->reset();
    if (text.empty()) return Fail(why, D3DERR_INVALIDCALL, "the text is empty");
    // Written as !(x >= 0) so that NaN is rejected as well as negative values.
    if (!(deviation >= 0) || !(extrusion >= 0))
        return Fail(why, D3DERR_INVALIDCALL, "deviation and extrusion must not be negative");
    if (!FcInit()) return Fail(why, E_FAIL, "fontconfig could not be initialised");

    FtLibrary ft;
    if (!ft.lib) return Fail(why, E_FAIL, "FreeType could not be initialised");
    FtFace face;
    FcMatch chosen;
    // Tries the requested family, then the fallback. It keeps the first face that is scalable with
    // a positive units-per-em, and chosen then describes that face.
    for (const std::string& family : {font.face, std::string(kFallbackFace)}) {
        chosen = MatchFace(family, font.weight, font.italic);
        if (chosen.file.empty()) continue;
        FT_Face f = nullptr;
        if (FT_New_Face(ft.lib, chosen.file.c_str(), chosen.index, &f) != 0) continue;
        // A positive units_per_EM is needed because scale divides by it.
        if (FT_IS_SCALABLE(f) && f->units_per_EM > 0) {
            face.face = f;
            break;
        }
        FT_Done_Face(f);
    }
    if (!face.face)
        return Fail(why, E_FAIL, "no font with outlines found for \"" + font.face + "\"");

    const double scale = 1.0 / face.face->units_per_EM;
    // Synthesises bold only when 600 or more is asked for and the matched face is lighter than
    // demibold. Slant is synthesised only when italic is asked for and the matched face is roman,
    // so an oblique face is not sheared again.
    const bool embolden = font.weight >= 600 && chosen.weight < FC_WEIGHT_DEMIBOLD;
    const bool slant = font.italic && chosen.slant == FC_SLANT_ROMAN;

    FT_Outline_Funcs funcs{};
    funcs.move_to = &Flattener::MoveTo;
    funcs.line_to = &Flattener::LineTo;
    funcs.conic_to = &Flattener::ConicTo;
    funcs.cubic_to = &Flattener::CubicTo;

    std::vector<TextVertex> vertices;
    std::vector<DWORD> indices;
    Tessellator tess;
    double pen = 0.0;
    for (unsigned char ch : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face.face, ch);
        // NO_SCALE keeps the outline in font units to match scale. A character whose glyph fails
        // to load is skipped and does not move the pen.
        if (FT_Load_Glyph(face.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) continue;
        FT_GlyphSlot slot = face.face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline* outline = &slot->outline;
            if (embolden)
                FT_Outline_Embolden(outline,
                                    FT_Pos(kSyntheticBoldStroke * face.face->units_per_EM));
            if (slant) {
                // 16.16 fixed-point shear with xx = 1, xy = 0.2, yx = 0, yy = 1, so x' = x + 0.2·y
                // and the glyph leans right as y grows.
                FT_Matrix shear{0x10000, FT_Fixed(kSyntheticSlant * 0x10000), 0, 0x10000};
                FT_Outline_Transform(outline, &shear);
            }
            std::vector<Contour> contours;
            Flattener flat;
            flat.scale = scale;
            // A deviation of 0 means a tolerance of one font unit expressed in em.
            flat.tolerance = deviation > 0 ? deviation : scale;
            flat.offsetX = pen;
            flat.contours = &contours;
            FT_Outline_Decompose(outline, &funcs, &flat);
            // A tessellation failure drops only that part of the glyph; the caps and the walls are
            // independent.
            if (tess.Run(contours, false)) AddFaces(tess.Triangles(), extrusion, vertices, indices);
            if (tess.Run(contours, true)) AddSides(tess.Loops(), extrusion, vertices, indices);
        }
        // Advances by the glyph's advance in font units, even when the glyph has no outline (such
        // as a space).
        pen += slot->advance.x * scale;
    }
    // Text whose glyphs give no triangles at all (only spaces, for instance) is refused.
    if (indices.empty()) return Fail(why, E_FAIL, "the text has no visible outline");
    Weld(vertices, indices);

    const DWORD nv = static_cast<DWORD>(vertices.size());
    const DWORD nf = static_cast<DWORD>(indices.size() / 3);
    DWORD options = device ? D3DXMESH_MANAGED : D3DXMESH_SYSTEMMEM;
    // Switches to 32-bit indices once the vertex count exceeds what 16-bit indices allow.
    if (nv > kMax16BitVertices) options |= D3DXMESH_32BIT;
    std::unique_ptr<Mesh> mesh;
    HRESULT hr = Mesh::Create(nf, nv, options, D3DFVF_XYZ | D3DFVF_NORMAL, device, &mesh);
    if (Failed(hr)) return Fail(why, hr, "the text mesh could not be made");
    std::uint8_t* vb = nullptr;
    mesh->LockVertexBuffer(0, &vb);
    for (DWORD i = 0; i < nv; ++i) {
        // A stride of 24 bytes: the six floats of XYZ|NORMAL.
        std::memcpy(vb + std::size_t(i) * 24, &vertices[i].p, 12);
        std::memcpy(vb + std::size_t(i) * 24 + 12, &vertices[i].n, 12);
    }
    mesh->UnlockVertexBuffer();
    // Sorting by attribute uploads the indices.
    for (DWORD k = 0; k < nf * 3; ++k) mesh->SetIndex(k, indices[k]);
    // Adjacency comes from the final indices and is passed to SortByAttribute, which updates it
    // for the new face order before it is returned.
    std::vector<DWORD> adj = mesh->GenerateAdjacency();
    hr = mesh->SortByAttribute(&adj, nullptr);
    if (Failed(hr)) return Fail(why, hr, "the text mesh could not be made");
    if (adjacency) *adjacency = std::move(adj);
    *out = std::move(mesh);
    return D3D_OK;
}

}  // namespace scenara::d3dx
