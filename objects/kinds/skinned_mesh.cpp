/*
 * Loads a skinned .X model into a tree of frames, animates it on each draw and draws it at the
 * owner's place. Build gives the owner a hidden placeholder box, then loads the file.
 * LoadHierarchy and LoadModel turn the parsed model into SkinFrame trees with mesh containers,
 * bone links and keyed animations, then centre the model on its bounding sphere. On each Render,
 * the "Key" or "Speed Index" track drives m_player. Pose then evaluates every animation at the
 * player's time in ticks, combines the frame matrices under the owner's world matrix and fills the
 * bone matrices. DrawFrame then skins or draws each mesh. Device copies are dropped on invalidate
 * and made again lazily at the next draw.
 */
#include "objects/kinds/skinned_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/block_container.h"
#include "import/model_import.h"
#include "objects/device_matrix.h"
#include "objects/load_x.h"
#include "objects/mesh_obj.h"
#include "objects/obj.h"
#include "scene/context.h"
#include "scene/scene.h"
#include "scene/texture_list.h"
#include "xfile/x_model.h"

namespace scenara {

using gfx::HRESULT;

namespace {

// Name of the placeholder mesh the owner gets.
constexpr const char* kPlaceholderName = "Settings";
// What the user is told when the placeholder box cannot be made.
constexpr const char* kPlaceholderFailed = "errfdsfds";
// Colour of a mesh without materials: grey diffuse, specular the same.
constexpr gfx::D3DCOLORVALUE kNoMaterialGrey{0.5f, 0.5f, 0.5f, 0.0f};

// Identity by value; starts frames and bone matrices, and is the parent matrix for the rest pose.
D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The scene's rate is used only when the scene player is a CScene; otherwise the default rate.
float SceneKeyRate(const Context& ctx) {
    const auto* scene = dynamic_cast<const CScene*>(ctx.scenePlayer);
    return scene ? scene->KeyRate() : kDefaultKeyRate;
}

// Scene time in seconds, or 0 without a scene player.
float SceneTime(const Context& ctx) {
    return ctx.scenePlayer ? ctx.scenePlayer->Current() : 0.0f;
}

// The keys around `ticks` (modulo the last key's time) and the blend between them: the first
// key whose time exceeds the time, the one before it (or the first), s in [0, 1]. Both are the
// first key when the time lies beyond every key.
template <typename Key>
void Around(const std::vector<Key>& keys, float ticks, std::size_t* lo, std::size_t* hi, float* s) {
    // Needs at least one key (back()); every caller checks for emptiness first. Keys at 0, 100,
    // 200 with ticks 250: t = 50, so hi is 1, lo is 0 and s is 0.5.
    const float last = static_cast<float>(keys.back().time);
    // A last key time of 0 or below pins t to 0.
    const float t = last > 0.0f ? std::fmod(ticks, last) : 0.0f;
    std::size_t i = 0;
    while (i < keys.size() && static_cast<float>(keys[i].time) <= t) ++i;
    if (i == keys.size()) {
        *lo = *hi = 0;
        *s = 0.0f;
        return;
    }
    *hi = i;
    *lo = i > 0 ? i - 1 : 0;
    const float t0 = static_cast<float>(keys[*lo].time), t1 = static_cast<float>(keys[*hi].time);
    *s = t1 != t0 ? (t - t0) / (t1 - t0) : 0.0f;
}

// s = 0 gives a and s = 1 gives b.
D3DXVECTOR3 Lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float s) {
    return a + (b - a) * s;
}

// Depth-first, case-sensitive match on the exact name. The first match in pre-order wins; null if
// none.
SkinFrame* FindFrame(SkinFrame& frame, const std::string& name) {
    if (frame.name == name) return &frame;
    for (auto& child : frame.children)
        if (SkinFrame* f = FindFrame(*child, name)) return f;
    return nullptr;
}

template <typename F>
void ForEachSkinFrame(SkinFrame& frame, F&& f) {
    // Pre-order: a frame is visited before its children.
    f(frame);
    for (auto& child : frame.children) ForEachSkinFrame(*child, f);
}

void Combine(SkinFrame& frame, const D3DXMATRIX& parent) {
    // Computed before the recursion, so every child sees its parent's new combined matrix.
    frame.combined = frame.rotation * parent * frame.translation;
    for (auto& child : frame.children) Combine(*child, frame.combined);
}

// Bone i := offset i × the combined matrix of the frame the bone follows.
void UpdateBones(SkinFrame& frame) {
    // Only containers with a skin are updated.
    for (auto& c : frame.meshes) {
        if (!c->skin) continue;
        const auto& offsets = c->skin->BoneOffsets();
        // boneMatrices and boneFrames were sized to the bone count at load, so they index like the
        // offsets.
        for (std::size_t i = 0; i < c->boneMatrices.size(); ++i) {
            const SkinFrame* bone = c->boneFrames[i];
            // A bone whose frame name was not found follows the frame that holds the mesh.
            c->boneMatrices[i] = offsets[i] * (bone ? bone->combined : frame.combined);
        }
    }
    for (auto& child : frame.children) UpdateBones(*child);
}

}  // namespace

