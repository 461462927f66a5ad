/*
 * Implements CScene's slot tables of objects, cameras and lights, and what works on them: adding,
 * deleting, taking out and putting back entries (each change posts a tree event with the scene's
 * table index), picking by a view ray, point occlusion, device-object lifetime, and keyed colour
 * and fog values. ScenePassRenderer hands the frame drawing's calls to the scene's material set
 * and deferred list, and answers with neutral values when either is absent. RestoreSceneDevice
 * builds every object's device objects and then runs PrepareScene. An object added while the scene
 * is ready is queued in m_devicePending until RestorePendingObjects runs before the next draw.
 * ReleaseSceneDevice undoes RestoreSceneDevice ahead of a device reset.
 */
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "gfx/device.h"
#include "import/model_import.h"
#include "objects/device_matrix.h"
#include "objects/mesh_obj.h"
#include "scene/context.h"

namespace scenara {

namespace {

// Distance limit of a pick: hits at this distance or beyond are ignored.
constexpr float kPickRange = 1000.0f;
// Sub-meshes collected per object when picking.
constexpr int kMaxPickFrames = 1000;
// Count at which the warning goes out, once per object, just before the 1000th sub-mesh is
// collected; sub-meshes after the 1000th are not tested.
constexpr int kPickFramesWarning = 999;
// Distance in front of the active camera at which new lights and cameras appear.
constexpr float kNewMemberDistance = 12.0f;

constexpr const char* kMaxObjectsMessage = "Maximum number of Objects is 500!";
constexpr const char* kMaxLightsMessage = "Maximum number of lights is 8!";
constexpr const char* kMaxCamerasMessage = "Maximum number of Cameras is 20!";
constexpr const char* kTooManyFramesMessage = "!TOO MANY OBJECTS IN FRAME (>>1000)";

void Tell(Context& ctx, const char* text) {
    // The text goes in as the argument of "%s", so a '%' inside it is shown as it is.
    ctx.messages->Show(FormatMessageText("%s", text));
}

// Slab test of a ray against an axis-aligned box; true when it enters the box at t >= 0.
bool RayHitsBox(const BoundBox& box, const D3DXVECTOR3& o, const D3DXVECTOR3& d) {
    // tmin starts at 0, so parts of the box behind the origin do not count; a ray that starts
    // inside the box still hits.
    float tmin = 0.0f;
    float tmax = std::numeric_limits<float>::max();
    const float os[3] = {o.x, o.y, o.z};
    const float ds[3] = {d.x, d.y, d.z};
    const float lo[3] = {box.minimum.x, box.minimum.y, box.minimum.z};
    const float hi[3] = {box.maximum.x, box.maximum.y, box.maximum.z};
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this axis never crosses its two planes, so it hits only when the
        // origin already lies between them.
        if (ds[i] == 0.0f) {
            if (os[i] < lo[i] || os[i] > hi[i]) return false;
            continue;
        }
        // Parameters where the ray crosses the two planes, swapped when the direction is negative.
        // For example o.x = -5, d.x = 1 and a box from -1 to 1 give t1 = 4 and t2 = 6.
        float t1 = (lo[i] - os[i]) / ds[i];
        float t2 = (hi[i] - os[i]) / ds[i];
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        // The slab intervals no longer overlap, which includes a box wholly behind the origin
        // (tmax < 0 = tmin).
        if (tmin > tmax) return false;
    }
    return true;
}

// The ray (origin, dir) given in world space, expressed in the space whose local-to-world
// matrix is m. The ray parameter stays the same in both spaces.
bool RayInto(const D3DXMATRIX& m, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, D3DXVECTOR3* o,
             D3DXVECTOR3* d) {
    D3DXMATRIX inv;
    // A singular matrix (zero scale, for example) has no inverse, and callers then skip the frame.
    if (!D3DXMatrixInverse(&inv, nullptr, &m)) return false;
    // The origin is a point, so it takes the translation. The direction takes only the linear part
    // and is not normalised again, which keeps t equal in both spaces.
    D3DXVec3TransformCoord(o, &origin, &inv);
    D3DXVec3TransformNormal(d, &dir, &inv);
    return true;
}

}  // namespace

