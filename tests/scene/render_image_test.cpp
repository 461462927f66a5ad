// A frame of a lit mesh drawn headless through the OpenGL device, compared with the image a real
// Direct3D 8 run made of the same scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "images/load.h"
#include "scene/context.h"
#include "scene/render_pass.h"
#include "scene/scene.h"
#include "tests/scene/render_doubles.h"
#include "xfile/x_model.h"

namespace scenara {
namespace {

const std::string kCases = std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/";

// The first mesh of an .X file as a triangle list with per-corner normals and its first
// material, drawn the way a mesh without material passes draws itself.
class XListMesh : public FrameMesh {
public:
    // Each face is fan-split into triangles (0, j, j+1), so a face of n corners gives n - 2
    // triangles. A quad with corners 0..3 gives (0,1,2) and (0,2,3), which is six vertices. Load
    // returns false when the file fails to load or holds no mesh, and otherwise reports whether
    // any triangle was produced.
    bool Load(gfx::Device& device, const std::string& folder, const std::string& file) {
        const std::string path = folder + file;
        Result<XModel> model = LoadXModel(path);
        if (!model.ok() || model->AllMeshes().empty()) return false;
        const XMesh& m = *model->AllMeshes()[0];
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            const auto poly = m.faces.Face(f);
            // Faces with fewer than three corners fail this test at once and add no vertices.
            for (std::size_t j = 1; j + 1 < poly.size(); ++j) {
                for (std::size_t c : {std::size_t{0}, j, j + 1}) {
                    Vertex v{};
                    const XVec3& p = m.positions[poly[c]];
                    v.x = p[0], v.y = p[1], v.z = p[2];
                    if (m.has_normals) {
                        // The normal comes from the face's own normal-index list at the same
                        // corner c, not from the position index. A shared position can therefore
                        // carry a different normal on each face.
                        const XVec3& n = m.normals[m.face_normals.Face(f)[c]];
                        v.nx = n[0], v.ny = n[1], v.nz = n[2];
                    }
                    if (m.has_texcoords)
                        v.u = m.texcoords[poly[c]][0], v.v = m.texcoords[poly[c]][1];
                    m_vertices.push_back(v);
                }
            }
        }
        if (!m.materials.empty()) {
            const XMaterial& x = m.materials[0];
            // Diffuse and ambient both take the face colour. Specular and emissive get an alpha of
            // 1.
            m_material.Diffuse = m_material.Ambient = x.face_colour;
            m_material.Specular = {x.specular[0], x.specular[1], x.specular[2], 1};
            m_material.Emissive = {x.emissive[0], x.emissive[1], x.emissive[2], 1};
            m_material.Power = x.power;
            // The texture name is resolved against the folder of the .X file. If the load fails,
            // m_texture stays empty and the mesh still loads.
            if (!x.texture_filename.empty()) LoadTexture(device, folder + x.texture_filename);
        }
        return !m_vertices.empty();
    }
    void SetDrawState(const D3DXMATRIX&, int) override {}
    // The materials and textures flags from the renderer decide whether this mesh binds its own
    // material and texture. When a flag is zero, whatever the current pass bound stays in place.
    void DrawSubsets(FrameRenderer& renderer, float, int materials, int textures) override {
        gfx::Device* d = renderer.Device();
        // Without a device nothing is drawn.
        if (!d) return;
        if (materials) d->SetMaterial(&m_material);
        if (textures) d->SetTexture(0, m_texture.get());
        // This vertex format must match the layout of Vertex: position, normal and one coordinate
        // pair, which is eight floats or 32 bytes per vertex.
        d->SetVertexShader(gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1);
        // The primitive count is the vertex count divided by 3. Six vertices from a quad draw two
        // triangles.
        d->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, static_cast<gfx::UINT>(m_vertices.size() / 3),
                           m_vertices.data(), sizeof(Vertex));
    }
    // The vertices are handed over from memory on each draw, so there are no device buffers to
    // restore or release.
    void RestoreDeviceObjects() override {}
    void InvalidateDeviceObjects() override {}
    void ReleaseResources() override {}
    // This may return null. The fog test passes it to the slot-1 material passes.
    gfx::Texture* Texture() const { return m_texture.get(); }

private:
    // Only level 0 of the image is converted and uploaded, into a texture with a single level.
    // Rows are copied one at a time because the locked pitch can be wider than w * 4 bytes. For w
    // = 64, each row copies 256 bytes starting at y * Pitch.
    void LoadTexture(gfx::Device& device, const std::string& path) {
        Result<images::Image> image = images::LoadImageFile(path, images::MipChain::kAsStored);
        // Any failure here leaves the mesh untextured instead of failing the load.
        if (!image.ok()) return;
        const std::vector<std::uint32_t> argb = images::LevelToArgb(*image, 0);
        const auto w = static_cast<gfx::UINT>(image->width),
                   h = static_cast<gfx::UINT>(image->height);
        if (gfx::Failed(device.CreateTexture(w, h, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED,
                                             &m_texture)))
            return;
        gfx::D3DLOCKED_RECT locked;
        if (gfx::Failed(m_texture->LockRect(0, &locked, 0))) return;
        for (gfx::UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch,
                        argb.data() + y * w, w * 4);
        m_texture->UnlockRect(0);
    }

