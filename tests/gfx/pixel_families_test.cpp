// Pixel tests of the GL device, one table-driven test per family. Each case draws into its own
// tile (a viewport) of a 64 x 64 image; the whole image is compared with a golden image, and
// the centre pixel of each tile is compared with the colour Direct3D 8's formulas give.
#include <cmath>
#include <functional>

#include "tests/gfx/pixel_test.h"

namespace scenara::gfx::test {
namespace {

// Colour as four floats in the 0..1 range, in r, g, b, a order, used for every expected pixel
// value.
struct V4 {
    float r, g, b, a;
};
// Unpacks a D3DCOLOR, which has alpha in the top byte, then red, green and blue. For example
// 0x80336699 gives r 0.2, g 0.4, b 0.6 and a 128/255 ≈ 0.502.
V4 FromColor(D3DCOLOR c) {
    return {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f,
            ((c >> 24) & 255) / 255.0f};
}
// Clamps to [0, 1] the way the fixed-function pipeline saturates intermediate results. Because
// std::fmax returns the non-NaN operand, a NaN input comes out as 0.
float Sat(float x) {
    return std::fmin(1.0f, std::fmax(0.0f, x));
}

// Every expected-value check ends here. `tol` is handed to EXPECT_CHANNEL for each channel, and
// alpha is compared only when `alpha` is true. Only the A8R8G8B8-target tests pass true.
// SCOPED_TRACE tags any failure with `what`, so the failing case in a table can be identified.
void ExpectPixel(const Rgba& p, V4 want, int tol, bool alpha, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_CHANNEL(p.r, want.r, tol);
    EXPECT_CHANNEL(p.g, want.g, tol);
    EXPECT_CHANNEL(p.b, want.b, tol);
    if (alpha) {
        EXPECT_CHANNEL(p.a, want.a, tol);
    }
}

// Centre pixel of tile `i` in a grid of `cols` columns of `edge`-pixel tiles.
Rgba TileCentre(const std::vector<std::uint8_t>& img, int i, int cols, int edge) {
    // Tile index runs row-major. With cols 6 and edge 10, tile 7 is column 1, row 1, so its centre
    // is at x = 10 + 5 = 15, y = 10 + 5 = 15.
    const int x = (i % cols) * edge + edge / 2, y = (i / cols) * edge + edge / 2;
    // Assumes a 64-pixel-wide image with 4 bytes per pixel in r, g, b, a order. Pixel (15, 15)
    // starts at byte (15 * 64 + 15) * 4 = 3900.
    const std::size_t o = (static_cast<std::size_t>(y) * 64 + x) * 4;
    return Rgba{img[o], img[o + 1], img[o + 2], img[o + 3]};
}

// Draws into an A8R8G8B8 render-target texture so alpha can be read back.
class AlphaTargetTest : public PixelTest {
protected:
    // The base SetUp runs first so that dev_ exists. A failing ASSERT here returns from SetUp
    // before the target is bound.
    void SetUp() override {
        PixelTest::SetUp();
        ASSERT_EQ(dev_->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                      D3DPOOL_DEFAULT, &target_),
                  D3D_OK);
        Surface* s = nullptr;
        target_->GetSurfaceLevel(0, &s);
        Surface* depth = nullptr;
        dev_->GetDepthStencilSurface(&depth);
        // Keeps the device's existing depth-stencil surface, so depth and clears still have a
        // depth buffer with the new colour target.
        ASSERT_EQ(dev_->SetRenderTarget(s, depth), D3D_OK);
        // Clearing to colour 0 starts every pixel, alpha included, at 0, and depth at 1.0 so later
        // draws pass a less-style depth test.
        dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    // Releases the render-target texture before the base class's own teardown runs.
    void TearDown() override {
        target_.reset();
        PixelTest::TearDown();
    }
    // Owns the A8R8G8B8 texture; its level 0 is the render target for every test on this fixture.
    std::unique_ptr<Texture> target_;
};

// ---------------------------------------------------------------------------------------------
// Texture operations on a two-stage set-up: stage 0 selects texture 0, stage 1 combines texture
// 1 (argument 1) with CURRENT (argument 2), argument 0 is DIFFUSE.

constexpr D3DCOLOR kDiffuse = 0x80336699;
// Stage 0 selects this texture in colour and alpha, so it is the CURRENT value that stage 1 sees.
constexpr D3DCOLOR kTex0 = 0xC0A05020;
// Stage 1's texture, read through D3DTA_TEXTURE: r ≈ 0.251, g ≈ 0.549, b ≈ 0.941, a ≈ 0.251.
constexpr D3DCOLOR kTex1 = 0x40408CF0;
// Set as D3DRS_TEXTUREFACTOR and read through D3DTA_TFACTOR.
constexpr D3DCOLOR kFactor = 0x6080C040;

// Resolves one stage argument to a colour. Any selector other than CURRENT, TEXTURE or TFACTOR,
// D3DTA_DIFFUSE included, falls to the diffuse branch. Alpha replication is applied before the
// complement. So DIFFUSE | COMPLEMENT | ALPHAREPLICATE with diffuse alpha 0.502 yields 0.498 in
// all four channels.
V4 ReadArg(DWORD arg, V4 diffuse, V4 current, V4 tex, V4 factor) {
    V4 v;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_CURRENT:
            v = current;
            break;
        case D3DTA_TEXTURE:
            v = tex;
            break;
        case D3DTA_TFACTOR:
            v = factor;
            break;
        default:
            v = diffuse;
            break;
    }
    // Replicate first: complementing afterwards gives 1 - a in every channel, not the complemented
    // colour channels.
    if (arg & D3DTA_ALPHAREPLICATE) v = {v.a, v.a, v.a, v.a};
    if (arg & D3DTA_COMPLEMENT) v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
    return v;
}

// One channel of a Direct3D 8 texture operation (x = argument channel values).
float OpChannel(DWORD op, float a0, float a1, float a2, float a1Alpha, float diffA, float texA,
                float factorA, float curA) {
    switch (op) {
        case D3DTOP_SELECTARG1:
            return a1;
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return a1 * a2;
        case D3DTOP_MODULATE2X:
            return Sat(2 * a1 * a2);
        case D3DTOP_MODULATE4X:
            return Sat(4 * a1 * a2);
        case D3DTOP_ADD:
            return Sat(a1 + a2);
        case D3DTOP_ADDSIGNED:
            // Shifts the sum by -0.5, so a1 0.8 and a2 0.4 give 0.7.
            return Sat(a1 + a2 - 0.5f);
        case D3DTOP_ADDSIGNED2X:
            return Sat(2 * (a1 + a2 - 0.5f));
        case D3DTOP_SUBTRACT:
            return Sat(a1 - a2);
        case D3DTOP_ADDSMOOTH:
            // Equals a1 + a2 * (1 - a1), so the result never exceeds 1 for inputs in 0..1.
            return Sat(a1 + a2 - a1 * a2);
        case D3DTOP_BLENDDIFFUSEALPHA:
            return a1 * diffA + a2 * (1 - diffA);
        case D3DTOP_BLENDTEXTUREALPHA:
            return a1 * texA + a2 * (1 - texA);
        case D3DTOP_BLENDFACTORALPHA:
            return a1 * factorA + a2 * (1 - factorA);
        case D3DTOP_BLENDTEXTUREALPHAPM:
            // Argument 1 is taken as premultiplied: it is added in full, and only argument 2 is
            // scaled by the inverse texture alpha.
            return Sat(a1 + a2 * (1 - texA));
        case D3DTOP_BLENDCURRENTALPHA:
            return a1 * curA + a2 * (1 - curA);
        // The expected value here is simply argument 1.
        case D3DTOP_PREMODULATE:
            return a1;
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return Sat(a1 + a1Alpha * a2);
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return Sat(a1 * a2 + a1Alpha);
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return Sat(a1 + (1 - a1Alpha) * a2);
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return Sat((1 - a1) * a2 + a1Alpha);
        case D3DTOP_MULTIPLYADD:
            // Argument 0, which is DIFFUSE in this set-up, is added to the product of the other
            // two.
            return Sat(a0 + a1 * a2);
        case D3DTOP_LERP:
            // Argument 0 is the per-channel weight between arguments 1 and 2, not an alpha.
            return a0 * a1 + (1 - a0) * a2;
        default:
            return a2;  // CURRENT passes through (bump mapping stages)
    }
}

// The defaults make a one-field entry combine texture 1 with CURRENT; the last four table rows
// override the arguments to exercise the modifiers.
struct OpCase {
    DWORD op;
    DWORD arg1 = D3DTA_TEXTURE;
    DWORD arg2 = D3DTA_CURRENT;
};

// 29 cases in 6 columns of 10-pixel tiles use 5 rows, 50 of the 64 pixels.
TEST_F(AlphaTargetTest, TextureOperations) {
    const OpCase cases[] = {
        {D3DTOP_SELECTARG1},
        {D3DTOP_SELECTARG2},
        {D3DTOP_MODULATE},
        {D3DTOP_MODULATE2X},
        {D3DTOP_MODULATE4X},
        {D3DTOP_ADD},
        {D3DTOP_ADDSIGNED},
        {D3DTOP_ADDSIGNED2X},
        {D3DTOP_SUBTRACT},
        {D3DTOP_ADDSMOOTH},
        {D3DTOP_BLENDDIFFUSEALPHA},
        {D3DTOP_BLENDTEXTUREALPHA},
        {D3DTOP_BLENDFACTORALPHA},
        {D3DTOP_BLENDTEXTUREALPHAPM},
        {D3DTOP_BLENDCURRENTALPHA},
        {D3DTOP_PREMODULATE},
        {D3DTOP_MODULATEALPHA_ADDCOLOR},
        {D3DTOP_MODULATECOLOR_ADDALPHA},
        {D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {D3DTOP_MODULATEINVCOLOR_ADDALPHA},
        {D3DTOP_BUMPENVMAP},
        {D3DTOP_BUMPENVMAPLUMINANCE},
        {D3DTOP_DOTPRODUCT3},
        {D3DTOP_MULTIPLYADD},
        {D3DTOP_LERP},
        {D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_CURRENT},
        {D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE},
        {D3DTOP_ADD, D3DTA_DIFFUSE | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE, D3DTA_TFACTOR},
        {D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_DIFFUSE},
    };
    // Both textures are a single colour, so the expected value does not depend on where in a tile
    // the centre pixel samples.
    auto tex0 = MakeTexture(4, [](UINT, UINT) -> D3DCOLOR { return kTex0; });
    auto tex1 = MakeTexture(4, [](UINT, UINT) -> D3DCOLOR { return kTex1; });
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    dev_->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    dev_->SetTexture(0, tex0.get());
    dev_->SetTexture(1, tex1.get());
    // Stage 0 passes texture 0 through untouched in colour and alpha, which is what lets the
    // expected value take CURRENT as exactly kTex0.
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Stage 1 reuses coordinate set 0 rather than a set of its own.
    dev_->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // Argument 0 is read only by MULTIPLYADD and LERP; setting it to DIFFUSE matches a0 = diffuse
    // in the expected values.
    dev_->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_DIFFUSE);
    dev_->SetTextureStageState(1, D3DTSS_ALPHAARG0, D3DTA_DIFFUSE);
    const int cols = 6, edge = 10;
    int i = 0;
    for (const auto& c : cases) {
        SetTile(i++, cols, edge);
        dev_->SetTextureStageState(1, D3DTSS_COLOROP, c.op);
        dev_->SetTextureStageState(1, D3DTSS_COLORARG1, c.arg1);
        dev_->SetTextureStageState(1, D3DTSS_COLORARG2, c.arg2);
        // Relies on the D3DTOP enumeration listing the four MODULATE*ALPHA/COLOR ops and the two
        // bump-map ops consecutively. Those six get SELECTARG1 as the alpha op instead of
        // themselves, so their alpha is texture 1's alpha. DOTPRODUCT3 lies outside the range and
        // is used as its own alpha op.
        const bool colourOnly =
            c.op >= D3DTOP_MODULATEALPHA_ADDCOLOR && c.op <= D3DTOP_BUMPENVMAPLUMINANCE;
        dev_->SetTextureStageState(1, D3DTSS_ALPHAOP, colourOnly ? D3DTOP_SELECTARG1 : c.op);
        dev_->SetTextureStageState(1, D3DTSS_ALPHAARG1, c.arg1);
        dev_->SetTextureStageState(1, D3DTSS_ALPHAARG2, c.arg2);
        // The rectangle covers the whole image; each case lands only in the tile just set.
        DrawRect(0, 0, 64, 64, kDiffuse);
    }
    const auto img = Read();
    ExpectGolden("texture_ops");

    // Rebuilds the same inputs the device saw, so each expected colour is computed by the same
    // formulas as OpChannel.
    const V4 d = FromColor(kDiffuse), t1 = FromColor(kTex1), f = FromColor(kFactor);
    const V4 cur = FromColor(kTex0);  // stage 0 result
    i = 0;
    for (const auto& c : cases) {
        // Argument 0 is always diffuse, matching the stage set-up above.
        const V4 a1 = ReadArg(c.arg1, d, cur, t1, f), a2 = ReadArg(c.arg2, d, cur, t1, f), a0 = d;
        V4 want;
        // Every channel, alpha included, receives argument 1's alpha as the a1Alpha input.
        auto ch = [&](float x0, float x1, float x2, DWORD op) {
            return OpChannel(op, x0, x1, x2, a1.a, d.a, t1.a, f.a, cur.a);
        };
        want.r = ch(a0.r, a1.r, a2.r, c.op);
        want.g = ch(a0.g, a1.g, a2.g, c.op);
        want.b = ch(a0.b, a1.b, a2.b, c.op);
        const bool colourOnly =
            c.op >= D3DTOP_MODULATEALPHA_ADDCOLOR && c.op <= D3DTOP_BUMPENVMAPLUMINANCE;
        // For the colour-only ops, alpha follows SELECTARG1, which is a1.a. The bump ops use
        // cur.a, though they are replaced by CURRENT below anyway.
        want.a =
            colourOnly ? (c.op >= D3DTOP_BUMPENVMAP ? cur.a : a1.a) : ch(a0.a, a1.a, a2.a, c.op);
        // The expected DOTPRODUCT3 value with texture 1 and CURRENT is: (0.251-0.5)(0.627-0.5) +
        // (0.549-0.5)(0.314-0.5) + (0.941-0.5)(0.125-0.5) ≈ -0.206. Times 4 that is -0.824, which
        // saturates to 0, so the tile should read black with alpha 0.
        if (c.op == D3DTOP_DOTPRODUCT3) {
            const float dot =
                Sat(4 * ((a1.r - 0.5f) * (a2.r - 0.5f) + (a1.g - 0.5f) * (a2.g - 0.5f) +
                         (a1.b - 0.5f) * (a2.b - 0.5f)));
            want = {dot, dot, dot, dot};  // also fills alpha, whatever the alpha op
        }
        // The bump-map ops are expected to leave CURRENT unchanged in all four channels, since no
        // bump environment is configured.
        if (c.op == D3DTOP_BUMPENVMAP || c.op == D3DTOP_BUMPENVMAPLUMINANCE) want = cur;
        // The op and argument values are printed as numbers in the failure trace.
        ExpectPixel(TileCentre(img, i++, cols, edge), want, 2, true,
                    "op " + std::to_string(c.op) + " args " + std::to_string(c.arg1) + "," +
                        std::to_string(c.arg2));
    }
}

// ---------------------------------------------------------------------------------------------
// Blend factors and alpha test.

float Factor(DWORD f, V4 s, V4 d, int ch) {
    // Blend factor for channel ch (0 r, 1 g, 2 b, 3 a) of source s over destination d. SRCALPHASAT
    // is min(source alpha, 1 - destination alpha) for colour and 1 for alpha. With kSrc alpha
    // 0.627 and kDst alpha 0.376 it gives min(0.627, 0.624) = 0.624. Any factor not listed,
    // including the two BOTH* values, returns 0, so callers map those first.
    const float sc[4] = {s.r, s.g, s.b, s.a}, dc[4] = {d.r, d.g, d.b, d.a};
    switch (f) {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_ONE:
            return 1;
        case D3DBLEND_SRCCOLOR:
            return sc[ch];
        case D3DBLEND_INVSRCCOLOR:
            return 1 - sc[ch];
        case D3DBLEND_SRCALPHA:
            return s.a;
        case D3DBLEND_INVSRCALPHA:
            return 1 - s.a;
        case D3DBLEND_DESTALPHA:
            return d.a;
        case D3DBLEND_INVDESTALPHA:
            return 1 - d.a;
        case D3DBLEND_DESTCOLOR:
            return dc[ch];
        case D3DBLEND_INVDESTCOLOR:
            return 1 - dc[ch];
        case D3DBLEND_SRCALPHASAT:
            return ch == 3 ? 1 : std::fmin(s.a, 1 - d.a);
        default:
            return 0;
    }
}

TEST_F(AlphaTargetTest, BlendFactorsAndAlphaTest) {
    // The destination is drawn first in each tile and the source over it. kSrc's alpha byte 0xA0
    // is the value the alpha-test cases compare with.
    constexpr D3DCOLOR kDst = 0x60C08040, kSrc = 0xA04080C0;
    struct Case {
        DWORD src, dst;
        DWORD alphaFunc = 0;  // alpha test off when 0
        DWORD alphaRef = 0;
    };
    // 15 cases in 4 columns of 16 pixels fill four rows.
    const Case cases[] = {
        {D3DBLEND_ZERO, D3DBLEND_ONE},
        {D3DBLEND_ONE, D3DBLEND_ZERO},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA},
        {D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR},
        {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE},
        {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA},
        {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO},     // acts as SRCALPHA, INVSRCALPHA
        {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO},  // acts as INVSRCALPHA, SRCALPHA
        {D3DBLEND_ONE, D3DBLEND_ONE},
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DCMP_GREATER, 0xA0},       // 0xA0 > 0xA0 fails
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DCMP_GREATEREQUAL, 0xA0},  // passes
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DCMP_EQUAL, 0xA0},         // passes
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DCMP_LESS, 0x10},          // fails
    };
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    // Depth testing is off, so the second rectangle at the same depth as the first is never
    // rejected.
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    const int cols = 4, edge = 16;
    int i = 0;
    for (const auto& c : cases) {
        SetTile(i++, cols, edge);
        // Blending and alpha test are off for the first rectangle, so the tile holds exactly kDst
        // before the blended draw.
        dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        dev_->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        DrawRect(0, 0, 64, 64, kDst);
        dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev_->SetRenderState(D3DRS_SRCBLEND, c.src);
        dev_->SetRenderState(D3DRS_DESTBLEND, c.dst);
        // ALPHAFUNC and ALPHAREF are changed only when the test is on; otherwise the values left
        // by an earlier case stay set but unused.
        dev_->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaFunc != 0);
        if (c.alphaFunc) {
            dev_->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
            dev_->SetRenderState(D3DRS_ALPHAREF, c.alphaRef);
        }
        DrawRect(0, 0, 64, 64, kSrc);
    }
    const auto img = Read();
    ExpectGolden("blend");

    const V4 s = FromColor(kSrc), d = FromColor(kDst);
    i = 0;
    for (const auto& c : cases) {
        // BOTHSRCALPHA and BOTHINVSRCALPHA override the destination factor too, which is why the
        // table's D3DBLEND_ZERO destination is replaced here.
        DWORD sf = c.src, df = c.dst;
        if (sf == D3DBLEND_BOTHSRCALPHA) sf = D3DBLEND_SRCALPHA, df = D3DBLEND_INVSRCALPHA;
        if (sf == D3DBLEND_BOTHINVSRCALPHA) sf = D3DBLEND_INVSRCALPHA, df = D3DBLEND_SRCALPHA;
        const float sc[4] = {s.r, s.g, s.b, s.a}, dc[4] = {d.r, d.g, d.b, d.a};
        float out[4];
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = Sat(sc[ch] * Factor(sf, s, d, ch) + dc[ch] * Factor(df, s, d, ch));
        V4 want{out[0], out[1], out[2], out[3]};
        // The alpha-test cases all blend ONE/ZERO. A passing test therefore leaves exactly the
        // source, and a failing one leaves the destination. The comparison is done on 8-bit
        // values, with kSrc's alpha byte 0xA0 hard-coded. Any function other than the first three
        // listed falls to the LESS branch.
        if (c.alphaFunc) {
            const int a8 = 0xA0, ref = static_cast<int>(c.alphaRef);
            const bool pass = c.alphaFunc == D3DCMP_GREATER        ? a8 > ref
                              : c.alphaFunc == D3DCMP_GREATEREQUAL ? a8 >= ref
                              : c.alphaFunc == D3DCMP_EQUAL        ? a8 == ref
                                                                   : a8 < ref;
            want = pass ? s : d;
        }
        ExpectPixel(TileCentre(img, i++, cols, edge), want, 2, true,
                    "blend " + std::to_string(c.src) + "/" + std::to_string(c.dst) + " test " +
                        std::to_string(c.alphaFunc));
    }
}