// All four matrices start as identity, so a frame with no file transform and no animation adds
// nothing to its children.
SkinFrame::SkinFrame()
    : rotation(Identity()),
      translation(Identity()),
      restRotation(Identity()),
      combined(Identity()) {}

// Matrix keys take precedence and are not blended. Otherwise scale, then rotation, then
// translation are composed into the frame's rotation.
void SkinAnimation::Evaluate(float ticks) const {
    if (!frame) return;
    std::size_t lo = 0, hi = 0;
    float s = 0.0f;
    if (!matrixKeys.empty()) {
        Around(matrixKeys, ticks, &lo, &hi, &s);
        // Nearest key: s = 0.6 takes the later key, s = 0.5 the earlier.
        frame->rotation = s > 0.5f ? matrixKeys[hi].value : matrixKeys[lo].value;
        return;
    }
    D3DXMATRIX m = Identity(), step;
    if (!scaleKeys.empty()) {
        Around(scaleKeys, ticks, &lo, &hi, &s);
        const D3DXVECTOR3 v = Lerp(scaleKeys[lo].value, scaleKeys[hi].value, s);
        m = m * *D3DXMatrixScaling(&step, v.x, v.y, v.z);
    }
    if (!rotationKeys.empty()) {
        Around(rotationKeys, ticks, &lo, &hi, &s);
        // The file's quaternions turn the other way round: conjugate before blending.
        D3DXQUATERNION a = rotationKeys[lo].value, b = rotationKeys[hi].value, q;
        // Negating the vector part conjugates the quaternion, which reverses a unit rotation.
        a.x = -a.x, a.y = -a.y, a.z = -a.z;
        b.x = -b.x, b.y = -b.y, b.z = -b.z;
        D3DXQuaternionSlerp(&q, &a, &b, s);
        m = m * *D3DXMatrixRotationQuaternion(&step, &q);
    }
    if (!positionKeys.empty()) {
        Around(positionKeys, ticks, &lo, &hi, &s);
        const D3DXVECTOR3 v = Lerp(positionKeys[lo].value, positionKeys[hi].value, s);
        m = m * *D3DXMatrixTranslation(&step, v.x, v.y, v.z);
    } else {
        const D3DXMATRIX& rest = frame->restRotation;
        m = m * *D3DXMatrixTranslation(&step, rest._41, rest._42, rest._43);
    }
    if (!scaleKeys.empty() || !rotationKeys.empty()) frame->rotation = m;
}

// ---------------------------------------------------------------- the kind

CSkinnedMesh::CSkinnedMesh(Context& ctx) : m_ctx(ctx), m_player(ctx) {
    // Player defaults: start at 0, loop forward, always at speed 1. The length is 5 until Render
    // replaces it with the longest key time once a model is current.
    m_player.SetCurrent(0.0f);
    m_player.SetMode(kPlayLoop);
    m_player.SetDirection(1);
    m_player.SetTarget(kAlwaysAtSpeed);
    m_player.SetSpeed(1.0f);
    m_player.SetLength(5.0f);
}

CSkinnedMesh::~CSkinnedMesh() = default;