    std::unique_ptr<gfx::Texture> m_texture;
    // The field order is the order the vertex format declares; reordering the fields breaks the
    // draw.
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    std::vector<Vertex> m_vertices;
    gfx::D3DMATERIAL8 m_material;
};

// Per channel: mean absolute difference at most 2 levels, at most 2 % of the pixels off by more
// than 8 levels.
void ExpectCloseToReference(const std::vector<std::uint8_t>& rgba, int w, int h,
                            const std::string& name) {
    // The reference image sits next to the case files, under the same name as the test case. Its
    // size must equal the render target, or the check stops here.
    Result<images::Image> ref =
        images::LoadImageFile(kCases + name + ".png", images::MipChain::kAsStored);
    ASSERT_TRUE(ref.ok()) << ref.error().Describe();
    ASSERT_EQ(ref->width, w);
    ASSERT_EQ(ref->height, h);
    const std::vector<std::uint32_t> argb = images::LevelToArgb(*ref, 0);
    for (int ch = 0; ch < 3; ++ch) {
        double sum = 0;
        int off = 0;
        // Channel 0 shifts by 16 (red), 1 by 8 (green) and 2 by 0 (blue). The rendered buffer is
        // RGBA, so the same channel is at byte i * 4 + ch. Alpha is never compared.
        const int shift = 16 - 8 * ch;  // red, green, blue
        for (int i = 0; i < w * h; ++i) {
            const int want = static_cast<int>((argb[i] >> shift) & 0xFF);
            const int diff = std::abs(rgba[i * 4 + ch] - want);
            sum += diff;
            if (diff > 8) ++off;
        }
        EXPECT_LE(sum / (w * h), 2.0) << name << " channel " << ch;
        // The limit uses integer division: 320 × 240 = 76800 pixels allows at most 1536 off pixels
        // per channel.
        EXPECT_LE(off, w * h / 50) << name << " channel " << ch;
    }
}

// Two one-pass materials as the material module applies them: slot 1 modulates a texture with
// the lit colour, slot 2 turns every stage off (the lit colour alone).
class ShaderMaterials : public test::ResetOnlyMaterials {
public:
    using ResetOnlyMaterials::ResetOnlyMaterials;
    // Slots 1 and 2 each have one pass; any other slot has none.
    int PassCount(int slot) override { return slot == 1 || slot == 2 ? 1 : 0; }
    PassInfo Pass(int, int) override { return {true, false, false}; }
    PassApplyResult ApplyPass(int slot, int, float) override {
        using namespace gfx;
        Device* d = device;
        // Every pass binds stage 0 explicitly, a null texture for slot 2, so the texture of the
        // previous object's pass cannot carry over.
        const bool textured = slot == 1;
        d->SetTexture(0, textured ? texture : nullptr);
        if (textured) {
            const DWORD states[][2] = {{D3DTSS_COLOROP, 4},   {D3DTSS_COLORARG1, 2},
                                       {D3DTSS_COLORARG2, 0}, {D3DTSS_ALPHAOP, 4},
                                       {D3DTSS_ALPHAARG1, 2}, {D3DTSS_ALPHAARG2, 1}};
            // The stage-0 states are (state, value) pairs, applied in the order listed.
            for (const auto& st : states) d->SetTextureStageState(0, st[0], st[1]);
        } else {
            d->SetTextureStageState(0, D3DTSS_COLOROP, 1);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, 1);
        }
        // Stages 1 to 3 are unbound and switched off on every pass, so nothing another pass left
        // there reaches the result.
        for (DWORD i = 1; i < 4; ++i) {
            d->SetTexture(i, nullptr);
            d->SetTextureStageState(i, D3DTSS_COLOROP, 1);
            d->SetTextureStageState(i, D3DTSS_ALPHAOP, 1);
        }
        // These render states are set on every pass, so the image does not depend on which slot
        // was drawn before.
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
        d->SetRenderState(D3DRS_CULLMODE, 3);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        d->SetRenderState(D3DRS_ZFUNC, 4);
        d->SetRenderState(D3DRS_FILLMODE, 3);
        d->SetRenderState(D3DRS_SPECULARENABLE, 1);
        return {};
    }
    // The fixture fills both pointers. device must be set before any pass runs because ApplyPass
    // uses it unchecked. texture may stay null, and slot 1 then binds no texture.
    gfx::Device* device = nullptr;
    gfx::Texture* texture = nullptr;
};