// --- ScenePassRenderer

Context& ScenePassRenderer::Ctx() {
    // ScenePassRenderer is a friend of CScene and reads its private members directly.
    return m_scene.m_ctx;
}

gfx::Device* ScenePassRenderer::Device() {
    return m_scene.m_device;
}

bool ScenePassRenderer::ApplyColours(MaterialBinding& binding, float t, float* diffuseAlpha) {
    // With no material set, every forwarder does nothing: no colours, 0 passes, an empty PassInfo
    // and an empty PassApplyResult.
    return m_scene.m_materials && m_scene.m_materials->ApplyColours(binding, t, diffuseAlpha);
}

void ScenePassRenderer::Stash(CFrame& frame, MaterialBinding* parentBinding, int materials,
                              int textures) {
    // The deferred list only keeps the frame; it is drawn later, when the list is flushed.
    if (m_scene.m_services.stash) {
        m_scene.m_services.stash->Add(frame, parentBinding, materials, textures);
    } else {
        // Nowhere to defer to: draw it now rather than lose it.
        frame.RenderFrames(*this, m_scene.Current(), parentBinding, materials, textures, 1);
    }
}

int ScenePassRenderer::MaterialPassCount(int slot) {
    return m_scene.m_materials ? m_scene.m_materials->PassCount(slot) : 0;
}

PassInfo ScenePassRenderer::MaterialPass(int slot, int row) {
    return m_scene.m_materials ? m_scene.m_materials->Pass(slot, row) : PassInfo{};
}

void ScenePassRenderer::ApplyWraps(CFrame& frame, MaterialBinding& binding, int row) {
    if (m_scene.m_materials) m_scene.m_materials->ApplyWraps(frame, binding, row);
}

PassApplyResult ScenePassRenderer::ApplyPass(int slot, int row, float t) {
    return m_scene.m_materials ? m_scene.m_materials->ApplyPass(slot, row, t) : PassApplyResult{};
}

void ScenePassRenderer::ResetRenderStates() {
    if (m_scene.m_materials) m_scene.m_materials->ResetRenderStates();
}

// --- CScene

CScene::CScene(Context& ctx, SceneServices services)
    : AnimPlayer(ctx), m_services(std::move(services)) {
    // The player reads its time from the context's shared animation time, which the frame step
    // sets before drawing.
    SetClock(&ctx.animationTime);
    m_sceneColour = D3DToColorValue(kDefaultSceneColour);
    m_ambientColour = D3DToColorValue(kDefaultAmbientColour);
    m_fogColour = D3DToColorValue(kDefaultFogColour);
}

CScene::~CScene() {
    // Destroy empties every slot first. The context pointers are then cleared so they never point
    // at a destroyed scene.
    Destroy();
    if (m_ctx.scenePlayer == this) m_ctx.scenePlayer = nullptr;
    if (m_ctx.currentScene == this) m_ctx.currentScene = nullptr;
}

void CScene::SetMaterials(std::unique_ptr<SceneMaterials> materials) {
    m_materials = std::move(materials);
}

void CScene::TreeChanged(ItemKind kind, int slot, bool added) {
    // The scene index is -1 for a scene that is not in ctx.scenes.
    m_ctx.events.Post(added ? ModelEventType::kItemAdded : ModelEventType::kItemRemoved,
                      ItemRef{kind, SceneIndexOf(m_ctx, this), slot, -1});
}

int SceneIndexOf(const Context& ctx, const CScene* scene) {
    if (!scene) return -1;
    // Matches by pointer identity, first entry wins.
    for (int i = 0; i < static_cast<int>(ctx.scenes.size()); ++i)
        if (ctx.scenes[i].get() == scene) return i;
    return -1;
}

