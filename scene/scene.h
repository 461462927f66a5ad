// CScene: one scene of a project. Fixed slot tables of objects (500), cameras (20) and lights
// (8 usable, 9 drawn and stored), the scene's colours and fog with their key tracks, the
// camera-cut track, its material set and its player (the scene is an AnimPlayer). What the
// editor has selected is not the scene's: the document keeps it. The render pass (PrepareScene,
// DrawScene, DrawMotionBlur) is in render_pass.cpp.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "common/colour.h"
#include "math/d3dx_math.h"
#include "objects/anim_player.h"
#include "objects/anim_track.h"
#include "objects/camera.h"
#include "objects/frame_draw.h"
#include "objects/light.h"
#include "objects/obj.h"
#include "scene/model_events.h"

namespace scenara {

namespace gfx {
class Device;
class VertexBuffer;
class Texture;
class Surface;
}  // namespace gfx

struct Context;
class IconDrawer;

inline constexpr int kMaxObjects = 500;
inline constexpr int kMaxCameras = 20;
// The light table's size; slots 0..8 are drawn and stored, adds use 0..7.
inline constexpr int kLightTableSize = 300;
inline constexpr int kLightSlotsDrawn = 9;
inline constexpr int kLightSlotsAddable = 8;
inline constexpr int kMaxScenes = 50;

inline constexpr D3DCOLOR kDefaultSceneColour = 0x22000000;
inline constexpr D3DCOLOR kDefaultAmbientColour = 0x00888888;
inline constexpr D3DCOLOR kDefaultFogColour = 0xFF000000;
inline constexpr float kDefaultFogEnd = 150.0f;
inline constexpr float kDefaultSceneLength = 5.0f;
inline constexpr float kDefaultSeekSpeed = 3.0f;
inline constexpr int kDefaultSceneTargetSize = 512;
// Camera-cut keys: the 8-byte key header and one byte, the camera index.
inline constexpr int kCameraCutRecordSize = 9;

// Kind codes of what a pick hits or the editor selects.
enum SelectedKind : int {
    kSelectNone = 0,
    kSelectMesh = 1,
    kSelectCamera = 2,
    kSelectLight = 4,
    // Above 100: an object of another kind, its kind code.
};

// The palette's channels.
enum SceneColourChannel : int {
    kChannelScene = 1,
    kChannelAmbient = 2,
    kChannelFog = 3,
};

// The scene's material set as the render pass uses it; the material module implements it.
class SceneMaterials {
public:
    virtual ~SceneMaterials() = default;
    virtual bool ApplyColours(MaterialBinding& binding, float t, float* diffuseAlpha) = 0;
    virtual int PassCount(int slot) = 0;
    virtual PassInfo Pass(int slot, int row) = 0;
    virtual void ApplyWraps(CFrame& frame, MaterialBinding& binding, int row) = 0;
    virtual PassApplyResult ApplyPass(int slot, int row, float t) = 0;
    // The sequence that puts back every state a pass may have changed.
    virtual void ResetRenderStates() = 0;
    // An empty set (a new scene).
    virtual void Reset() = 0;
};

// The list of translucent frames drawn after the three passes, farthest first.
class DeferredFrames {
public:
    virtual ~DeferredFrames() = default;
    virtual void Clear() = 0;
    virtual void Add(CFrame& frame, MaterialBinding* parentBinding, int materials,
                     int textures) = 0;
    // Sorts by distance from the camera (null: no sorting), turns blending on and draws every
    // entry alone (single = 1), then clears.
    virtual void Flush(FrameRenderer& renderer, float t, const CCamera* camera) = 0;
};

// What the scene uses of the modules above it. Every member may be empty: the scene then does
// without (no material passes, translucent frames drawn at once, no icons, no loading).
struct SceneServices {
    DeferredFrames* stash = nullptr;
    IconDrawer* icons = nullptr;
    // Reads a model file (.X or a format of the importer) into `obj` (its frames and meshes);
    // false when it could not, with `why` (may be null) saying why.
    std::function<bool(CObj& obj, const std::string& path, gfx::Device* device, Error* why)>
        loadObject;
    // Makes the extension of an object kind (101..106); null for unknown kinds.
    std::function<std::unique_ptr<CObjKind>(int kind)> makeKind;
    // Draws the editor's ground grid, when it is switched on; it follows the active camera.
    std::function<void(gfx::Device& device, const D3DXVECTOR3& cameraPosition)> drawGrid;
    // Ray test against a frame's mesh in the frame's own space: distance along dir, or false.
    std::function<bool(FrameMesh& mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir,
                       float* distance)>
        intersectMesh;
    // Ray test against the marker mesh of a light type (1..3) or of a camera (0), in its space.
    std::function<bool(int marker, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir,
                       float* distance)>
        intersectMarker;
    // Draws the selection box of an object or a frame (the object module's box drawing).
    std::function<void(gfx::Device& device, CFrame& frame)> drawBox;
    // The frame whose box the scene draws (the editor's selected object or picked sub-mesh),
    // or null. Asked once per draw.
    std::function<CFrame*(CScene& scene)> selectionBox;
};

// What the view ray through a pixel hits first.
struct PickHit {
    // kSelectNone, kSelectMesh, kSelectCamera, kSelectLight, or an object kind code (> 100).
    int kind = kSelectNone;
    // The slot of the object, camera or light; -1 when nothing was hit.
    int index = -1;
    float distance = 0.0f;
    // For an object: the tree-order number of the frame whose mesh was hit (0 = root).
    int frame = -1;
};

class CScene;

// The FrameRenderer the scene's frames draw through: the device, the scene's materials and the
// deferred list.
class ScenePassRenderer : public FrameRenderer {
public:
    explicit ScenePassRenderer(CScene& scene) : m_scene(scene) {}
    Context& Ctx() override;
    gfx::Device* Device() override;
    CScene* Scene() override { return &m_scene; }
    bool ApplyColours(MaterialBinding& binding, float t, float* diffuseAlpha) override;
    void Stash(CFrame& frame, MaterialBinding* parentBinding, int materials, int textures) override;
    int MaterialPassCount(int slot) override;
    PassInfo MaterialPass(int slot, int row) override;
    void ApplyWraps(CFrame& frame, MaterialBinding& binding, int row) override;
    PassApplyResult ApplyPass(int slot, int row, float t) override;
    void ResetRenderStates() override;

private:
    CScene& m_scene;
};

class CScene : public AnimPlayer {
public:
    CScene(Context& ctx, SceneServices services = {});
    ~CScene() override;
    CScene(const CScene&) = delete;
    CScene& operator=(const CScene&) = delete;