// ---------------------------------------------------------------------------------------------
// Lights: one light of each type with attenuation, plus specular and colour sources. The grid's
// centre vertex (world origin, normal -z) lands on each tile's centre pixel.

struct Vec {
    // Plain 3-component vector for recomputing the lighting equation on the host.
    float x, y, z;
};
Vec Sub(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Scales to unit length; every caller here passes a non-zero vector.
Vec Norm(Vec a) {
    const float l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

TEST_F(PixelTest, LightTypes) {
    // The lit vertex sits 4 units in front of the camera, so in camera space it is at z = 4.
    constexpr float kDist = 4.0f;  // camera at (0, 0, -4) looking at the origin
    D3DMATERIAL8 mat;
    mat.Diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
    mat.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    mat.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    mat.Power = 8.0f;
    struct Case {
        const char* name;
        D3DLIGHT8 light;
        bool specular = false;
    };
    // Shared light colours. Range 100 is far beyond every light-to-origin distance here, so the
    // expected values never cut a light off by range.
    auto base = [](DWORD type) {
        D3DLIGHT8 l;
        l.Type = type;
        l.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
        l.Ambient = {0.1f, 0.1f, 0.1f, 1.0f};
        l.Specular = {0.6f, 0.6f, 0.6f, 1.0f};
        l.Range = 100.0f;
        l.Attenuation0 = 1.0f;
        return l;
    };
    std::vector<Case> cases;
    {
        D3DLIGHT8 l = base(D3DLIGHT_DIRECTIONAL);
        // Normalised, this is (0.432, -0.259, 0.864), so L = (-0.432, 0.259, -0.864) and N·L ≈
        // 0.864.
        l.Direction = {0.5f, -0.3f, 1.0f};  // not unit: the device normalises it
        cases.push_back({"directional", l});
    }
    {
        // In camera space the light is at (1, 1, 2), sqrt(6) ≈ 2.449 from the vertex. Attenuation
        // is 1 / (0.5 + 0.2 * 2.449 + 0.05 * 6) ≈ 0.775, and N·L ≈ 0.816.
        D3DLIGHT8 l = base(D3DLIGHT_POINT);
        l.Position = {1.0f, 1.0f, -2.0f};
        l.Attenuation0 = 0.5f;
        l.Attenuation1 = 0.2f;
        l.Attenuation2 = 0.05f;
        cases.push_back({"point", l});
    }
    {
        // The direction to the origin is (2, 0, 3)/sqrt(13). atan2 gives 0.588 rad, so the axis is
        // at 0.938 rad and rho = cos(0.35) ≈ 0.939. This lies between cos(0.5) ≈ 0.878 and
        // cos(0.2) ≈ 0.980, so the spot factor is ((0.939 - 0.878) / 0.102)^2 ≈ 0.36.
        D3DLIGHT8 l = base(D3DLIGHT_SPOT);
        l.Position = {-2.0f, 0.0f, -3.0f};
        // Aim 0.35 rad away from the origin: between theta / 2 = 0.2 and phi / 2 = 0.5.
        const Vec toOrigin = Norm(Sub({0, 0, 0}, {-2.0f, 0.0f, -3.0f}));
        // atan2(x, z) is the angle about the y axis measured from +z, so adding to it rotates the
        // aim sideways within the y = 0 plane.
        const float a = std::atan2(toOrigin.x, toOrigin.z) + 0.35f;
        l.Direction = {std::sin(a), 0.0f, std::cos(a)};
        l.Theta = 0.4f;
        l.Phi = 1.0f;
        l.Falloff = 2.0f;
        // With Attenuation0 = 1 from base and distance sqrt(13) ≈ 3.606, the attenuation is 1 /
        // 1.361 ≈ 0.735 before the spot factor.
        l.Attenuation1 = 0.1f;
        cases.push_back({"spot", l});
    }
    {
        D3DLIGHT8 l = base(D3DLIGHT_POINT);
        l.Position = {0.5f, -0.5f, -3.0f};
        cases.push_back({"point specular", l, true});
    }
    // Four cases in 32-pixel tiles fill the 64 x 64 image as a 2 x 2 grid.
    const int cols = 2, edge = 32;
    SetCamera(kDist);
    // Global ambient 0x20 per channel, which is the `amb` term of the expected colour.
    dev_->SetRenderState(D3DRS_AMBIENT, 0x00202020);
    dev_->SetMaterial(&mat);
    int i = 0;
    for (const auto& c : cases) {
        SetTile(i++, cols, edge);
        // Light 0 is replaced for each case, so exactly the case's light is lit.
        dev_->SetLight(0, &c.light);
        dev_->LightEnable(0, true);
        dev_->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
        DrawGrid(2.0f);
    }
    const auto img = Read();
    ExpectGolden("lights");

    // Direct3D 8 vertex lighting at the origin, in camera space (the view only translates).
    const Vec P{0, 0, kDist}, N{0, 0, -1};
    i = 0;
    for (const auto& c : cases) {
        const D3DLIGHT8& l = c.light;
        Vec L;
        float att = 1.0f;
        // A directional light has no position and is not attenuated; L points toward the light,
        // opposite to its direction.
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
            const Vec d = Norm({l.Direction.x, l.Direction.y, l.Direction.z});
            L = {-d.x, -d.y, -d.z};
        } else {
            // Moves the light into camera space by adding kDist to z, valid only because the view
            // matrix is a pure translation.
            const Vec lp{l.Position.x, l.Position.y, l.Position.z + kDist};
            const Vec D = Sub(lp, P);
            const float dist = std::sqrt(Dot(D, D));
            L = {D.x / dist, D.y / dist, D.z / dist};
            // Distance attenuation 1 / (a0 + a1 d + a2 d^2).
            att = 1.0f / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
            if (l.Type == D3DLIGHT_SPOT) {
                const Vec dir = Norm({l.Direction.x, l.Direction.y, l.Direction.z});
                // Cosine of the angle between the spot axis and the ray from the light to the
                // vertex.
                const float rho = -Dot(L, dir);
                const float ct = std::cos(l.Theta / 2), cp = std::cos(l.Phi / 2);
                // ASSERT_* returns from the test, so a geometry change that leaves the penumbra
                // stops the check instead of comparing the wrong formula.
                ASSERT_GT(rho, cp);
                ASSERT_LT(rho, ct);  // inside the penumbra, where falloff matters
                att *= std::pow((rho - cp) / (ct - cp), l.Falloff);
            }
        }
        const float ndotl = Dot(N, L);
        const float amb = 0x20 / 255.0f;
        V4 want;
        // Ambient is the material ambient times (global ambient + the light's attenuated ambient).
        // Diffuse uses max(N·L, 0) through Sat. For the directional light's red channel: 0.5 *
        // (0.125 + 0.1) + 0.9 * 1.0 * 0.864 ≈ 0.890.
        want.r = Sat(mat.Ambient.r * (amb + l.Ambient.r * att) +
                     mat.Diffuse.r * l.Diffuse.r * Sat(ndotl) * att);
        want.g = Sat(mat.Ambient.g * (amb + l.Ambient.g * att) +
                     mat.Diffuse.g * l.Diffuse.g * Sat(ndotl) * att);
        want.b = Sat(mat.Ambient.b * (amb + l.Ambient.b * att) +
                     mat.Diffuse.b * l.Diffuse.b * Sat(ndotl) * att);
        if (c.specular) {
            // The eye is at the camera-space origin, so V points from the vertex back to it, which
            // is (0, 0, -1) here.
            const Vec V = Norm({-P.x, -P.y, -P.z});  // local viewer
            const Vec H = Norm({L.x + V.x, L.y + V.y, L.z + V.z});
            // Material specular is 1 and the light's specular is grey, so the red component stands
            // for all three channels. For the specular case N·H ≈ 0.993, and 0.993^8 ≈ 0.945
            // before the 0.6 light colour and attenuation.
            const float s = Dot(N, H) > 0 && ndotl > 0
                                ? l.Specular.r * std::pow(Dot(N, H), mat.Power) * att
                                : 0.0f;
            want.r = Sat(want.r + Sat(s));
            want.g = Sat(want.g + Sat(s));
            want.b = Sat(want.b + Sat(s));
        }
        // Back-buffer pixels are compared without alpha.
        ExpectPixel(TileCentre(img, i++, cols, edge), want, 2, false, c.name);
    }
}

// ---------------------------------------------------------------------------------------------
// Fog: table (pixel) fog and vertex fog with the three formulas, a plane at a known depth.

TEST_F(PixelTest, Fog) {
    constexpr float kDist = 10.0f;
    constexpr D3DCOLOR kFogColour = 0xFF2040C0, kObject = 0xFFF0E0D0;
    struct Case {
        // start and end matter only for the linear formula, density only for EXP and EXP2.
        DWORD table, vertex;
        float start, end, density;
        bool range = false;
    };
    // Eight cases in 4 columns of 16 pixels use two rows.
    const Case cases[] = {
        {D3DFOG_LINEAR, D3DFOG_NONE, 4.0f, 16.0f, 0.0f},
        {D3DFOG_EXP, D3DFOG_NONE, 0.0f, 1.0f, 0.08f},
        {D3DFOG_EXP2, D3DFOG_NONE, 0.0f, 1.0f, 0.08f},
        {D3DFOG_NONE, D3DFOG_LINEAR, 2.0f, 20.0f, 0.0f},
        {D3DFOG_NONE, D3DFOG_EXP, 0.0f, 1.0f, 0.05f},
        {D3DFOG_NONE, D3DFOG_LINEAR, 2.0f, 20.0f, 0.0f, true},
        {D3DFOG_NONE, D3DFOG_NONE, 0.0f, 1.0f, 0.0f},      // factor from specular alpha: none, 0
        {D3DFOG_LINEAR, D3DFOG_NONE, 10.5f, 40.0f, 0.0f},  // nearer than start: no fog
    };
    SetCamera(kDist);
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    // Fog stays enabled for every case, including the one with both modes NONE.
    dev_->SetRenderState(D3DRS_FOGENABLE, 1);
    dev_->SetRenderState(D3DRS_FOGCOLOR, kFogColour);
    const int cols = 4, edge = 16;
    int i = 0;
    for (const auto& c : cases) {
        SetTile(i++, cols, edge);
        dev_->SetRenderState(D3DRS_FOGTABLEMODE, c.table);
        dev_->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertex);
        // FloatToDword carries the float's bit pattern, which is how float render states are
        // passed in a DWORD.
        dev_->SetRenderState(D3DRS_FOGSTART, FloatToDword(c.start));
        dev_->SetRenderState(D3DRS_FOGEND, FloatToDword(c.end));
        dev_->SetRenderState(D3DRS_FOGDENSITY, FloatToDword(c.density));
        // Range fog is turned on only for one vertex-fog case and off again for the next.
        dev_->SetRenderState(D3DRS_RANGEFOGENABLE, c.range);
        // A coloured grid (vertex diffuse) in the z = 0 plane.
        struct CV {
            float x, y, z;
            D3DCOLOR c;
        };
        // A 40 x 40 quad at the origin, all vertices kObject, so only fog changes the colour at
        // the centre.
        const CV v[4] = {{-20, 20, 0, kObject},
                         {20, 20, 0, kObject},
                         {-20, -20, 0, kObject},
                         {20, -20, 0, kObject}};
        // Untransformed positions with a diffuse colour, so the device transforms them and can
        // compute vertex fog.
        dev_->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(CV));
    }
    const auto img = Read();
    ExpectGolden("fog");

    const V4 fog = FromColor(kFogColour), obj = FromColor(kObject);
    i = 0;
    for (const auto& c : cases) {
        // When a table mode is set it is used and the vertex mode is ignored. With both NONE, f
        // stays 0 and the expected colour is pure fog colour.
        const DWORD mode = c.table != D3DFOG_NONE ? c.table : c.vertex;
        // Eye distance of the centre pixel; range fog is computed at the far corners of the
        // plane (sqrt(20^2 + 20^2 + 10^2) = 30) and interpolated.
        const float d = c.range ? 30.0f : kDist;
        float f = 0.0f;
        // For linear fog from 4 to 16 at distance 10, f = 6 / 12 = 0.5. For vertex linear from 2
        // to 20, f = 10 / 18 ≈ 0.556. With range fog d = 30 gives a negative value that saturates
        // to 0: full fog.
        if (mode == D3DFOG_LINEAR) f = Sat((c.end - d) / (c.end - c.start));
        // Density 0.05 gives exp(-0.5) ≈ 0.607; density 0.08 gives exp(-0.8) ≈ 0.449.
        if (mode == D3DFOG_EXP) f = std::exp(-c.density * d);
        // Density 0.08 at distance 10 gives exp(-0.64) ≈ 0.527.
        if (mode == D3DFOG_EXP2) f = std::exp(-(c.density * d) * (c.density * d));
        // f is the share of the object colour and 1 - f the share of the fog colour.
        const V4 want{f * obj.r + (1 - f) * fog.r, f * obj.g + (1 - f) * fog.g,
                      f * obj.b + (1 - f) * fog.b, 1};
        ExpectPixel(TileCentre(img, i++, cols, edge), want, 2, false,
                    "fog table " + std::to_string(c.table) + " vertex " + std::to_string(c.vertex));
    }
}