void CScene::NewScene() {
    // Cleared first, so no frame of the objects destroyed below stays listed for a later flush.
    if (m_services.stash) m_services.stash->Clear();
    m_name = "Untitled Scene";
    for (auto& obj : m_objects) {
        if (obj) obj->Destroy();
        obj.reset();
    }
    // The count goes back to 1, not 0; only SetObject raises it again.
    m_objectCount = 1;
    // Camera 0 is handled below. Of the light table only the drawn slots 0..8 are cleared.
    for (int i = 1; i < kMaxCameras; ++i) m_cameras[i].reset();
    for (int i = 0; i < kLightSlotsDrawn; ++i) m_lights[i].reset();
    if (m_materials) m_materials->Reset();

    // With the active index at 0 and slot 0 empty, AddCamera(0) takes its no-active-camera branch.
    // It also posts an item-added event, and the name it gives ("Camera -1") is replaced below.
    m_activeCamera = 0;
    m_cameras[0].reset();
    AddCamera(0);
    CCamera& cam = *m_cameras[0];
    cam.SetName("Default Cam");
    cam.SetAnimate(false);
    cam.SetPosition(m_ctx, -10, 3, 0);
    cam.SetOrientation(m_ctx, {1, 0, 0}, {0, 1, 0});

    m_fogStart = 0.0f;
    m_fogEnd = kDefaultFogEnd;
    m_fogColour = D3DToColorValue(kDefaultFogColour);
    m_fogEnabled = 0;
    m_sceneColour = D3DToColorValue(kDefaultSceneColour);
    m_ambientColour = D3DToColorValue(kDefaultAmbientColour);
    m_sceneSpeed = 1.0f;
    // The player goes back to position 0, with the default seek speed and length and ping-pong
    // playback.
    SetCurrent(0.0f);
    SetSpeed(kDefaultSeekSpeed);
    m_keyRate = kDefaultKeyRate;
    SetLength(kDefaultSceneLength);
    SetMode(kPlayPingPong);
    // A fresh TargetSettings also drops the target texture and depth surface.
    m_target = TargetSettings{};
}

void CScene::ReleaseRenderTargets() {
    // These are shared pointers, so a device object is freed only when no other holder is left.
    m_target.texture.reset();
    m_target.depth.reset();
    for (auto& cam : m_cameras) {
        if (!cam) continue;
        cam->ReleaseTarget();
    }
}

void CScene::Destroy() {
    for (auto& obj : m_objects) {
        if (obj) obj->Destroy();
        obj.reset();
    }
    for (auto& cam : m_cameras) cam.reset();
    for (auto& light : m_lights) light.reset();
    m_blurQuad.reset();
    // Cleared so a later RestoreSceneDevice builds everything again.
    m_ready = false;
    ReleaseRenderTargets();
}

int CScene::FirstFreeObject() const {
    // First empty slot in index order, or -1 when all 500 are taken.
    for (int i = 0; i < kMaxObjects; ++i)
        if (!m_objects[i]) return i;
    return -1;
}

void CScene::SetObject(int i, std::unique_ptr<CObj> obj) {
    // Out of range: the object passed in is freed when the parameter goes out of scope.
    if (!InRange(i, kMaxObjects)) return;
    // The old occupant is destroyed before its unique_ptr is replaced.
    if (m_objects[i]) m_objects[i]->Destroy();
    m_objects[i] = std::move(obj);
    // The count is a high-water mark. Putting an object in slot 7 of a scene with count 3 makes it
    // 8, and deleting never lowers it.
    if (m_objects[i] && i >= m_objectCount) m_objectCount = i + 1;
}

void CScene::SetCamera(int i, std::unique_ptr<CCamera> camera) {
    if (InRange(i, kMaxCameras)) m_cameras[i] = std::move(camera);
}

void CScene::SetLight(int i, std::unique_ptr<CLight> light) {
    // Any slot of the 300-entry table is accepted, not only the drawn ones.
    if (InRange(i, kLightTableSize)) m_lights[i] = std::move(light);
}

std::unique_ptr<CObj> CScene::TakeObject(int slot) {
    if (!InRange(slot, kMaxObjects) || !m_objects[slot]) return nullptr;
    std::unique_ptr<CObj> obj = std::move(m_objects[slot]);
    // Device objects are released before the object leaves the scene.
    obj->InvalidateDeviceObjects();
    return obj;
}

