/*
 * Checks the quaternion functions by comparing each against its matrix counterpart: rotation from
 * an axis, product, inverse, matrix round trip, yaw-pitch-roll and slerp. AxisAngle and MatrixOf
 * keep each check to a line. SameRotation accepts either sign because a rotation matrix cannot
 * tell q from −q. Slerp is checked at its endpoints and at fractions of a single-axis turn, across
 * the sign flip and for nearly equal inputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/d3dx_math.h"
#include "tests/math/near.h"

namespace scenara {
namespace {

// The axis is passed without normalising, and the cases include non-unit axes such as (0,3,0),
// whose result must still have unit length.
D3DXQUATERNION AxisAngle(float x, float y, float z, float angle) {
    D3DXQUATERNION q;
    D3DXVECTOR3 axis(x, y, z);
    return *D3DXQuaternionRotationAxis(&q, &axis, angle);
}

D3DXMATRIX MatrixOf(const D3DXQUATERNION& q) {
    D3DXMATRIX m;
    return *D3DXMatrixRotationQuaternion(&m, &q);
}

// q and −q are the same rotation.
::testing::AssertionResult SameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
    // Both signs are tried at 1e-5, because a quaternion recovered from a matrix may come back
    // negated.
    if (Near(a, b, 1e-5f) || Near(a, -b, 1e-5f)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
}

TEST(Quaternion, RotationMatrixAgreesWithRotationAxis) {
    struct Case {
        D3DXVECTOR3 axis;
        float angle;
    } cases[] = {{{1, 0, 0}, 0.5f}, {{0, 3, 0}, -2.0f}, {{1, -2, 0.5f}, 3.0f}, {{0, 0, 1}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.axis));
        D3DXQUATERNION q = AxisAngle(c.axis.x, c.axis.y, c.axis.z, c.angle);
        EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, 1e-6f);
        D3DXMATRIX expected;
        D3DXMatrixRotationAxis(&expected, &c.axis, c.angle);
        EXPECT_TRUE(Near(MatrixOf(q), expected));
    }
}

TEST(Quaternion, ProductFollowsTheMatrixProduct) {
    D3DXQUATERNION a = AxisAngle(1, 0, 0, 0.7f), b = AxisAngle(0, 1, 1, -1.3f), ab;
    D3DXQuaternionMultiply(&ab, &a, &b);
    // The quaternion product a·b must match the matrix product of a then b, in that order.
    EXPECT_TRUE(Near(MatrixOf(ab), MatrixOf(a) * MatrixOf(b)));
    // The operator form must give exactly the same floats as the function form.
    EXPECT_EQ(a * b, ab);
    // Not commutative.
    EXPECT_FALSE(Near(MatrixOf(b * a), MatrixOf(ab)));

    D3DXQUATERNION id, inv, r;
    D3DXQuaternionIdentity(&id);
    D3DXQuaternionInverse(&inv, &a);
    // a times its inverse gives the identity, and the next check confirms that the identity is a
    // zero-angle rotation.
    EXPECT_TRUE(Near(*D3DXQuaternionMultiply(&r, &a, &inv), id));
    EXPECT_TRUE(Near(MatrixOf(id), MatrixOf(AxisAngle(0, 1, 0, 0))));
}

TEST(Quaternion, FromMatrixRoundTripsEveryBranch) {
    // Small angles take the positive-trace branch; half turns about each axis need the
    // branches that divide by x, y or z.
    const D3DXQUATERNION cases[] = {
        AxisAngle(1, 2, 3, 0.4f),    AxisAngle(1, 0, 0, kD3DXPi), AxisAngle(0, 1, 0, kD3DXPi),
        AxisAngle(0, 0, 1, kD3DXPi), AxisAngle(1, 1, 0, 3.0f),    AxisAngle(-1, 0.2f, 4, 2.5f),
    };
    for (const D3DXQUATERNION& q : cases) {
        SCOPED_TRACE(::testing::PrintToString(q));
        D3DXMATRIX m = MatrixOf(q);
        D3DXQUATERNION back;
        // The round trip is compared by rotation rather than by component, because the branch
        // chosen may return −q.
        D3DXQuaternionRotationMatrix(&back, &m);
        EXPECT_TRUE(SameRotation(back, q));
    }
}

TEST(Quaternion, YawPitchRollMatchesTheMatrix) {
    // A quarter-turn yaw alone and a pure roll check the single-axis terms separately from the
    // mixed case.
    const float angles[][3] = {{0.7f, -0.4f, 1.1f}, {kD3DXPi / 2, 0, 0}, {0, 0, -2.5f}};
    for (const auto& a : angles) {
        D3DXQUATERNION q;
        D3DXMATRIX m;
        D3DXQuaternionRotationYawPitchRoll(&q, a[0], a[1], a[2]);
        D3DXMatrixRotationYawPitchRoll(&m, a[0], a[1], a[2]);
        EXPECT_TRUE(Near(MatrixOf(q), m));
    }
}

TEST(Slerp, EndpointsMidpointAndShorterArc) {
    D3DXQUATERNION a = AxisAngle(0, 1, 0, 0.2f), b = AxisAngle(0, 1, 0, 1.4f), r;
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&r, &a, &b, 0.0f), a));
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&r, &a, &b, 1.0f), b));
    // Both ends turn about y, so the midpoint angle is 0.2 + 0.5·(1.4 − 0.2) = 0.8. At 0.25 it is
    // 0.2 + 0.3 = 0.5.
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&r, &a, &b, 0.5f), AxisAngle(0, 1, 0, 0.8f)));
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&r, &a, &b, 0.25f), AxisAngle(0, 1, 0, 0.5f)));
    // This checks the length of the result left by the 0.25 call.
    EXPECT_NEAR(D3DXQuaternionLength(&r), 1.0f, 1e-6f);

    // −b is the same rotation as b; the interpolation must not take the long way round.
    D3DXQUATERNION nb = -b;
    EXPECT_TRUE(SameRotation(*D3DXQuaternionSlerp(&r, &a, &nb, 0.5f), AxisAngle(0, 1, 0, 0.8f)));

    // Nearly equal rotations still interpolate without dividing by a vanishing sine.
    D3DXQUATERNION c = AxisAngle(0, 1, 0, 0.2001f);
    D3DXQuaternionSlerp(&r, &a, &c, 0.5f);
    EXPECT_TRUE(std::isfinite(r.w));
    // The midpoint of 0.2 and 0.2001 is 0.20005.
    EXPECT_TRUE(SameRotation(r, AxisAngle(0, 1, 0, 0.20005f)));
}

TEST(Quaternion, NormalizeConjugateAndAxisAngle) {
    D3DXQUATERNION q(0, 3, 0, 4), n;
    // The length of (0,3,0,4) is 5.
    EXPECT_TRUE(Near(*D3DXQuaternionNormalize(&n, &q), D3DXQUATERNION(0, 0.6f, 0, 0.8f)));
    D3DXQUATERNION zero(0, 0, 0, 0);
    // A zero quaternion stays zero instead of becoming NaNs.
    EXPECT_EQ(*D3DXQuaternionNormalize(&n, &zero), zero);
    // The conjugate negates only the vector part and keeps w.
    EXPECT_EQ(*D3DXQuaternionConjugate(&n, &q), D3DXQUATERNION(0, -3, 0, 4));

    D3DXVECTOR3 axis;
    float angle = 0;
    D3DXQUATERNION r = AxisAngle(0, 0, 2, 1.2f);
    // The axis that comes back need not be unit length, so it is normalised before comparing. The
    // angle 1.2 should come back directly.
    D3DXQuaternionToAxisAngle(&r, &axis, &angle);
    EXPECT_NEAR(angle, 1.2f, 1e-5f);
    D3DXVec3Normalize(&axis, &axis);
    EXPECT_TRUE(Near(axis, D3DXVECTOR3(0, 0, 1)));
}

}  // namespace
}  // namespace scenara
