/*
 * Checks the plane and ray–triangle functions against hand-worked numbers. It covers building a
 * plane from three points and the effect of winding order, dot products with points, normals and
 * 4-vectors, normalising a plane, intersecting an infinite line with a plane and moving a plane
 * through an inverse-transpose matrix. A final table-driven test checks hit, barycentric weights
 * and distance in D3DXIntersectTri.
 */
#include <gtest/gtest.h>

#include "math/d3dx_math.h"
#include "tests/math/near.h"

namespace scenara {
namespace {

TEST(Plane, FromPointsGivesAUnitNormalByWindingOrder) {
    D3DXVECTOR3 a(0, 2, 0), b(0, 2, 1), c(1, 2, 0);
    D3DXPLANE p;
    // (b − a) × (c − a) = z × x = y.
    EXPECT_TRUE(Near(*D3DXPlaneFromPoints(&p, &a, &b, &c), D3DXPLANE(0, 1, 0, -2)));
    D3DXVECTOR3 above(5, 7, -3), below(0, -1, 0);
    // The normal is (0,1,0) and d is −2, so the coordinate dot is y − 2: 7 − 2 = 5 above and −1 −
    // 2 = −3 below. The normal dot leaves d out and gives 7.
    EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&p, &above), 5.0f);
    EXPECT_FLOAT_EQ(D3DXPlaneDotCoord(&p, &below), -3.0f);
    EXPECT_FLOAT_EQ(D3DXPlaneDotNormal(&p, &above), 7.0f);
    D3DXVECTOR4 h(0, 4, 0, 0.5f);
    // The 4-vector's w multiplies d, so the result is 4 − 2·0.5 = 3.
    EXPECT_FLOAT_EQ(D3DXPlaneDot(&p, &h), 3.0f);

    // Swapping b and c reverses the winding, which negates both the normal and d.
    EXPECT_TRUE(Near(*D3DXPlaneFromPoints(&p, &a, &c, &b), D3DXPLANE(0, -1, 0, 2)));
}

TEST(Plane, NormalizeScalesTheWholePlane) {
    D3DXPLANE p(0, 3, 4, 10), n;
    // The normal (0,3,4) has length 5, so all four parts are divided by 5, including d: 10/5 = 2.
    EXPECT_TRUE(Near(*D3DXPlaneNormalize(&n, &p), D3DXPLANE(0, 0.6f, 0.8f, 2)));
    D3DXPLANE zero(0, 0, 0, 5);
    // A zero normal yields an all-zero plane rather than a division by zero.
    EXPECT_EQ(*D3DXPlaneNormalize(&n, &zero), D3DXPLANE(0, 0, 0, 0));
}

TEST(Plane, IntersectLineFindsThePointOnTheLineNotJustTheSegment) {
    D3DXPLANE p(0, 0, 2, -4);  // z = 2
    D3DXVECTOR3 a(1, 1, 0), b(1, 3, 1), r;
    ASSERT_NE(D3DXPlaneIntersectLine(&r, &p, &a, &b), nullptr);
    // From a, the direction b − a = (0,2,1) reaches z = 2 at t = 2, which gives (1,5,2), well past
    // b.
    EXPECT_TRUE(Near(r, D3DXVECTOR3(1, 5, 2)));
    D3DXVECTOR3 c(4, 4, 0);  // a → c runs parallel to the plane
    r = D3DXVECTOR3(9, 9, 9);
    EXPECT_EQ(D3DXPlaneIntersectLine(&r, &p, &a, &c), nullptr);
    // When no intersection is found, the output is left untouched.
    EXPECT_EQ(r, D3DXVECTOR3(9, 9, 9));
}

TEST(Plane, TransformWithInverseTransposeMovesThePlane) {
    D3DXPLANE p(0, 1, 0, -2), moved;  // y = 2
    D3DXMATRIX t, it;
    D3DXMatrixTranslation(&t, 0, 3, 0);
    D3DXMatrixInverse(&it, nullptr, &t);
    D3DXMatrixTranspose(&it, &it);
    // Planes transform by the inverse transpose of the point matrix. Moving y = 2 up by 3 gives y
    // = 5, so d = −5.
    EXPECT_TRUE(Near(*D3DXPlaneTransform(&moved, &p, &it), D3DXPLANE(0, 1, 0, -5)));
}

TEST(IntersectTri, HitsInsideMissesOutsideAndBehind) {
    D3DXVECTOR3 p0(0, 0, 5), p1(2, 0, 5), p2(0, 2, 5), down(0, 0, 1);
    struct Case {
        const char* name;
        D3DXVECTOR3 origin, dir;
        bool hit;
        float u, v, dist;
    } cases[] = {
        {"inside", {0.5f, 0.5f, 0}, down, true, 0.25f, 0.25f, 5},
        {"on a vertex", {2, 0, 1}, down, true, 1, 0, 4},
        {"outside the hypotenuse", {1.5f, 1.5f, 0}, down, false, 0, 0, 0},
        {"behind the origin", {0.5f, 0.5f, 9}, down, false, 0, 0, 0},
        {"back face counts", {0.5f, 0.5f, 9}, {0, 0, -2}, true, 0.25f, 0.25f, 2},
        {"parallel", {0.5f, 0.5f, 0}, {1, 0, 0}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float u = -1, v = -1, dist = -1;
        // ASSERT stops the loop at the first wrong hit or miss, so the later EXPECTs never read
        // the −1 placeholders after a wrong answer.
        ASSERT_EQ(D3DXIntersectTri(&p0, &p1, &p2, &c.origin, &c.dir, &u, &v, &dist), c.hit);
        if (c.hit) {
            // u and v weight p1 and p2. For a hit at (0.5,0.5), the triangle with legs of 2 gives
            // 0.25 each. dist is measured in lengths of dir, so a dir of length 2 covering 4 units
            // gives 2.
            EXPECT_NEAR(u, c.u, 1e-6f);
            EXPECT_NEAR(v, c.v, 1e-6f);
            EXPECT_NEAR(dist, c.dist, 1e-6f);
        }
    }
}

}  // namespace
}  // namespace scenara
