/*
 * Runs the render-target tests' world on a headless device: it makes scenes, flat-coloured boxes
 * and textured quads, draws whole frames and reads them back as RGBA bytes. Scenes share one
 * context, whose table and current scene the helpers set. Objects made here are drawn through the
 * scene's normal frame path, with the render-target step supplied by `Frame`. Pixels are found by
 * projecting world points through the active camera. They are checked against a single expected
 * colour, or against a golden PNG with a tolerance.
 */
#include "tests/kinds/targets_world.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "d3dx/mesh.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "images/load.h"
#include "materials/material.h"
#include "objects/device_matrix.h"
#include "objects/kinds/render_targets.h"
#include "objects/load_x.h"
#include "objects/mesh_obj.h"
#include "scene/mesh_services.h"
#include "scene/render_pass.h"

namespace scenara::test {

namespace {

// All colour goes into the emissive term with alpha forced to 0xFF, and diffuse is black, so
// lights cannot change the colour. 0xFF0000 becomes opaque red even though its alpha byte is zero.
gfx::D3DMATERIAL8 Flat(D3DCOLOR colour) {
    gfx::D3DMATERIAL8 m{};
    m.Emissive = D3DToColorValue(colour | 0xFF000000u);
    m.Diffuse = ColorValue{0, 0, 0, 1};
    return m;
}

// Position, normal, texture coordinate.
struct QuadVertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Builds a two-face, four-vertex quad in the z = 0 plane with half sizes (w, h); for w = 2.5 and h
// = 2 the corners are (±2.5, ±2, 0). Returns null if the mesh cannot be created.
std::unique_ptr<d3dx::Mesh> MakeQuad(gfx::Device* device, float w, float h) {
    std::unique_ptr<d3dx::Mesh> m;
    const gfx::DWORD fvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;
    if (gfx::Failed(d3dx::Mesh::Create(2, 4, d3dx::D3DXMESH_MANAGED, fvf, device, &m))) return {};
    // Top left, top right, bottom right, bottom left: clockwise seen from -z.
    const QuadVertex v[4] = {{-w, h, 0, 0, 0, -1, 0, 0},
                             {w, h, 0, 0, 0, -1, 1, 0},
                             {w, -h, 0, 0, 0, -1, 1, 1},
                             {-w, -h, 0, 0, 0, -1, 0, 1}};
    std::uint8_t* data = nullptr;
    m->LockVertexBuffer(0, &data);
    // Copies all four vertices at once: 4 × 8 floats, 128 bytes, matching the XYZ | NORMAL | TEX1
    // layout.
    std::memcpy(data, v, sizeof v);
    m->UnlockVertexBuffer();
    // Two triangles, 0-1-2 and 0-2-3, that share the diagonal from top left to bottom right.
    const gfx::DWORD idx[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) m->SetIndex(static_cast<gfx::DWORD>(k), idx[k]);
    m->SortByAttribute(nullptr, nullptr);
    return m;
}

// Wraps a mesh in an object with one material slot. Device objects are restored before the object
// boxes are computed from the finished mesh.
std::unique_ptr<CObj> MeshObject(gfx::Device* device, std::unique_ptr<d3dx::Mesh> mesh,
                                 const gfx::D3DMATERIAL8& material) {
    auto obj = std::make_unique<CObj>();
    auto m = std::make_unique<CMeshObj>();
    m->SetSystemMesh(device, std::move(mesh));
    m->SetMaterialCount(1);
    m->Materials()[0] = material;
    m->RestoreDeviceObjects(device);
    obj->SetMesh(std::move(m));
    ComputeObjectBoxes(*obj);
    return obj;
}

}  // namespace

TargetsWorld::TargetsWorld(int w, int h) : width(w), height(h) {
    Error err;
    // `err` is not read afterwards; a null device is the only sign of failure and `HasDevice`
    // reports it.
    device = gfx::CreateHeadlessDevice(static_cast<gfx::UINT>(w), static_cast<gfx::UINT>(h), &err);
    // The message sink is wired before the device check, so the context has one even in a skipped
    // test.
    ctx.messages = &messages;
    if (!device) return;
    device->SetRenderState(gfx::D3DRS_ZENABLE, 1);
    textures.UseDevice(device.get());
    ctx.textures = &textures;
    UseRenderTargets(ctx);
}

// The current scene is cleared first, so the context no longer points at a scene while the table's
// references are dropped.
TargetsWorld::~TargetsWorld() {
    MakeSceneCurrent(ctx, nullptr);
    for (auto& s : ctx.scenes) s.reset();
}

CScene& TargetsWorld::AddScene(int slot, const std::string& name, D3DCOLOR background) {
    auto scene = std::make_shared<CScene>(ctx);
    WireScene(ctx, *scene, &stash, device.get());
    scene->NewScene();
    scene->SetName(name);
    scene->SetColor(kChannelScene, background);
    CCamera* cam = scene->Camera(0);
    cam->SetPosition(ctx, 0, 0, -10);
    cam->SetOrientation(ctx, {0, 0, 1}, {0, 1, 0});
    ctx.scenes[static_cast<std::size_t>(slot)] = scene;
    // Only the first scene added becomes current; later scenes leave it as it is.
    if (!ctx.currentScene) MakeSceneCurrent(ctx, scene.get());
    return *scene;
}

CObj& TargetsWorld::AddBox(CScene& scene, int slot, const D3DXVECTOR3& pos, float size,
                           D3DCOLOR colour) {
    std::unique_ptr<d3dx::Mesh> box;
    d3dx::D3DXCreateBox(device.get(), size, size, size, &box);
    auto obj = MeshObject(device.get(), std::move(box), Flat(colour));
    obj->Transform().SetPosition(ctx, pos.x, pos.y, pos.z);
    CObj& ref = *obj;
    scene.SetObject(slot, std::move(obj));
    return ref;
}

CObj& TargetsWorld::AddScreen(CScene& scene, int slot, const D3DXVECTOR3& pos, float w, float h,
                              int textureId) {
    auto obj = MeshObject(device.get(), MakeQuad(device.get(), w, h), Flat(0xFFFFFF));
    obj->Transform().SetPosition(ctx, pos.x, pos.y, pos.z);

    auto* set = static_cast<SceneMaterialSet*>(scene.Materials());
    int materialSlot = 0;
    CMaterial* material = set->Manager().NewMaterial(&materialSlot);
    auto* pass = static_cast<CTextureShader*>(material->AddPass(kTextureShaderKind));
    TextureStage& s = pass->stages[0];
    s.enabled = 1;
    s.textureId = textureId;
    s.colorOp = gfx::D3DTOP_SELECTARG1;
    s.colorArg1 = gfx::D3DTA_TEXTURE;
    s.alphaOp = gfx::D3DTOP_SELECTARG1;
    s.alphaArg1 = gfx::D3DTA_TEXTURE;
    obj->SetMaterialSlot(materialSlot);
    obj->SetMaterialEnabled(1);

    CObj& ref = *obj;
    scene.SetObject(slot, std::move(obj));
    return ref;
}

// The target scene is current only during the factory call; the caller's current scene is restored
// before the object is placed.
CObj& TargetsWorld::AddKind(CScene& scene, int kind, const D3DXVECTOR3& pos) {
    CScene* current = ctx.currentScene;
    MakeSceneCurrent(ctx, &scene);
    const int slot = scene.CreateObjectOfKind(kind);
    MakeSceneCurrent(ctx, current);
    CObj* obj = scene.Object(slot);
    obj->Transform().SetPosition(ctx, pos.x, pos.y, pos.z);
    return *obj;
}

std::vector<std::uint8_t> TargetsWorld::Frame() {
    FrameSteps steps;
    // The render targets are updated inside the frame's own steps, so targets asked for in one
    // frame can be drawn before the next frame's main draw.
    steps.updateRenderTargets = [this] { UpdateRenderTargets(ctx, *device); };
    RenderSceneFrame(ctx, *device, steps);
    std::vector<std::uint8_t> img;
    gfx::UINT w = 0, h = 0;
    // The returned size is not checked; `At` guards against a buffer shorter than width × height ×
    // 4.
    device->ReadRenderTarget(&img, &w, &h);
    return img;
}

void TargetsWorld::Project(CScene& scene, const D3DXVECTOR3& p, int* x, int* y) const {
    const CCamera* cam = scene.Active();
    D3DXMATRIX vp = cam->View() * cam->Projection();
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &p, &vp);
    *x = static_cast<int>(std::floor((ndc.x + 1.0f) * 0.5f * static_cast<float>(width)));
    *y = static_cast<int>(std::floor((1.0f - ndc.y) * 0.5f * static_cast<float>(height)));
}

