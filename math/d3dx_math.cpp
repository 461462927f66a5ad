/*
 * Implements the D3DX vector, matrix, quaternion and plane routines on the types of math/types.h,
 * with points as row vectors on the left of a matrix, so translation lives in the fourth row.
 * Pointer-returning functions build their result in locals or a temporary before writing *out,
 * which lets inputs alias the output. Projection and unprojection build on the transforms, and one
 * double-precision adjugate serves both the determinant and the inverse.
 */
#include "math/d3dx_math.h"

#include <cmath>

namespace scenara {

// ---------------------------------------------------------------------------------------------
// [vectors]

float D3DXVec2Length(const D3DXVECTOR2* v) {
    return std::sqrt(D3DXVec2LengthSq(v));
}
float D3DXVec2LengthSq(const D3DXVECTOR2* v) {
    return v->x * v->x + v->y * v->y;
}
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    return a->x * b->x + a->y * b->y;
}
float D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    // Positive when b lies counter-clockwise of a in a y-up frame: a = (1, 0), b = (0, 1) gives 1;
    // swapping them gives −1.
    return a->x * b->y - a->y * b->x;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
    float len = D3DXVec2Length(v);
    *out = len > 0.0f ? *v / len : D3DXVECTOR2(0, 0);
    return out;
}

// s is not clamped, so values outside [0, 1] extrapolate; s = 0.25 from (0, 0) to (4, 8) gives (1,
// 2).
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
    *out = *a + (*b - *a) * s;
    return out;
}

namespace {

// One component of the Catmull-Rom spline: the cubic through p1 at s = 0 and p2 at s = 1 with
// tangents (p2 − p0) / 2 and (p3 − p1) / 2.
float CatmullRom(float p0, float p1, float p2, float p3, float s) {
    float s2 = s * s;
    float s3 = s2 * s;
    // Evenly spaced points stay on their line: p = 0, 1, 2, 3 at s = 0.5 gives 0.5 · (2 + 1 + 0 +
    // 0) = 1.5, because the s² and s³ coefficients cancel.
    return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
}

}  // namespace

D3DXVECTOR2* D3DXVec2CatmullRom(D3DXVECTOR2* out, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1,
                                const D3DXVECTOR2* v2, const D3DXVECTOR2* v3, float s) {
    *out = D3DXVECTOR2(CatmullRom(v0->x, v1->x, v2->x, v3->x, s),
                       CatmullRom(v0->y, v1->y, v2->y, v3->y, s));
    return out;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    // Only rows 1, 2 and 4 of m take part: z is taken as 0, so the third row drops out, and w as
    // 1, so the fourth row is added whole.
    float x = v->x * m->_11 + v->y * m->_21 + m->_41;
    float y = v->x * m->_12 + v->y * m->_22 + m->_42;
    float w = v->x * m->_14 + v->y * m->_24 + m->_44;
    *out = D3DXVECTOR2(x / w, y / w);
    return out;
}

float D3DXVec3Length(const D3DXVECTOR3* v) {
    return std::sqrt(D3DXVec3LengthSq(v));
}
float D3DXVec3LengthSq(const D3DXVECTOR3* v) {
    return D3DXVec3Dot(v, v);
}
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                       a->x * b->y - a->y * b->x);
    return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = *a + *b;
    return out;
}
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = *a - *b;
    return out;
}
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
    *out = *v * s;
    return out;
}
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(std::fmin(a->x, b->x), std::fmin(a->y, b->y), std::fmin(a->z, b->z));
    return out;
}
D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(std::fmax(a->x, b->x), std::fmax(a->y, b->y), std::fmax(a->z, b->z));
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    float len = D3DXVec3Length(v);
    *out = len > 0.0f ? *v / len : D3DXVECTOR3(0, 0, 0);
    return out;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
    *out = *a + (*b - *a) * s;
    return out;
}