// Only two tracks; there is no data track, so the model has no online switch.
int CSkinnedMesh::ListTracks(TrackListing& out) {
    out.title = "Anima";
    out.Add("Key", &m_keyTrack);
    out.Add("Speed Index", &m_speedTrack);
    return out.Count();
}

void CSkinnedMesh::Attach(CObj* owner) {
    m_owner = owner;
    // The owner is renamed only when there is one.
    if (owner) owner->SetName(kSkinnedMeshName);
}

void CSkinnedMesh::SetFilePath(std::string path) {
    // Cut to kSkinPathSize - 1 bytes, so the saved field keeps room for a terminator.
    if (path.size() > kSkinPathSize - 1) path.resize(kSkinPathSize - 1);
    m_path = std::move(path);
}

void CSkinnedMesh::Build(FrameRenderer& renderer) {
    // Does nothing without an owner or when the owner already has a mesh; m_built then stays
    // unset.
    if (!m_owner || m_owner->Mesh()) return;
    gfx::Device* device = renderer.Device();
    auto placeholder = std::make_unique<CMeshObj>(kPlaceholderName);
    CMeshObj* mesh = placeholder.get();
    // The owner takes ownership of the box; the raw pointer is kept to finish setting it up.
    m_owner->SetMesh(std::move(placeholder));
    // Hidden: the box only appears as DrawPlaceholder's wireframe.
    mesh->SetVisible(0);
    if (device) {
        std::unique_ptr<d3dx::Mesh> box;
        if (gfx::Succeeded(d3dx::D3DXCreateBox(device, kSkinPlaceholderSize, kSkinPlaceholderSize,
                                               kSkinPlaceholderSize, &box))) {
            mesh->SetSystemMesh(device, std::move(box));
            mesh->RestoreDeviceObjects(device);
            mesh->SetMaterialCount(1);
        } else {
            // If the box cannot be made, the user is told and the owner keeps the empty hidden
            // mesh; without a device no box is made at all.
            m_ctx.messages->Show(FormatMessageText("%s", kPlaceholderFailed));
        }
    }
    ComputeObjectBox(*m_owner);

    std::string found;
    bool exists = false;
    if (!m_path.empty()) {
        // With a texture list, its file search finds the path; otherwise the path is used as given
        // if it names a regular file. The error_code overload reports failure without throwing.
        if (m_ctx.textures) {
            exists = m_ctx.textures->FindFile(&found, m_path);
        } else {
            std::error_code ec;
            exists = std::filesystem::is_regular_file(m_path, ec);
            found = m_path;
        }
    }
    if (exists) {
        Error why;
        const std::string keep = m_path;
        // A failed load is only logged; m_built is still set, so no retry happens until LoadBlob
        // clears it.
        if (gfx::Failed(LoadHierarchy(found, &why)))
            DebugLog("skinned mesh %s: %s", found.c_str(), why.Describe().c_str());
        // The stored name stays as the user gave it; the search found where it is now.
        m_path = keep;
    }
    m_built = 1;
}