std::unique_ptr<CCamera> CScene::TakeCamera(int slot) {
    // The active camera is never handed out; an empty slot returns null anyway.
    if (!InRange(slot, kMaxCameras) || slot == m_activeCamera) return nullptr;
    return std::move(m_cameras[slot]);
}

std::unique_ptr<CLight> CScene::TakeLight(int slot) {
    if (!InRange(slot, kLightTableSize) || !m_lights[slot]) return nullptr;
    // A drawn slot's device light is switched off, so the removed light stops lighting the scene.
    if (m_device && slot < kLightSlotsDrawn)
        m_device->LightEnable(static_cast<gfx::DWORD>(slot), false);
    return std::move(m_lights[slot]);
}

const D3DXMATRIX* CScene::ActiveCameraWorld() {
    CCamera* cam = Active();
    if (!cam) return nullptr;
    // Up to date even before the first frame was drawn.
    return &cam->Update(m_ctx, std::max(0.0f, Current()));
}

void CScene::PlaceInFrontOfCamera(CTransform& tr, float distance) {
    if (const D3DXMATRIX* world = ActiveCameraWorld()) {
        // Offset along the camera's local z axis; with no active camera, the world point (0, 0,
        // distance).
        tr.SetPositionRelative(*world, 0, 0, distance);
    } else {
        tr.SetPosition(m_ctx, 0, 0, distance);
    }
}

int CScene::AddObject(const std::string& path, int slot) {
    if (slot == -1) {
        slot = FirstFreeObject();
        if (slot < 0) {
            Tell(m_ctx, kMaxObjectsMessage);
            return -1;
        }
    }
    // An explicit slot out of range fails without a message.
    if (!InRange(slot, kMaxObjects)) return -1;

    auto obj = std::make_unique<CObj>();
    obj->SetSourcePath(path);
    Error why;
    // With no loader, or a failing load of a file that is not one of the importer's formats, the
    // empty object is still added.
    const bool loaded = m_services.loadObject && m_services.loadObject(*obj, path, m_device, &why);
    // A model of the importer's formats that cannot be read is refused with the importer's
    // reason, and the scene stays as it was.
    if (!loaded && m_services.loadObject && IsImportedModelFile(path)) {
        // Falls back to the requested path when the loader did not name the file.
        if (why.file.empty()) why.file = path;
        Tell(m_ctx, why.Describe().c_str());
        return -1;
    }
    // Number the frames that carry meshes in tree order.
    int n = 0;
    // Only frames that carry a mesh get numbers: 0, 1, 2 in ForEachMesh order.
    obj->ForEachMesh([&n](CFrame& frame, FrameMesh&) { frame.SetFrameNumber(n++); });
    const D3DXVECTOR3 size = obj->Box().size;

    CTransform& tr = obj->Transform();
    tr.SetScale(m_ctx, 1, 1, 1);
    tr.SetOrientation(m_ctx, {0, 0, 1}, {0, 1, 0});
    // The mean of the box's three extents plus kNewObjectDistance; a 2 x 4 x 6 box stands 4 +
    // kNewObjectDistance away.
    PlaceInFrontOfCamera(tr, (size.x + size.y + size.z) / 3.0f + kNewObjectDistance);
    // A scene that is drawing already restored its objects' device objects: the new one gets
    // its own before it is next drawn (where the device is current), or it would never be drawn.
    if (m_ready) m_devicePending.push_back(obj.get());
    // Moving the unique_ptr keeps the object's address, so the pending pointer still matches this
    // slot.
    SetObject(slot, std::move(obj));
    TreeChanged(ItemKind::kObject, slot, true);
    return slot;
}

