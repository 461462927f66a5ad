// Component-wise comparisons of vectors and matrices within a tolerance, reported per component.
#pragma once

#include <gtest/gtest.h>

#include "math/d3dx_math.h"

namespace scenara::test {

inline void ExpectNear(const D3DXVECTOR3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

inline void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "row " << i << ", column " << j;
}

}  // namespace scenara::test