D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, float s) {
    *out = D3DXVECTOR3(CatmullRom(v0->x, v1->x, v2->x, v3->x, s),
                       CatmullRom(v0->y, v1->y, v2->y, v3->y, s),
                       CatmullRom(v0->z, v1->z, v2->z, v3->z, s));
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    // Accumulates into the local r and copies it at the end; (&r.x)[j] reads the four float
    // members as consecutive elements, so component j is (x, y, z, 1) dotted with column j of m.
    D3DXVECTOR4 r;
    for (int j = 0; j < 4; ++j)
        (&r.x)[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j] + m->m[3][j];
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR3 r;
    for (int j = 0; j < 3; ++j)
        (&r.x)[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j];
    *out = r;
    return out;
}

namespace {

// world × view × projection with null matrices left out.
D3DXMATRIX CombineTransforms(const D3DXMATRIX* projection, const D3DXMATRIX* view,
                             const D3DXMATRIX* world) {
    // Starting from identity lets any null argument drop out; because points are row vectors
    // multiplied on the left, world is applied to a point first, then view, then projection.
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (world) m *= *world;
    if (view) m *= *view;
    if (projection) m *= *projection;
    return m;
}

}  // namespace

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXViewport* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view,
                             const D3DXMATRIX* world) {
    D3DXMATRIX m = CombineTransforms(projection, view, world);
    D3DXVECTOR3 ndc;
    // Transforms and divides by w into normalised coordinates; the assignment below maps x from
    // −1..1 onto X..X+Width, flips y so ndc.y = 1 lands on row Y, and scales z into MinZ..MaxZ.
    // Example: X 0, Width 800, ndc.x 0.5 gives 1.5 · 0.5 · 800 = 600.
    D3DXVec3TransformCoord(&ndc, v, &m);
    *out = D3DXVECTOR3(viewport->X + (1.0f + ndc.x) * 0.5f * viewport->Width,
                       viewport->Y + (1.0f - ndc.y) * 0.5f * viewport->Height,
                       viewport->MinZ + ndc.z * (viewport->MaxZ - viewport->MinZ));
    return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXViewport* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view,
                               const D3DXMATRIX* world) {
    D3DXMATRIX m = CombineTransforms(projection, view, world);
    // In-place inversion works because Adjugate reads from its own double copy of m before
    // anything is written back.
    if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
    float depth = viewport->MaxZ - viewport->MinZ;
    // Reverses the viewport mapping of D3DXVec3Project; a zero depth range maps z to 0 instead of
    // dividing by zero. Example: X 0, Width 800, pixel x 600 gives 2 · 600 / 800 − 1 = 0.5.
    D3DXVECTOR3 ndc(2.0f * (v->x - viewport->X) / viewport->Width - 1.0f,
                    1.0f - 2.0f * (v->y - viewport->Y) / viewport->Height,
                    depth != 0.0f ? (v->z - viewport->MinZ) / depth : 0.0f);
    D3DXVec3TransformCoord(out, &ndc, &m);
    return out;
}

float D3DXVec4Length(const D3DXVECTOR4* v) {
    return std::sqrt(D3DXVec4Dot(v, v));
}
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
    float len = D3DXVec4Length(v);
    *out = len > 0.0f ? *v / len : D3DXVECTOR4(0, 0, 0, 0);
    return out;
}
D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s) {
    *out = *a + (*b - *a) * s;
    return out;
}
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    for (int j = 0; j < 4; ++j)
        (&r.x)[j] = v->x * m->m[0][j] + v->y * m->m[1][j] + v->z * m->m[2][j] + v->w * m->m[3][j];
    *out = r;
    return out;
}

// ---------------------------------------------------------------------------------------------
// [matrices]

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    D3DXMATRIX id;
    return *m == *D3DXMatrixIdentity(&id);
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    *out = *a * *b;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