int CScene::AddLight(int type, int slot) {
    if (slot == -1) {
        // The search covers slots 0..7 only; slot 8 can be filled only when it is named.
        for (int i = 0; i < kLightSlotsAddable; ++i) {
            if (!m_lights[i]) {
                slot = i;
                break;
            }
        }
        if (slot == -1) {
            Tell(m_ctx, kMaxLightsMessage);
            return -1;
        }
    }
    if (!InRange(slot, kLightSlotsDrawn)) return -1;
    auto light = std::make_unique<CLight>();
    light->SetType(static_cast<gfx::D3DLIGHTTYPE>(type));
    light->SetOn(true);
    PlaceInFrontOfCamera(*light, kNewMemberDistance);
    char name[32];
    // Slot 3 gives "Light 3".
    std::snprintf(name, sizeof name, "Light %.0f", static_cast<double>(slot));
    light->SetName(name);
    m_lights[slot] = std::move(light);
    TreeChanged(ItemKind::kLight, slot, true);
    return slot;
}

int CScene::AddCamera(int slot) {
    if (slot == -1) {
        for (int i = 0; i < kMaxCameras; ++i) {
            if (!m_cameras[i]) {
                slot = i;
                break;
            }
        }
        if (slot == -1) {
            Tell(m_ctx, kMaxCamerasMessage);
            return -1;
        }
    }
    if (!InRange(slot, kMaxCameras)) return -1;
    auto cam = std::make_unique<CCamera>(slot);
    // A camera other than the active one appears 12 units in front of the active camera. The
    // active slot itself, or a scene without one, gets the world point (0, 0, 12).
    if (slot != m_activeCamera && Active()) {
        cam->SetPositionRelative(*ActiveCameraWorld(), 0, 0, kNewMemberDistance);
    } else {
        cam->SetPosition(m_ctx, 0, 0, kNewMemberDistance);
    }
    cam->SetOrientation(m_ctx, {0, 0, 1}, {0, 1, 0});
    char name[32];
    // Names count from slot 1: slot 1 becomes "Camera 0".
    std::snprintf(name, sizeof name, "Camera %d", slot - 1);
    cam->SetName(name);
    m_cameras[slot] = std::move(cam);
    TreeChanged(ItemKind::kCamera, slot, true);
    return slot;
}

int CScene::CreateObjectOfKind(int kind) {
    const int slot = FirstFreeObject();
    if (slot < 0) return -1;
    // No kind factory or an unknown kind fails with no message and leaves the slot empty.
    std::unique_ptr<CObjKind> ext = m_services.makeKind ? m_services.makeKind(kind) : nullptr;
    if (!ext) return -1;
    // The world matrix may be null when there is no active camera.
    auto obj = CreateKindObject(m_renderer, std::move(ext), ActiveCameraWorld());
    SetObject(slot, std::move(obj));
    TreeChanged(ItemKind::kObject, slot, true);
    return slot;
}

bool CScene::DeleteObject(int slot) {
    CObj* obj = Object(slot);
    if (!obj) return false;
    // Unlike TakeObject, the object is destroyed here and not kept.
    obj->Destroy();
    m_objects[slot].reset();
    TreeChanged(ItemKind::kObject, slot, false);
    return true;
}

bool CScene::DeleteCamera(int slot) {
    if (!Camera(slot) || slot == m_activeCamera) return false;
    m_cameras[slot].reset();
    TreeChanged(ItemKind::kCamera, slot, false);
    return true;
}

bool CScene::DeleteLight(int slot) {
    // Through TakeLight, so the device light is switched off too; the returned light is freed at
    // the end of the statement.
    if (!TakeLight(slot)) return false;
    TreeChanged(ItemKind::kLight, slot, false);
    return true;
}

int CScene::CloneObject(int source,
                        const std::function<std::unique_ptr<CObj>(CObj& source)>& cloneObject) {
    CObj* original = Object(source);
    if (!original || !cloneObject) return -1;
    const int slot = FirstFreeObject();
    if (slot < 0) return -1;
    std::unique_ptr<CObj> copy = cloneObject(*original);
    if (!copy) return -1;
    // Released and made again, so the copy gets device objects of its own before it takes the
    // slot.
    copy->InvalidateDeviceObjects();
    copy->RestoreDeviceObjects();
    SetObject(slot, std::move(copy));
    TreeChanged(ItemKind::kObject, slot, true);
    return slot;
}

// --- picking

