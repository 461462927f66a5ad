/*
 * Checks the D3DX-style matrix helpers against results worked out by hand: product order with row
 * vectors, left-handed rotations, inverse and determinant (including singular input and aliasing),
 * transpose, projections, look-at, reflection and decomposition. A fixture then reads every
 * recorded SetTransform line of the reference call traces and requires each projection and view to
 * match a matrix rebuilt here from the camera's values. Coord, used throughout, transforms a point
 * and divides by w, which the projection checks depend on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "math/d3dx_math.h"
#include "tests/math/near.h"

namespace scenara {
namespace {

// D3DXVec3TransformCoord returns its output pointer, so dereferencing it hands back a copy of r.
D3DXVECTOR3 Coord(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 r;
    return *D3DXVec3TransformCoord(&r, &v, &m);
}

// With row vectors, p * S * T applies S first. Worked: (1,1,1) scaled by (2,3,4) is (2,3,4), then
// moved by 1 is (3,4,5); moved first it is (2,2,2), which scales to (4,6,8).
TEST(Matrix, RowVectorsApplyTheLeftMatrixFirst) {
    D3DXMATRIX s, t, st, ts;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixTranslation(&t, 1, 1, 1);
    D3DXMatrixMultiply(&st, &s, &t);
    D3DXMatrixMultiply(&ts, &t, &s);
    D3DXVECTOR3 p(1, 1, 1);
    EXPECT_EQ(Coord(p, st), D3DXVECTOR3(3, 4, 5));  // scale, then move
    EXPECT_EQ(Coord(p, ts), D3DXVECTOR3(4, 6, 8));  // move, then scale
    // The operator multiplies in the same order as D3DXMatrixMultiply.
    EXPECT_EQ(s * t, st);

    // The output may alias either input.
    D3DXMATRIX a = s;
    // These checks pass only if the product is formed completely before the output, which is also
    // an input, is written.
    D3DXMatrixMultiply(&a, &a, &t);
    EXPECT_EQ(a, st);
    a = t;
    D3DXMatrixMultiply(&a, &s, &a);
    EXPECT_EQ(a, st);

    // D3DXMatrixIdentity returns its argument, so its result feeds the identity test directly.
    EXPECT_TRUE(D3DXMatrixIsIdentity(&*D3DXMatrixIdentity(&a)));
    EXPECT_FALSE(D3DXMatrixIsIdentity(&t));
    // Three spellings of one storage: _41, (3, 0) and m[3][0] are row 3, column 0, where the
    // translation sits; m[1][1] holds the y scale of 3.
    EXPECT_FLOAT_EQ(st._41, 1.0f);
    EXPECT_FLOAT_EQ(st(3, 0), 1.0f);
    EXPECT_FLOAT_EQ(st.m[1][1], 3.0f);
}

// Left-handed rotations: looking from the positive axis towards the origin they turn
// clockwise, so a quarter turn carries the axes as below.
TEST(Matrix, QuarterTurnsCarryAxesLeftHanded) {
    const float q = kD3DXPi / 2;
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, q);
    D3DXMatrixRotationY(&ry, q);
    D3DXMatrixRotationZ(&rz, q);
    struct Case {
        const char* name;
        const D3DXMATRIX* m;
        D3DXVECTOR3 from, to;
    } cases[] = {
        {"X: y to z", &rx, {0, 1, 0}, {0, 0, 1}}, {"X: z to -y", &rx, {0, 0, 1}, {0, -1, 0}},
        {"Y: z to x", &ry, {0, 0, 1}, {1, 0, 0}}, {"Y: x to -z", &ry, {1, 0, 0}, {0, 0, -1}},
        {"Z: x to y", &rz, {1, 0, 0}, {0, 1, 0}}, {"Z: y to -x", &rz, {0, 1, 0}, {-1, 0, 0}},
    };
    // SCOPED_TRACE attaches the case name to any failure inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Near(Coord(c.from, *c.m), c.to));
    }
}

// The angles include a negative one and one past π/2; each axis has a length other than 1, so a
// match also shows the axis is normalised.
TEST(Matrix, RotationAxisMatchesTheAxisRotationsAndNormalisesTheAxis) {
    const float angles[] = {0.3f, -1.2f, 2.9f};
    for (float a : angles) {
        D3DXMATRIX expected, got;
        D3DXVECTOR3 x(2, 0, 0), y(0, 0.5f, 0), z(0, 0, 7);
        D3DXMatrixRotationX(&expected, a);
        EXPECT_TRUE(Near(*D3DXMatrixRotationAxis(&got, &x, a), expected));
        D3DXMatrixRotationY(&expected, a);
        EXPECT_TRUE(Near(*D3DXMatrixRotationAxis(&got, &y, a), expected));
        D3DXMatrixRotationZ(&expected, a);
        EXPECT_TRUE(Near(*D3DXMatrixRotationAxis(&got, &z, a), expected));
    }
    // A diagonal axis: three turns of 120° about (1,1,1) cycle x → y → z.
    D3DXVECTOR3 diag(1, 1, 1);
    D3DXMATRIX r;
    // A 120° turn about (1,1,1) permutes the axes, x to y to z.
    D3DXMatrixRotationAxis(&r, &diag, 2 * kD3DXPi / 3);
    EXPECT_TRUE(Near(Coord({1, 0, 0}, r), D3DXVECTOR3(0, 1, 0)));
    // The axis itself does not move.
    EXPECT_TRUE(Near(Coord(diag, r), diag));
}

// With row vectors, Z * X * Y means roll is applied first, then pitch, then yaw.
TEST(Matrix, YawPitchRollIsRollThenPitchThenYaw) {
    const float yaw = 0.7f, pitch = -0.4f, roll = 1.1f;
    D3DXMATRIX ypr, x, y, z;
    D3DXMatrixRotationYawPitchRoll(&ypr, yaw, pitch, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    D3DXMatrixRotationZ(&z, roll);
    EXPECT_TRUE(Near(ypr, z * x * y));

    // What the transform's direction angles rely on: row 3 is the forward axis, row 2 up.
    D3DXMatrixRotationYawPitchRoll(&ypr, kD3DXPi / 2, 0, 0);
    // Yaw of π/2 carries row 3, the forward axis that starts as +z, onto +x.
    EXPECT_TRUE(Near(D3DXVECTOR3(ypr._31, ypr._32, ypr._33), D3DXVECTOR3(1, 0, 0)));
    D3DXMatrixRotationYawPitchRoll(&ypr, 0, kD3DXPi / 2, 0);  // positive pitch looks down
    EXPECT_TRUE(Near(D3DXVECTOR3(ypr._31, ypr._32, ypr._33), D3DXVECTOR3(0, -1, 0)));
    // With that pitch the up row (row 2) tips from +y onto +z.
    EXPECT_TRUE(Near(D3DXVECTOR3(ypr._21, ypr._22, ypr._23), D3DXVECTOR3(0, 0, 1)));
}

TEST(MatrixInverse, ProductWithInverseIsIdentity) {
    D3DXMATRIX r, s, t, proj, view;
    D3DXVECTOR3 axis(0.3f, -1, 0.5f), eye(4, 5, -6), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixRotationAxis(&r, &axis, 0.8f);
    D3DXMatrixScaling(&s, 2, 0.5f, -3);
    D3DXMatrixTranslation(&t, 10, -20, 30);
    D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.5f, 0.5f, 500);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // Its last column is not (0,0,0,1), so it exercises the general, non-affine inverse.
    const D3DXMATRIX general(1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, 1, 1, 1, 1, 2);
    const D3DXMATRIX cases[] = {Identity(), s * r * t, view, proj, view * proj, general};
    for (const D3DXMATRIX& m : cases) {
        SCOPED_TRACE(::testing::PrintToString(m));
        D3DXMATRIX inv;
        float det = 0;
        // On success the function returns the output pointer it was given.
        ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
        EXPECT_FLOAT_EQ(det, D3DXMatrixDeterminant(&m));
        // The 1e-4 tolerance allows for rounding in the projection cases, whose far plane of 500
        // gives large entries.
        EXPECT_TRUE(Near(m * inv, Identity(), 1e-4f));
        EXPECT_TRUE(Near(inv * m, Identity(), 1e-4f));
    }
    // Known determinants: scaling multiplies its factors, a rotation keeps volume.
    float det = 0;
    D3DXMATRIX inv;
    D3DXMatrixInverse(&inv, &det, &s);
    // The determinant of a scaling is the product of its factors: 2 × 0.5 × −3 = −3.
    EXPECT_FLOAT_EQ(det, -3.0f);
    D3DXMatrixInverse(&inv, &det, &r);
    EXPECT_NEAR(det, 1.0f, 1e-5f);
    // In place.
    D3DXMATRIX m = t;
    // In place and with no determinant requested; a translation's inverse just negates its
    // offsets.
    D3DXMatrixInverse(&m, nullptr, &m);
    EXPECT_EQ(m, Translation(-10, 20, -30));
}

// For singular input the function returns null, sets the determinant to 0 and leaves the output
// holding what it held before.
TEST(MatrixInverse, SingularMatrixReportsFailureAndLeavesOutputAlone) {
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    // Rows 0 and 1 are equal, so the determinant is 0.
    const D3DXMATRIX repeatedRow(1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 1);
    for (const D3DXMATRIX& m : {flat, repeatedRow, D3DXMATRIX()}) {
        D3DXMATRIX out = Translation(7, 8, 9);
        float det = 42;
        EXPECT_EQ(D3DXMatrixInverse(&out, &det, &m), nullptr);
        EXPECT_EQ(det, 0.0f);
        EXPECT_EQ(out, Translation(7, 8, 9));
    }
}

TEST(Matrix, TransposeSwapsRowsAndColumns) {
    const D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    EXPECT_EQ(t, D3DXMATRIX(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16));
    // Transposing a second time, here in place, restores the original.
    D3DXMatrixTranspose(&t, &t);
    EXPECT_EQ(t, m);
}

// Field of view π/4 and aspect 1.33: the y scale is cot(π/8) ≈ 2.4142 and the x scale 2.4142 /
// 1.33 ≈ 1.8152; _33 = far / (far − near) = 1000 / 999 and _43 is −near times that.
TEST(Projection, PerspectiveFovDefaultsOfTheCamera) {
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, 0.785398f, 1.33f, 1.0f, 1000.0f);
    EXPECT_NEAR(p._11, 1.8152f, 1e-4f);
    EXPECT_NEAR(p._22, 2.4142f, 1e-4f);
    EXPECT_NEAR(p._33, 1.001001f, 1e-6f);
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_NEAR(p._43, -1.001001f, 1e-6f);
    // Every entry outside the three diagonal scales, (2,3) and (3,2) must be exactly zero.
    for (int i = 0; i < 16; ++i) {
        int r = i / 4, c = i % 4;
        bool used = (r == c && r < 3) || (r == 2 && c == 3) || (r == 3 && c == 2);
        if (!used) {
            EXPECT_EQ(p.m[r][c], 0.0f) << r << "," << c;
        }
    }
}

TEST(Projection, OrthoMapsTheBoxToClipSpace) {
    D3DXMATRIX o;
    // A 20 × 10 box from z 1 to 11: its corners map to ±1 in x and y, and z maps to 0..1, so the
    // middle depth 6 lands at 0.5.
    D3DXMatrixOrthoLH(&o, 20, 10, 1, 11);
    EXPECT_TRUE(Near(Coord({10, 5, 1}, o), D3DXVECTOR3(1, 1, 0)));
    EXPECT_TRUE(Near(Coord({-10, -5, 11}, o), D3DXVECTOR3(-1, -1, 1)));
    EXPECT_TRUE(Near(Coord({0, 0, 6}, o), D3DXVECTOR3(0, 0, 0.5f)));

    // Top 0 and bottom 240 flip y, so the screen's top-left pixel (0,0) lands at clip (−1, 1).
    D3DXMatrixOrthoOffCenterLH(&o, 0, 320, 240, 0, 0, 1);
    EXPECT_TRUE(Near(Coord({0, 0, 0}, o), D3DXVECTOR3(-1, 1, 0)));
    EXPECT_TRUE(Near(Coord({320, 240, 1}, o), D3DXVECTOR3(1, -1, 1)));

    D3DXMATRIX p;
    D3DXMatrixPerspectiveLH(&p, 2, 1, 1, 100);
    // A near plane 2 wide and 1 high at distance 1: its corner (1, 0.5, 1) maps to (1, 1, 0).
    EXPECT_TRUE(Near(Coord({1, 0.5f, 1}, p), D3DXVECTOR3(1, 1, 0)));
}

TEST(View, LookAtPutsTheEyeAtTheOriginLookingDownZ) {
    D3DXVECTOR3 eye(3, 4, -5), at(3, 4, 5), up(0, 1, 0);
    D3DXMATRIX v;
    // Looking straight along +z with y up, the view reduces to a translation by −eye.
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    EXPECT_TRUE(Near(v, Translation(-3, -4, 5)));

    // A diagonal look: the target lies on +z at its distance, the up hint stays in the y-z plane.
    D3DXVECTOR3 eye2(1, 2, 3), at2(4, -2, 3);
    // The target lies (3, −4, 0) from the eye, at distance 5, so it lands at (0, 0, 5).
    D3DXMatrixLookAtLH(&v, &eye2, &at2, &up);
    EXPECT_TRUE(Near(Coord(at2, v), D3DXVECTOR3(0, 0, 5), 1e-5f));
    EXPECT_TRUE(Near(Coord(eye2, v), D3DXVECTOR3(0, 0, 0), 1e-5f));
    // A point straight above the eye must stay centred in x and above in y.
    D3DXVECTOR3 overhead = eye2 + up;
    EXPECT_NEAR(Coord(overhead, v).x, 0.0f, 1e-5f);
    EXPECT_GT(Coord(overhead, v).y, 0.0f);
}

TEST(Reflect, MirrorsPointsAboutThePlane) {
    // This plane is 2y − 4 = 0; the reflection must normalise it, so (1,5,7), three above y = 2,
    // lands at (1,−1,7).
    D3DXPLANE p(0, 2, 0, -4);  // y = 2, not normalised on purpose
    D3DXMATRIX m;
    D3DXMatrixReflect(&m, &p);
    EXPECT_TRUE(Near(Coord({1, 5, 7}, m), D3DXVECTOR3(1, -1, 7)));
    EXPECT_TRUE(Near(Coord({1, 2, 7}, m), D3DXVECTOR3(1, 2, 7)));
    // A reflection undoes itself and reverses handedness, so its determinant is −1.
    EXPECT_TRUE(Near(m * m, Identity(), 1e-5f));
    EXPECT_NEAR(D3DXMatrixDeterminant(&m), -1.0f, 1e-5f);

    D3DXPLANE tilted(1, 1, 0, 0);  // the plane x = -y swaps and negates x and y
    D3DXMatrixReflect(&m, &tilted);
    EXPECT_TRUE(Near(Coord({2, 0, 3}, m), D3DXVECTOR3(0, -2, 3)));
}

// Each matrix is built as S * R * T and split back. Because q and −q are the same rotation, the
// quaternions are compared by the absolute value of their dot product. The case with negative x
// scale must come back with its sign, −2.
TEST(Decompose, RecoversScaleRotationAndTranslation) {
    D3DXQUATERNION q;
    D3DXVECTOR3 axis(1, 2, -1);
    D3DXQuaternionRotationAxis(&q, &axis, 0.9f);
    struct Case {
        D3DXVECTOR3 scale;
    } cases[] = {{{1, 1, 1}}, {{2, 0.5f, 3}}, {{-2, 0.5f, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.scale));
        D3DXMATRIX s, r, t;
        D3DXMatrixScaling(&s, c.scale.x, c.scale.y, c.scale.z);
        D3DXMatrixRotationQuaternion(&r, &q);
        D3DXMatrixTranslation(&t, 5, -6, 7);
        D3DXMATRIX m = s * r * t;
        D3DXVECTOR3 scale, trans;
        D3DXQUATERNION rot;
        ASSERT_TRUE(D3DXMatrixDecompose(&scale, &rot, &trans, &m));
        EXPECT_TRUE(Near(scale, c.scale, 1e-5f));
        EXPECT_TRUE(Near(trans, D3DXVECTOR3(5, -6, 7)));
        EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&rot, &q)), 1.0f, 1e-5f);
    }
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    D3DXVECTOR3 scale, trans;
    D3DXQUATERNION rot;
    // A zero scale on one axis leaves no rotation to recover, so the split reports failure.
    EXPECT_FALSE(D3DXMatrixDecompose(&scale, &rot, &trans, &flat));
}

// The reference traces record the matrices a real device received; our functions must
// reproduce them from the values that produced them.
class ReferenceTrace : public ::testing::Test {
protected:
    // One SetTransform call read from a trace, with its sixteen values stored row by row.
    struct Step {
        std::string section;  // the "# ..." line above the call
        std::string name;     // VIEW, PROJECTION, WORLD...
        D3DXMATRIX m;
    };

    // Every "SetTransform NAME [a b c d | ...]" of every case, with its section.
    static std::vector<Step> ReadAll() {
        std::vector<Step> steps;
        namespace fs = std::filesystem;
        fs::path dir = fs::path(SCENARA_SHARED_DIR) / "d3d8-reference" / "cases";
        // A missing case folder yields no steps, which the test then reports as a failed
        // assertion.
        if (!fs::is_directory(dir)) return steps;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().string().ends_with(".calls.txt")) Read(entry.path(), steps);
        }
        return steps;
    }

    // Lines beginning with "#" set the section for the SetTransform lines after them; any other
    // line is skipped. A trailing '\r' is dropped so CRLF files read the same as LF ones.
    static void Read(const std::filesystem::path& file, std::vector<Step>& steps) {
        std::ifstream in(file);
        std::string line, section;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.starts_with("#")) {
                section = line;
                continue;
            }
            if (!line.starts_with("SetTransform ")) continue;
            // Skips "SetTransform " (13 characters); the next word is the transform's name.
            std::istringstream is(line.substr(13));
            Step s;
            s.section = section;
            is >> s.name;
            std::string tok;
            int n = 0;
            while (is >> tok && n < 16) {
                if (tok == "[" || tok == "|") continue;
                // A bracket stuck to a number, as in "[1" or "16]", is stripped, and lone "[" and
                // "|" tokens are skipped.
                if (tok.front() == '[') tok.erase(0, 1);
                if (!tok.empty() && tok.back() == ']') tok.pop_back();
                if (tok.empty()) continue;
                s.m.m[n / 4][n % 4] = std::stof(tok);
                ++n;
            }
            // A line with fewer than sixteen numbers is dropped.
            if (n == 16) steps.push_back(s);
        }
    }

    // Values printed with six significant digits.
    static ::testing::AssertionResult Matches(const D3DXMATRIX& printed, const D3DXMATRIX& ours) {
        for (int i = 0; i < 16; ++i) {
            float a = printed.m[i / 4][i % 4], b = ours.m[i / 4][i % 4];
            // The tolerance is 1e-5 plus 1e-5 of our value, to absorb six printed digits; for b =
            // 1000 it comes to about 0.01.
            if (std::fabs(a - b) > 1e-5f + 1e-5f * std::fabs(b))
                return ::testing::AssertionFailure()
                       << ::testing::PrintToString(printed) << " vs ours "
                       << ::testing::PrintToString(ours);
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ReferenceTrace, ProjectionsAndViewMatchOurs) {
    std::vector<Step> steps = ReadAll();
    ASSERT_FALSE(steps.empty()) << "reference cases not found under " << SCENARA_SHARED_DIR;

    // The device's start-up projection (back buffer 320×240, near 1, far 100) and the scene
    // camera's defaults (aspect 1.33, near 1, far 1000). The scene camera sits at (−10, 3, 0)
    // and looks along +x.
    D3DXMATRIX startup, camera, view;
    D3DXMatrixPerspectiveFovLH(&startup, 0.7853982f, 320.0f / 240.0f, 1.0f, 100.0f);
    D3DXMatrixPerspectiveFovLH(&camera, 0.7853982f, 1.33f, 1.0f, 1000.0f);
    D3DXVECTOR3 eye(-10, 3, 0), at(0, 3, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);

    // The same view as the inverse of the camera's world matrix: rows right, up, forward and
    // the position.
    const D3DXMATRIX world(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -10, 3, 0, 1);
    D3DXMATRIX inverseWorld;
    ASSERT_NE(D3DXMatrixInverse(&inverseWorld, nullptr, &world), nullptr);
    EXPECT_TRUE(Matches(view, inverseWorld));

    int projections = 0, views = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.section + " " + s.name);
        if (s.name == "PROJECTION") {
            ++projections;
            // Projections recorded in a RestoreDeviceObjects section must match the start-up
            // matrix; every other projection must match the camera's.
            if (s.section.find("RestoreDeviceObjects") != std::string::npos) {
                EXPECT_TRUE(Matches(s.m, startup));
            } else {
                EXPECT_TRUE(Matches(s.m, camera));
            }
        } else if (s.name == "VIEW") {
            ++views;
            EXPECT_TRUE(Matches(s.m, view));
        }
    }
    // Both counts must be non-zero, so the loop's checks cannot pass simply because no projection
    // or view was found.
    EXPECT_GT(projections, 0);
    EXPECT_GT(views, 0);
}

}  // namespace
}  // namespace scenara