namespace {

// Cofactor expansion in double precision: the adjugate (transposed cofactors) and the
// determinant. Using 2×2 minors of the lower and upper row pairs keeps it to 12 + 12 products.
double Adjugate(const D3DXMATRIX& a, double adj[4][4]) {
    // The input is widened to double before any products, so cancellation in the minors and
    // cofactors costs less precision; results narrow back to float only where callers store them.
    double m[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = a.m[i][j];

    // 2×2 minors of rows 0-1 (s) and rows 2-3 (c) for column pairs (0,1) (0,2) (0,3) (1,2)
    // (1,3) (2,3).
    double s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    double s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    double s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    double s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    double s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    double s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    // The c indices run backwards so that ck uses the two columns left over by s(5 − k): c5 covers
    // columns 2, 3 against s0's 0, 1, and c0 covers columns 0, 1 against s5's 2, 3.
    double c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    double c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    double c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    double c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    double c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    double c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];

    // Laplace expansion along rows 0-1: each upper minor times its complementary lower minor,
    // signed by the column choice. Example: for the identity only s0 = c5 = 1 are non-zero, so det
    // = 1.
    double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

    // adj[i][j] is the cofactor of element (j, i), expanded along one row of its 3×3 minor using
    // the ready-made 2×2 minors: columns 0-1 of adj take the lower minors c with row 1 or 0,
    // columns 2-3 take the upper minors s with row 3 or 2.
    adj[0][0] = m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3;
    adj[0][1] = -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3;
    adj[0][2] = m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3;
    adj[0][3] = -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3;

    adj[1][0] = -m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1;
    adj[1][1] = m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1;
    adj[1][2] = -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1;
    adj[1][3] = m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1;

    adj[2][0] = m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0;
    adj[2][1] = -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0;
    adj[2][2] = m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0;
    adj[2][3] = -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0;

    adj[3][0] = -m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0;
    adj[3][1] = m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0;
    adj[3][2] = -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0;
    adj[3][3] = m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0;
    return det;
}

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
    double adj[4][4];
    return static_cast<float>(Adjugate(*m, adj));
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    double adj[4][4];
    double det = Adjugate(*m, adj);
    // The determinant is reported before the singular check, so callers receive it even when
    // inversion fails.
    if (determinant) *determinant = static_cast<float>(det);
    if (det == 0.0 || !std::isfinite(det)) return nullptr;
    // One reciprocal, then each cofactor times it in double, narrowed to float per entry. Example:
    // Scaling(2, 4, 1) has det 8 and adj[0][0] = 4, giving 0.5.
    double inv = 1.0 / det;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[i][j] = static_cast<float>(adj[i][j] * inv);
    return out;
}

// Translation sits in the fourth row because points are row vectors with w = 1: (1, 2, 3, 1) ×
// Translation(10, 0, 0) gives (11, 2, 3, 1).
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