namespace {

struct Ray {
    D3DXVECTOR3 origin;
    D3DXVECTOR3 dir;
};

// The world-space view ray through pixel (px, py) of the device's back buffer.
bool ViewRay(gfx::Device& device, float px, float py, Ray* ray) {
    // The pixel becomes normalised device coordinates, with y flipped. Dividing by the projection
    // scales gives a view-space direction at z = 1: on an 800-pixel width with p._11 = 1, px 600
    // gives x = 0.5.
    const float w = static_cast<float>(device.BackBufferWidth());
    const float h = static_cast<float>(device.BackBufferHeight());
    if (w <= 0 || h <= 0) return false;
    gfx::D3DMATRIX p, v;
    device.GetTransform(gfx::D3DTS_PROJECTION, &p);
    device.GetTransform(gfx::D3DTS_VIEW, &v);
    // A zero scale would divide by zero; it means no usable projection is set.
    if (p._11 == 0.0f || p._22 == 0.0f) return false;
    const D3DXVECTOR3 cam{(2.0f * px / w - 1.0f) / p._11, -(2.0f * py / h - 1.0f) / p._22, 1.0f};
    D3DXMATRIX view = FromDeviceMatrix(v), inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &view)) return false;
    D3DXVec3TransformNormal(&ray->dir, &cam, &inv);
    D3DXVec3Normalize(&ray->dir, &ray->dir);
    // The inverse view's translation row is the camera's world position.
    ray->origin = {inv._41, inv._42, inv._43};
    return true;
}

}  // namespace

PickHit CScene::PickAt(int px, int py) {
    PickHit hit;
    // No pick is made without a device or while m_renderMarker is nonzero.
    if (!m_device || m_renderMarker != 0) return hit;
    Ray ray;
    if (!ViewRay(*m_device, static_cast<float>(px), static_cast<float>(py), &ray)) return hit;

    // One nearest distance is shared by objects, lights and cameras; hits at 1000 or beyond never
    // count.
    float best = kPickRange;
    int kind = kSelectNone;
    int index = -1;
    CFrame* picked = nullptr;
    CObj* pickedObject = nullptr;

    for (int i = 0; i < kMaxObjects; ++i) {
        CObj* obj = m_objects[i].get();
        if (!obj) continue;
        std::vector<std::pair<CFrame*, FrameMesh*>> frames;
        bool warned = false;
        obj->ForEachMesh([&](CFrame& frame, FrameMesh& mesh) {
            if (static_cast<int>(frames.size()) >= kMaxPickFrames) return;
            if (static_cast<int>(frames.size()) == kPickFramesWarning && !warned) {
                Tell(m_ctx, kTooManyFramesMessage);
                warned = true;
            }
            frames.emplace_back(&frame, &mesh);
        });
        for (auto& [frame, mesh] : frames) {
            D3DXVECTOR3 o, d;
            // The box test rejects a frame cheaply before the mesh test. The ray parameter is kept
            // and the world direction is unit length, so dist is a world distance.
            if (!RayInto(frame->Transform().Combined(), ray.origin, ray.dir, &o, &d)) continue;
            if (!RayHitsBox(frame->Box(), o, d)) continue;
            float dist = 0.0f;
            if (!m_services.intersectMesh || !m_services.intersectMesh(*mesh, o, d, &dist))
                continue;
            // Strict comparison: on equal distances the earlier hit stays.
            if (dist > 0.0f && dist < best) {
                best = dist;
                index = i;
                picked = frame;
                pickedObject = obj;
                CObjKind* k = obj->Kind();
                // Kind codes above 100 are reported as they are; any other object counts as a
                // mesh.
                kind = (k && k->GetKind() > 100) ? k->GetKind() : kSelectMesh;
            }
        }
    }

    // A marker hit lowers best itself, so lights (tested after objects) and cameras (tested last)
    // win only when strictly nearer than everything before.
    auto testMarker = [&](int marker, const D3DXMATRIX& world) {
        if (!m_services.intersectMarker) return false;
        D3DXVECTOR3 o, d;
        if (!RayInto(world, ray.origin, ray.dir, &o, &d)) return false;
        float dist = 0.0f;
        if (!m_services.intersectMarker(marker, o, d, &dist)) return false;
        if (dist > 0.0f && dist < best) {
            best = dist;
            return true;
        }
        return false;
    };
    for (int i = 0; i < kLightSlotsDrawn; ++i) {
        CLight* light = m_lights[i].get();
        if (light && testMarker(static_cast<int>(light->Light().Type), light->World())) {
            kind = kSelectLight;
            index = i;
            // Cleared so the hit carries no frame number.
            picked = nullptr;
        }
    }
    for (int i = 0; i < kMaxCameras; ++i) {
        CCamera* cam = m_cameras[i].get();
        // The active camera is skipped; the view ray starts at it.
        if (cam && i != m_activeCamera && testMarker(0, cam->World())) {
            kind = kSelectCamera;
            index = i;
            picked = nullptr;
        }
    }

    if (index < 0) return hit;
    hit.kind = kind;
    hit.index = index;
    hit.distance = best;
    if (picked && pickedObject) {
        int n = 0;
        // Counts every frame ForEachFrame visits, not only mesh frames as AddObject does.
        pickedObject->ForEachFrame([&](CFrame& f) {
            if (&f == picked) hit.frame = n;
            ++n;
        });
    }
    return hit;
}

