// Particle systems and lens flares drawn headless (EGL, llvmpipe) through the scene's render
// pass, compared with golden images (tests/kinds/golden/effects_*.png; SCENARA_UPDATE_GOLDEN=1
// rewrites them) and probed where a formula says what a pixel must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "d3dx/mesh.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "images/image.h"
#include "images/load.h"
#include "materials/material.h"
#include "objects/device_matrix.h"
#include "objects/kinds/lens_flare.h"
#include "objects/kinds/particle_system.h"
#include "objects/mesh_obj.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara {
namespace {

// The render target is 160 x 120, so the formulas below put the screen centre at (80, 60) and use
// 60 pixels for half the height.
constexpr int kW = 160, kH = 120;

// Pixels are packed RGBA bytes, row after row, with w * 4 bytes per row and no padding.
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    // The caller keeps x in [0, w) and y in [0, h); the result points at that pixel's R, G, B, A
    // bytes.
    const std::uint8_t* At(int x, int y) const { return &rgba[(std::size_t(y) * w + x) * 4]; }
    // This is the brightest colour channel, with alpha ignored, and the tests use it as their
    // lit-or-dark measure.
    int Max(int x, int y) const { return std::max({At(x, y)[0], At(x, y)[1], At(x, y)[2]}); }
};

// A failed read is recorded as a non-fatal failure and the image is still returned, with whatever
// size the device reported from its starting value of 0.
Image Read(gfx::Device& d) {
    Image img;
    gfx::UINT w = 0, h = 0;
    EXPECT_EQ(d.ReadRenderTarget(&img.rgba, &w, &h), gfx::D3D_OK);
    img.w = static_cast<int>(w);
    img.h = static_cast<int>(h);
    return img;
}

