// Whole frames of scenes drawn headless through the scene's real render path (materials, stash,
// RenderSceneFrame), each compared with a stored image and probed where a formula says what a
// pixel must be: fog over a lit textured mesh, a two-pass blended material, the three render
// orders, translucent frames after opaque ones, the texture-wrap modes and motion-blur trails.
#include "tests/scene/scene_golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "images/load.h"
#include "objects/texture_wrap.h"

namespace scenara {
namespace {

using test::GoldenScene;
using test::kCubeHalf;
using test::Pixel;
using test::Rect;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// D3DTA_* and D3DBLEND_* as the passes store them.
constexpr int kArgDiffuse = 0;
constexpr int kArgTexture = 2;
constexpr int kArgFactor = 3;
constexpr int kBlendOne = 2;
constexpr int kBlendSrcAlpha = 5;
constexpr int kBlendInvSrcAlpha = 6;

::testing::AssertionResult Near(const Pixel& p, float r, float g, float b, int tol) {
    const int want[3] = {static_cast<int>(std::lround(r)), static_cast<int>(std::lround(g)),
                         static_cast<int>(std::lround(b))};
    const int got[3] = {p.r, p.g, p.b};
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tol)
            return ::testing::AssertionFailure()
                   << "pixel (" << p.r << ", " << p.g << ", " << p.b << "), expected (" << want[0]
                   << ", " << want[1] << ", " << want[2] << ") +-" << tol;
    return ::testing::AssertionSuccess();
}

float Channel(D3DCOLOR c, int shift) {
    return static_cast<float>((c >> shift) & 0xFF);
}

class SceneGolden : public ::testing::Test {
protected:
    void SetUp() override {
        Error error;
        g = GoldenScene::Make(kWidth, kHeight, &error);
        if (!g) GTEST_SKIP() << "no headless GL: " << error.Describe();
        g->PlaceCamera(0, 0, -10);
    }
    void TearDown() override {
        if (g) {
            EXPECT_TRUE(g->Messages().messages.empty());
        }
    }

    // A material of one unlit pass whose colour and alpha are the texture factor `colour`;
    // returns the pass (the material's slot in `slot`).
    CTextureShader* FlatPass(D3DCOLOR colour, int* slot) {
        CTextureShader* pass = g->NewPass(slot);
        test::SelectOnStage0(*pass, kArgFactor);
        pass->textureFactor = colour;
        pass->lighting = 0;
        return pass;
    }
    // Appends an unlit texture-factor pass to material `slot`.
    CTextureShader* AddFlatPass(int slot, D3DCOLOR colour) {
        auto* pass = static_cast<CTextureShader*>(
            g->Materials().Material(slot)->AddPass(kTextureShaderKind));
        test::SelectOnStage0(*pass, kArgFactor);
        pass->textureFactor = colour;
        pass->lighting = 0;
        return pass;
    }
    Pixel At(float x, float y) const { return g->At(static_cast<int>(x), static_cast<int>(y)); }