// Replaces the current element. The old one is removed before anything is read, so a failed load
// leaves no current element, and SetFilePath has stored the resolved path.
HRESULT CSkinnedMesh::LoadHierarchy(const std::string& path, Error* why) {
    SetFilePath(path);
    if (m_current) {
        auto it = std::find_if(m_elements.begin(), m_elements.end(),
                               [this](const auto& e) { return e.get() == m_current; });
        if (it != m_elements.end()) m_elements.erase(it);
        m_current = nullptr;
    }
    auto element = std::make_unique<SkinElement>();
    element->root = std::make_unique<SkinFrame>();
    element->fileName = path;
    // A path of fewer than two characters fails with E_FAIL and "no file named".
    if (path.size() < 2) {
        if (why) *why = Error{path, "no file named"};
        return gfx::E_FAIL;
    }
    Result<XModel> model = LoadModelFile(path);
    if (!model.ok()) {
        if (why) *why = model.error();
        return gfx::E_FAIL;
    }
    // The file's directory, used by LoadModel to find textures beside the file.
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const HRESULT hr = LoadModel(*model, dir, *element, why);
    if (gfx::Failed(hr)) {
        // The path is added to the error only when LoadModel named no file.
        if (why && why->file.empty()) why->file = path;
        return hr;
    }

    // Bounding sphere of the model at rest, in model space.
    SkinFrame& root = *element->root;
    // Combined under identity to give rest-pose positions in model space.
    Combine(root, Identity());
    D3DXVECTOR3 sum(0, 0, 0);
    std::size_t count = 0;
    std::vector<D3DXVECTOR3> points;
    ForEachSkinFrame(root, [&](SkinFrame& frame) {
        for (auto& c : frame.meshes) {
            const d3dx::Mesh* mesh = c->skin->GetOriginalMesh();
            for (d3dx::DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
                const D3DXVECTOR3 p = mesh->Position(v);
                // Vertices exactly at the origin are skipped and count toward neither centre nor
                // radius.
                if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;
                D3DXVECTOR3 w;
                D3DXVec3TransformCoord(&w, &p, &frame.combined);
                points.push_back(w);
                sum += w;
                ++count;
            }
        }
    });
    // Centre is the mean of the points, radius the largest distance to it. Points (2,0,0) and
    // (4,0,0) give centre (3,0,0) and radius 1.
    element->centre = count ? sum / static_cast<float>(count) : D3DXVECTOR3(0, 0, 0);
    float radius = 0.0f;
    for (const D3DXVECTOR3& p : points) {
        const D3DXVECTOR3 d = p - element->centre;
        radius = std::max(radius, D3DXVec3Length(&d));
    }
    element->radius = radius;
    element->currentTime = 0.0f;
    element->maximumTime = 200.0f;
    // The root moves by minus the centre, so the model sits around the owner's origin. Copying it
    // to the rest matrix keeps that offset when an animation has no position keys.
    D3DXMatrixTranslation(&root.rotation, -element->centre.x, -element->centre.y,
                          -element->centre.z);
    root.restRotation = root.rotation;

    m_current = element.get();
    // The new element goes to the front and becomes current. Older elements still in the list are
    // also posed and drawn by Render.
    m_elements.insert(m_elements.begin(), std::move(element));
    return gfx::D3D_OK;
}

