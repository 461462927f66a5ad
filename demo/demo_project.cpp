#include "demo/demo_project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

#include "common/block_container.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "demo/demo_meshes.h"
#include "demo/demo_module.h"
#include "demo/demo_skinned.h"
#include "demo/demo_textures.h"
#include "gfx/d3d8.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "gfx/recording_device.h"
#include "materials/material.h"
#include "objects/anim_player.h"
#include "objects/kinds/lens_flare.h"
#include "objects/kinds/particle_system.h"
#include "objects/kinds/scene_obj.h"
#include "objects/kinds/skinned_mesh.h"
#include "objects/kinds/text3d.h"
#include "persist/project.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/material_adapters.h"
#include "scene/mesh_services.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara::demo {
namespace {

constexpr float kPi = 3.14159265358979f;
// Materials store Direct3D's numbers for ops, arguments, blend factors and cull modes.
constexpr int Num(gfx::DWORD v) {
    return static_cast<int>(v);
}
constexpr int kOpSelectArg1 = Num(gfx::D3DTOP_SELECTARG1);
constexpr int kOpModulate = Num(gfx::D3DTOP_MODULATE);
constexpr int kOpModulate2x = Num(gfx::D3DTOP_MODULATE2X);
constexpr int kArgDiffuse = Num(gfx::D3DTA_DIFFUSE);
constexpr int kArgTexture = Num(gfx::D3DTA_TEXTURE);
constexpr int kArgTFactor = Num(gfx::D3DTA_TFACTOR);
constexpr int kBlendOne = Num(gfx::D3DBLEND_ONE);
constexpr int kBlendSrcAlpha = Num(gfx::D3DBLEND_SRCALPHA);
constexpr int kBlendInvSrcAlpha = Num(gfx::D3DBLEND_INVSRCALPHA);
constexpr int kCullNone = Num(gfx::D3DCULL_NONE);
constexpr float kProjectSeconds = 2 * kDemoSceneSeconds;

// Restores the working directory when it goes.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& folder) {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf)) m_previous = buf;
        m_ok = ::chdir(folder.c_str()) == 0;
    }
    ~WorkingDirectory() {
        if (m_previous.empty()) return;
        // When the old folder went away meanwhile there is nothing left to restore.
        [[maybe_unused]] const int rc = ::chdir(m_previous.c_str());
    }
    bool ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

// The program's wiring of scenes, on a headless device: every scene of the project shares the
// context, the texture registry and the alpha stash.
struct World {
    std::unique_ptr<gfx::Device> device;
    Context ctx;
    SearchPaths paths;
    CTextureList textures;
    SceneAlphaStash stash;
    std::vector<std::string>* written = nullptr;

    World() {
        Error ignored;
        device = gfx::CreateHeadlessDevice(320, 240, &ignored);
        // Without a GPU the project is still written the same: the recording device keeps
        // textures and meshes, it just draws nothing.
        if (!device) device = std::make_unique<gfx::RecordingDevice>(320, 240);
        paths.currentSceneDir = ".";
        textures.SetSearchPaths(&paths);
        textures.UseDevice(device.get());
        ctx.textures = &textures;
    }
    ~World() {
        MakeSceneCurrent(ctx, nullptr);
        for (auto& s : ctx.scenes) s.reset();
    }

    CScene& NewScene(int entry) {
        auto scene = std::make_shared<CScene>(ctx);
        WireScene(ctx, *scene, &stash, device.get());
        scene->NewScene();
        ctx.scenes[entry] = scene;
        MakeSceneCurrent(ctx, scene.get());
        return *scene;
    }