// Compares with tests/kinds/golden/effects_<name>.png within `tolerance` levels per channel;
// a differing image is written to the test output folder.
void ExpectGolden(const Image& img, const std::string& name, int tolerance = 2) {
    const std::string golden =
        std::string(SCENARA_SOURCE_DIR) + "/tests/kinds/golden/effects_" + name + ".png";
    // Update mode is on only when the variable is exactly "1". It then rewrites the golden file
    // and returns without comparing.
    const char* update = std::getenv("SCENARA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(gfx::WritePng(golden, img.w, img.h, img.rgba.data()).ok());
        return;
    }
    // The golden PNG is loaded as stored, without building mipmaps, and its first level is the one
    // compared.
    Result<images::Image> ref = images::LoadImageFile(golden, images::MipChain::kAsStored);
    ASSERT_TRUE(ref.ok()) << ref.error().Describe();
    // A size mismatch ends the function early because ASSERT returns from a void function, so no
    // per-pixel comparison runs.
    ASSERT_EQ(ref->width, img.w);
    ASSERT_EQ(ref->height, img.h);
    // Each entry is one pixel packed as 0xAARRGGBB, in the same row-major order as img.rgba.
    const std::vector<std::uint32_t> argb = images::LevelToArgb(*ref, 0);
    int worst = 0;
    // Only R, G and B are compared, and alpha is ignored. The shift 16 - 8c picks red, then green,
    // then blue; for example, for 0xFF336699 with c = 1, (>> 8) & 0xFF gives 0x66, the green byte.
    for (int i = 0; i < img.w * img.h; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(
                worst, std::abs(int(img.rgba[i * 4 + c]) - int((argb[i] >> (16 - 8 * c)) & 0xFF)));
    // worst is the single largest channel difference over the whole image, so one pixel off by
    // more than the tolerance fails the test.
    if (worst > tolerance) {
        const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR");
        // The environment variable overrides the folder fixed at build time.
        const std::string dir = out ? out : SCENARA_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        gfx::WritePng(dir + "/effects_" + name + ".actual.png", img.w, img.h, img.rgba.data());
        ADD_FAILURE() << name << ": largest channel difference " << worst;
    }
}

// A scene wired as the program wires one, on its own headless device: default camera at
// (-10, 3, 0) looking along +x, so a new object stands at (2, 3, 0), in the screen centre.
class EffectsScene : public ::testing::Test {
protected:
    // The order matters here. The texture list gets the device and is put into ctx before the
    // scene is built from ctx. The scene is then wired, filled by NewScene and made current. The
    // two render states at the end are set on the device that every test in this fixture draws on.
    void SetUp() override {
        Error err;
        device = gfx::CreateHeadlessDevice(kW, kH, &err, /*software=*/true);
        // When no device can be made the test is skipped. TearDown still runs and then finds scene
        // null.
        if (!device) GTEST_SKIP() << "no headless device: " << err.Describe();
        textures.UseDevice(device.get());
        ctx.textures = &textures;
        scene = std::make_unique<CScene>(ctx);
        WireScene(ctx, *scene, &stash, device.get());
        scene->NewScene();
        MakeSceneCurrent(ctx, scene.get());
        device->SetRenderState(gfx::D3DRS_ZENABLE, 1);
        device->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
    }
    // The scene is un-set as current before it is destroyed, so ctx never points at a freed scene.
    void TearDown() override {
        if (scene) MakeSceneCurrent(ctx, nullptr);
        scene.reset();
    }

    // A material of one pass that blends additively with the lit colour (no texture).
    int AdditiveMaterial() {
        // This static_cast relies on the scene's material set being a SceneMaterialSet.
        auto* set = static_cast<SceneMaterialSet*>(scene->Materials());
        int slot = 0;
        CMaterial* m = set->Manager().NewMaterial(&slot);
        auto* pass = static_cast<CTextureShader*>(m->AddPass(101));
        pass->SetEnabled(1);
        pass->alphaBlend = 1;
        // Source-alpha on top of ONE gives dest + src * alpha, so overlapping quads brighten each
        // other instead of covering each other.
        pass->srcBlend = gfx::D3DBLEND_SRCALPHA;
        pass->destBlend = gfx::D3DBLEND_ONE;
        // With depth writes off, one blended quad does not depth-reject the quads drawn after it
        // behind it.
        pass->zWrite = 0;
        return slot;
    }
    // A slot alone is not enough: the material is applied only once it is also enabled.
    void Bind(CObj& obj, int slot) {
        obj.SetMaterialSlot(slot);
        obj.SetMaterialEnabled(1);
    }

    // Frames 0.1 s apart (a particle step of 0.01 each); returns the last one.
    Image Draw(int frames, float start = 1.0f) {
        for (int f = 0; f < frames; ++f) {
            // Times start at `start` and rise by 0.1. Draw(45) runs from 1.0 to 5.4, and a later
            // Draw(2, 5.0f) keeps time moving forward past earlier frames.
            ctx.appTime = start + 0.1f * static_cast<float>(f);
            RenderSceneFrame(ctx, *device);
        }
        return Read(*device);
    }

    // Screen position of a world point through the active camera.
    D3DXVECTOR3 Project(const D3DXVECTOR3& p) {
        CCamera* cam = scene->Active();
        D3DXViewport vp{0, 0, kW, kH, 0, 1};
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        D3DXVECTOR3 s;
        D3DXVec3Project(&s, &p, &vp, &cam->Projection(), &cam->View(), &world);
        return s;
    }

    // Members are destroyed in reverse order, so the scene, the stash and the textures go before
    // the device they were given.
    std::unique_ptr<gfx::Device> device;
    Context ctx;
    CTextureList textures;
    SceneAlphaStash stash;
    std::unique_ptr<CScene> scene;
};

// --- particle system

using ParticleRender = EffectsScene;

TEST_F(ParticleRender, BurstMatchesItsGoldenAndReachesAsHighAsItsTopParticle) {
    // A negative slot means the kind could not be created.
    const int slot = scene->CreateObjectOfKind(kKindParticleSystem);
    ASSERT_GE(slot, 0);
    CObj& obj = *scene->Object(slot);
    auto& ps = dynamic_cast<CParticleSystem&>(*obj.Kind());
    EXPECT_EQ(ps.Built(), 1);
    ASSERT_NE(obj.Mesh(), nullptr);
    EXPECT_EQ(static_cast<CMeshObj*>(obj.Mesh())->Name(), "Settings");

    ParticleEngine& e = ps.Engine();
    ParticleParams p = e.Params();
    p.emission = 600;
    p.life = 1.0f;
    p.speed = 6.0f;
    p.speedVariability = 2.0f;
    p.theta = 35.0f;
    p.colourStart = {1, 0.9f, 0.3f, 1};
    p.colourMiddle = {1, 0.35f, 0.05f, 1};
    p.colourEnd = {0.4f, 0.05f, 0, 1};
    p.colourVariability = {0.1f, 0.1f, 0.1f, 0};
    p.sizeStart = 0.12f;
    p.sizeMiddle = 0.2f;
    p.sizeEnd = 0.08f;
    p.sizeVariability = 0.04f;
    // These settings make a dense, short-lived fiery burst: the colour runs from yellow through
    // orange to dark red, and the size swells and then shrinks.
    e.SetParams(p);
    // The gravity points up with a small magnitude, and the check below relies on it: no particle
    // ends up under the emitter.
    e.SetGravityStartDirection({0, 1, 0});
    e.SetGravityStartMagnitude(0.05f);
    e.SetGravityEndMagnitude(0.1f);
    Bind(obj, AdditiveMaterial());

    const Image img = Draw(45);
    ExpectGolden(img, "particle_burst");

    // The highest lit row is the top edge of the highest particle's quad.
    float top = 1e9f;
    int alive = 0;
    // yScale is cot(fov / 2), the projection's vertical scale factor.
    const float yScale = 1.0f / std::tan(scene->Active()->Fov() * 0.5f);
    for (const Particle& q : e.Particles()) {
        if (!q.Alive()) continue;
        ++alive;
        const D3DXVECTOR3 s = Project(q.position);
        // The camera sits at x = -10 looking along +x, so depth is the distance along x. A
        // particle at x = 2 has depth 12.
        const float depth = q.position.x + 10.0f;
        // The quad's top lies q.size world units above its centre, and screen y grows downward, so
        // the offset is subtracted. For example, with size 0.2, yScale 1 and depth 12, the offset
        // is 0.2 / 12 * 60 = 1 pixel above the centre.
        top = std::min(top, s.y - q.size * yScale / depth * (kH * 0.5f));
    }
    // Particles that have died are skipped above, and at least 200 must still be alive for the
    // top-edge check to mean anything.
    EXPECT_GT(alive, 200);
    int firstLit = -1;
    // Rows are scanned from the top. The break leaves the x loop, and the condition firstLit < 0
    // then stops the y loop.
    for (int y = 0; y < kH && firstLit < 0; ++y)
        for (int x = 0; x < kW; ++x)
            if (img.Max(x, y) > 8) {
                firstLit = y;
                break;
            }
    // The allowed 1.5 pixels covers rasterisation rounding of the quad edge.
    EXPECT_NEAR(firstLit, top, 1.5f);
    // Nothing falls below the emitter yet: the rows well under it are empty.
    for (int x = 0; x < kW; ++x) EXPECT_LE(img.Max(x, kH - 5), 8) << "x " << x;
}

// The batched draw and the one-draw-per-particle draw give the same image under the device
// states particles meet: lit with and without lights, blended, fogged, unlit and textured.
struct PathCase {
    // name labels the failures of each case.
    const char* name;
    // This function sets the device states for one case. It receives the checker texture, which
    // only the textured cases bind.
    void (*states)(gfx::Device&, gfx::Texture*);
};

// The only state set is a mid-grey ambient, with lighting left on and no lights enabled.
void Opaque(gfx::Device& d, gfx::Texture*) {
    d.SetRenderState(gfx::D3DRS_AMBIENT, 0x00606060);
}
// This case enables a point light with distance attenuation and a second light shining along +z,
// and adds additive blending without depth writes.
void LightsAndAdditive(gfx::Device& d, gfx::Texture*) {
    using namespace gfx;
    d.SetRenderState(D3DRS_AMBIENT, 0x00202020);
    D3DLIGHT8 point;
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {1, 1, 1, 1};
    point.Ambient = {0.3f, 0.1f, 0.2f, 1};
    point.Position = {0, 1, 5};
    point.Range = 100;
    point.Attenuation0 = 1;
    point.Attenuation1 = 0.05f;
    d.SetLight(0, &point);
    d.LightEnable(0, true);
    D3DLIGHT8 sun;
    sun.Diffuse = {1, 1, 1, 1};
    sun.Ambient = {0.1f, 0.1f, 0.1f, 1};
    sun.Direction = {0, 0, 1};
    d.SetLight(1, &sun);
    d.LightEnable(1, true);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
}
// Linear table fog runs from distance 3 to 9 in a fixed colour, with ordinary source-over alpha
// blending.
void FogAndAlpha(gfx::Device& d, gfx::Texture*) {
    using namespace gfx;
    d.SetRenderState(D3DRS_FOGENABLE, 1);
    d.SetRenderState(D3DRS_FOGCOLOR, 0xFF304060);
    d.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    d.SetRenderState(D3DRS_FOGSTART, FloatToDword(3.0f));
    d.SetRenderState(D3DRS_FOGEND, FloatToDword(9.0f));
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}
// Lighting is off, so the output is the texture times the vertex colour.
void UnlitTextured(gfx::Device& d, gfx::Texture* t) {
    using namespace gfx;
    d.SetRenderState(D3DRS_LIGHTING, 0);
    d.SetTexture(0, t);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
}
// This case is lit and textured, and the alpha is modulated too, so the checker's translucent
// squares show through the blending.
void TexturedLit(gfx::Device& d, gfx::Texture* t) {
    using namespace gfx;
    d.SetRenderState(D3DRS_AMBIENT, 0x00808080);
    d.SetTexture(0, t);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}
void SpecularAlphaFog(gfx::Device& d, gfx::Texture*) {
    using namespace gfx;  // fog from the specular alpha: drawn one by one
    d.SetRenderState(D3DRS_FOGENABLE, 1);
    d.SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    d.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    d.SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
}

TEST(ParticleDrawPaths, BatchedImageEqualsOneDrawPerParticle) {
    const PathCase cases[] = {{"opaque", Opaque},
                              {"lights, additive", LightsAndAdditive},
                              {"fog, alpha", FogAndAlpha},
                              {"unlit, textured", UnlitTextured},
                              {"lit, textured, alpha", TexturedLit},
                              {"specular-alpha fog", SpecularAlphaFog}};
    Error err;
    // This test draws on its own device with no scene, calling the engine directly.
    auto device = gfx::CreateHeadlessDevice(kW, kH, &err, true);
    if (!device) GTEST_SKIP() << err.Describe();
    gfx::Device& d = *device;

    std::unique_ptr<gfx::Texture> checker;
    ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &checker),
              gfx::D3D_OK);
    gfx::D3DLOCKED_RECT locked;
    ASSERT_EQ(checker->LockRect(0, &locked, 0), gfx::D3D_OK);
    // Each row is addressed through Pitch, because rows of a locked texture may be wider than 8
    // pixels. Squares with odd x + y are opaque white and the rest a translucent colour.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                             y * locked.Pitch)[x] =
                ((x + y) & 1) ? 0xFFFFFFFF : 0x80406080;
    checker->UnlockRect(0);

    // A burst seen from (0, 0, -8) by a camera turned a little about y and x.
    Context ctx;
    // The engine runs on a bare Context with no scene or object.
    ParticleEngine e(ctx);
    ParticleParams p = e.Params();
    p.emission = 3000;
    p.life = 2.0f;
    p.speed = 3.0f;
    p.speedVariability = 2.0f;
    p.theta = 120.0f;
    p.sizeStart = 0.3f;
    p.sizeVariability = 0.2f;
    p.colourStart = {0.8f, 0.5f, 0.2f, 0.7f};
    p.colourVariability = {0.3f, 0.3f, 0.3f, 0.3f};
    p.colourMiddle = {0.2f, 0.6f, 1, 0.9f};
    p.colourEnd = {1, 1, 1, 0.2f};
    e.SetParams(p);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    D3DXMATRIX camera, turn;
    D3DXMatrixRotationYawPitchRoll(&camera, 0.3f, 0.2f, 0.1f);
    D3DXMatrixTranslation(&turn, 0, 0, -8);
    // In D3DX row-vector order this rotates first and then moves to (0, 0, -8). The view matrix is
    // the inverse of that camera placement.
    camera = camera * turn;
    D3DXMATRIX view, proj;
    D3DXMatrixInverse(&view, nullptr, &camera);
    // The projection uses a 0.9-radian vertical field of view, the 160/120 aspect, near plane 1
    // and far plane 50.
    D3DXMatrixPerspectiveFovLH(&proj, 0.9f, float(kW) / kH, 1.0f, 50.0f);
    const gfx::D3DMATRIX v = ToDeviceMatrix(view), pr = ToDeviceMatrix(proj);

    // Drawn batched first while few particles live, so that the batch buffers are made small
    // and the draws below, with many more, must grow them.
    int steps = 0;
    // Updates run in 0.01 steps until some particle lives, at most 5 times.
    while (e.LiveCount() == 0 && steps < 5) {
        e.Update(0, 0.01f, world);
        ++steps;
    }
    // The small live count here keeps the first batched draw's buffers small.
    ASSERT_GT(e.LiveCount(), 0);
    ASSERT_LT(e.LiveCount(), 100);
    d.BeginScene();
    e.Draw(d, camera, ParticleDrawPath::kBatched);
    d.EndScene();
    // The particles are stepped on to 30 updates in all, so that many more are alive.
    for (; steps < 30; ++steps) e.Update(0, 0.01f, world);
    ASSERT_GT(e.LiveCount(), 500);

    // Path 0 draws one particle per draw and path 1 draws in batches. Both run with the same
    // particles, because nothing is updated between them.
    for (const PathCase& c : cases) {
        Image images[2];
        for (int path = 0; path < 2; ++path) {
            // The transforms and Z are set again before every draw, so both paths start from
            // identical states.
            d.SetTransform(gfx::D3DTS_VIEW, &v);
            d.SetTransform(gfx::D3DTS_PROJECTION, &pr);
            d.SetRenderState(gfx::D3DRS_ZENABLE, 1);
            c.states(d, checker.get());
            d.Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0xFF102030, 1, 0);
            d.BeginScene();
            e.Draw(d, camera, path == 0 ? ParticleDrawPath::kEach : ParticleDrawPath::kBatched);
            d.EndScene();
            images[path] = Read(d);
            // Back to the defaults for the next case.
            d.SetRenderState(gfx::D3DRS_LIGHTING, 1);
            d.SetRenderState(gfx::D3DRS_FOGENABLE, 0);
            d.SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
            d.SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
            d.LightEnable(0, false);
            d.LightEnable(1, false);
            d.SetTexture(0, nullptr);
            d.SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
            d.SetTextureStageState(0, gfx::D3DTSS_ALPHAOP, gfx::D3DTOP_SELECTARG1);
        }
        // Vertex colours are 8-bit where the material is float: a level either way per term,
        // a few where several translucent particles add up.
        int worst = 0, off = 0, lit = 0;
        // diff is the largest channel gap at one pixel between the two paths.
        for (std::size_t i = 0; i < images[0].rgba.size(); i += 4) {
            int diff = 0;
            for (int ch = 0; ch < 3; ++ch)
                diff = std::max(diff, std::abs(images[0].rgba[i + ch] - images[1].rgba[i + ch]));
            worst = std::max(worst, diff);
            off += diff > 2;
            // A pixel counts as lit when its red or blue differs from the clear colour 0xFF102030,
            // whose red is 0x10 and blue 0x30. Green is not looked at.
            lit += images[0].rgba[i] != 0x10 || images[0].rgba[i + 2] != 0x30;
        }
        // For 160 x 120 this needs more than 960 lit pixels, so a case that draws almost nothing
        // cannot pass trivially.
        EXPECT_GT(lit, kW * kH / 20) << c.name;
        EXPECT_LE(worst, 4) << c.name;
        // For 160 x 120 this allows at most 19 pixels that differ by more than 2.
        EXPECT_LE(off, kW * kH / 1000) << c.name;
        // Only the batched image of the opaque case is also held against a golden image.
        if (c.states == Opaque) ExpectGolden(images[1], "particle_paths_opaque");
    }
}