HRESULT CSkinnedMesh::LoadModel(const XModel& model, const std::string& dir, SkinElement& element,
                                Error* why) {
    // Meshes of a frame: newest first, as they are put at the head of the frame's list.
    std::function<HRESULT(const XFrame&, SkinFrame&)> loadFrame = [&](const XFrame& x,
                                                                      SkinFrame& frame) -> HRESULT {
        // A frame without a file transform keeps its identity matrices.
        if (x.has_transform) {
            frame.rotation = D3DXMATRIX(x.transform.data());
            frame.restRotation = frame.rotation;
        }
        for (const XMesh& xm : x.meshes) {
            auto c = std::make_unique<SkinMeshContainer>();
            c->name = xm.name;
            std::vector<d3dx::D3DXMATERIAL> materials;
            Error meshWhy;
            const HRESULT hr =
                d3dx::D3DXLoadSkinMeshFromXof(xm, d3dx::D3DXMESH_SYSTEMMEM, nullptr, &c->adjacency,
                                              &materials, &c->skin, &meshWhy);
            // The first mesh that fails to load aborts the whole model with that mesh's error.
            if (gfx::Failed(hr)) {
                if (why) *why = meshWhy;
                return hr;
            }
            const std::size_t bones = c->skin->GetNumBones();
            c->boneFrames.assign(bones, nullptr);
            c->boneMatrices.assign(bones, Identity());
            // With no material list, each material becomes grey (at least one), and texture id 0
            // means no texture.
            if (!xm.has_material_list || xm.material_count == 0) {
                gfx::D3DMATERIAL8 grey{};
                grey.Diffuse = kNoMaterialGrey;
                grey.Specular = kNoMaterialGrey;
                c->materials.assign(materials.empty() ? 1 : materials.size(), grey);
                c->textureIds.assign(c->materials.size(), 0);
            } else {
                for (const d3dx::D3DXMATERIAL& m : materials) {
                    c->materials.push_back(m.MatD3D);
                    int id = 0;
                    // A texture is looked up only when a file is named and a texture list exists.
                    if (!m.TextureFilename.empty() && m_ctx.textures) {
                        // A texture beside the .X file is taken first, else the file search.
                        const std::filesystem::path beside =
                            std::filesystem::path(dir) /
                            std::filesystem::path(m.TextureFilename).filename();
                        std::error_code ec;
                        id = m_ctx.textures->Add(std::filesystem::is_regular_file(beside, ec)
                                                     ? beside.string()
                                                     : m.TextureFilename);
                    }
                    // A negative id from the list is stored as 0, meaning no texture.
                    c->textureIds.push_back(std::max(id, 0));
                }
            }
            frame.meshes.insert(frame.meshes.begin(), std::move(c));
        }
        for (const XFrame& child : x.children) {
            auto f = std::make_unique<SkinFrame>();
            f->name = child.name;
            const HRESULT hr = loadFrame(child, *f);
            // The child is attached before its result is checked, so a partly loaded subtree stays
            // in the tree when the error is returned.
            frame.children.push_back(std::move(f));
            if (gfx::Failed(hr)) return hr;
        }
        return gfx::D3D_OK;
    };
    HRESULT hr = loadFrame(model.root, *element.root);
    if (gfx::Failed(hr)) return hr;
    // The root's own transform is the centring set after loading, not a file matrix.
    element.root->rotation = element.root->restRotation = Identity();

    // Animations: every set's, the newest at the head of the list.
    for (const XAnimationSet& set : model.animation_sets) {
        // Each set's entry records its name and the latest time among all four key kinds.
        SkinElement::AnimationSet listed{set.name, 0};
        for (const XAnimation& xa : set.animations) {
            for (const XRotationKey& k : xa.rotation_keys)
                listed.lastKeyTime = std::max(listed.lastKeyTime, k.time);
            for (const auto* keys : {&xa.scale_keys, &xa.position_keys})
                for (const XVectorKey& k : *keys)
                    listed.lastKeyTime = std::max(listed.lastKeyTime, k.time);
            for (const XMatrixKey& k : xa.matrix_keys)
                listed.lastKeyTime = std::max(listed.lastKeyTime, k.time);
            SkinAnimation a;
            a.frame = FindFrame(*element.root, xa.frame_name);
            // An animation whose frame name is empty or not in the tree fails the whole load with
            // E_INVALIDARG.
            if (!a.frame || xa.frame_name.empty()) {
                if (why)
                    *why = Error{"", "animation \"" + xa.name + "\" names no frame of the file"};
                return gfx::E_INVALIDARG;
            }
            // Any animation with keys of type 3 is refused the same way.
            if (std::find(xa.other_key_types.begin(), xa.other_key_types.end(), 3u) !=
                xa.other_key_types.end()) {
                if (why) *why = Error{"", "animation \"" + xa.name + "\" has keys of type 3"};
                return gfx::E_INVALIDARG;
            }
            // Key times are cast to int32, so fractions are dropped.
            for (const XRotationKey& k : xa.rotation_keys)
                a.rotationKeys.push_back(
                    {static_cast<std::int32_t>(k.time), D3DXQUATERNION(k.x, k.y, k.z, k.w)});
            for (const XVectorKey& k : xa.scale_keys)
                a.scaleKeys.push_back({static_cast<std::int32_t>(k.time),
                                       D3DXVECTOR3(k.value[0], k.value[1], k.value[2])});
            for (const XVectorKey& k : xa.position_keys)
                a.positionKeys.push_back({static_cast<std::int32_t>(k.time),
                                          D3DXVECTOR3(k.value[0], k.value[1], k.value[2])});
            for (const XMatrixKey& k : xa.matrix_keys)
                a.matrixKeys.push_back(
                    {static_cast<std::int32_t>(k.time), D3DXMATRIX(k.value.data())});
            // m_longestKeyTime only grows here; nothing in this file lowers it when a model is
            // replaced.
            auto raise = [this](const auto& keys) {
                for (const auto& k : keys)
                    m_longestKeyTime = std::max(m_longestKeyTime, static_cast<float>(k.time));
            };
            raise(a.rotationKeys);
            raise(a.scaleKeys);
            raise(a.positionKeys);
            raise(a.matrixKeys);
            // Inserted at the head of the list, so the newest animation comes first.
            element.animations.insert(element.animations.begin(), std::move(a));
        }
        element.animationSets.push_back(std::move(listed));
    }

    // Bones follow the frames that carry their names.
    ForEachSkinFrame(*element.root, [&](SkinFrame& frame) {
        for (auto& c : frame.meshes) {
            const auto& names = c->skin->BoneNames();
            for (std::size_t i = 0; i < names.size(); ++i)
                c->boneFrames[i] = FindFrame(*element.root, names[i]);
        }
    });
    return gfx::D3D_OK;
}