    Status Write(const std::string& name, ByteSpan bytes) {
        if (written) written->push_back(name);
        return WriteFileAtomic(name, bytes);
    }
    Status WriteModel(const std::string& name, const MeshData& mesh) {
        const std::string text = WriteXText(mesh, StemOf(name));
        return Write(name,
                     ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    Status WritePicture(const std::string& name, const Picture& p) {
        if (written) written->push_back(name);
        return gfx::WritePng(name, p.width, p.height, p.rgba.data());
    }
};

// One scene under construction: its objects, materials and keys.
class SceneBuilder {
public:
    SceneBuilder(World& world, CScene& scene)
        : m_world(world),
          m_scene(scene),
          m_materials(static_cast<SceneMaterialSet*>(scene.Materials())->Manager()) {}

    CScene& Scene() { return m_scene; }
    Context& Ctx() { return m_world.ctx; }

    int Texture(const std::string& file) {
        const int id = m_world.textures.Add(file);
        if (id > 0) m_world.textures.MarkUsed(id);
        return id;
    }

    // A material of one pass: `texture` modulated by the lit colour.
    int TexturedMaterial(const char* name, int texture) {
        int slot = 0;
        CMaterial* m = m_materials.NewMaterial(&slot);
        m->SetName(name);
        CTextureShader& p = AddTexturePass(*m);
        SetStage(p, 0, texture, kOpModulate, kArgTexture, kArgDiffuse);
        return slot;
    }

    // An unlit material of one colour (ARGB).
    int ColourMaterial(const char* name, D3DCOLOR colour) {
        const int slot = TexturedMaterial(name, 0);
        CTextureShader& p = FirstPass(slot);
        p.stages[0].colorOp = kOpSelectArg1;
        p.stages[0].colorArg1 = kArgTFactor;
        p.textureFactor = colour;
        p.lighting = 0;
        return slot;
    }

    // The second pass of a glowing material: `texture` times the texture factor, added onto
    // what the first pass drew. The factor pulses between `low` and `high` (ARGB) every
    // `period` seconds.
    CTextureShader& AddGlowPass(int slot, int texture, D3DCOLOR low, D3DCOLOR high, float period) {
        CTextureShader& p = AddTexturePass(*m_materials.Material(slot));
        SetStage(p, 0, texture, kOpModulate2x, kArgTexture, kArgTFactor);
        p.alphaBlend = 1;
        p.srcBlend = kBlendOne;
        p.destBlend = kBlendOne;
        p.zWrite = 0;
        p.lighting = 0;
        p.textureFactor = low;
        const float rate = m_scene.KeyRate();
        for (float t = 0; t <= kDemoSceneSeconds + 0.01f; t += period / 2) {
            const bool up = static_cast<int>(std::lround(t / (period / 2))) % 2 == 1;
            const ColorValue c = D3DToColorValue(up ? high : low);
            p.TextureFactorTrack().AddKey(static_cast<int>(std::lround(t * rate)), &c.r);
        }
        return p;
    }

    // A pass that adds the lit colour (times `texture`, when there is one) onto what is
    // behind, weighted by its alpha: sparks and glows.
    int AdditiveMaterial(const char* name, int texture) {
        const int slot = TexturedMaterial(name, texture);
        CTextureShader& p = FirstPass(slot);
        if (texture <= 0) {
            p.stages[0].colorOp = kOpSelectArg1;
            p.stages[0].colorArg1 = kArgDiffuse;
        }
        p.alphaBlend = 1;
        p.srcBlend = kBlendSrcAlpha;
        p.destBlend = kBlendOne;
        p.zWrite = 0;
        return slot;
    }

    // An object of kind `kind` at `position`, bound to material `slot`.
    CObj& PlaceKind(int kind, const D3DXVECTOR3& position, int material) {
        CObj& obj = *m_scene.Object(m_scene.CreateObjectOfKind(kind));
        obj.Transform().SetPosition(Ctx(), position.x, position.y, position.z);
        obj.SetMaterialSlot(material);
        obj.SetMaterialEnabled(1);
        return obj;
    }

    CTextureShader& FirstPass(int slot) {
        return *static_cast<CTextureShader*>(m_materials.Material(slot)->Pass(0));
    }

    // Loads `file` into the next object slot at `position`, bound to material `slot`.
    CObj& Place(const std::string& file, const D3DXVECTOR3& position, int material) {
        const int i = m_scene.AddObject(file);
        CObj& obj = *m_scene.Object(i);
        obj.Transform().SetPosition(Ctx(), position.x, position.y, position.z);
        obj.Transform().SetOrientation(Ctx(), {0, 0, 1}, {0, 1, 0});
        if (material > 0) {
            obj.SetMaterialSlot(material);
            obj.SetMaterialEnabled(1);
        }
        return obj;
    }

    CLight& Light(gfx::D3DLIGHTTYPE type, D3DCOLOR diffuse) {
        const int i = m_scene.AddLight(type);
        CLight& l = *m_scene.Light(i);
        l.SetDiffuse(Ctx(), D3DToColorValue(diffuse));
        l.SetSpecular(Ctx(), D3DToColorValue(0xFFFFFFFF));
        l.SetAttenuation(1.0f, 0.0f, 0.0f);
        return l;
    }

private:
    static CTextureShader& AddTexturePass(CMaterial& m) {
        auto* p = static_cast<CTextureShader*>(m.AddPass(kTextureShaderKind));
        p->SetEnabled(1);
        return *p;
    }
    static void SetStage(CTextureShader& p, int i, int texture, int op, int arg1, int arg2) {
        TextureStage& s = p.stages[i];
        s.enabled = 1;
        s.textureId = texture;
        s.colorOp = op;
        s.colorArg1 = arg1;
        s.colorArg2 = arg2;
        s.alphaOp = kOpSelectArg1;
        s.alphaArg1 = kArgDiffuse;
        s.alphaArg2 = kArgDiffuse;
    }

    World& m_world;
    CScene& m_scene;
    CMaterialManager& m_materials;
};

// The skinned model the garden's stalks play.
constexpr const char* kStalkFile = "stalk.x";

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Keys `tr` at keys + 1 evenly spaced times over `seconds`: position(t), turned to face
// lookAt(t) with the world's up. The transform starts where the first key puts it.
template <typename PositionFn, typename LookFn>
void KeyPath(Context& ctx, CTransform& tr, int keys, float seconds, PositionFn position,
             LookFn lookAt) {
    for (int k = 0; k <= keys; ++k) {
        const float t = seconds * static_cast<float>(k) / static_cast<float>(keys);
        const int key = static_cast<int>(std::lround(t * tr.KeyRate()));
        D3DXVECTOR3 p = position(t);
        D3DXVECTOR3 dir = Normalized(lookAt(t) - p);
        D3DXVECTOR3 worldUp(0, 1, 0), side, up;
        D3DXVec3Cross(&side, &worldUp, &dir);
        D3DXVec3Cross(&up, &dir, &side);
        up = Normalized(up);
        tr.PositionTrack().AddKey(key, &p.x);
        tr.DirectionTrack().AddKey(key, &dir.x);
        tr.UpTrack().AddKey(key, &up.x);
        if (k == 0) {
            tr.SetPosition(ctx, p.x, p.y, p.z);
            tr.SetOrientation(ctx, dir, up);
        }
    }
}

// Keys a turn about the y axis (tilted by `tilt` radians about x): `turns` full turns over
// the scene, twelve keys a turn.
void KeySpin(CTransform& tr, float turns, float tilt) {
    const int keys = std::max(1, static_cast<int>(std::lround(std::fabs(turns) * 12)));
    D3DXMATRIX tiltM;
    D3DXMatrixRotationX(&tiltM, tilt);
    for (int k = 0; k <= keys; ++k) {
        const float t = kDemoSceneSeconds * static_cast<float>(k) / static_cast<float>(keys);
        const float a = 2 * kPi * turns * static_cast<float>(k) / static_cast<float>(keys);
        D3DXVECTOR3 dir(std::sin(a), 0, std::cos(a)), up(0, 1, 0), d, u;
        D3DXVec3TransformNormal(&d, &dir, &tiltM);
        D3DXVec3TransformNormal(&u, &up, &tiltM);
        const int key = static_cast<int>(std::lround(t * tr.KeyRate()));
        tr.DirectionTrack().AddKey(key, &d.x);
        tr.UpTrack().AddKey(key, &u.x);
    }
}

D3DXVECTOR3 Orbit(float radius, float height, float t, float turns, float phase = 0) {
    const float a = phase + 2 * kPi * turns * t / kDemoSceneSeconds;
    return {radius * std::cos(a), height, radius * std::sin(a)};
}

void SetFog(CScene& scene, D3DCOLOR colour, float start, float end) {
    scene.SetColor(kChannelFog, colour);
    scene.SetFogEnabled(true);
    scene.SetFogStart(start);
    scene.SetFogEnd(end);
}

void Loop(CScene& scene) {
    scene.SetLength(kDemoSceneSeconds);
    scene.SetMode(kPlayLoop);
    scene.SetDirection(1);
}

// "Garden": a moonlit court of marble pillars around a floating crystal that glows and turns,
// a lantern circling through the fog.
void BuildGarden(SceneBuilder& b) {
    CScene& scene = b.Scene();
    Context& ctx = b.Ctx();
    scene.SetColor(kChannelScene, 0xFF0E1422);
    scene.SetColor(kChannelAmbient, 0xFF2A2C38);
    SetFog(scene, 0xFF0E1422, 14.0f, 48.0f);
    // The fog draws in and out once a scene.
    const float rate = scene.KeyRate();
    for (auto [t, end] : {std::pair{0.0f, 48.0f}, {6.0f, 30.0f}, {12.0f, 48.0f}}) {
        const float v[2] = {end, 0};
        scene.FogEndTrack().AddKey(static_cast<int>(std::lround(t * rate)), v);
    }
    Loop(scene);

    const int tiles = b.TexturedMaterial("Stone Floor", b.Texture("stone_tiles.png"));
    const int marble = b.TexturedMaterial("Marble", b.Texture("marble.png"));
    const int glow = b.Texture("glow.png");
    const int crystal = b.TexturedMaterial("Crystal", b.Texture("marble.png"));
    b.AddGlowPass(crystal, glow, 0xFF102040, 0xFF60A0FF, 3.0f);
    const int halo = b.TexturedMaterial("Halo", b.Texture("marble.png"));
    b.AddGlowPass(halo, glow, 0xFF301800, 0xFFFFA040, 2.0f);

    b.Place("floor.x", {0, 0, 0}, tiles);
    for (int i = 0; i < 6; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / 6 + kPi / 6;
        b.Place("pillar.x", {15 * std::cos(a), 0, 15 * std::sin(a)}, marble);
    }
    b.Place("pedestal.x", {0, 0, 0}, marble);

    CObj& gem = b.Place("crystal.x", {0, 4.6f, 0}, crystal);
    KeySpin(gem.Transform(), 1.0f, 0.0f);
    for (int k = 0; k <= 8; ++k) {
        const float t = kDemoSceneSeconds * static_cast<float>(k) / 8;
        D3DXVECTOR3 p(0, 4.6f + 0.35f * std::sin(2 * kPi * t / 6), 0);
        gem.Transform().PositionTrack().AddKey(
            static_cast<int>(std::lround(t * gem.Transform().KeyRate())), &p.x);
    }
    CObj& ring = b.Place("halo.x", {0, 4.6f, 0}, halo);
    KeySpin(ring.Transform(), -2.0f, 0.35f);

    // The program's name in bold 3D letters above the crystal, turning about its middle so
    // that it keeps facing the orbiting camera (whose path starts at -0.6 rad, half a turn a
    // scene).
    if (CObj* title = scene.Object(scene.CreateObjectOfKind(kKindText3D))) {
        auto* text = static_cast<CText3D*>(title->Kind());
        text->SetText("Scenara");
        text->SetFont("DejaVu Sans", 12, 700, 0);
        text->SetExtrusion(0.25f);
        title->RenderPass(scene.Renderer(), 0.0f, title->GetRenderOrder());
        constexpr float kTitleScale = 1.3f;
        const float width = title->Box().maximum.x - title->Box().minimum.x;
        CTransform& tr = title->Transform();
        tr.SetScale(ctx, kTitleScale, kTitleScale, kTitleScale);
        tr.SetPivot({-kTitleScale * width / 2, 0, 0});
        tr.SetPosition(ctx, 0, 6.0f, 0);
        constexpr int kTitleKeys = 12;
        for (int k = 0; k <= kTitleKeys; ++k) {
            const float t = kDemoSceneSeconds * static_cast<float>(k) / kTitleKeys;
            const float a = 0.6f - kPi / 2 - kPi * t / kDemoSceneSeconds;
            const D3DXVECTOR3 dir(std::sin(a), 0, std::cos(a)), up(0, 1, 0);
            const int key = static_cast<int>(std::lround(t * tr.KeyRate()));
            tr.DirectionTrack().AddKey(key, &dir.x);
            tr.UpTrack().AddKey(key, &up.x);
        }
    }
    // Two stalks swaying beyond the pool, one a little behind the other in its sway.
    for (const auto& [x, z, start] : {std::tuple{9.0f, -3.0f, 0.0f}, {-7.0f, 7.5f, 1.1f}}) {
        CObj* stalk = scene.Object(scene.CreateObjectOfKind(kKindSkinnedMesh));
        if (!stalk) break;
        auto* kind = static_cast<CSkinnedMesh*>(stalk->Kind());
        kind->SetFilePath(kStalkFile);
        kind->LoadHierarchy(kStalkFile);
        kind->Player().SetCurrent(start);
        const D3DXVECTOR3 centre =
            kind->CurrentElement() ? kind->CurrentElement()->centre : D3DXVECTOR3(0, 0, 0);
        stalk->Transform().SetPosition(ctx, x + centre.x, centre.y, z + centre.z);
    }
    // A still pool around the pedestal: a mirror lying just above the floor, facing up. Its
    // 2 x 2 panel is sized by the object's scale (the mirror itself stores no size).
    const int poolSlot = scene.CreateObjectOfKind(kKindPlaneMirror);
    if (CObj* pool = scene.Object(poolSlot)) {
        CTransform& tr = pool->Transform();
        tr.SetPosition(ctx, 0, 0.02f, 0);
        tr.SetOrientation(ctx, {0, 1, 0}, {0, 0, 1});
        tr.SetScale(ctx, 7.0f, 7.0f, 1.0f);
    }

    // A little orrery (a scene of its own, drawn through a scene object) turns across the
    // garden from where the camera starts.
    if (CObj* inset = scene.Object(scene.CreateObjectOfKind(kKindSceneObject))) {
        static_cast<CSceneObj*>(inset->Kind())->SetSceneName(StemOf(kDemoInsetSceneFile));
        CTransform& tr = inset->Transform();
        // Drawn at full size: a scaled world matrix would scale the normals and so the light.
        tr.SetPosition(ctx, 11 * std::cos(4.2f), 4.0f, 11 * std::sin(4.2f));
    }

    // Sparks rise from the crystal and fall back, gold cooling to red. Made after the pool:
    // translucent frames deferred before the pool draws its reflection would be drawn there.
    CObj& sparks = b.PlaceKind(kKindParticleSystem, {0, 5.2f, 0}, b.AdditiveMaterial("Sparks", 0));
    ParticleEngine& engine = dynamic_cast<CParticleSystem&>(*sparks.Kind()).Engine();
    ParticleParams p = engine.Params();
    p.emission = 600;  // per particle time unit, a tenth of the frame clock
    p.life = 0.3f;
    p.speed = 30.0f;
    p.speedVariability = 8.0f;
    p.theta = 20.0f;
    p.sizeStart = 0.12f;
    p.sizeMiddle = 0.1f;
    p.sizeEnd = 0.05f;
    p.colourStart = {1, 0.85f, 0.4f, 1};
    p.colourMiddle = {1, 0.45f, 0.1f, 0.8f};
    p.colourEnd = {0.6f, 0.1f, 0.05f, 0};
    p.colourVariability = {0.1f, 0.1f, 0.1f, 0};
    engine.SetParams(p);
    engine.SetGravityStartDirection({0, 1, 0});
    engine.SetGravityStartMagnitude(2.0f);
    engine.SetGravityEndMagnitude(2.5f);

    CLight& moon = b.Light(gfx::D3DLIGHT_DIRECTIONAL, 0xFF7080A8);
    moon.SetName("Moonlight");
    moon.SetOrientation(ctx, Normalized({-0.4f, -1.0f, 0.5f}), {0, 0, 1});

    CLight& lantern = b.Light(gfx::D3DLIGHT_POINT, 0xFFFF9A40);
    lantern.SetName("Lantern");
    lantern.SetRange(30.0f);
    lantern.SetAttenuation(0.2f, 0.12f, lantern.Light().Attenuation2);
    auto lanternPath = [](float t) {
        return Orbit(6.0f, 2.2f + 0.8f * std::sin(2 * kPi * t / 6), t, 1.0f);
    };
    auto centre = [](float) { return D3DXVECTOR3(0, 0, 0); };
    KeyPath(ctx, lantern, 12, kDemoSceneSeconds, lanternPath, centre);
    // The lantern itself: a small unlit orb in the light's colour riding along with it.
    const int flame = b.ColourMaterial("Lantern", 0xFFFFC070);
    KeyPath(ctx, b.Place("orb.x", lanternPath(0), flame).Transform(), 12, kDemoSceneSeconds,
            lanternPath, centre);

    CLight& spot = b.Light(gfx::D3DLIGHT_SPOT, 0xFF9FD0FF);
    spot.SetName("Beam");
    spot.SetRange(40.0f);
    spot.SetSpotCone(0.25f, 0.6f, 1.0f);
    spot.SetPosition(ctx, 0, 14, 0);
    spot.SetOrientation(ctx, {0, -1, 0}, {0, 0, 1});

    CCamera& cam = *scene.Camera(0);
    cam.SetName("Orbit");
    cam.SetAnimate(true);
    KeyPath(
        ctx, cam, 12, kDemoSceneSeconds,
        [](float t) {
            return Orbit(11.5f, 6.0f + 1.5f * std::sin(2 * kPi * t / 12), t, 0.5f, -0.6f);
        },
        [](float) { return D3DXVECTOR3(0, 3.0f, 0); });
}

// "Ring world": a banded planet with translucent rings under a star sky, two moons circling,
// the camera drifting closer.
void BuildRingWorld(SceneBuilder& b) {
    CScene& scene = b.Scene();
    Context& ctx = b.Ctx();
    scene.SetColor(kChannelScene, 0xFF000000);
    scene.SetColor(kChannelAmbient, 0xFF181820);
    SetFog(scene, 0xFF100818, 30.0f, 140.0f);
    Loop(scene);

    const int sky = b.TexturedMaterial("Stars", b.Texture("stars.png"));
    CTextureShader& skyPass = b.FirstPass(sky);
    skyPass.stages[0].colorOp = kOpSelectArg1;
    skyPass.lighting = 0;
    skyPass.noFog = 1;
    const int planet = b.TexturedMaterial("Planet", b.Texture("planet.png"));
    const int rings = b.TexturedMaterial("Rings", b.Texture("rings.png"));
    CTextureShader& ringPass = b.FirstPass(rings);
    ringPass.stages[0].alphaOp = kOpModulate;
    ringPass.stages[0].alphaArg1 = kArgTexture;
    ringPass.stages[0].alphaArg2 = kArgDiffuse;
    ringPass.alphaBlend = 1;
    ringPass.srcBlend = kBlendSrcAlpha;
    ringPass.destBlend = kBlendInvSrcAlpha;
    ringPass.cullMode = kCullNone;
    ringPass.zWrite = 0;
    ringPass.lighting = 0;
    const int moon = b.TexturedMaterial("Moon", b.Texture("marble.png"));
    b.AddGlowPass(moon, b.Texture("glow.png"), 0xFF000000, 0xFF40FFC0, 4.0f);

    CObj& dome = b.Place("sky.x", {0, 0, 0}, sky);
    KeySpin(dome.Transform(), 0.05f, 0.3f);
    CObj& world = b.Place("planet.x", {0, 0, 0}, planet);
    KeySpin(world.Transform(), 0.25f, 0.2f);
    CObj& band = b.Place("rings.x", {0, 0, 0}, rings);
    band.Transform().SetOrientation(ctx, Normalized({0, -0.3f, 1}), Normalized({0, 1, 0.3f}));

    CObj& moon1 = b.Place("moon.x", {9, 1, 0}, moon);
    KeyPath(
        ctx, moon1.Transform(), 16, kDemoSceneSeconds,
        [](float t) { return Orbit(13.0f, 2.5f * std::sin(2 * kPi * t / 12), t, 1.0f); },
        [](float t) { return Orbit(13.0f, 0, t + 0.5f, 1.0f); });
    CObj& moon2 = b.Place("moon.x", {-9, 1, 0}, moon);
    moon2.Transform().SetScale(ctx, 0.6f, 0.6f, 0.6f);
    KeyPath(
        ctx, moon2.Transform(), 16, kDemoSceneSeconds,
        [](float t) { return Orbit(17.0f, -1.5f, t, -1.0f, kPi); },
        [](float) { return D3DXVECTOR3(0, 0, 0); });

    CLight& sun = b.Light(gfx::D3DLIGHT_DIRECTIONAL, 0xFFFFF0D8);
    sun.SetName("Sun");
    sun.SetOrientation(ctx, Normalized({1.0f, -0.25f, 0.6f}), {0, 1, 0});
    // A bright star beyond the planet, as a lens flare with a burnout when looked at.
    const int starGlow = b.AdditiveMaterial("Star Flare", b.Texture("flare.png"));
    b.FirstPass(starGlow).noFog = 1;  // far beyond the fog's end
    CObj& flare = b.PlaceKind(kKindLensFlare, Normalized({0.59f, 0.08f, 0.81f}) * 300.0f, starGlow);
    auto& sunFlare = dynamic_cast<CLensFlare&>(*flare.Kind());
    sunFlare.Settings().intensity = 0.8f;
    sunFlare.Settings().screenBurnout = 1;
    sunFlare.Settings().burnoutAmount = 0.35f;

    CLight& glow = b.Light(gfx::D3DLIGHT_POINT, 0xFF3060FF);
    glow.SetName("Moon Glow");
    glow.SetRange(25.0f);
    glow.SetAttenuation(0.6f, 0.05f, glow.Light().Attenuation2);
    KeyPath(
        ctx, glow, 16, kDemoSceneSeconds,
        [](float t) { return Orbit(11.0f, 2.0f * std::sin(2 * kPi * t / 12), t, 1.0f, -0.3f); },
        [](float) { return D3DXVECTOR3(0, 0, 0); });
    // Its colour wanders from blue through violet to teal and back.
    for (auto [t, c] : {std::pair{0.0f, 0xFF3060FFu},
                        {4.0f, 0xFFA040FFu},
                        {8.0f, 0xFF20D0B0u},
                        {12.0f, 0xFF3060FFu}}) {
        const ColorValue v = D3DToColorValue(c);
        glow.DiffuseTrack().AddKey(static_cast<int>(std::lround(t * glow.ColourKeyRate())), &v.r);
    }

    CLight& rim = b.Light(gfx::D3DLIGHT_SPOT, 0xFFFF6080);
    rim.SetName("Rim");
    rim.SetRange(80.0f);
    rim.SetSpotCone(0.2f, 0.45f, rim.Light().Falloff);
    rim.SetPosition(ctx, -18, 10, -18);
    rim.SetOrientation(ctx, Normalized({18, -10, 18}), {0, 1, 0});

    CCamera& cam = *scene.Camera(0);
    cam.SetName("Drift");
    cam.SetAnimate(true);
    cam.SetFar(1000.0f);
    KeyPath(
        ctx, cam, 12, kDemoSceneSeconds,
        [](float t) {
            const float r = 30.0f - 10.0f * t / kDemoSceneSeconds;
            return Orbit(r, 6.0f - 2.0f * t / kDemoSceneSeconds, t, 0.15f, -2.2f);
        },
        [](float) { return D3DXVECTOR3(0, 0, 0); });
}

// "Orrery": a small ringed planet with a moon, no sky and no fog, made to be shown inside the
// garden through a scene object.
void BuildOrrery(SceneBuilder& b) {
    CScene& scene = b.Scene();
    Context& ctx = b.Ctx();
    scene.SetColor(kChannelScene, 0xFF000000);
    scene.SetColor(kChannelAmbient, 0xFF303038);
    scene.SetFogEnabled(false);
    Loop(scene);

    const int planet = b.TexturedMaterial("Planet", b.Texture("planet.png"));
    const int brass = b.TexturedMaterial("Brass", b.Texture("marble.png"));
    CObj& world = b.Place("orrery_planet.x", {0, 0, 0}, planet);
    KeySpin(world.Transform(), 1.0f, 0.2f);
    CObj& band = b.Place("halo.x", {0, 0, 0}, brass);
    KeySpin(band.Transform(), -0.5f, 0.45f);
    CObj& moon = b.Place("orrery_moon.x", {3.0f, 0, 0}, brass);
    KeyPath(
        ctx, moon.Transform(), 16, kDemoSceneSeconds,
        [](float t) { return Orbit(3.0f, 0.3f * std::sin(2 * kPi * t / 6), t, 2.0f); },
        [](float t) { return Orbit(3.0f, 0, t + 0.5f, 2.0f); });

    CLight& sun = b.Light(gfx::D3DLIGHT_DIRECTIONAL, 0xFFFFE8C8);
    sun.SetName("Sun");
    sun.SetOrientation(ctx, Normalized({-0.9f, -0.3f, -0.45f}), {0, 1, 0});
}

Status WriteAssets(World& w) {
    struct Model {
        const char* file;
        MeshData mesh;
    };
    MeshData pedestal = MakeCylinder(2.4f, 0.5f, 32);
    Append(&pedestal, MakeCylinder(1.8f, 0.6f, 32), {0, 0.5f, 0});
    Append(&pedestal, MakeCylinder(1.2f, 1.4f, 32), {0, 1.1f, 0});
    MeshData pillar = MakeCylinder(0.55f, 7.0f, 24);
    Append(&pillar, MakeCylinder(0.85f, 0.4f, 24), {0, 0, 0});
    Append(&pillar, MakeCylinder(0.85f, 0.4f, 24), {0, 6.8f, 0});
    Model models[] = {
        {"floor.x", MakeGrid(90.0f, 16, 18.0f)},
        {"pillar.x", pillar},
        {"pedestal.x", pedestal},
        {"crystal.x", MakeGem(1.0f, 0.7f, 1.9f, 8)},
        {"halo.x", MakeTorus(2.4f, 0.12f, 40, 8)},
        {"sky.x", MakeSphere(300.0f, 20, 10, true, 4)},
        {"planet.x", MakeSphere(5.0f, 32, 16)},
        {"rings.x", MakeRingBand(6.5f, 11.0f, 64)},
        {"moon.x", MakeSphere(0.9f, 16, 8)},
        {"orb.x", MakeSphere(0.3f, 12, 6)},
        {"orrery_planet.x", MakeSphere(1.1f, 20, 10)},
        {"orrery_moon.x", MakeSphere(0.25f, 12, 6)},
    };
    // Tints of the meshes' own materials, which the textures are modulated by.
    const std::pair<const char*, std::array<float, 4>> tints[] = {
        {"crystal.x", {0.6f, 0.8f, 1.0f, 1}},
        {"halo.x", {1.0f, 0.8f, 0.45f, 1}},
        {"moon.x", {0.8f, 0.85f, 0.9f, 1}}};
    const std::string stalk = WriteSwayingStalkX(0.35f, 5.0f, 4, 3.0f);
    if (Status s = w.Write(kStalkFile, ByteSpan(reinterpret_cast<const std::uint8_t*>(stalk.data()),
                                                stalk.size()));
        !s.ok())
        return s;
    for (Model& m : models) {
        for (const auto& [file, c] : tints)
            if (std::strcmp(file, m.file) == 0) std::copy(c.begin(), c.end(), m.mesh.colour);
        if (Status s = w.WriteModel(m.file, m.mesh); !s.ok()) return s;
    }

    const std::pair<const char*, Picture> pictures[] = {
        {"stone_tiles.png", PaintStoneTiles(128)},
        {"marble.png", PaintMarble(128)},
        {"glow.png", PaintGlow(64)},
        {"flare.png", PaintFlare(64)},
        {"planet.png", PaintPlanet(256, 128)},
        {"stars.png", PaintStars(512, 256)},
        {"rings.png", PaintRings(128, 4)},
    };
    for (const auto& [file, p] : pictures)
        if (Status s = w.WritePicture(file, p); !s.ok()) return s;
    return w.Write(kDemoMusicFile, MakeDemoModule());
}

Status WriteProject(World& w) {
    CProject project(w.ctx);
    w.ctx.project = &project;
    project.SetSaverName(kDemoSaverName);
    project.SetMusicPath(kDemoMusicFile);
    project.SetLength(kProjectSeconds);
    project.SetMode(kPlayLoop);
    // Playback shows the scene of the key at the current key frame and the first scene where
    // there is none: scene 1 holds every key frame of the second half.
    const int half = static_cast<int>(std::lround(kDemoSceneSeconds * project.KeyRate()));
    project.Sequence().Set(0, Bytes{0});
    for (int k = half; k < 2 * half; ++k) project.Sequence().Set(k, Bytes{1});
    BlockContainer c = project.BuildContainer();
    w.ctx.project = nullptr;
    return w.Write(kDemoProjectFile, c.Serialize());
}

}  // namespace

Status WriteDemoProject(const std::string& folder, std::vector<std::string>* written) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return Error{folder, std::string("cannot make the folder: ") + std::strerror(errno)};
    // Stored names are the bare file names: the files are written and looked up in the folder.
    WorkingDirectory cwd(folder);
    if (!cwd.ok()) return Error{folder, "cannot enter the folder"};

    World w;
    w.written = written;
    if (Status s = WriteAssets(w); !s.ok()) return s;

    using Build = void (*)(SceneBuilder&);
    const Build builders[] = {BuildGarden, BuildRingWorld, BuildOrrery};
    const char* files[] = {kDemoSceneFiles[0], kDemoSceneFiles[1], kDemoInsetSceneFile};
    for (int i = 0; i < 3; ++i) {
        CScene& scene = w.NewScene(i);
        SceneBuilder b(w, scene);
        builders[i](b);
        SceneFileEnv env;
        env.materials = &static_cast<SceneMaterialSet*>(scene.Materials())->Manager();
        env.paths = &w.paths;
        if (Status s = SaveSceneFile(w.ctx, scene, files[i], env); !s.ok()) return s;
        if (written) written->push_back(files[i]);
    }
    return WriteProject(w);
}

}  // namespace scenara::demo