// --- lens flare

using LensFlareRender = EffectsScene;

TEST_F(LensFlareRender, CreatedFlareSitsInTheLastPassWithAnInvisiblePlaceholder) {
    const int slot = scene->CreateObjectOfKind(kKindLensFlare);
    ASSERT_GE(slot, 0);
    CObj& obj = *scene->Object(slot);
    // The flare is created in the last render pass, with the name "Lens Flare" and an invisible
    // "Settings" mesh that has one material.
    EXPECT_EQ(obj.GetRenderOrder(), kRenderLast);
    EXPECT_EQ(obj.Name(), "Lens Flare");
    auto* mesh = dynamic_cast<CMeshObj*>(obj.Mesh());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Name(), "Settings");
    EXPECT_EQ(mesh->Visible(), 0);
    EXPECT_EQ(mesh->MaterialCount(), 1);
}

struct FlareView {
    const char* name;
    D3DXVECTOR3 position;
};

TEST_F(LensFlareRender, GlowAndBurnoutInAndOutOfView) {
    const int slot = scene->CreateObjectOfKind(kKindLensFlare);
    CObj& obj = *scene->Object(slot);
    auto& flare = dynamic_cast<CLensFlare&>(*obj.Kind());
    // Intensity 0.6 fixes the glow's brightness in the pixel checks below, and burnout is switched
    // on.
    flare.Settings().intensity = 0.6f;
    flare.Settings().screenBurnout = 1;
    Bind(obj, AdditiveMaterial());

    // In view: the flare in the screen centre, 12 units away. The glow is 12 x 0.2 = 2.4 units
    // to each side: 2.4 / 12 x yScale x 60 pixels; the burnout covers the screen with
    // alpha 0.5 x 0.6 x f on black, the glow adds 0.6.
    obj.Transform().SetPosition(ctx, 2, 3, 0);
    // These frames run at times 1.0 and 1.1.
    Image in = Draw(2);
    ExpectGolden(in, "lens_flare_in_view");
    // The centre factor near 1 says the flare sits at the screen centre, and it scales the
    // burnout.
    const float f = flare.LastCentreFactor();
    EXPECT_GT(f, 0.95f);
    EXPECT_EQ(flare.Settings().visible, 1);
    const float yScale = 1.0f / std::tan(scene->Active()->Fov() * 0.5f);
    // For example, with yScale 1 this gives 2.4 / 12 * 60 = 12 pixels.
    const float half = 2.4f / 12.0f * yScale * (kH * 0.5f);
    // With f = 1 this is 0.3 * 255 = 76.5, which rounds to 77.
    const int burn = static_cast<int>(std::lround(0.5f * 0.6f * f * 255));
    // With f = 1 this is 0.9 * 255 = 229.5, which rounds to 230. The result is capped at 255.
    const int glow = std::min(255, static_cast<int>(std::lround((0.6f + 0.5f * 0.6f * f) * 255)));
    // The green channel is sampled two pixels inside the glow's top edge, where glow and burnout
    // add, and two pixels outside it, where only the burnout shows.
    EXPECT_NEAR(in.At(kW / 2, kH / 2 - int(half) + 2)[1], glow, 2);
    EXPECT_NEAR(in.At(kW / 2, kH / 2 - int(half) - 2)[1], burn, 2);
    // The screen corner lies outside the glow, so only the burnout shows there.
    EXPECT_NEAR(in.At(2, 2)[0], burn, 2);

    // Out of view: 8 units to the left of the view axis. The point counts as visible, the
    // centre factor is below 0 (no burnout), and the glow's right part shows at the left edge.
    obj.Transform().SetPosition(ctx, 2, 3, 8);
    // These frames run at times 5.0 and 5.1, after the frames above.
    Image out = Draw(2, 5.0f);
    ExpectGolden(out, "lens_flare_out_of_view");
    EXPECT_LT(flare.LastCentreFactor(), 0.0f);
    EXPECT_EQ(flare.Settings().visible, 1);
    // xScale is the horizontal projection scale, yScale divided by the aspect ratio.
    const float xScale = yScale / scene->Active()->Aspect();
    // d = sqrt(208) ≈ 14.42, so the glow reaches d * 0.2 ≈ 2.88 units to each side.
    const float d = std::sqrt(12.0f * 12.0f + 8.0f * 8.0f);
    // In view space the right edge is at -8 + 2.88 = -5.12 units, which becomes -5.12 * xScale /
    // 12 in screen units and is then mapped to pixels by (1 + s) * 80.
    const float rightEdge = (1.0f + (-8.0f + d * 0.2f) * xScale / 12.0f) * (kW * 0.5f);
    // Without burnout the glow alone gives 0.6 * 255 = 153.
    EXPECT_NEAR(out.At(int(rightEdge) - 2, kH / 2)[0], 153, 2);
    EXPECT_LE(out.At(int(rightEdge) + 2, kH / 2)[0], 2);
    EXPECT_LE(out.At(kW / 2, kH / 2)[0], 2);
}