// While recording, a key goes in at the scene's time and rate; the player jumps to the new
// position in every case.
void CSkinnedMesh::SetKey(float seconds) {
    if (m_ctx.recording) {
        const float value[2] = {seconds, 0.0f};
        RecordKey(m_ctx, m_keyTrack, SceneTime(m_ctx), SceneKeyRate(m_ctx), value);
    }
    m_player.SetCurrent(seconds);
}

// The speed follows the same pattern: keyed while recording, applied to the player at once.
void CSkinnedMesh::SetSpeed(float speed) {
    if (m_ctx.recording) {
        const float value[2] = {speed, 0.0f};
        RecordKey(m_ctx, m_speedTrack, SceneTime(m_ctx), SceneKeyRate(m_ctx), value);
    }
    m_player.SetSpeed(speed);
}

void CSkinnedMesh::Pose(const D3DXMATRIX& world) {
    const float current = m_player.Current();
    // Player seconds are scaled to ticks, and any time past kSkinLargestTime is posed as 0.
    const float ticks = current > kSkinLargestTime ? 0.0f : current * kSkinTicksPerSecond;
    for (auto& e : m_elements) {
        e->currentTime = ticks;
        // The order matters, since each step reads the one before: animations set the local
        // matrices, Combine builds the world matrices, and UpdateBones then reads them.
        for (const SkinAnimation& a : e->animations) a.Evaluate(ticks);
        Combine(*e->root, world);
        UpdateBones(*e->root);
    }
}

HRESULT CSkinnedMesh::SkinInto(SkinMeshContainer& container, d3dx::Mesh& dest) {
    // Without a skin the call is refused and no vertices are written.
    if (!container.skin) return gfx::D3DERR_INVALIDCALL;
    return container.skin->UpdateSkinnedMesh(container.boneMatrices.data(), &dest);
}

// Only the current element's containers, in pre-order frame order.
std::vector<SkinMeshContainer*> CSkinnedMesh::Containers() const {
    std::vector<SkinMeshContainer*> out;
    if (!m_current) return out;
    ForEachSkinFrame(*m_current->root, [&](SkinFrame& frame) {
        for (auto& c : frame.meshes) out.push_back(c.get());
    });
    return out;
}

void CSkinnedMesh::Render(FrameRenderer& renderer, float t, int row, int materials, int textures) {
    if (!m_built) Build(renderer);
    gfx::Device* device = renderer.Device();
    if (row == 0 && (m_ctx.viewFlags & kViewObjects)) DrawPlaceholder(renderer);

    // Key time comes from the t argument, scaled by the scene player's rate.
    const float k = SceneKeyRate(m_ctx) * t;
    if (m_continuous) {
        m_speedTrack.Evaluate(k);
        if (m_speedTrack.HasKeyInEffect()) m_player.SetSpeed(m_speedTrack.Value()[0]);
    } else {
        m_keyTrack.Evaluate(k);
        if (m_keyTrack.HasKeyInEffect()) m_player.SetCurrent(m_keyTrack.Value()[0]);
    }
    m_lastKeyTime = k;
    // Only continuous play steps the player; otherwise it stays where the key track put it.
    if (m_continuous) {
        // The player's own step must not become everybody's frame delta: spins and particles
        // drawn after this object keep the scene's.
        const float frameDelta = m_ctx.frameDelta;
        m_player.Advance();
        m_ctx.frameDelta = frameDelta;
    }

    const D3DXMATRIX world = m_owner ? m_owner->Transform().Combined() : Identity();
    // Once a model is current, the player's length becomes the longest key time seen.
    if (m_current) m_player.SetLength(m_longestKeyTime);
    Pose(world);
    // Reset here and summed by DrawFrame over every subset drawn.
    m_facesDrawn = 0;
    // Without a device the pose is still computed, but nothing is drawn.
    if (!device) return;
    for (auto& e : m_elements) DrawFrame(*device, *e->root, materials, textures);
    const gfx::D3DMATRIX w = ToDeviceMatrix(world);
    // DrawFrame leaves the world transform at identity or a frame matrix, so it is set to the
    // owner's world at the end.
    device->SetTransform(gfx::D3DTS_WORLD, &w);
}

