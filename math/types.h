// Vector, matrix, quaternion and plane types with the D3DX layout and conventions:
//  - vectors are rows: a point p maps to p × M, so M1 × M2 applies M1 first;
//  - matrices are 16 floats stored row by row, _11 .. _44, the translation in row 4;
//  - the coordinate system is left-handed (x right, y up, z into the screen).
// The functions that work on them are in math/d3dx_math.h.
#pragma once

namespace scenara {

// Two floats, x then y; the float* conversions hand out the address of x, and callers reach y as
// element 1.
struct D3DXVECTOR2 {
    float x = 0, y = 0;

    D3DXVECTOR2() = default;
    constexpr D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}
    // Reads f[0] and f[1], so f must point to at least two floats; explicit, so a bare pointer
    // never turns into a vector by accident.
    explicit D3DXVECTOR2(const float* f) : x(f[0]), y(f[1]) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) {
        x += v.x;
        y += v.y;
        return *this;
    }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    D3DXVECTOR2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    // Divides each component by s with no check for zero.
    D3DXVECTOR2& operator/=(float s) {
        x /= s;
        y /= s;
        return *this;
    }

    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return {-x, -y}; }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
    D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
    D3DXVECTOR2 operator/(float s) const { return {x / s, y / s}; }
    // Scalar on the left, so 2 * v gives the same result as v * 2.
    friend D3DXVECTOR2 operator*(float s, const D3DXVECTOR2& v) { return v * s; }

    // Exact comparison with no tolerance: values that differ only by rounding compare unequal.
    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
};

struct D3DXVECTOR3 {
    float x = 0, y = 0, z = 0;

    D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
    // Reads three floats from f; the pointer must cover f[0]..f[2].
    explicit D3DXVECTOR3(const float* f) : x(f[0]), y(f[1]), z(f[2]) {}

    // Points at x, the first of the three components, so a vector can go where a float array of
    // three is expected.
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    D3DXVECTOR3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    D3DXVECTOR3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    D3DXVECTOR3 operator/(float s) const { return {x / s, y / s, z / s}; }
    friend D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) { return v * s; }

    // Exact componentwise equality, like the other vector types.
    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
};

struct D3DXVECTOR4 {
    float x = 0, y = 0, z = 0, w = 0;

    D3DXVECTOR4() = default;
    constexpr D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    // Reads four floats from f, in x, y, z, w order.
    explicit D3DXVECTOR4(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    D3DXVECTOR4& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    D3DXVECTOR4& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        w /= s;
        return *this;
    }

    D3DXVECTOR4 operator+() const { return *this; }
    D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const {
        return {x + v.x, y + v.y, z + v.z, w + v.w};
    }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const {
        return {x - v.x, y - v.y, z - v.z, w - v.w};
    }
    D3DXVECTOR4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    D3DXVECTOR4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    friend D3DXVECTOR4 operator*(float s, const D3DXVECTOR4& v) { return v * s; }

    bool operator==(const D3DXVECTOR4& v) const {
        return x == v.x && y == v.y && z == v.z && w == v.w;
    }
};

// 4×4 matrix, row-major. Elements are reachable as _11.._44, as m[row][col] and through
// operator()(row, col), all zero-based except the _rc names.
struct D3DXMATRIX {
    // The named fields and m share the same 16 floats: _rc is m[r-1][c-1], so _43, the z of the
    // translation, is m[3][2].
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };

    // Zero matrix (D3DX leaves it uninitialised; zero is the safe choice).
    D3DXMATRIX() : m{} {}
    // Arguments go in row order: the first four fill row 1, the last four row 4, so a translation
    // (tx, ty, tz) goes in f41, f42, f43 with f44 = 1.
    D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23,
               float f24, float f31, float f32, float f33, float f34, float f41, float f42,
               float f43, float f44)
        : _11(f11),
          _12(f12),
          _13(f13),
          _14(f14),
          _21(f21),
          _22(f22),
          _23(f23),
          _24(f24),
          _31(f31),
          _32(f32),
          _33(f33),
          _34(f34),
          _41(f41),
          _42(f42),
          _43(f43),
          _44(f44) {}
    // Reads 16 floats row by row: f[i] lands in m[i / 4][i % 4], so f[6] becomes m[1][2], which is
    // _23.
    explicit D3DXMATRIX(const float* f) : m{} {
        for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f[i];
    }

    // Zero-based with no bounds check: (3, 0) is _41.
    float& operator()(int row, int col) { return m[row][col]; }
    float operator()(int row, int col) const { return m[row][col]; }
    // Points at _11, with the 16 floats following in row order, the same order the float*
    // constructor reads.
    operator float*() { return &m[0][0]; }
    operator const float*() const { return &m[0][0]; }

    // Entry (i, j) is row i of this matrix times column j of b. With row vectors p × (A × B) = (p
    // × A) × B, so A * B applies A first: scale * translate scales about the origin and then
    // moves.
    D3DXMATRIX operator*(const D3DXMATRIX& b) const {
        // Starts as zeros from the default constructor, but every element is assigned below.
        D3DXMATRIX r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] +
                            m[i][3] * b.m[3][j];
        return r;
    }
    // a *= b means a = a × b, so b applies after a; the product is built in full before the
    // assignment, so a *= a also gives the right result.
    D3DXMATRIX& operator*=(const D3DXMATRIX& b) { return *this = *this * b; }

    D3DXMATRIX operator+(const D3DXMATRIX& b) const {
        D3DXMATRIX r;
        // Flat index i walks the elements in storage order, with i / 4 as the row and i % 4 as the
        // column.
        for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = m[i / 4][i % 4] + b.m[i / 4][i % 4];
        return r;
    }
    D3DXMATRIX operator-(const D3DXMATRIX& b) const {
        D3DXMATRIX r;
        for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = m[i / 4][i % 4] - b.m[i / 4][i % 4];
        return r;
    }
    D3DXMATRIX operator*(float s) const {
        D3DXMATRIX r;
        for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = m[i / 4][i % 4] * s;
        return r;
    }
    // Multiplies by the reciprocal, so the last bit may differ from dividing each element by s; s
    // = 0 is not checked.
    D3DXMATRIX operator/(float s) const { return *this * (1.0f / s); }
    friend D3DXMATRIX operator*(float s, const D3DXMATRIX& a) { return a * s; }
    D3DXMATRIX& operator+=(const D3DXMATRIX& b) { return *this = *this + b; }
    D3DXMATRIX& operator-=(const D3DXMATRIX& b) { return *this = *this - b; }
    D3DXMATRIX& operator*=(float s) { return *this = *this * s; }
    D3DXMATRIX& operator/=(float s) { return *this = *this / s; }
    D3DXMATRIX operator+() const { return *this; }
    // Negation is scaling by -1, which flips the sign of all 16 elements.
    D3DXMATRIX operator-() const { return *this * -1.0f; }

    // Exact comparison of all 16 elements, stopping at the first that differs.
    bool operator==(const D3DXMATRIX& b) const {
        for (int i = 0; i < 16; ++i)
            if (m[i / 4][i % 4] != b.m[i / 4][i % 4]) return false;
        return true;
    }
};