// Row 2 is (0, c, s, 0), so with angle π/2 the y axis (0, 1, 0) turns to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
    D3DXVECTOR3 n;
    // The axis is normalised first because the formula below needs a unit axis; a zero axis
    // normalises to zero and leaves only c on the diagonal.
    D3DXVec3Normalize(&n, axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    // Rodrigues' formula, transposed for row vectors.
    *out = D3DXMATRIX(t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0,
                      t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0,
                      t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c, 0, 0, 0,
                      0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = z * x * y;
    return out;
}

// Exact for a unit quaternion; a non-unit q gives a matrix that is not a pure rotation. Example:
// (0, 0, 0, 1) yields the identity, and (0, 0, 1, 0), a half turn about z, puts −1 at _11 and _22.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                      2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                      2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, 0, 0, 0,
                      1);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    // xaxis = up × forward is made unit length and yaxis = forward × xaxis is already unit and
    // perpendicular, so up need not be exactly perpendicular to the view direction; the fourth row
    // −(axis · eye) sends eye to the origin.
    D3DXVECTOR3 zaxis = *at - *eye, xaxis, yaxis;
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVec3Cross(&xaxis, up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z,
                      zaxis.z, 0, -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye),
                      -D3DXVec3Dot(&zaxis, eye), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf) {
    // y is cot(fovy / 2), computed as cos / sin; fovy = π/2 gives y = 1, so a point 45° above the
    // axis lands on the top edge.
    float y = std::cos(fovy / 2) / std::sin(fovy / 2);
    // With −zn·q in row 4 and the 1 in row 3 copying z into w, z' = q(z − zn) and w' = z, so after
    // division z = zn maps to 0 and z = zf to q(zf − zn) / zf = 1.
    float q = zf / (zf - zn);
    *out = D3DXMATRIX(y / aspect, 0, 0, 0, 0, y, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    float q = zf / (zf - zn);
    *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return out;
}

// Example: x = w/2 gives 2/w · w/2 = 1, and z = zf gives zf/(zf − zn) + zn/(zn − zf) = 1; w stays
// 1, so there is no perspective divide.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out =
        D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t,
                                       float zn, float zf) {
    *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0,
                      (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane) {
    D3DXPLANE p;
    // Normalised first because the formula relies on a² + b² + c² = 1. Example: the plane y = 0,
    // (0, 1, 0, 0), makes row 2 (0, −1, 0, 0), flipping y and nothing else.
    D3DXPlaneNormalize(&p, plane);
    // p' = p − 2 (n·p + d) n
    *out = D3DXMATRIX(1 - 2 * p.a * p.a, -2 * p.a * p.b, -2 * p.a * p.c, 0, -2 * p.b * p.a,
                      1 - 2 * p.b * p.b, -2 * p.b * p.c, 0, -2 * p.c * p.a, -2 * p.c * p.b,
                      1 - 2 * p.c * p.c, 0, -2 * p.d * p.a, -2 * p.d * p.b, -2 * p.d * p.c, 1);
    return out;
}

bool D3DXMatrixDecompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation,
                         const D3DXMATRIX* m) {
    D3DXVECTOR3 rows[3] = {
        {m->_11, m->_12, m->_13}, {m->_21, m->_22, m->_23}, {m->_31, m->_32, m->_33}};
    D3DXVECTOR3 s(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]), D3DXVec3Length(&rows[2]));
    D3DXVECTOR3 cross;
    // The triple product (row0 × row1) · row2 is the determinant of the 3×3 part; a negative value
    // means the matrix mirrors, and negating only s.x keeps the divided rows a proper rotation.
    D3DXVec3Cross(&cross, &rows[0], &rows[1]);
    if (D3DXVec3Dot(&cross, &rows[2]) < 0) s.x = -s.x;
    *translation = D3DXVECTOR3(m->_41, m->_42, m->_43);
    *scale = s;
    // A zero scale would make the row divisions below infinite, so the rotation is set to identity
    // instead.
    if (s.x == 0 || s.y == 0 || s.z == 0) {
        D3DXQuaternionIdentity(rotation);
        return false;
    }
    // Dividing each row by its scale leaves the orthonormal rotation part. Example: Scaling(2, 3,
    // 4) × Translation(5, 6, 7) yields scale (2, 3, 4), translation (5, 6, 7) and the identity
    // quaternion.
    D3DXMATRIX r(rows[0].x / s.x, rows[0].y / s.x, rows[0].z / s.x, 0, rows[1].x / s.y,
                 rows[1].y / s.y, rows[1].z / s.y, 0, rows[2].x / s.z, rows[2].y / s.z,
                 rows[2].z / s.z, 0, 0, 0, 0, 1);
    D3DXQuaternionRotationMatrix(rotation, &r);
    return true;
}

// ---------------------------------------------------------------------------------------------
// [quaternions]

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    *out = D3DXQUATERNION(0, 0, 0, 1);
    return out;
}