// ---------------------------------------------------------------------------------------------
// Cull and fill modes: a clockwise triangle (left) and a counter-clockwise one (right), as seen
// on the screen, in each tile.

TEST_F(PixelTest, CullAndFillModes) {
    // leftDrawn and rightDrawn say whether the triangle's interior should be filled.
    struct Case {
        DWORD cull, fill;
        bool leftDrawn, rightDrawn;  // at the triangles' centres
    };
    // Six cases in 3 columns of 21 pixels use 63 x 42 of the image.
    const Case cases[] = {
        {D3DCULL_NONE, D3DFILL_SOLID, true, true},
        {D3DCULL_CW, D3DFILL_SOLID, false, true},
        {D3DCULL_CCW, D3DFILL_SOLID, true, false},
        {D3DCULL_NONE, D3DFILL_WIREFRAME, false, false},
        {D3DCULL_NONE, D3DFILL_POINT, false, false},
        {D3DCULL_CCW, D3DFILL_WIREFRAME, false, false},
    };
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    const int cols = 3, edge = 21;
    int i = 0;
    for (const auto& c : cases) {
        // `i` is advanced only at the end of the loop body, since the tile origin below also needs
        // it.
        SetTile(i, cols, edge);
        dev_->SetRenderState(D3DRS_CULLMODE, c.cull);
        dev_->SetRenderState(D3DRS_FILLMODE, c.fill);
        // Pixel origin of the current tile; the triangle vertices are given in screen pixels
        // relative to it.
        const float ox = static_cast<float>((i % cols) * edge),
                    oy = static_cast<float>((i / cols) * edge);
        // With y growing downward, the edges (9, 16) and (0, 16) have cross product 144 > 0, so
        // this triangle turns clockwise on screen.
        const TlVertex cw[3] = {{ox + 1, oy + 2, 0.5f, 1, 0xFFFF0000, 0, 0},
                                {ox + 10, oy + 18, 0.5f, 1, 0xFFFF0000, 0, 0},
                                {ox + 1, oy + 18, 0.5f, 1, 0xFFFF0000, 0, 0}};
        // The edges (0, 16) and (9, 16) give cross product -144, counter-clockwise on screen.
        const TlVertex ccw[3] = {{ox + 11, oy + 2, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {ox + 11, oy + 18, 0.5f, 1, 0xFF00FF00, 0, 0},
                                 {ox + 20, oy + 18, 0.5f, 1, 0xFF00FF00, 0, 0}};
        dev_->SetVertexShader(kTlFvf);
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(TlVertex));
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(TlVertex));
        ++i;
    }
    const auto img = Read();
    ExpectGolden("cull_fill");
    i = 0;
    for (const auto& c : cases) {
        const int ox = (i % cols) * edge, oy = (i / cols) * edge;
        // At row 13 the left triangle spans x 1 to about 7.2 and the right one x 11 to about 17.2,
        // so (4, 13) and (16, 13) are interior points.
        const Rgba left = Pixel(img, ox + 4, oy + 13), right = Pixel(img, ox + 16, oy + 13);
        SCOPED_TRACE("cull " + std::to_string(c.cull) + " fill " + std::to_string(c.fill));
        // Full red or full green means the interior was filled; wireframe and point fills leave
        // the interior undrawn.
        EXPECT_EQ(left.r == 255, c.leftDrawn);
        EXPECT_EQ(right.g == 255, c.rightDrawn);
        // Only the unculled wireframe case checks that an edge itself is drawn: (1, 10) lies on
        // the left triangle's vertical edge.
        if (c.fill == D3DFILL_WIREFRAME && c.cull == D3DCULL_NONE) {
            // The vertical edge x = 1 of the left triangle is drawn.
            EXPECT_EQ(Pixel(img, ox + 1, oy + 10).r, 255);
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------------------------
// Depth functions: the depth buffer holds 0.5; rectangles at 0.25, 0.5 and 0.75 are drawn.

TEST_F(PixelTest, DepthFunctions) {
    // Tiles 0 to 7 cover two rows of four; tile 8, with depth testing off, starts a third row at y
    // = 32.
    const DWORD funcs[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                           D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    const int cols = 4, edge = 16;
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 8; ++i) {
        SetTile(i, cols, edge);
        // Each tile's depth is reset to 0.5. The test relies on a Clear without rectangles
        // touching only the current tile.
        dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
        dev_->SetRenderState(D3DRS_ZFUNC, funcs[i]);
        // Depth writes are off so the buffer keeps 0.5 and every rectangle is compared with that
        // value.
        dev_->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        const float ox = static_cast<float>((i % cols) * edge),
                    oy = static_cast<float>((i / cols) * edge);
        // Three 4-pixel-wide columns at x 1-5, 6-10 and 11-15 of the tile, at depths 0.25, 0.5 and
        // 0.75.
        for (int k = 0; k < 3; ++k)
            DrawRect(ox + 1 + 5 * k, oy, ox + 5 + 5 * k, oy + 16, 0xFFFFFFFF, depths[k]);
    }
    // ZENABLE FALSE draws everything whatever the function.
    SetTile(8, cols, edge);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0);
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev_->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
    // Tile 8's origin (0, 32) is written out directly rather than computed from the tile index.
    for (int k = 0; k < 3; ++k) DrawRect(1 + 5 * k, 32, 5 + 5 * k, 48, 0xFFFFFFFF, depths[k]);
    const auto img = Read();
    ExpectGolden("depth");
    // Tile 8 is expected to behave as ALWAYS; the default branch leaves pass true. Each column is
    // sampled at its centre, x = 3 + 5k, row 8.
    for (int i = 0; i < 9; ++i) {
        const int ox = (i % cols) * edge, oy = (i / cols) * edge;
        for (int k = 0; k < 3; ++k) {
            const float z = depths[k], ref = 0.5f;
            bool pass = true;
            switch (i < 8 ? funcs[i] : D3DCMP_ALWAYS) {
                case D3DCMP_NEVER:
                    pass = false;
                    break;
                case D3DCMP_LESS:
                    pass = z < ref;
                    break;
                case D3DCMP_EQUAL:
                    // Exact comparison: the middle column passes EQUAL only if its depth 0.5
                    // reaches the buffer equal to the cleared 0.5.
                    pass = z == ref;
                    break;
                case D3DCMP_LESSEQUAL:
                    pass = z <= ref;
                    break;
                case D3DCMP_GREATER:
                    pass = z > ref;
                    break;
                case D3DCMP_NOTEQUAL:
                    pass = z != ref;
                    break;
                case D3DCMP_GREATEREQUAL:
                    pass = z >= ref;
                    break;
                default:
                    break;
            }
            // Tile 8 is reported with function 0.
            EXPECT_EQ(Pixel(img, ox + 3 + 5 * k, oy + 8).r == 255, pass)
                << "function " << (i < 8 ? funcs[i] : 0) << " depth " << z;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Texture coordinates: matrices (count 2 with the offset in row 3, projected count 3) and the
// three generation modes.

// Red in the first quarter (u < 0.25), green elsewhere: sample points stay away from edges.
D3DCOLOR Halves(UINT x, UINT) {
    // On a 4-texel-wide texture only column 0 is red, so red means u < 0.25.
    return x < 1 ? 0xFFFF0000 : 0xFF00FF00;
}

TEST_F(PixelTest, TexCoordGenerationAndTransforms) {
    auto tex = MakeTexture(4, Halves);
    std::unique_ptr<CubeTexture> cube;
    // A 2 x 2 cube map with one solid colour per face, indexed by D3DCUBEMAP_FACES order, so any
    // sample tells which face was hit.
    ASSERT_EQ(dev_->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    const D3DCOLOR faceColours[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00,
                                     0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};
    for (DWORD f = 0; f < 6; ++f) {
        D3DLOCKED_RECT lr;
        ASSERT_EQ(cube->LockRect(f, 0, &lr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) +
                                                 y * lr.Pitch)[x] = faceColours[f];
        cube->UnlockRect(f, 0);
    }
    struct Case {
        const char* name;
        DWORD tci, flags;
        D3DMATRIX matrix;
        bool useCube;
        D3DCOLOR want;  // at the centre pixel
        DWORD address = D3DTADDRESS_WRAP;
    };
    // Fills the matrix row by row. The ninth value lands in m[2][0], the third row, which is where
    // a 2-component coordinate extended to (u, v, 1) picks up its offset.
    auto m = [](std::initializer_list<float> v) {
        D3DMATRIX r{};
        int k = 0;
        for (float f : v) r.m[k / 4][k % 4] = f, ++k;
        return r;
    };
    const D3DMATRIX id = IdentityMatrix();
    // 11 cases in 4 columns of 16 pixels use three rows.
    const Case cases[] = {
        // Vertex coordinates: u = 0.5 at the centre samples the green half.
        {"passthru", 0, D3DTTFF_DISABLE, id, false, 0xFF00FF00},
        // 2-D scroll: the offset in row 3 moves u to 0.5 - 0.3 = 0.2 (red).
        {"count2 scroll", 0, D3DTTFF_COUNT2,
         m({1, 0, 0, 0, 0, 1, 0, 0, -0.3f, 0, 1, 0, 0, 0, 0, 1}), false, 0xFFFF0000},
        // Projected: (u, v, 1) * M = (0.4u, 0.4v, 0.4 + 0.0); divided by the third = (u, v).
        {"count3 projected", 0, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED,
         m({0.4f, 0, 0, 0, 0, 0.4f, 0, 0, 0, 0, 0.4f, 0, 0, 0, 0, 1}), false, 0xFF00FF00},
        // Camera-space position (0, 0, 4, 1): u = 0.05 * z = 0.2 (red).
        {"camera position", D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT2,
         m({0, 0, 0, 0, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 0, 0, 1}), false, 0xFFFF0000},
        // Camera-space normal (0, 0, -1, 1): u = -0.7 * nz = 0.7 (green).
        {"camera normal", D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2,
         m({0, 0, 0, 0, 0, 0, 0, 0, -0.7f, 0, 0, 0, 0, 0, 0, 1}), false, 0xFF00FF00},
        // Reflection of the view ray (0, 0, 1) about the normal (0, 0, -1) is (0, 0, -1): the
        // negative-z face.
        {"reflection cube", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_DISABLE, id, true,
         faceColours[D3DCUBEMAP_FACE_NEGATIVE_Z]},
        // Camera-space normal into the cube: (0, 0, -1) is the negative-z face as well; rotated
        // by the matrix to +x.
        {"normal cube rotated", D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT3,
         m({0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}), true,
         faceColours[D3DCUBEMAP_FACE_POSITIVE_X]},
        // Addressing: u = 0.5 - 0.8 = -0.3 at the centre. Wrap: 0.7 (green); mirror: 0.3
        // (green); clamp: 0 (red); border: the border colour.
        {"wrap", 0, D3DTTFF_COUNT2, m({1, 0, 0, 0, 0, 1, 0, 0, -0.8f, 0, 1, 0, 0, 0, 0, 1}), false,
         0xFF00FF00, D3DTADDRESS_WRAP},
        {"mirror", 0, D3DTTFF_COUNT2, m({1, 0, 0, 0, 0, 1, 0, 0, -0.8f, 0, 1, 0, 0, 0, 0, 1}),
         false, 0xFF00FF00, D3DTADDRESS_MIRROR},
        {"clamp", 0, D3DTTFF_COUNT2, m({1, 0, 0, 0, 0, 1, 0, 0, -0.8f, 0, 1, 0, 0, 0, 0, 1}), false,
         0xFFFF0000, D3DTADDRESS_CLAMP},
        {"border", 0, D3DTTFF_COUNT2, m({1, 0, 0, 0, 0, 1, 0, 0, -0.8f, 0, 1, 0, 0, 0, 0, 1}),
         false, 0xFF2040FF, D3DTADDRESS_BORDER},
    };
    SetCamera(4.0f);
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    const int cols = 4, edge = 16;
    int i = 0;
    for (const auto& c : cases) {
        SetTile(i++, cols, edge);
        // Cube cases bind the cube map, the others the 4 x 4 red/green texture.
        dev_->SetTexture(0, c.useCube ? static_cast<BaseTexture*>(cube.get()) : tex.get());
        dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.tci);
        dev_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
        // The matrix is set for every case; with D3DTTFF_DISABLE it is not applied.
        dev_->SetTransform(D3DTS_TEXTURE0, &c.matrix);
        // Only U addressing varies. V is at 0.5 at the centre in these cases, so the V mode does
        // not affect the sample.
        dev_->SetTextureStageState(0, D3DTSS_ADDRESSU, c.address);
        // The border colour is set for every tile, but only the border case samples outside the
        // texture.
        dev_->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF2040FF);
        DrawGrid(4.0f);
    }
    const auto img = Read();
    ExpectGolden("texcoords");
    i = 0;
    // Tolerance 1, tighter than the other tests, since every expected value is a pure texel
    // colour.
    for (const auto& c : cases)
        ExpectPixel(TileCentre(img, i++, cols, edge), FromColor(c.want), 1, false, c.name);
}

// ---------------------------------------------------------------------------------------------
// Render targets: a texture and a cube face drawn into, then sampled on the back buffer.

TEST_F(PixelTest, RenderToTextureAndCubeFace) {
    // 32 x 32 so that it maps one texel per pixel onto the 32 x 32 rectangle drawn from it later.
    std::unique_ptr<Texture> rt;
    ASSERT_EQ(dev_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                  D3DPOOL_DEFAULT, &rt),
              D3D_OK);
    std::unique_ptr<CubeTexture> cube;
    ASSERT_EQ(dev_->CreateCubeTexture(16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                      D3DPOOL_DEFAULT, &cube),
              D3D_OK);
    // Its own 32 x 32 depth buffer, matching the texture target's size.
    std::unique_ptr<Surface> depth;
    ASSERT_EQ(dev_->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &depth),
              D3D_OK);
    // The back buffer and its depth surface are kept so they can be bound again after drawing into
    // the textures.
    Surface* back = nullptr;
    Surface* backDepth = nullptr;
    dev_->GetRenderTarget(&back);
    dev_->GetDepthStencilSurface(&backDepth);
    dev_->SetRenderState(D3DRS_LIGHTING, 0);

    // Into the texture: blue background, a red block in its top-left quarter.
    Surface* level = nullptr;
    rt->GetSurfaceLevel(0, &level);
    // The texture target is bound with its matching depth surface.
    ASSERT_EQ(dev_->SetRenderTarget(level, depth.get()), D3D_OK);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    // The red block covers texels 0-15 in both directions: the top-left quarter of the 32 x 32
    // target.
    DrawRect(0, 0, 16, 16, 0xFFFF0000);
    // Into each cube face: its own colour.
    const D3DCOLOR faceColours[6] = {0xFFFF8000, 0xFF008080, 0xFF80FF00,
                                     0xFF800080, 0xFF0080FF, 0xFFFFFF80};
    // Faces are only cleared, so they are bound without depth and only the target is cleared.
    for (DWORD f = 0; f < 6; ++f) {
        Surface* face = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(f, 0, &face), D3D_OK);
        ASSERT_EQ(dev_->SetRenderTarget(face, nullptr), D3D_OK);
        dev_->Clear(0, nullptr, D3DCLEAR_TARGET, faceColours[f], 1.0f, 0);
    }
    ASSERT_EQ(dev_->SetRenderTarget(back, backDepth), D3D_OK);
    D3DVIEWPORT8 vp;
    dev_->GetViewport(&vp);
    // Rebinding the back buffer must restore a full-size viewport, as Direct3D 8's SetRenderTarget
    // does.
    EXPECT_EQ(vp.Width, kSize);  // back to the whole back buffer

    // Texture on the left half, the +x cube face (3-component coordinates) on the right.
    dev_->SetTexture(0, rt.get());
    // SELECTARG1 shows the texture alone, so the rectangle's white colour does not tint it.
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Samples at (4, 4) and (24, 24) fall inside the red block and the blue area.
    DrawRect(0, 0, 32, 32, 0xFFFFFFFF);
    struct CubeVertex {
        float x, y, z, rhw;
        float s, t, r;
    };
    // Every vertex carries the direction (1, 0, 0), so the whole right half samples the +x face.
    const CubeVertex cv[4] = {{32, 0, 0.5f, 1, 1, 0, 0},
                              {64, 0, 0.5f, 1, 1, 0, 0},
                              {32, 32, 0.5f, 1, 1, 0, 0},
                              {64, 32, 0.5f, 1, 1, 0, 0}};
    dev_->SetTexture(0, cube.get());
    // TEXCOORDSIZE3 makes set 0 three floats wide, which a cube lookup needs.
    dev_->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, cv, sizeof(CubeVertex)), D3D_OK);
    const auto img = Read();
    ExpectGolden("render_targets");
    ExpectPixel(Pixel(img, 4, 4), FromColor(0xFFFF0000), 0, false, "texture: drawn block");
    ExpectPixel(Pixel(img, 24, 24), FromColor(0xFF0000FF), 0, false, "texture: cleared colour");
    ExpectPixel(Pixel(img, 48, 16), FromColor(faceColours[D3DCUBEMAP_FACE_POSITIVE_X]), 0, false,
                "cube +x face");
    // Reading the render target texture itself: top row first, as drawn.
    dev_->SetRenderTarget(level, nullptr);
    std::vector<std::uint8_t> tex;
    UINT w = 0, h = 0;
    // Reads whatever target is bound at the time, which is the texture's level 0.
    ASSERT_EQ(dev_->ReadRenderTarget(&tex, &w, &h), D3D_OK);
    ASSERT_EQ(w, 32u);
    EXPECT_EQ(tex[0], 255);                 // (0, 0) red
    // The last pixel (31, 31) starts at byte (31 * 32 + 31) * 4 = 4092. Its red byte is 0 and its
    // blue byte, two further on, is 255.
    EXPECT_EQ(tex[(31 * 32 + 31) * 4], 0);  // (31, 31) blue
    EXPECT_EQ(tex[(31 * 32 + 31) * 4 + 2], 255);
}