int CScene::IsPointVisible(const D3DXVECTOR3& point, float* factor) {
    // With no device the point counts as visible.
    if (!m_device) return 1;
    CCamera* cam = Active();
    // Without an active camera, the last published camera position is used.
    const D3DXVECTOR3 eye = cam ? cam->Position() : m_cameraPosition;
    const D3DXVECTOR3 diff = point - eye;
    const float distance = D3DXVec3Length(&diff);

    gfx::D3DMATRIX w, v, p;
    m_device->GetTransform(gfx::D3DTS_WORLD, &w);
    m_device->GetTransform(gfx::D3DTS_VIEW, &v);
    m_device->GetTransform(gfx::D3DTS_PROJECTION, &p);
    gfx::D3DVIEWPORT8 vp;
    m_device->GetViewport(&vp);
    const D3DXMATRIX world = FromDeviceMatrix(w), view = FromDeviceMatrix(v),
                     proj = FromDeviceMatrix(p);
    D3DXViewport xvp{vp.X, vp.Y, vp.Width, vp.Height, vp.MinZ, vp.MaxZ};
    D3DXVECTOR3 screen;
    D3DXVec3Project(&screen, &point, &xvp, &proj, &view, &world);
    const float halfW = vp.Width * 0.5f, halfH = vp.Height * 0.5f;
    if (factor && halfW > 0 && halfH > 0) {
        // Offsets from the viewport centre, scaled to -1..1 at the edges. Halfway to the right
        // edge gives nx = 0.5 and factor 0.5; a corner gives 1 - sqrt(2), about -0.41.
        const float nx = (screen.x - (vp.X + halfW)) / halfW;
        const float ny = (screen.y - (vp.Y + halfH)) / halfH;
        *factor = 1.0f - std::sqrt(nx * nx + ny * ny);
    }
    const float width = static_cast<float>(vp.Width), height = static_cast<float>(vp.Height);
    // Points projected off the viewport count as visible, with no occlusion test.
    if (!(screen.x > -1.0f && screen.x < width - 1.0f) ||
        !(screen.y > -1.0f && screen.y < height - 1.0f))
        return 1;

    Ray ray;
    // The ray through the projected pixel is cast again. A mesh hit nearer than the point's
    // distance from the eye hides it.
    if (!ViewRay(*m_device, screen.x, screen.y, &ray)) return 1;
    if (!m_services.intersectMesh) return 1;
    for (auto& obj : m_objects) {
        if (!obj) continue;
        bool hidden = false;
        obj->ForEachMesh([&](CFrame& frame, FrameMesh& mesh) {
            if (hidden) return;
            // Meshes that are never drawn (kind placeholders) and meshes last drawn from the
            // alpha stash hide nothing.
            if (const auto* m = dynamic_cast<const CMeshObj*>(&mesh);
                m && (!m->Visible() || m->Stashed()))
                return;
            D3DXVECTOR3 o, d;
            if (!RayInto(frame.Transform().Combined(), ray.origin, ray.dir, &o, &d)) return;
            float dist = 0.0f;
            if (m_services.intersectMesh(mesh, o, d, &dist) && dist > 0.0f && dist < distance)
                hidden = true;
        });
        // The first hiding object ends the search.
        if (hidden) return 0;
    }
    return 1;
}

