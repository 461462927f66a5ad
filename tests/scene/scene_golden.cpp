/*
 * Builds a scene for golden-image tests on a headless software device, draws frames through
 * RenderSceneFrame, reads the render target back into an RGBA byte buffer and compares it with
 * stored PNGs. Make wires the device, texture list, context and scene in that order, and the
 * destructor clears the current scene before destroying it. Pixel probes and screen projections
 * read the buffer and camera of the last Draw. ExpectGolden either rewrites the reference image or
 * counts pixels whose worst RGB channel exceeds the tolerance.
 */
#include "tests/scene/scene_golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "images/load.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"

namespace scenara::test {

std::unique_ptr<GoldenScene> GoldenScene::Make(int width, int height, Error* error) {
    std::unique_ptr<GoldenScene> g(new GoldenScene);
    g->m_width = width;
    g->m_height = height;
    g->m_device = gfx::CreateHeadlessDevice(static_cast<gfx::UINT>(width),
                                            static_cast<gfx::UINT>(height), error,
                                            /*software=*/true);
    if (!g->m_device) return nullptr;
    // The context's message sink and texture list are set before the scene is constructed from the
    // context.
    g->m_ctx.messages = &g->m_messages;
    g->m_textures.SetSearchPaths(&g->m_paths);
    g->m_textures.UseDevice(g->m_device.get());
    g->m_ctx.textures = &g->m_textures;
    g->m_scene = std::make_unique<CScene>(g->m_ctx);
    CScene& scene = *g->m_scene;
    WireScene(g->m_ctx, scene, &g->m_stash, g->m_device.get());
    scene.NewScene();
    MakeSceneCurrent(g->m_ctx, &scene);
    // The application's device set-up before the first frame.
    g->m_device->SetRenderState(gfx::D3DRS_ZENABLE, 1);
    g->m_device->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);
    return g;
}

GoldenScene::~GoldenScene() {
    // The context stops naming the scene before the scene object is destroyed.
    MakeSceneCurrent(m_ctx, nullptr);
    m_scene.reset();
}

CMaterialManager& GoldenScene::Materials() {
    // The cast is unchecked; it relies on the scene's material set being a SceneMaterialSet.
    return static_cast<SceneMaterialSet*>(m_scene->Materials())->Manager();
}

void GoldenScene::PlaceCamera(float x, float y, float z) {
    CCamera& cam = *m_scene->Camera(0);
    cam.SetPosition(m_ctx, x, y, z);
    cam.SetOrientation(m_ctx, {0, 0, 1}, {0, 1, 0});
}

CObj* GoldenScene::AddCube(int slot, float x, float y, float z, float scale) {
    // AddObject reports the slot it filled, and any other value is treated as failure.
    if (m_scene->AddObject(kCorpusCube, slot) != slot) return nullptr;
    CObj* obj = m_scene->Object(slot);
    // An object with no child mesh counts as a cube that did not load.
    if (!obj || !obj->FirstChild()) return nullptr;
    obj->Transform().SetPosition(m_ctx, x, y, z);
    obj->Transform().SetScale(m_ctx, scale, scale, scale);
    return obj;
}

CTextureShader* GoldenScene::NewPass(int* slotOut) {
    CMaterial* m = Materials().NewMaterial(slotOut);
    return m ? static_cast<CTextureShader*>(m->AddPass(kTextureShaderKind)) : nullptr;
}

void GoldenScene::Bind(CObj& obj, int slot) {
    obj.SetMaterialSlot(slot);
    obj.SetMaterialEnabled(1);
}

void GoldenScene::Draw(float t) {
    m_scene->SetTime(t);
    m_ctx.appTime = t;
    ASSERT_EQ(RenderSceneFrame(m_ctx, *m_device), gfx::D3D_OK);
    gfx::UINT w = 0, h = 0;
    ASSERT_EQ(m_device->ReadRenderTarget(&m_image, &w, &h), gfx::D3D_OK);
    ASSERT_EQ(static_cast<int>(w), m_width);
    ASSERT_EQ(static_cast<int>(h), m_height);
}

Pixel GoldenScene::At(int x, int y) const {
    // Row-major RGBA with 4 bytes per pixel and no bounds check; at width 160, pixel (2, 1) starts
    // at byte (160 + 2) * 4 = 648.
    const std::size_t i = (static_cast<std::size_t>(y) * m_width + x) * 4;
    return {m_image[i], m_image[i + 1], m_image[i + 2], m_image[i + 3]};
}