class SceneImage : public ::testing::Test {
protected:
    void SetUp() override {
        Error err;
        // The target is 320 × 240, the size the reference images must have. Without a headless GL
        // context the test is skipped instead of failed.
        dev = gfx::CreateHeadlessDevice(320, 240, &err);
        if (!dev) GTEST_SKIP() << "no headless GL: " << err.Describe();
        ctx.messages = &messages;
        auto m = std::make_unique<ShaderMaterials>(scene);
        // A raw pointer is kept before ownership moves into the scene. It stays valid for as long
        // as the fixture's scene lives.
        materials = m.get();
        materials->device = dev.get();
        scene.SetMaterials(std::move(m));
        scene.Services().stash = &stash;
        scene.NewScene();
        MakeSceneCurrent(ctx, &scene);
        scene.SetDevice(dev.get());
        // The application's device set-up before the first frame.
        dev->SetRenderState(gfx::D3DRS_ZENABLE, 1);
        dev->SetRenderState(gfx::D3DRS_SPECULARENABLE, 1);

        // The clear colour, the ambient colour and the single directional light give the lighting
        // of the reference scene.
        scene.SetColor(kChannelScene, 0xFF283040);
        scene.SetColor(kChannelAmbient, 0x00202020);
        scene.AddLight(gfx::D3DLIGHT_DIRECTIONAL, 0);
        CLight& light = *scene.Light(0);
        light.SetPosition(ctx, 0, 0, 0);
        light.SetOrientation(ctx, {2, -0.8f, 1}, {0, 1, 0});
        light.SetColor(ctx, 1, 0x00F0E0C0);
    }

    // The object is added to the slot before its mesh is loaded from the case folder. A failed
    // load is only a non-fatal expectation, so the frame is still rendered and compared. The
    // returned pointer is owned by the scene's object.
    XListMesh* AddMesh(int slot, const char* file) {
        scene.AddObject(file, slot);
        auto mesh = std::make_unique<XListMesh>();
        XListMesh* raw = mesh.get();
        EXPECT_TRUE(mesh->Load(*dev, kCases, file));
        scene.Object(slot)->SetMesh(std::move(mesh));
        return raw;
    }

    void RenderAndCompare(const std::string& name) {
        // Device objects are restored before the frame, as the application does after setting up a
        // scene.
        scene.RestoreSceneDevice();
        ASSERT_EQ(RenderSceneFrame(ctx, *dev), gfx::D3D_OK);
        std::vector<std::uint8_t> rgba;
        gfx::UINT w = 0, h = 0;
        ASSERT_EQ(dev->ReadRenderTarget(&rgba, &w, &h), gfx::D3D_OK);
        // When this variable is set, the rendered frame is also written out as a PNG for visual
        // inspection. The comparison runs either way.
        if (const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR")) {
            gfx::WritePng(std::string(out) + "/scene_" + name + ".png", static_cast<int>(w),
                          static_cast<int>(h), rgba.data());
        }
        ExpectCloseToReference(rgba, static_cast<int>(w), static_cast<int>(h), name);
    }

    std::unique_ptr<gfx::Device> dev;
    Context ctx;
    RecordingMessageSink messages;
    test::ListStash stash;
    CScene scene{ctx};
    ShaderMaterials* materials = nullptr;
};

TEST_F(SceneImage, LitTexturedMeshMatchesReferenceImage) {
    AddMesh(0, "quad.x");
    CTransform& t = scene.Object(0)->Transform();
    t.SetPosition(ctx, 0, 3, 0);
    t.SetOrientation(ctx, {1, 0, 0}, {0, 1, 0});
    RenderAndCompare("mesh_no_material");
}

// A textured floor and a lit box with linear fog between 12 and 36 units.
TEST_F(SceneImage, FogMatchesReferenceImage) {
    scene.SetFogEnabled(true);
    scene.SetColor(kChannelFog, 0xFF8898B0);
    scene.SetFogStart(12);
    scene.SetFogEnd(36);

    // Loading the floor first makes its texture available to the slot-1 pass, which modulates it
    // with the lit colour.
    materials->texture = AddMesh(0, "quad.x")->Texture();
    CObj& floor = *scene.Object(0);
    floor.SetMaterialSlot(1);
    floor.SetMaterialEnabled(1);
    floor.Transform().SetPosition(ctx, 14, 0, 0);
    floor.Transform().SetScale(ctx, 2.6667f, 4.6667f, 1);
    floor.Transform().SetOrientation(ctx, {0, -1, 0}, {1, 0, 0});

    AddMesh(1, "box.x");
    CObj& box = *scene.Object(1);
    box.SetMaterialSlot(2);
    box.SetMaterialEnabled(1);
    box.Transform().SetPosition(ctx, 20, 2, 5);
    // Both axes are unit length and perpendicular: their dot product is about -0.2345 + 0.3261 -
    // 0.0916 ≈ 0.
    box.Transform().SetOrientation(ctx, {0.795046f, 0.347833f, 0.496904f},
                                   {-0.294962f, 0.937557f, -0.184351f});
    RenderAndCompare("fog_linear_floor");
}

}  // namespace
}  // namespace scenara
