#include <gtest/gtest.h>

#include "math/d3dx_math.h"
#include "tests/math/near.h"

namespace scenara {
namespace {

TEST(Vec3, CrossIsLeftHandedBasisAndNormalizeHandlesZero) {
    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z;
    EXPECT_EQ(*D3DXVec3Cross(&z, &x, &y), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(*D3DXVec3Cross(&z, &y, &x), D3DXVECTOR3(0, 0, -1));

    D3DXVECTOR3 v(3, 0, 4), n;
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5.0f);
    EXPECT_TRUE(Near(*D3DXVec3Normalize(&n, &v), D3DXVECTOR3(0.6f, 0, 0.8f)));
    // Normalising in place works, and a zero vector stays zero instead of turning into NaNs.
    D3DXVec3Normalize(&v, &v);
    EXPECT_TRUE(Near(v, D3DXVECTOR3(0.6f, 0, 0.8f)));
    D3DXVECTOR3 zero(0, 0, 0);
    EXPECT_EQ(*D3DXVec3Normalize(&n, &zero), zero);
    D3DXVECTOR2 zero2(0, 0), n2;
    EXPECT_EQ(*D3DXVec2Normalize(&n2, &zero2), zero2);
}

TEST(Vec3, LerpAndOperators) {
    D3DXVECTOR3 a(0, 2, 4), b(10, 2, -4), r;
    EXPECT_TRUE(Near(*D3DXVec3Lerp(&r, &a, &b, 0.25f), D3DXVECTOR3(2.5f, 2, 2)));
    EXPECT_EQ(a + b, D3DXVECTOR3(10, 4, 0));
    EXPECT_EQ(2.0f * a - b, D3DXVECTOR3(-10, 2, 12));
    EXPECT_EQ(-a / 2.0f, D3DXVECTOR3(0, -1, -2));
}

// Catmull-Rom keys as the animation tracks feed them: previous, current, next, after-next.
TEST(CatmullRom, PassesThroughInnerPointsAndRepeatsEnds) {
    struct Case {
        float p0, p1, p2, p3, s, expected;
    } cases[] = {
        {0, 0, 10, 10, 0.5f, 5},          // end keys repeated: symmetric, midway
        {0, 0, 10, 10, 0.0f, 0},          // s = 0 is the current key
        {0, 0, 10, 10, 1.0f, 10},         // s = 1 is the next key
        {0, 1, 2, 3, 0.3f, 1.3f},         // evenly spaced keys interpolate linearly
        {0, 0, 10, 10, 0.25f, 2.03125f},  // 0.5·(10·0.25 + 30·0.0625 − 20·0.015625)
        {-4, 0, 0, 8, 0.5f, -0.25f},      // neighbours bend the curve between equal keys
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "keys " << c.p0 << " " << c.p1 << " " << c.p2 << " "
                                          << c.p3 << " s " << c.s);
        D3DXVECTOR3 v0(c.p0, 2 * c.p0, -c.p0), v1(c.p1, 2 * c.p1, -c.p1), v2(c.p2, 2 * c.p2, -c.p2),
            v3(c.p3, 2 * c.p3, -c.p3), r;
        D3DXVec3CatmullRom(&r, &v0, &v1, &v2, &v3, c.s);
        EXPECT_TRUE(Near(r, D3DXVECTOR3(c.expected, 2 * c.expected, -c.expected), 1e-5f));

        D3DXVECTOR2 w0(c.p0, -c.p0), w1(c.p1, -c.p1), w2(c.p2, -c.p2), w3(c.p3, -c.p3), r2;
        D3DXVec2CatmullRom(&r2, &w0, &w1, &w2, &w3, c.s);
        EXPECT_TRUE(Near(r2, D3DXVECTOR2(c.expected, -c.expected), 1e-5f));
    }
}

TEST(Vec3Transform, CoordDividesByWNormalIgnoresTranslation) {
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXVECTOR3 v(1, 1, 1), r;
    EXPECT_EQ(*D3DXVec3TransformCoord(&r, &v, &t), D3DXVECTOR3(2, 3, 4));
    EXPECT_EQ(*D3DXVec3TransformNormal(&r, &v, &t), D3DXVECTOR3(1, 1, 1));
    D3DXVECTOR4 r4;
    EXPECT_EQ(*D3DXVec3Transform(&r4, &v, &t), D3DXVECTOR4(2, 3, 4, 1));

    // Through a perspective projection the near and far planes land at depth 0 and 1.
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, kD3DXPi / 2, 1.0f, 1.0f, 100.0f);
    D3DXVECTOR3 nearPoint(0, 0, 1), farCorner(100, 100, 100);
    EXPECT_TRUE(Near(*D3DXVec3TransformCoord(&r, &nearPoint, &p), D3DXVECTOR3(0, 0, 0)));
    EXPECT_TRUE(Near(*D3DXVec3TransformCoord(&r, &farCorner, &p), D3DXVECTOR3(1, 1, 1)));

    // In place: the output may be the input.
    D3DXVec3TransformCoord(&v, &v, &t);
    EXPECT_EQ(v, D3DXVECTOR3(2, 3, 4));
}

TEST(Vec3Project, MapsToPixelsAndBack) {
    D3DXMATRIX proj, view, world;
    D3DXMatrixPerspectiveFovLH(&proj, kD3DXPi / 4, 4.0f / 3.0f, 1.0f, 100.0f);
    D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixTranslation(&world, 0, 0, 0);
    D3DXViewport vp{10, 20, 320, 240, 0.0f, 1.0f};

    D3DXVECTOR3 origin(0, 0, 0), screen;
    D3DXVec3Project(&screen, &origin, &vp, &proj, &view, &world);
    EXPECT_TRUE(Near(D3DXVECTOR3(screen.x, screen.y, 0), D3DXVECTOR3(170, 140, 0), 1e-3f));

    // Up in the world is up on the screen, i.e. a smaller pixel row.
    D3DXVECTOR3 above(0, 1, 0), right(1, 0, 0), s2;
    EXPECT_LT(D3DXVec3Project(&s2, &above, &vp, &proj, &view, nullptr)->y, screen.y);
    EXPECT_GT(D3DXVec3Project(&s2, &right, &vp, &proj, &view, nullptr)->x, screen.x);

    D3DXVECTOR3 p(1.5f, -2.0f, 7.0f), back;
    D3DXVec3Project(&screen, &p, &vp, &proj, &view, &world);
    ASSERT_NE(D3DXVec3Unproject(&back, &screen, &vp, &proj, &view, &world), nullptr);
    EXPECT_TRUE(Near(back, p, 1e-3f));

    D3DXMATRIX singular;  // all zero
    EXPECT_EQ(D3DXVec3Unproject(&back, &screen, &vp, &singular, &view, &world), nullptr);
}

}  // namespace
}  // namespace scenara