Rgb TargetsWorld::At(const std::vector<std::uint8_t>& img, int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    // An image too short for the pixel yields black rather than reading past the end.
    if (i + 2 >= img.size()) return {};
    return {img[i], img[i + 1], img[i + 2]};
}

Rgb TargetsWorld::AtPoint(CScene& scene, const std::vector<std::uint8_t>& img,
                          const D3DXVECTOR3& p) const {
    int x = 0, y = 0;
    Project(scene, p, &x, &y);
    return At(img, x, y);
}

void TargetsWorld::ExpectGolden(const std::vector<std::uint8_t>& img, const std::string& name,
                                int tolerance) const {
    const std::string golden =
        std::string(SCENARA_SOURCE_DIR) + "/tests/kinds/golden/" + name + ".png";
    const char* update = std::getenv("SCENARA_UPDATE_GOLDEN");
    // In update mode the image is written as the new golden and no comparison is made.
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(gfx::WritePng(golden, width, height, img.data()).ok());
        return;
    }
    Result<images::Image> ref = images::LoadImageFile(golden, images::MipChain::kAsStored);
    // A missing golden or a size mismatch counts as a difference; the reported worst stays 0.
    bool same = ref.ok() && ref->width == width && ref->height == height;
    int worst = 0;
    if (same) {
        const std::vector<std::uint32_t> argb = images::LevelToArgb(*ref, 0);
        for (std::size_t i = 0; i < argb.size(); ++i) {
            // The golden is read as ARGB, while the drawn image's bytes are taken as R, G, B at
            // offsets 0, 1, 2.
            const int want[3] = {int((argb[i] >> 16) & 0xFF), int((argb[i] >> 8) & 0xFF),
                                 int(argb[i] & 0xFF)};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(img[i * 4 + c]) - want[c]));
        }
        same = worst <= tolerance;
    }
    if (!same) {
        const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR");
        // The environment variable overrides the compiled-in output directory.
        const std::string dir = out ? out : SCENARA_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        const std::string actual = dir + "/" + name + ".actual.png";
        gfx::WritePng(actual, width, height, img.data());
        ADD_FAILURE() << "image differs from " << golden << " (largest channel difference " << worst
                      << "); actual image: " << actual;
    }
}

::testing::AssertionResult SameColour(const char* ea, const char* eb, const Rgb& a, D3DCOLOR e) {
    // Fixed tolerance per channel: expecting 0x203040 accepts red from 26 to 38 (0x20 = 32 ± 6).
    constexpr int kTolerance = 6;
    const int r = int((e >> 16) & 0xFF), g = int((e >> 8) & 0xFF), b = int(e & 0xFF);
    if (std::abs(a.r - r) <= kTolerance && std::abs(a.g - g) <= kTolerance &&
        std::abs(a.b - b) <= kTolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << ea << " is (" << a.r << ", " << a.g << ", " << a.b << "), expected " << eb << " = ("
           << r << ", " << g << ", " << b << ")";
}

}  // namespace scenara::test