void CSkinnedMesh::DrawFrame(gfx::Device& device, SkinFrame& frame, int materials, int textures) {
    // Skinned vertices come out in world space; unskinned meshes hang from their frame.
    const gfx::D3DMATRIX frameWorld = ToDeviceMatrix(frame.combined);
    const gfx::D3DMATRIX identity = ToDeviceMatrix(Identity());
    for (auto& c : frame.meshes) {
        d3dx::Mesh* draw = nullptr;
        if (c->skin->GetNumBones() > 0) {
            // The drawable is made again when it is missing or was made for another method; on
            // failure the mesh is skipped.
            if (c->method != m_method || !c->drawable) {
                c->drawable.reset();
                if (gfx::Failed(c->skin->GenerateSkinnedMesh(0, 0.0f, &device, &c->drawable)))
                    continue;
                c->method = m_method;
            }
            if (gfx::Failed(SkinInto(*c, *c->drawable))) continue;
            device.SetTransform(gfx::D3DTS_WORLD, &identity);
            draw = c->drawable.get();
        } else {
            // An unskinned mesh is cloned to the device once and then reused.
            if (!c->plain) {
                const d3dx::Mesh* original = c->skin->GetOriginalMesh();
                if (gfx::Failed(original->CloneMeshFVF(0, original->GetFVF(), &device, &c->plain)))
                    continue;
            }
            draw = c->plain.get();
            device.SetTransform(gfx::D3DTS_WORLD, &frameWorld);
        }
        // Materials and textures are set only when their flags are on and the attribute id is in
        // range. Texture id 0 unbinds stage 0.
        for (const d3dx::D3DXATTRIBUTERANGE& range : draw->GetAttributeTable()) {
            const std::size_t id = range.AttribId;
            if (materials && id < c->materials.size()) device.SetMaterial(&c->materials[id]);
            if (textures && id < c->textureIds.size() && m_ctx.textures) {
                const int tex = c->textureIds[id];
                device.SetTexture(0, tex > 0 ? m_ctx.textures->Lookup(tex) : nullptr);
                if (tex > 0) m_ctx.textures->MarkUsed(tex);
            }
            draw->DrawSubset(range.AttribId);
            m_facesDrawn += static_cast<int>(range.FaceCount);
        }
    }
    // Children are drawn after the frame's own meshes.
    for (auto& child : frame.children) DrawFrame(device, *child, materials, textures);
}

// Draws the box as wireframe with no culling and both colour stages disabled, then puts those four
// values back. Returns early without a device, an owner mesh or a device mesh.
void CSkinnedMesh::DrawPlaceholder(FrameRenderer& renderer) {
    gfx::Device* device = renderer.Device();
    auto* mesh = m_owner ? dynamic_cast<CMeshObj*>(m_owner->Mesh()) : nullptr;
    if (!device || !mesh || !mesh->DeviceMesh()) return;
    using namespace gfx;
    DWORD fill = D3DFILL_SOLID, cull = D3DCULL_CCW, op0 = D3DTOP_MODULATE, op1 = D3DTOP_DISABLE;
    device->GetRenderState(D3DRS_FILLMODE, &fill);
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    device->GetTextureStageState(0, D3DTSS_COLOROP, &op0);
    device->GetTextureStageState(1, D3DTSS_COLOROP, &op1);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    mesh->DeviceMesh()->DrawSubset(0);
    device->SetRenderState(D3DRS_FILLMODE, fill);
    device->SetRenderState(D3DRS_CULLMODE, cull);
    device->SetTextureStageState(0, D3DTSS_COLOROP, op0);
    device->SetTextureStageState(1, D3DTSS_COLOROP, op1);
}