    // The device the scene draws with (not owned); null draws nothing but still animates.
    void SetDevice(gfx::Device* device) { m_device = device; }
    gfx::Device* Device() const { return m_device; }
    Context& Ctx() const { return m_ctx; }
    SceneServices& Services() { return m_services; }
    // The material set; null until the material module gives one.
    void SetMaterials(std::unique_ptr<SceneMaterials> materials);
    SceneMaterials* Materials() const { return m_materials.get(); }
    FrameRenderer& Renderer() { return m_renderer; }

    // --- container
    void NewScene();
    void Destroy();
    // Slot -1: the first free one. Returns the slot, or -1 with a message when full.
    int AddObject(const std::string& path, int slot = -1);
    int AddLight(int type, int slot = -1);
    int AddCamera(int slot = -1);
    // The slot of the new object, or -1 when every slot is taken or the kind is unknown.
    int CreateObjectOfKind(int kind);
    // Destroy what a slot holds. The active camera is never deleted. False when there was
    // nothing to delete.
    bool DeleteObject(int slot);
    bool DeleteCamera(int slot);
    bool DeleteLight(int slot);
    // Take what a slot holds out of the scene without destroying it (its device objects are
    // released; putting it back with SetObject / SetCamera / SetLight restores them). Used by
    // undo, which keeps deleted things alive. The active camera cannot be taken.
    std::unique_ptr<CObj> TakeObject(int slot);
    std::unique_ptr<CCamera> TakeCamera(int slot);
    std::unique_ptr<CLight> TakeLight(int slot);
    // Copies the object in `slot` into the first free slot; the new slot or -1. Needs the
    // object copier (`cloneObject`) of the scene-file module.
    int CloneObject(int slot,
                    const std::function<std::unique_ptr<CObj>(CObj& source)>& cloneObject);