TEST_F(LensFlareRender, AMeshBetweenCameraAndFlareHidesIt) {
    const int slot = scene->CreateObjectOfKind(kKindLensFlare);
    auto& flare = dynamic_cast<CLensFlare&>(*scene->Object(slot)->Kind());
    // The flare sits at the default position (2, 3, 0) and is visible while nothing is in the way.
    Draw(1);
    EXPECT_EQ(flare.Settings().visible, 1);

    // A box halfway between the camera (-10, 3, 0) and the flare (2, 3, 0).
    auto wall = std::make_unique<CObj>();
    auto mesh = std::make_unique<CMeshObj>();
    std::unique_ptr<d3dx::Mesh> box;
    ASSERT_EQ(d3dx::D3DXCreateBox(device.get(), 1, 1, 1, &box), gfx::D3D_OK);
    mesh->SetSystemMesh(device.get(), std::move(box));
    mesh->RestoreDeviceObjects(device.get());
    mesh->SetMaterialCount(1);
    wall->SetMesh(std::move(mesh));
    // The object's box is copied from the mesh's bounds.
    wall->Box() = static_cast<CMeshObj*>(wall->Mesh())->Box();
    wall->Transform().SetPosition(ctx, -4, 3, 0);
    // The wall goes into the slot after the flare.
    scene->SetObject(slot + 1, std::move(wall));
    // The frame runs at time 3.0, after the first frame.
    Draw(1, 3.0f);
    EXPECT_EQ(flare.Settings().visible, 0);
}