float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
float D3DXQuaternionLength(const D3DXQUATERNION* q) {
    return std::sqrt(D3DXQuaternionDot(q, q));
}

D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
    return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                       const D3DXQUATERNION* b) {
    *out = *a * *b;
    return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float len = D3DXQuaternionLength(q);
    *out = len > 0.0f ? *q / len : D3DXQUATERNION(0, 0, 0, 0);
    return out;
}

// Example: q = (0, 0, 0, 2) has len2 = 4, so the result is (0, 0, 0, 0.5), and q times it is the
// identity.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float len2 = D3DXQuaternionDot(q, q);
    D3DXQUATERNION c;
    D3DXQuaternionConjugate(&c, q);
    *out = len2 > 0.0f ? c / len2 : D3DXQUATERNION(0, 0, 0, 0);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, axis);
    float s = std::sin(angle / 2);
    *out = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, std::cos(angle / 2));
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    // Inverse of D3DXMatrixRotationQuaternion. Each branch divides by the largest of 4w, 4x,
    // 4y, 4z so that the square root never sees a value near zero.
    const auto& a = m->m;
    // For a rotation trace = 4w² − 1, so trace > 0 means w² > 1/4 and 4w is safely large. Example:
    // the identity has trace 3, s = 2 · 2 = 4, w = 1, x = y = z = 0.
    float trace = a[0][0] + a[1][1] + a[2][2];
    D3DXQUATERNION q;
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
        q = {(a[1][2] - a[2][1]) / s, (a[2][0] - a[0][2]) / s, (a[0][1] - a[1][0]) / s, s / 4};
    } else if (a[0][0] >= a[1][1] && a[0][0] >= a[2][2]) {
        float s = std::sqrt(1.0f + a[0][0] - a[1][1] - a[2][2]) * 2.0f;  // 4x
        q = {s / 4, (a[0][1] + a[1][0]) / s, (a[0][2] + a[2][0]) / s, (a[1][2] - a[2][1]) / s};
    } else if (a[1][1] >= a[2][2]) {
        float s = std::sqrt(1.0f + a[1][1] - a[0][0] - a[2][2]) * 2.0f;  // 4y
        q = {(a[0][1] + a[1][0]) / s, s / 4, (a[1][2] + a[2][1]) / s, (a[2][0] - a[0][2]) / s};
    } else {
        float s = std::sqrt(1.0f + a[2][2] - a[0][0] - a[1][1]) * 2.0f;  // 4z
        q = {(a[0][2] + a[2][0]) / s, (a[1][2] + a[2][1]) / s, s / 4, (a[0][1] - a[1][0]) / s};
    }
    *out = q;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch,
                                                   float roll) {
    const D3DXVECTOR3 kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);
    D3DXQUATERNION qz, qx, qy;
    D3DXQuaternionRotationAxis(&qz, &kZ, roll);
    D3DXQuaternionRotationAxis(&qx, &kX, pitch);
    D3DXQuaternionRotationAxis(&qy, &kY, yaw);
    *out = qz * qx * qy;
    return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t) {
    // q and −q are the same rotation; flipping end when the dot is negative keeps cosom ≥ 0 so the
    // blend follows the shorter path.
    float cosom = D3DXQuaternionDot(a, b);
    D3DXQUATERNION end = *b;
    if (cosom < 0.0f) {  // take the shorter arc
        cosom = -cosom;
        end = -end;
    }
    float wa, wb;
    // Near cosom = 1, sin(omega) approaches zero, so a linear blend replaces the division.
    // Example: a identity, b = (0, 0, 0.7071, 0.7071), t = 0.5: omega = π/4, wa = wb ≈ 0.5412,
    // giving (0, 0, 0.3827, 0.9239), 45° about z.
    if (cosom < 0.9999f) {
        float omega = std::acos(cosom);
        float sinom = std::sin(omega);
        wa = std::sin((1.0f - t) * omega) / sinom;
        wb = std::sin(t * omega) / sinom;
    } else {  // nearly the same rotation: the arc is a line
        wa = 1.0f - t;
        wb = t;
    }
    *out = *a * wa + end * wb;
    return out;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
    if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
    // w is clamped into [−1, 1] because rounding can push it slightly past 1, where acos has no
    // real result; the angle then lies in [0, 2π]. Example: w = 0.7071 gives 2 · π/4 = π/2.
    if (angle) *angle = 2.0f * std::acos(std::fmax(-1.0f, std::fmin(1.0f, q->w)));
}