// --- device objects

void CScene::RestoreSceneDevice() {
    // Runs once per ready state. The pending list is cleared because this full restore covers
    // those objects too, and PrepareScene follows the restored objects.
    if (m_ready) return;
    m_devicePending.clear();
    for (auto& obj : m_objects)
        if (obj) obj->RestoreDeviceObjects();
    PrepareScene();
    m_ready = true;
}

void CScene::RestorePendingObjects() {
    // An object taken out before it was drawn (undo) stays pending until it is back.
    std::erase_if(m_devicePending, [this](const CObj* pending) {
        for (auto& obj : m_objects) {
            if (obj.get() != pending) continue;
            obj->InvalidateDeviceObjects();
            obj->RestoreDeviceObjects();
            return true;
        }
        return false;
    });
}

void CScene::ReleaseSceneDevice() {
    // Does nothing when the scene is not ready, so repeated calls are harmless.
    if (!m_ready) return;
    for (auto& obj : m_objects)
        if (obj) obj->InvalidateDeviceObjects();
    m_blurQuad.reset();
    m_ready = false;
    ReleaseRenderTargets();
}

// --- colours and fog

void CScene::KeyColour(AnimTrack& track, const ColorValue& c) {
    // The key is recorded at the player's position with the scene's key rate; the colour goes in
    // as its float components starting at r.
    RecordKey(m_ctx, track, Current(), m_keyRate, &c.r);
}

void CScene::KeyFloat(AnimTrack& track, float v) {
    // Fog tracks are two-float tracks, so the value is padded with 0.
    const float value[2] = {v, 0.0f};
    RecordKey(m_ctx, track, Current(), m_keyRate, value);
}

int CScene::SetColor(int channel, D3DCOLOR colour) {
    const ColorValue c = D3DToColorValue(colour);
    // An unknown channel changes nothing, and the result is still 1.
    switch (channel) {
        case kChannelScene:
            m_sceneColour = c;
            KeyColour(m_sceneColourTrack, c);
            break;
        case kChannelAmbient:
            m_ambientColour = c;
            KeyColour(m_ambientTrack, c);
            break;
        case kChannelFog:
            m_fogColour = c;
            KeyColour(m_fogColourTrack, c);
            break;
        default:
            break;
    }
    return 1;
}

void CScene::SetFogStart(float value) {
    m_fogStart = value;
    KeyFloat(m_fogStartTrack, value);
}

void CScene::SetFogEnd(float value) {
    m_fogEnd = value;
    KeyFloat(m_fogEndTrack, value);
}

int CScene::ListTracks(TrackListing& out) {
    // The camera-cut track is not among the listed tracks.
    out.title = "Scene";
    out.Add("Scene Color", &m_sceneColourTrack);
    out.Add("Ambient Light", &m_ambientTrack);
    out.Add("Fog Color", &m_fogColourTrack);
    out.Add("Fog Begin", &m_fogStartTrack);
    out.Add("Fog End", &m_fogEndTrack);
    return out.Count();
}

void MakeSceneCurrent(Context& ctx, CScene* scene) {
    ctx.currentScene = scene;
    // Both pointers always name the same scene, or are both null.
    ctx.scenePlayer = scene;
}

void ReleaseSceneDevices(Context& ctx) {
    CScene* current = ctx.currentScene;
    // The current scene goes first. The others are released only when they hold device objects.
    if (current) current->ReleaseSceneDevice();
    for (const auto& scene : ctx.scenes)
        if (scene && scene.get() != current && scene->DeviceReady()) scene->ReleaseSceneDevice();
}

}  // namespace scenara