TEST(LensFlareGeometry, GlowWidthIsAFifthOfTheDistanceTimesScaleOnEachSide) {
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, 0.4f, -0.3f, 0.2f);
    const D3DXVECTOR3 flare(10, 20, 30), camera(10, 20, -20);  // 50 units
    for (float scale : {1.0f, 0.5f}) {
        // The rotation r is arbitrary, and the checks below must hold whatever it is.
        const D3DXMATRIX w = CLensFlare::GlowWorld(flare, camera, r, scale);
        D3DXVECTOR3 a(-1, 1, 0), b(1, 1, 0), c(0, 0, 0);
        D3DXVec3TransformCoord(&a, &a, &w);
        D3DXVec3TransformCoord(&b, &b, &w);
        D3DXVec3TransformCoord(&c, &c, &w);
        const D3DXVECTOR3 ab = b - a;
        // The points a and b are 2 local units apart. The distance is 50, so each side is 50 * 0.2
        // = 10 units times scale, and a to b spans 20 * scale.
        EXPECT_NEAR(D3DXVec3Length(&ab), 20.0f * scale, 1e-3f);
        // The local origin must land exactly on the flare position.
        EXPECT_EQ(c, flare);
    }
}

TEST(LensFlareBlob, HandMadeRecordRoundTripsAndAShortOneIsRefused) {
    ByteWriter w;
    w.F32(0.75f);
    w.I32(1);
    w.I32(1);
    w.F32(0.3f);
    w.F32(0.02f);
    w.F32(0.04f);
    // The record is six 4-byte values, 24 bytes in all, and must equal the record size the kind
    // expects.
    const Bytes record = std::move(w).Release();
    ASSERT_EQ(record.size(), kLensFlareRecordSize);

    Context ctx;
    CLensFlare flare(ctx);
    // Built is set to 1 first, so that the load visibly resetting it to 0 can be checked.
    flare.SetBuilt(1);
    ASSERT_TRUE(flare.LoadBlob(record).ok());
    EXPECT_EQ(flare.Built(), 0);
    EXPECT_FLOAT_EQ(flare.Settings().intensity, 0.75f);
    EXPECT_EQ(flare.Settings().screenBurnout, 1);
    EXPECT_FLOAT_EQ(flare.Settings().burnoutAmount, 0.3f);
    EXPECT_FLOAT_EQ(flare.Settings().fadeOut, 0.04f);
    // Saving must give back the exact bytes that were loaded.
    EXPECT_EQ(flare.SaveBlob(), record);

    // Only the first 20 bytes are passed, so the load must be refused, and the error must name
    // that length.
    Status s = flare.LoadBlob(ByteSpan(record).first(20));
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().reason.find("20 bytes"), std::string::npos) << s.error().reason;
    // After a refused load, the settings are those of the last good load.
    EXPECT_EQ(flare.SaveBlob(), record);
}

}  // namespace
}  // namespace scenara
