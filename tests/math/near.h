// Test helpers for the math types: tolerant comparisons, readable printing and matrices by
// value.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>

#include "math/d3dx_math.h"

namespace scenara {

// Prints the two components in order, so failure messages from Near and EXPECT_EQ show a tuple
// such as (1, 2) for these types.
inline void PrintTo(const D3DXVECTOR2& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ")";
}
inline void PrintTo(const D3DXVECTOR3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline void PrintTo(const D3DXVECTOR4& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}
inline void PrintTo(const D3DXQUATERNION& q, std::ostream* os) {
    *os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}
inline void PrintTo(const D3DXPLANE& p, std::ostream* os) {
    *os << "(" << p.a << ", " << p.b << ", " << p.c << ", " << p.d << ")";
}
// Rows are printed in order with " |" between them, so the identity prints as [ 1 0 0 0 | 0 1 0 0
// | 0 0 1 0 | 0 0 0 1 ].
inline void PrintTo(const D3DXMATRIX& m, std::ostream* os) {
    *os << "[";
    for (int i = 0; i < 4; ++i) {
        if (i) *os << " |";
        for (int j = 0; j < 4; ++j) *os << " " << m.m[i][j];
    }
    *os << " ]";
}

// Element-by-element comparison of any of the math types (all of them are plain floats).
template <typename T>
::testing::AssertionResult Near(const T& a, const T& b, float tol = 1e-5f) {
    // Each value is read as a flat array of sizeof(T)/sizeof(float) floats, for example 16 for a
    // matrix and 4 for a plane. The static_assert rejects any type whose size is not a whole
    // number of floats, and the pointer conversions need T to convert to const float*.
    static_assert(sizeof(T) % sizeof(float) == 0);
    const float* fa = a;
    const float* fb = b;
    for (std::size_t i = 0; i < sizeof(T) / sizeof(float); ++i) {
        // The test is negated rather than written as a greater-than, so a NaN on either side fails
        // instead of passing.
        if (!(std::fabs(fa[i] - fb[i]) <= tol)) {
            return ::testing::AssertionFailure()
                   << ::testing::PrintToString(a) << " differs from " << ::testing::PrintToString(b)
                   << " at element " << i << " by more than " << tol;
        }
    }
    return ::testing::AssertionSuccess();
}

inline D3DXMATRIX Identity() {
    D3DXMATRIX m;
    // The D3DX builders return their output pointer, so dereferencing it copies the finished
    // matrix out by value.
    return *D3DXMatrixIdentity(&m);
}
inline D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    return *D3DXMatrixTranslation(&m, x, y, z);
}
inline D3DXMATRIX Scaling(float x, float y, float z) {
    D3DXMATRIX m;
    return *D3DXMatrixScaling(&m, x, y, z);
}
inline D3DXMATRIX YawPitchRoll(float yaw, float pitch, float roll) {
    D3DXMATRIX m;
    return *D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
}

}  // namespace scenara