void CSkinnedMesh::RestoreDeviceObjects() {
    // The drawable copies are made again at the next draw (their method no longer matches).
}

// Drops both device copies and resets the method, so the next DrawFrame generates and clones them
// again.
void CSkinnedMesh::InvalidateDeviceObjects() {
    for (auto& e : m_elements) {
        ForEachSkinFrame(*e->root, [](SkinFrame& frame) {
            for (auto& c : frame.meshes) {
                c->drawable.reset();
                c->plain.reset();
                c->method = kSkinMethodNotGenerated;
            }
        });
    }
}

// ---------------------------------------------------------------- saved data

Bytes CSkinnedMesh::SaveBlob() const {
    BlockContainer c;
    // Zero-filled settings: the continuous flag in the first 4 bytes, then at most kSkinPathSize -
    // 1 path bytes, so a terminator always follows.
    Bytes settings(kSkinSettingsSize, 0);
    EncodeU32(settings.data(), static_cast<std::uint32_t>(m_continuous));
    std::memcpy(settings.data() + 4, m_path.data(), std::min(m_path.size(), kSkinPathSize - 1));
    c.SetBlock(kSkinSettingsKey, settings);
    c.SetBlock(kSkinPlayerKey, m_player.SaveRecord());
    c.SetBlock(kSkinSpeedTrackKey, m_speedTrack.SaveBlob());
    c.SetBlock(kSkinKeyTrackKey, m_keyTrack.SaveBlob());
    return c.Serialize();
}

// Reads the path without an object; a failed parse, or a missing or short settings block, gives an
// empty string.
std::string SkinnedMeshFilePath(ByteSpan kindData) {
    BlockContainer c;
    if (!c.Parse(kindData).ok()) return "";
    const Bytes* settings = c.GetBlock(kSkinSettingsKey);
    if (!settings || settings->size() < kSkinSettingsSize) return "";
    ByteReader r(*settings);
    // Skips the continuous flag.
    r.Skip(4);
    return r.FixedString(kSkinPathSize);
}

Status CSkinnedMesh::LoadBlob(ByteSpan block) {
    BlockContainer c;
    Status s = c.Parse(block);
    if (!s.ok()) return Error{"", "skinned mesh data: " + s.error().reason};
    const Bytes* settings = c.GetBlock(kSkinSettingsKey);
    // Short settings or a short player record are rejected; longer ones are accepted.
    if (settings && settings->size() < kSkinSettingsSize)
        return Error{"", "skinned mesh settings hold " + std::to_string(settings->size()) + " of " +
                             std::to_string(kSkinSettingsSize) + " bytes"};
    const Bytes* player = c.GetBlock(kSkinPlayerKey);
    if (player && player->size() < kPlayerRecordSize)
        return Error{"", "skinned mesh player record holds " + std::to_string(player->size()) +
                             " of " + std::to_string(kPlayerRecordSize) + " bytes"};
    // Both tracks are checked before anything changes.
    const Bytes* speed = c.GetBlock(kSkinSpeedTrackKey);
    const Bytes* key = c.GetBlock(kSkinKeyTrackKey);
    for (const Bytes* track : {speed, key}) {
        if (!track) continue;
        // Probe tracks are parsed and discarded only to check the blocks before any member
        // changes.
        AnimTrack probe(TrackType::kVector2);
        Status ts = probe.LoadBlob(*track);
        if (!ts.ok()) return Error{"", "skinned mesh track: " + ts.error().reason};
    }

    // Read in the same layout that SaveBlob writes: the flag, then the fixed-size path.
    if (settings) {
        ByteReader r(*settings);
        m_continuous = r.I32();
        m_path = r.FixedString(kSkinPathSize);
    }
    if (player) m_player.LoadRecord(*player);
    if (speed) m_speedTrack.LoadBlob(*speed);
    if (key) m_keyTrack.LoadBlob(*key);
    // The next Render runs Build again.
    m_built = 0;
    return Status::Ok();
}

}  // namespace scenara