// ---------------------------------------------------------------------------------------------
// Stencil: a mask is written without colour, then tested with each function.

TEST_F(PixelTest, Stencil) {
    struct Case {
        DWORD func, ref, pass;
        // After the mask, the left half of each tile holds stencil 1; the right half is expected
        // to hold 0.
        bool insideDrawn, outsideDrawn;  // inside: stencil 1 after the mask, outside: 0
    };
    const Case cases[] = {
        {D3DCMP_EQUAL, 1, D3DSTENCILOP_KEEP, true, false},
        {D3DCMP_NOTEQUAL, 1, D3DSTENCILOP_KEEP, false, true},
        {D3DCMP_LESS, 0, D3DSTENCILOP_KEEP, true, false},  // ref 0 < stencil
        {D3DCMP_ALWAYS, 0, D3DSTENCILOP_KEEP, true, true},
    };
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    // Four cases in 32-pixel tiles form a 2 x 2 grid.
    const int cols = 2, edge = 32;
    int i = 0;
    for (const auto& c : cases) {
        SetTile(i, cols, edge);
        const float ox = static_cast<float>((i % cols) * edge),
                    oy = static_cast<float>((i / cols) * edge);
        // Mask: stencil := 1 in the left half of the tile, colour writes off.
        dev_->SetRenderState(D3DRS_STENCILENABLE, 1);
        // ALWAYS with REPLACE writes the reference value 1 wherever the mask rectangle covers.
        dev_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        dev_->SetRenderState(D3DRS_STENCILREF, 1);
        dev_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        // With colour writes off the mask changes only the stencil, so the tile shows nothing
        // until the second draw.
        dev_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        DrawRect(ox, oy, ox + 16, oy + 32, 0xFFFFFFFF);
        // 0xF turns writing back on for all four channels.
        dev_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        dev_->SetRenderState(D3DRS_STENCILFUNC, c.func);
        dev_->SetRenderState(D3DRS_STENCILREF, c.ref);
        dev_->SetRenderState(D3DRS_STENCILPASS, c.pass);
        // The second rectangle covers the whole tile and is drawn only where the case's stencil
        // test passes. LESS with reference 0 passes where 0 < stencil, inside the mask.
        DrawRect(ox, oy, ox + 32, oy + 32, 0xFF00FF00, 0.4f);
        ++i;
    }
    const auto img = Read();
    ExpectGolden("stencil");
    i = 0;
    for (const auto& c : cases) {
        const int ox = (i % cols) * edge, oy = (i / cols) * edge;
        SCOPED_TRACE("stencil function " + std::to_string(c.func));
        // x + 8 lies inside the 16-pixel mask and x + 24 outside it.
        EXPECT_EQ(Pixel(img, ox + 8, oy + 16).g == 255, c.insideDrawn);
        EXPECT_EQ(Pixel(img, ox + 24, oy + 16).g == 255, c.outsideDrawn);
        ++i;
    }
}

}  // namespace
}  // namespace scenara::gfx::test