    // What the view ray through pixel (px, py) of the device's back buffer hits first, from
    // the view and projection of the last draw. Changes nothing.
    PickHit PickAt(int px, int py);
    // 1 when nothing lies between the active camera and `point`, else 0; the screen position's
    // distance from the viewport centre goes to `factor` (1 at the centre).
    int IsPointVisible(const D3DXVECTOR3& point, float* factor);

    void RestoreSceneDevice();
    void ReleaseSceneDevice();
    // Makes the device objects of objects added since the scene's were made.
    void RestorePendingObjects();

    // --- colours and fog
    int SetColor(int channel, D3DCOLOR colour);
    void SetFogStart(float value);
    void SetFogEnd(float value);
    int ListTracks(TrackListing& out);

    // --- the render pass (render_pass.cpp)
    void PrepareScene();
    // marker 0: a normal draw; 1: drawn as part of another object. ownerTime: take the time
    // from `ownerPlayer` instead of the scene's position.
    void DrawScene(int marker, int ownerTime, const AnimPlayer* ownerPlayer = nullptr);
    void DrawMotionBlur();

    // --- slots
    CObj* Object(int i) const { return InRange(i, kMaxObjects) ? m_objects[i].get() : nullptr; }
    CCamera* Camera(int i) const { return InRange(i, kMaxCameras) ? m_cameras[i].get() : nullptr; }
    CLight* Light(int i) const { return InRange(i, kLightTableSize) ? m_lights[i].get() : nullptr; }
    // Puts an object, camera or light in a slot (the scene file's reader, undo); replaces
    // what was there. A thing put back on a scene with a ready device gets its device objects.
    void SetObject(int i, std::unique_ptr<CObj> obj);
    void SetCamera(int i, std::unique_ptr<CCamera> camera);
    void SetLight(int i, std::unique_ptr<CLight> light);
    int ObjectCount() const { return m_objectCount; }
    int ActiveCamera() const { return m_activeCamera; }
    void SetActiveCamera(int i) {
        if (InRange(i, kMaxCameras)) m_activeCamera = i;
    }
    CCamera* Active() const { return Camera(m_activeCamera); }

    // --- values
    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }
    const ColorValue& SceneColour() const { return m_sceneColour; }
    const ColorValue& AmbientColour() const { return m_ambientColour; }
    const ColorValue& FogColour() const { return m_fogColour; }
    bool FogEnabled() const { return m_fogEnabled != 0; }
    void SetFogEnabled(bool on) { m_fogEnabled = on ? 1 : 0; }
    float FogStart() const { return m_fogStart; }
    float FogEnd() const { return m_fogEnd; }
    float SceneSpeed() const { return m_sceneSpeed; }
    void SetSceneSpeed(float s) { m_sceneSpeed = s; }
    float KeyRate() const { return m_keyRate; }
    void SetKeyRate(float r) { m_keyRate = r; }
    // What keyed colours of the scene's frames follow (valid while the scene lives).
    const float* KeyRateSource() const { return &m_keyRate; }
    bool MotionBlur() const { return m_motionBlur != 0; }
    void SetMotionBlur(bool on) { m_motionBlur = on ? 1 : 0; }
    float LastDrawnPosition() const { return m_lastDrawn; }
    // -1 makes the next draw evaluate the colours again (a scene that becomes active).
    void SetLastDrawnPosition(float t) { m_lastDrawn = t; }
    int RenderMarker() const { return m_renderMarker; }
    bool DeviceReady() const { return m_ready; }

    AnimTrack& FogStartTrack() { return m_fogStartTrack; }
    AnimTrack& FogEndTrack() { return m_fogEndTrack; }
    AnimTrack& SceneColourTrack() { return m_sceneColourTrack; }
    AnimTrack& AmbientTrack() { return m_ambientTrack; }
    AnimTrack& FogColourTrack() { return m_fogColourTrack; }
    AnimTrack& CameraCutTrack() { return m_cameraCutTrack; }