    std::unique_ptr<GoldenScene> g;
};

// Lit cubes textured by their material, with linear fog from 12 to 36 units: the nearest cube
// lies before the fog, the middle one's front face is mixed with the fog colour by the linear
// factor of its depth, the farthest lies beyond the fog's end and is the fog colour.
TEST_F(SceneGolden, LitTexturedCubesWithFog) {
    CScene& scene = g->Scene();
    scene.SetColor(kChannelScene, 0xFF101820);
    scene.SetColor(kChannelAmbient, 0x00585858);
    ASSERT_EQ(scene.AddLight(gfx::D3DLIGHT_DIRECTIONAL, 0), 0);
    CLight& light = *scene.Light(0);
    light.SetOrientation(g->Ctx(), {0.5f, -0.6f, 1}, {0, 1, 0});
    light.SetColor(g->Ctx(), 1, 0x00F0E8D8);

    const int checker = g->Textures().Add(test::kChecker);
    ASSERT_GT(checker, 0);
    int material = 0;
    CTextureShader* pass = g->NewPass(&material);
    pass->stages[0].enabled = 1;
    pass->stages[0].textureId = checker;
    pass->stages[0].colorArg2 = kArgDiffuse;  // texture x lit colour

    struct Placed {
        float x, y, z, scale;
    };
    const Placed near{-3.2f, -0.6f, 0, 2.2f}, middle{1.5f, 0.8f, 14, 4}, far{9, 4, 40, 8};
    for (int slot = 0; slot < 3; ++slot) {
        const Placed& p = slot == 0 ? near : slot == 1 ? middle : far;
        CObj* cube = g->AddCube(slot, p.x, p.y, p.z, p.scale);
        ASSERT_NE(cube, nullptr);
        GoldenScene::Bind(*cube, material);
    }
    // The near cube turned to show three faces in different light.
    scene.Object(0)->Transform().SetOrientation(g->Ctx(), {0.6f, -0.5f, 1}, {0, 1, 0});

    // Without fog first: the colours the fog mixes with.
    g->Draw(0);
    const Rect nearFace = g->FrontFace(near.x, near.y, near.z, near.scale);
    const Rect midFace = g->FrontFace(middle.x, middle.y, middle.z, middle.scale);
    const Rect farFace = g->FrontFace(far.x, far.y, far.z, far.scale);
    const float px[] = {midFace.Cx() - 3, midFace.Cx() + 4};
    const Pixel midClear[2] = {At(px[0], midFace.Cy()), At(px[1], midFace.Cy() + 2)};
    const Pixel nearClear = At(nearFace.Cx(), nearFace.Cy());

    const D3DCOLOR fog = 0xFF8898B0;
    scene.SetFogEnabled(true);
    scene.SetColor(kChannelFog, fog);
    scene.SetFogStart(12);
    scene.SetFogEnd(36);
    g->Draw(0);
    g->ExpectGolden("lit_textured_fog");

    // Fog factor of the middle cube's front face: its depth from the camera.
    const float depth = middle.z - kCubeHalf * middle.scale + 10;
    const float f = (36 - depth) / (36 - 12);
    for (int i = 0; i < 2; ++i) {
        const Pixel fogged = At(px[i], midFace.Cy() + (i ? 2 : 0));
        const Pixel& c = midClear[i];
        EXPECT_TRUE(Near(fogged, f * c.r + (1 - f) * Channel(fog, 16),
                         f * c.g + (1 - f) * Channel(fog, 8), f * c.b + (1 - f) * Channel(fog, 0),
                         3))
            << "factor " << f;
    }
    EXPECT_TRUE(Near(At(farFace.Cx(), farFace.Cy()), Channel(fog, 16), Channel(fog, 8),
                     Channel(fog, 0), 2));
    const Pixel nearFogged = At(nearFace.Cx(), nearFace.Cy());
    EXPECT_TRUE(Near(nearFogged, nearClear.r, nearClear.g, nearClear.b, 1));
    // The texture shows: the checker makes the middle face neither flat nor the fog colour.
    EXPECT_FALSE(Near(midClear[0], midClear[1].r, midClear[1].g, midClear[1].b, 8));
}

// Two materials of two passes over the same flat first pass: the second pass adds its colour
// weighted by its alpha (src-alpha, one), or lays it over the first (src-alpha, inv-src-alpha).
TEST_F(SceneGolden, TwoPassMaterialsBlendTheirSecondPass) {
    g->Scene().SetColor(kChannelScene, 0xFF000000);
    const D3DCOLOR base = 0xFF204080, top = 0x80C06020;
    int additive = 0, over = 0;
    FlatPass(base, &additive);
    CTextureShader* add = AddFlatPass(additive, top);
    add->alphaBlend = 1;
    add->srcBlend = kBlendSrcAlpha;
    add->destBlend = kBlendOne;
    FlatPass(base, &over);
    CTextureShader* lay = AddFlatPass(over, top);
    lay->alphaBlend = 1;
    lay->srcBlend = kBlendSrcAlpha;
    lay->destBlend = kBlendInvSrcAlpha;

    const float x[2] = {-2.4f, 2.4f};
    for (int slot = 0; slot < 2; ++slot) {
        CObj* cube = g->AddCube(slot, x[slot], 0, 0, 3);
        ASSERT_NE(cube, nullptr);
        GoldenScene::Bind(*cube, slot == 0 ? additive : over);
        cube->Transform().SetOrientation(g->Ctx(), {0.4f, 0.3f, 1}, {0, 1, 0});
    }
    g->Draw(0);
    g->ExpectGolden("two_pass_blend");

    const float a = Channel(top, 24) / 255.0f;
    auto mix = [&](int shift, bool additiveMix) {
        const float s = Channel(top, shift), d = Channel(base, shift);
        return additiveMix ? std::min(255.0f, s * a + d) : s * a + d * (1 - a);
    };
    const D3DXVECTOR2 left = g->ScreenOf({x[0], 0, 0}), right = g->ScreenOf({x[1], 0, 0});
    EXPECT_TRUE(Near(At(left.x, left.y), mix(16, true), mix(8, true), mix(0, true), 2));
    EXPECT_TRUE(Near(At(right.x, right.y), mix(16, false), mix(8, false), mix(0, false), 2));
    // The background stays the scene colour.
    EXPECT_TRUE(Near(g->At(2, 2), 0, 0, 0, 0));
}

// Three overlapping squares with the depth test off in their passes: slot 0 draws Last, slot 1
// First, slot 2 Middle, and they stand farthest to nearest in that order, so only the pass
// order decides what covers what.
TEST_F(SceneGolden, RenderOrdersDrawFirstMiddleLastWhateverTheSlots) {
    g->Scene().SetColor(kChannelScene, 0xFF000000);
    struct Square {
        int order;
        D3DCOLOR colour;
        float x, y, z;
    };
    const Square squares[3] = {{kRenderLast, 0xFFE02020, 0.3f, -0.8f, 6},
                               {kRenderFirst, 0xFF20E020, -1.1f, 0.7f, 0},
                               {kRenderMiddle, 0xFF2020E0, 1.0f, 0.7f, 3}};
    constexpr float kScale = 3;
    Rect face[3];
    for (int slot = 0; slot < 3; ++slot) {
        const Square& s = squares[slot];
        int material = 0;
        FlatPass(s.colour, &material)->zTest = 0;
        CObj* cube = g->AddCube(slot, s.x, s.y, s.z, kScale);
        ASSERT_NE(cube, nullptr);
        GoldenScene::Bind(*cube, material);
        cube->SetRenderOrder(s.order);
    }
    g->Draw(0);
    g->ExpectGolden("render_orders");

    for (int slot = 0; slot < 3; ++slot)
        face[slot] = g->FrontFace(squares[slot].x, squares[slot].y, squares[slot].z, kScale);
    auto colourOf = [&](int slot) {
        const D3DCOLOR c = squares[slot].colour;
        return std::array<float, 3>{Channel(c, 16), Channel(c, 8), Channel(c, 0)};
    };
    // A point inside exactly the squares listed in `covering`, and the slot that must show.
    struct Probe {
        float x, y;
        std::vector<int> covering;
        int expectSlot;
    };
    const Rect all = Intersect(Intersect(face[0], face[1]), face[2]);
    const Rect firstMiddle = Intersect(face[1], face[2]);
    const Rect firstLast = Intersect(face[0], face[1]);
    const Probe probes[] = {
        {all.Cx(), all.Cy(), {0, 1, 2}, 0},                                // Last over both others
        {firstMiddle.Cx(), (firstMiddle.y0 + face[0].y0) / 2, {1, 2}, 2},  // Middle over First
        {(firstLast.x0 + face[2].x0) / 2, firstLast.Cy(), {0, 1}, 0},      // Last over First
        {face[1].x0 + 3, face[1].y0 + 3, {1}, 1},                          // First alone
    };
    for (const Probe& p : probes) {
        for (int slot = 0; slot < 3; ++slot) {
            const bool inside = p.x > face[slot].x0 && p.x < face[slot].x1 && p.y > face[slot].y0 &&
                                p.y < face[slot].y1;
            const bool listed =
                std::find(p.covering.begin(), p.covering.end(), slot) != p.covering.end();
            ASSERT_EQ(inside, listed) << "probe at " << p.x << ", " << p.y << ", slot " << slot;
        }
        const auto want = colourOf(p.expectSlot);
        EXPECT_TRUE(Near(At(p.x, p.y), want[0], want[1], want[2], 1))
            << "at " << p.x << ", " << p.y << " expected slot " << p.expectSlot;
    }
}

// Two translucent panes and an opaque wall behind them: the near pane sits in slot 0, before
// the wall (slot 1) and the far pane (slot 2), yet both panes are drawn after the wall and the
// far one before the near one, so where all three overlap each pane blends over what lies
// behind it.
TEST_F(SceneGolden, TranslucentFramesDrawAfterOpaqueOnesFarthestFirst) {
    g->Scene().SetColor(kChannelScene, 0xFF000000);
    const D3DCOLOR nearColour = 0x80FF2000, wallColour = 0xFF808080, farColour = 0x802040FF;
    struct Placed {
        D3DCOLOR colour;
        float x, y, z, scale;
    };
    const Placed placed[3] = {{nearColour, -0.7f, -0.3f, 0, 2.6f},
                              {wallColour, 0, 0, 8, 6},
                              {farColour, 0.8f, 0.4f, 3, 2.6f}};
    for (int slot = 0; slot < 3; ++slot) {
        const Placed& p = placed[slot];
        int material = 0;
        CTextureShader* pass = FlatPass(p.colour, &material);
        if (p.colour >> 24 != 0xFF) {
            pass->alphaBlend = 1;
            pass->srcBlend = kBlendSrcAlpha;
            pass->destBlend = kBlendInvSrcAlpha;
        }
        CObj* cube = g->AddCube(slot, p.x, p.y, p.z, p.scale);
        ASSERT_NE(cube, nullptr);
        GoldenScene::Bind(*cube, material);
    }
    g->Draw(0);
    g->ExpectGolden("stash_translucent");

    Rect face[3];
    for (int i = 0; i < 3; ++i)
        face[i] = g->FrontFace(placed[i].x, placed[i].y, placed[i].z, placed[i].scale);
    const float a = 128 / 255.0f;
    auto over = [a](float src, float dst) { return src * a + dst * (1 - a); };
    const Rect all = Intersect(face[0], face[2]);
    ASSERT_FALSE(all.Empty());
    Pixel want;
    for (int shift : {16, 8, 0}) {
        const float v = over(Channel(nearColour, shift),
                             over(Channel(farColour, shift), Channel(wallColour, shift)));
        (shift == 16 ? want.r : shift == 8 ? want.g : want.b) = static_cast<int>(std::lround(v));
    }
    EXPECT_TRUE(Near(At(all.Cx(), all.Cy()), want.r, want.g, want.b, 2));
    // The near pane alone over the wall.
    const float nx = (face[0].x0 + all.x0) / 2, ny = (face[0].y1 + all.y1) / 2;
    EXPECT_TRUE(Near(At(nx, ny), over(Channel(nearColour, 16), Channel(wallColour, 16)),
                     over(Channel(nearColour, 8), Channel(wallColour, 8)),
                     over(Channel(nearColour, 0), Channel(wallColour, 0)), 2));
}

// Changes between dark and light texels along the middle row of a screen rectangle.
int Transitions(const GoldenScene& g, const Rect& r) {
    const int y = static_cast<int>(r.Cy());
    int count = 0, last = -1;
    for (int x = static_cast<int>(r.x0) + 2; x < static_cast<int>(r.x1) - 2; ++x) {
        const Pixel p = g.At(x, y);
        const int v = (p.r + p.g + p.b) / 3 > 128 ? 1 : 0;
        if (last >= 0 && v != last) ++count;
        last = v;
    }
    return count;
}

// Cells across one row of the checker texture itself.
int CheckerCells() {
    Result<images::Image> image =
        images::LoadImageFile(test::kChecker, images::MipChain::kAsStored);
    if (!image.ok()) return -1;
    const std::vector<std::uint32_t> argb = images::LevelToArgb(*image, 0);
    int cells = 1;
    const int y = image->height / 2;
    for (int x = 1; x < image->width; ++x)
        if ((argb[y * image->width + x] & 0xFFFFFF) != (argb[y * image->width + x - 1] & 0xFFFFFF))
            ++cells;
    return cells;
}

// A cube seen face on, its checker texture placed by each wrap mode of stage 0 in turn.
TEST_F(SceneGolden, TextureWrapModes) {
    const int checker = g->Textures().Add(test::kChecker);
    ASSERT_GT(checker, 0);
    int material = 0;
    CTextureShader* pass = g->NewPass(&material);
    test::SelectOnStage0(*pass, kArgTexture, checker);
    pass->lighting = 0;
    constexpr float kScale = 5;
    CObj* cube = g->AddCube(0, 0, 0, 0, kScale);
    ASSERT_NE(cube, nullptr);
    GoldenScene::Bind(*cube, material);
    TextureWrap& wrap = cube->Wrap(0, 0);
    wrap.SetDirection(0, 0, 0);
    const int cells = CheckerCells();
    ASSERT_GT(cells, 1);
    const int scaledCells = static_cast<int>(kScale) * cells;

    struct Case {
        const char* name;
        std::int16_t mode;
        float tile;
        int minTransitions, maxTransitions;
    };
    const Case cases[] = {
        // The mesh's own coordinates: the whole texture on the face.
        {"original", kWrapOriginal, 1, cells - 2, cells},
        // Projected over the object's size: one tile, then two, across the face.
        {"projected", kWrapProjected, 1, cells - 2, cells},
        {"projected_tile2", kWrapProjected, 2, 2 * cells - 2, 2 * cells},
        // Camera-space positions over the object's unscaled size: the object's scale does not
        // stretch the texture, so kScale tiles cross the face.
        {"camera", kWrapCamera, 1, scaledCells - 3, scaledCells},
        // One normal over a flat face: one texel's colour.
        {"environment", kWrapEnvironment, 1, 0, 0},
        // Reflections vary over a flat face, unlike its normal.
        {"cube_mapping", kWrapCubeMapping, 1, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wrap.SetMode(c.mode);
        wrap.SetTile(c.tile, c.tile);
        g->Draw(0);
        g->ExpectGolden(std::string("wrap_") + c.name);
        const int t = Transitions(*g, g->FrontFace(0, 0, 0, kScale));
        EXPECT_GE(t, c.minTransitions);
        EXPECT_LE(t, c.maxTransitions);
    }
}

// Motion blur: each frame first covers the last with the scene colour at its alpha, so a cube
// moving right leaves a trail that fades by (1 - alpha) per frame; above an alpha of 240 the
// frame is cleared instead.
TEST_F(SceneGolden, MotionBlurLeavesAFadingTrail) {
    CScene& scene = g->Scene();
    const D3DCOLOR sceneColour = 0x60000000;
    scene.SetColor(kChannelScene, sceneColour);
    scene.SetMotionBlur(true);
    int material = 0;
    FlatPass(0xFFFFFFFF, &material);
    CObj* cube = g->AddCube(0, -3, 0, 0, 2);
    ASSERT_NE(cube, nullptr);
    GoldenScene::Bind(*cube, material);

    // The first frame starts from a cleared back buffer.
    g->Device().Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f,
                      0);
    const float xs[3] = {-3, 0, 3};
    for (int frame = 0; frame < 3; ++frame) {
        cube->Transform().SetPosition(g->Ctx(), xs[frame], 0, 0);
        g->Draw(static_cast<float>(frame) / 25.0f);
    }
    g->ExpectGolden("motion_blur_frame3");

    const float keep = 1 - Channel(sceneColour, 24) / 255.0f;
    const float want[3] = {255 * keep * keep, 255 * keep, 255};
    for (int frame = 0; frame < 3; ++frame) {
        const D3DXVECTOR2 p = g->ScreenOf({xs[frame], 0, 0});
        EXPECT_TRUE(Near(At(p.x, p.y), want[frame], want[frame], want[frame], 3))
            << "position of frame " << frame;
    }
    EXPECT_TRUE(Near(g->At(2, 2), 0, 0, 0, 0));

    // A scene colour more opaque than 240 clears every frame: the trail is gone.
    scene.SetColor(kChannelScene, 0xF1203040);
    g->Draw(3 / 25.0f);
    for (int frame = 0; frame < 2; ++frame) {
        const D3DXVECTOR2 p = g->ScreenOf({xs[frame], 0, 0});
        EXPECT_TRUE(Near(At(p.x, p.y), 0x20, 0x30, 0x40, 1)) << "position of frame " << frame;
    }
    const D3DXVECTOR2 p = g->ScreenOf({xs[2], 0, 0});
    EXPECT_TRUE(Near(At(p.x, p.y), 255, 255, 255, 1));
}

}  // namespace
}  // namespace scenara