// ---------------------------------------------------------------------------------------------
// [planes]

float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z;
}
float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
    // d is divided by the same length so the set of points on the plane does not change: (0, 2, 0,
    // 4) becomes (0, 1, 0, 2), still y = −2.
    float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    *out = len > 0.0f ? *p / len : D3DXPLANE(0, 0, 0, 0);
    return out;
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point,
                                    const D3DXVECTOR3* normal) {
    *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
    return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b,
                               const D3DXVECTOR3* c) {
    D3DXVECTOR3 e1 = *b - *a, e2 = *c - *a, n;
    // The normal follows the winding a → b → c; collinear points give a zero cross product, which
    // normalises to zero, so the result is the all-zero plane.
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    return D3DXPlaneFromPointNormal(out, a, &n);
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* a,
                                    const D3DXVECTOR3* b) {
    D3DXVECTOR3 dir = *b - *a;
    // t solves DotCoord(a) + t · DotNormal(dir) = 0. Example: plane y = 0, a = (0, 1, 0), b = (0,
    // −1, 0): denom = −2, t = 0.5, giving the origin.
    float denom = D3DXPlaneDotNormal(p, &dir);
    if (denom == 0.0f) return nullptr;
    float t = -D3DXPlaneDotCoord(p, a) / denom;
    *out = *a + dir * t;
    return out;
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
    D3DXVECTOR4 v(p->a, p->b, p->c, p->d), r;
    D3DXVec4Transform(&r, &v, m);
    *out = D3DXPLANE(r.x, r.y, r.z, r.w);
    return out;
}

// ---------------------------------------------------------------------------------------------
// [rays]

bool D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* origin, const D3DXVECTOR3* dir, float* u, float* v,
                      float* dist) {
    // Möller–Trumbore: solve origin + t·dir = p0 + u·e1 + v·e2 with Cramer's rule.
    D3DXVECTOR3 e1 = *p1 - *p0, e2 = *p2 - *p0, pvec, qvec;
    // Only det == 0 is rejected and its sign is never tested, which is why both faces report hits.
    D3DXVec3Cross(&pvec, dir, &e2);
    float det = D3DXVec3Dot(&e1, &pvec);
    if (det == 0.0f) return false;  // ray parallel to the triangle (or a degenerate triangle)
    float inv = 1.0f / det;
    D3DXVECTOR3 tvec = *origin - *p0;
    float bu = D3DXVec3Dot(&tvec, &pvec) * inv;
    if (bu < 0.0f || bu > 1.0f) return false;
    D3DXVec3Cross(&qvec, &tvec, &e1);
    float bv = D3DXVec3Dot(dir, &qvec) * inv;
    if (bv < 0.0f || bu + bv > 1.0f) return false;
    // Example: triangle (0,0,0), (1,0,0), (0,1,0), origin (0.25, 0.25, 1), dir (0, 0, −1): pvec =
    // (1, 0, 0), det = 1, bu = 0.25, qvec = (0, 1, −0.25), bv = 0.25, t = 1.
    float t = D3DXVec3Dot(&e2, &qvec) * inv;
    if (t < 0.0f) return false;  // behind the origin
    if (u) *u = bu;
    if (v) *v = bv;
    if (dist) *dist = t;
    return true;
}

}  // namespace scenara