// Rotation quaternion (x, y, z) = axis × sin(angle / 2), w = cos(angle / 2). The product a × b
// is the rotation a followed by b, matching the matrix product of their rotation matrices.
struct D3DXQUATERNION {
    // Defaults to all zeros, which is not a rotation; the identity rotation is (0, 0, 0, 1).
    float x = 0, y = 0, z = 0, w = 0;

    D3DXQUATERNION() = default;
    constexpr D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    explicit D3DXQUATERNION(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXQUATERNION operator+() const { return *this; }
    // -q describes the same rotation as q, because the axis part and the cosine both change sign,
    // yet operator== reports the two as unequal.
    D3DXQUATERNION operator-() const { return {-x, -y, -z, -w}; }
    D3DXQUATERNION operator+(const D3DXQUATERNION& q) const {
        return {x + q.x, y + q.y, z + q.z, w + q.w};
    }
    D3DXQUATERNION operator-(const D3DXQUATERNION& q) const {
        return {x - q.x, y - q.y, z - q.z, w - q.w};
    }
    // a × b: rotate by a, then by b.
    D3DXQUATERNION operator*(const D3DXQUATERNION& b) const {
        // Hamilton product b·a, written out.
        return {b.w * x + w * b.x + (b.y * z - b.z * y), b.w * y + w * b.y + (b.z * x - b.x * z),
                b.w * z + w * b.z + (b.x * y - b.y * x), b.w * w - (b.x * x + b.y * y + b.z * z)};
    }
    // Scaling changes the length, and the result is a pure rotation only when its length is 1.
    D3DXQUATERNION operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    D3DXQUATERNION operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    friend D3DXQUATERNION operator*(float s, const D3DXQUATERNION& q) { return q * s; }
    D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) { return *this = *this + q; }
    D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) { return *this = *this - q; }
    // q *= r makes q = q × r: rotation q first, then r.
    D3DXQUATERNION& operator*=(const D3DXQUATERNION& q) { return *this = *this * q; }
    D3DXQUATERNION& operator*=(float s) { return *this = *this * s; }
    D3DXQUATERNION& operator/=(float s) { return *this = *this / s; }

    // Exact equality of the four components, with no tolerance.
    bool operator==(const D3DXQUATERNION& q) const {
        return x == q.x && y == q.y && z == q.z && w == q.w;
    }
};

// Plane a·x + b·y + c·z + d = 0; (a, b, c) is the normal.
struct D3DXPLANE {
    // The default is all zeros, a zero normal, which describes no plane.
    float a = 0, b = 0, c = 0, d = 0;

    D3DXPLANE() = default;
    constexpr D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}
    explicit D3DXPLANE(const float* f) : a(f[0]), b(f[1]), c(f[2]), d(f[3]) {}

    operator float*() { return &a; }
    operator const float*() const { return &a; }

    D3DXPLANE operator+() const { return *this; }
    D3DXPLANE operator-() const { return {-a, -b, -c, -d}; }
    // Any nonzero s gives the same plane: (0, 2, 0, -4) / 2 is (0, 1, 0, -2), and both mean y = 2.
    D3DXPLANE operator*(float s) const { return {a * s, b * s, c * s, d * s}; }
    D3DXPLANE operator/(float s) const { return {a / s, b / s, c / s, d / s}; }
    friend D3DXPLANE operator*(float s, const D3DXPLANE& p) { return p * s; }
    D3DXPLANE& operator*=(float s) { return *this = *this * s; }
    D3DXPLANE& operator/=(float s) { return *this = *this / s; }

    // Compares coefficients, not planes, so (0, 1, 0, -2) and (0, 2, 0, -4) compare unequal.
    bool operator==(const D3DXPLANE& p) const {
        return a == p.a && b == p.b && c == p.c && d == p.d;
    }
};

}  // namespace scenara