    // Render-to-texture settings of the scene.
    struct TargetSettings {
        int enabled = 0;
        int size = kDefaultSceneTargetSize;
        int interval = 1;
        int counter = 0;
        int updateRequested = 0;
        // Device objects: absent until first used, released with the scene's device objects.
        std::shared_ptr<gfx::Texture> texture;
        std::shared_ptr<gfx::Surface> depth;
    };
    const TargetSettings& RenderTarget() const { return m_target; }
    void SetRenderTargetEnabled(int on) { m_target.enabled = on; }
    void SetRenderTargetInterval(int frames) { m_target.interval = frames; }
    void SetRenderTargetSize(int size) { m_target.size = size; }
    // The target's run-time state (counter, requests, device objects), kept up by the
    // render-target module (objects/kinds/render_targets.cpp) alone.
    TargetSettings& RenderTargetState() { return m_target; }
    // Drops the scene's and its cameras' render-target textures and surfaces.
    void ReleaseRenderTargets();

    // Set while the scene is drawn again as a reflection: mirrors inside it draw nothing and
    // materials swap their cull modes (the reflection turns the winding around).
    bool IsReflecting() const { return m_reflecting; }
    void SetReflecting(bool on) { m_reflecting = on; }
    // The world matrix the objects hung from in the scene's last draw other than a reflection;
    // after a reflection the objects are hung back from it.
    const D3DXMATRIX& DrawParent() const { return m_drawParent; }

    // The camera values published while the scene is drawn (read by objects facing the camera).
    const D3DXVECTOR3& CameraPosition() const { return m_cameraPosition; }
    const D3DXMATRIX& CameraWorld() const { return m_cameraWorld; }

private:
    friend class ScenePassRenderer;
    static bool InRange(int i, int n) { return i >= 0 && i < n; }
    void KeyColour(AnimTrack& track, const ColorValue& c);
    void KeyFloat(AnimTrack& track, float v);
    int FirstFreeObject() const;
    const D3DXMATRIX* ActiveCameraWorld();
    void PlaceInFrontOfCamera(CTransform& tr, float distance);
    void TreeChanged(ItemKind kind, int slot, bool added);
    void LightsStep(const D3DXMATRIX& world);
    void OverlayStep();
    void SetWorld(const D3DXMATRIX& m);
    void ResetMaterialState();

    SceneServices m_services;
    gfx::Device* m_device = nullptr;
    std::unique_ptr<SceneMaterials> m_materials;
    ScenePassRenderer m_renderer{*this};

    std::string m_name;
    std::string m_path;
    ColorValue m_sceneColour;
    ColorValue m_ambientColour;
    ColorValue m_fogColour;
    int m_fogEnabled = 0;
    float m_fogStart = 0.0f;
    float m_fogEnd = kDefaultFogEnd;
    AnimTrack m_fogStartTrack{TrackType::kVector2};
    AnimTrack m_fogEndTrack{TrackType::kVector2};
    AnimTrack m_sceneColourTrack{TrackType::kColour};
    AnimTrack m_ambientTrack{TrackType::kColour};
    AnimTrack m_fogColourTrack{TrackType::kColour};
    AnimTrack m_cameraCutTrack{TrackType::kPlain, kCameraCutRecordSize};
    float m_sceneSpeed = 1.0f;
    float m_keyRate = kDefaultKeyRate;
    float m_lastDrawn = -1.0f;
    float m_lastAnimated = -1.0f;
    int m_activeCamera = 0;
    std::array<std::unique_ptr<CCamera>, kMaxCameras> m_cameras;
    std::array<std::unique_ptr<CObj>, kMaxObjects> m_objects;
    int m_objectCount = 1;
    std::array<std::unique_ptr<CLight>, kLightTableSize> m_lights;
    TargetSettings m_target;
    int m_motionBlur = 0;
    bool m_ready = false;
    // Objects added while the scene was ready, whose device objects are made before the next
    // draw (see RestorePendingObjects).
    std::vector<const CObj*> m_devicePending;
    std::unique_ptr<gfx::VertexBuffer> m_blurQuad;

    int m_renderMarker = 0;
    bool m_reflecting = false;
    D3DXMATRIX m_drawParent{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3DXVECTOR3 m_cameraPosition{0, 0, 0};
    D3DXMATRIX m_cameraWorld{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The scene table entry that holds `scene`, or -1.
int SceneIndexOf(const Context& ctx, const CScene* scene);

// `scene` becomes the current scene (null: none); the context's scene player follows.
void MakeSceneCurrent(Context& ctx, CScene* scene);

// Before a device reset: the current scene releases its device objects, then every other scene
// of the table that holds some; the current scene stays current.
void ReleaseSceneDevices(Context& ctx);

}  // namespace scenara