namespace scenara::gfx::test {
namespace {

// ---------------------------------------------------------------------------------------------
// Lighting colour sources and normal scaling: a quad facing a directional light head-on
// (N.L = 1), with vertex diffuse and specular colours and a material.

TEST_F(PixelTest, MaterialColourSources) {
    // The specular vertex colour's alpha does not enter the expected value.
    constexpr D3DCOLOR kVertDiffuse = 0xFF4080C0, kVertSpecular = 0x80204060;
    D3DMATERIAL8 mat;
    mat.Diffuse = {0.5f, 0.25f, 0.125f, 1};
    mat.Ambient = {0.25f, 0.5f, 0.75f, 1};
    mat.Emissive = {0.1f, 0.0f, 0.2f, 1};
    mat.Specular = {0.5f, 0.5f, 0.5f, 1};
    mat.Power = 0.0f;  // x^0: full specular wherever the light reaches
    D3DLIGHT8 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.8f, 0.8f, 0.8f, 1};
    light.Specular = {0.4f, 0.4f, 0.4f, 1};
    // Light travelling along +z meets the quad's -z normal head-on, so N·L is 1 at unit scale.
    light.Direction = {0, 0, 1};
    struct Case {
        const char* name;
        DWORD colorVertex, diffuseSrc, ambientSrc, specularSrc, emissiveSrc;
        bool specular;
        float scale;  // uniform world scale
        bool normalize;
    };
    // Six cases in 3 columns of 21 pixels.
    const Case cases[] = {
        {"defaults: diffuse from the vertex", 1, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_COLOR2,
         D3DMCS_MATERIAL, false, 1, false},
        {"colour vertex off: all from the material", 0, D3DMCS_COLOR1, D3DMCS_MATERIAL,
         D3DMCS_COLOR2, D3DMCS_MATERIAL, false, 1, false},
        {"ambient from specular, emissive from diffuse", 1, D3DMCS_MATERIAL, D3DMCS_COLOR2,
         D3DMCS_COLOR2, D3DMCS_COLOR1, false, 1, false},
        {"specular from the vertex specular", 1, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_COLOR2,
         D3DMCS_MATERIAL, true, 1, false},
        {"scaled world dims the light", 1, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_COLOR2,
         D3DMCS_MATERIAL, false, 2, false},
        {"normalised normals undo the scale", 1, D3DMCS_COLOR1, D3DMCS_MATERIAL, D3DMCS_COLOR2,
         D3DMCS_MATERIAL, false, 2, true},
    };
    struct LV {
        float x, y, z, nx, ny, nz;
        D3DCOLOR diffuse, specular;
    };
    // A 2 x 2 quad at the origin facing the camera, with the same colours at every vertex, so the
    // centre pixel is the lit vertex colour.
    const LV quad[4] = {{-1, 1, 0, 0, 0, -1, kVertDiffuse, kVertSpecular},
                        {1, 1, 0, 0, 0, -1, kVertDiffuse, kVertSpecular},
                        {-1, -1, 0, 0, 0, -1, kVertDiffuse, kVertSpecular},
                        {1, -1, 0, 0, 0, -1, kVertDiffuse, kVertSpecular}};
    SetCamera(4.0f);
    // Global ambient 0x40 per channel, the `ga` term of the expected colour.
    dev_->SetRenderState(D3DRS_AMBIENT, 0x00404040);
    dev_->SetMaterial(&mat);
    dev_->SetLight(0, &light);
    dev_->LightEnable(0, true);
    dev_->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    const int cols = 3, edge = 21;
    int i = 0;
    for (const auto& c : cases) {
        // 20 x 20 viewports in 21-pixel cells, depth range 0 to 1; the centre is 10 pixels in.
        D3DVIEWPORT8 vp{
            static_cast<DWORD>(i % cols) * edge, static_cast<DWORD>(i / cols) * edge, 20, 20, 0, 1};
        dev_->SetViewport(&vp);
        dev_->SetRenderState(D3DRS_COLORVERTEX, c.colorVertex);
        dev_->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuseSrc);
        dev_->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, c.ambientSrc);
        dev_->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, c.specularSrc);
        dev_->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, c.emissiveSrc);
        dev_->SetRenderState(D3DRS_SPECULARENABLE, c.specular);
        dev_->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
        D3DMATRIX world = IdentityMatrix();
        // A uniform scale also scales the transformed normal's length, which is what the last two
        // cases compare.
        world._11 = world._22 = world._33 = c.scale;
        dev_->SetTransform(D3DTS_WORLD, &world);
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LV));
        ++i;
    }
    const auto img = Read();
    ExpectGolden("material_sources");

    const V4 vd = FromColor(kVertDiffuse), vs = FromColor(kVertSpecular);
    const V4 md{mat.Diffuse.r, mat.Diffuse.g, mat.Diffuse.b, mat.Diffuse.a};
    const V4 ma{mat.Ambient.r, mat.Ambient.g, mat.Ambient.b, mat.Ambient.a};
    const V4 ms{mat.Specular.r, mat.Specular.g, mat.Specular.b, mat.Specular.a};
    const V4 me{mat.Emissive.r, mat.Emissive.g, mat.Emissive.b, mat.Emissive.a};
    const float ga = 0x40 / 255.0f;
    i = 0;
    for (const auto& c : cases) {
        // With COLORVERTEX off every source is the material. Otherwise COLOR1 is the vertex
        // diffuse, COLOR2 the vertex specular, and MATERIAL the material value.
        auto pick = [&](DWORD src, V4 material) {
            if (!c.colorVertex) return material;
            return src == D3DMCS_COLOR1 ? vd : src == D3DMCS_COLOR2 ? vs : material;
        };
        const V4 cd = pick(c.diffuseSrc, md), ca = pick(c.ambientSrc, ma),
                 cs = pick(c.specularSrc, ms), ce = pick(c.emissiveSrc, me);
        // Without normalisation a uniform world scale s divides the normal's length by s.
        const float ndotl = c.normalize ? 1.0f : 1.0f / c.scale;
        // With Power 0 the highlight factor is 1, so specular is just the light's specular times
        // the chosen specular colour.
        const float specularTerm = c.specular ? light.Specular.r : 0.0f;
        auto channel = [&](float e, float a, float d, float s) {
            // Each channel is emissive + ambient * global ambient + diffuse * light diffuse * N·L,
            // saturated, plus the saturated specular. Red in the first case is 0.1 + 0.25 * 0.251
            // + 0.251 * 0.8 ≈ 0.364. With scale 2 and no normalisation, N·L is 0.5 and red becomes
            // ≈ 0.263.
            return Sat(Sat(e + a * ga + d * light.Diffuse.r * ndotl) + Sat(s * specularTerm));
        };
        const V4 want{channel(ce.r, ca.r, cd.r, cs.r), channel(ce.g, ca.g, cd.g, cs.g),
                      channel(ce.b, ca.b, cd.b, cs.b), 1};
        // Samples the middle of the case's 20 x 20 viewport.
        const int x = (i % cols) * edge + 10, y = (i / cols) * edge + 10;
        ExpectPixel(Pixel(img, x, y), want, 2, false, c.name);
        ++i;
    }
}

}  // namespace
}  // namespace scenara::gfx::test