Pixel GoldenScene::Mean(int x, int y, int r) const {
    int s[4] = {0, 0, 0, 0};
    int n = 0;
    for (int yy = y - r; yy <= y + r; ++yy)
        for (int xx = x - r; xx <= x + r; ++xx) {
            const Pixel p = At(xx, yy);
            s[0] += p.r, s[1] += p.g, s[2] += p.b, s[3] += p.a;
            ++n;
        }
    // Adding n / 2 before dividing rounds to nearest: with r = 1, n = 9 and a sum of 100 gives
    // (100 + 4) / 9 = 11.
    return {(s[0] + n / 2) / n, (s[1] + n / 2) / n, (s[2] + n / 2) / n, (s[3] + n / 2) / n};
}

D3DXVECTOR2 GoldenScene::ScreenOf(const D3DXVECTOR3& world) const {
    const CCamera& cam = *m_scene->Active();
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &cam.View(), &cam.Projection());
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &world, &vp);
    // Normalized x in -1..1 maps to 0..width, and y is flipped because screen rows grow downward;
    // x = 0 lands at 80 on a 160-wide image.
    return {(p.x + 1) / 2 * static_cast<float>(m_width),
            (1 - p.y) / 2 * static_cast<float>(m_height)};
}

Rect GoldenScene::FrontFace(float x, float y, float z, float scale) const {
    const float h = kCubeHalf * scale;
    // The top-left and bottom-right corners of the face at z - h share one depth, so their
    // projections bound an axis-aligned rectangle.
    const D3DXVECTOR2 a = ScreenOf({x - h, y + h, z - h});
    const D3DXVECTOR2 b = ScreenOf({x + h, y - h, z - h});
    return {a.x, a.y, b.x, b.y};
}

Rect Intersect(const Rect& a, const Rect& b) {
    // Disjoint inputs yield x1 <= x0 or y1 <= y0, which Rect::Empty reports.
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

void GoldenScene::ExpectGolden(const std::string& name, int tolerance, double maxOffPercent) const {
    // For example, 0.5 percent of 160 x 120 = 19200 pixels allows 96 pixels beyond the tolerance.
    const int maxOff = static_cast<int>(maxOffPercent / 100.0 * m_width * m_height);
    const std::string golden =
        std::string(SCENARA_SOURCE_DIR) + "/tests/scene/golden/" + name + ".png";
    const char* update = std::getenv("SCENARA_UPDATE_GOLDEN");
    // In update mode the reference is overwritten and nothing is compared.
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(gfx::WritePng(golden, m_width, m_height, m_image.data()).ok());
        return;
    }
    Result<images::Image> ref = images::LoadImageFile(golden, images::MipChain::kAsStored);
    // A missing reference or a size mismatch counts as a difference and writes the actual image.
    bool same = ref.ok() && ref->width == m_width && ref->height == m_height;
    int worst = 0, off = 0;
    if (same) {
        const std::vector<std::uint32_t> argb = images::LevelToArgb(*ref, 0);
        for (std::size_t i = 0; i < argb.size(); ++i) {
            int pixelWorst = 0;
            for (int ch = 0; ch < 3; ++ch) {
                // Channels 0, 1, 2 take shifts 16, 8, 0, the R, G and B bytes of the ARGB word;
                // alpha is not compared.
                const int want = static_cast<int>((argb[i] >> (16 - 8 * ch)) & 0xFF);
                pixelWorst = std::max(pixelWorst, std::abs(m_image[i * 4 + ch] - want));
            }
            worst = std::max(worst, pixelWorst);
            if (pixelWorst > tolerance) ++off;
        }
        same = off <= maxOff;
    }
    if (!same) {
        const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR");
        const std::string dir = out ? out : SCENARA_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        const std::string actual = dir + "/" + name + ".actual.png";
        (void)gfx::WritePng(actual, m_width, m_height, m_image.data());
        ADD_FAILURE() << "image differs from " << golden << " (" << off
                      << " pixels beyond the tolerance, largest channel difference " << worst
                      << "); actual image: " << actual;
    }
}

void SelectOnStage0(CTextureShader& pass, int arg, int textureId) {
    TextureStage& s = pass.stages[0];
    s.enabled = 1;
    s.textureId = textureId;
    // SELECTARG1 for both colour and alpha makes the output depend only on `arg`.
    s.colorOp = gfx::D3DTOP_SELECTARG1;
    s.colorArg1 = arg;
    s.alphaOp = gfx::D3DTOP_SELECTARG1;
    s.alphaArg1 = arg;
}

}  // namespace scenara::test
