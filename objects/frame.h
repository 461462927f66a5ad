// CFrame: a node of an object's frame tree (first-child / next-sibling links), as read from a
// .X file. Each frame owns a transform, an optional mesh, an optional material binding and, on
// an object's root, an optional kind extension. The tree is updated once per frame (world
// matrices combined down the tree) and drawn with the frame's material passes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "math/d3dx_math.h"
#include "objects/frame_draw.h"
#include "objects/obj_kind.h"
#include "objects/transform.h"

namespace scenara {

class CMaterialColors;
class TextureWrap;

// Axis-aligned box of a mesh or of a frame's whole tree.
struct BoundBox {
    D3DXVECTOR3 centre{0, 0, 0};
    D3DXVECTOR3 minimum{0, 0, 0};
    D3DXVECTOR3 maximum{0, 0, 0};
    D3DXVECTOR3 size{1, 1, 1};
    float radius = 0.0f;
};

// Rows of material passes a binding keeps texture wraps for, and stages per row.
inline constexpr int kBindingPassRows = 20;
inline constexpr int kBindingWrapStages = 4;

// How a frame is drawn with the scene's materials; made on first use.
struct MaterialBinding {
    // 0 = none; 1..499 index the scene's materials.
    int materialSlot = 0;
    int enabled = 0;
    // Material colours that replace the mesh's own; null when none. Held through shared_ptr
    // only so that this header needs no complete type; the binding is its one owner.
    std::shared_ptr<CMaterialColors> colours;
    using WrapRow = std::array<std::shared_ptr<TextureWrap>, kBindingWrapStages>;
    // Per pass row, the texture wraps of its stages; a row is made on demand.
    std::array<std::unique_ptr<WrapRow>, kBindingPassRows> wraps;

    // The wrap slot of (row, stage), making the row when needed; row and stage must be in range.
    std::shared_ptr<TextureWrap>& Wrap(int row, int stage);
};

class CFrame {
public:
    CFrame();
    virtual ~CFrame();
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    // --- tree
    CFrame* FirstChild() const { return m_firstChild.get(); }
    CFrame* Next() const { return m_next.get(); }
    // Appends `child` after the last child; returns it.
    CFrame* AddChild(std::unique_ptr<CFrame> child);

    // Visits this frame, then (recursively) its first child's tree, then its next siblings'
    // trees, in order. `f` is called as f(CFrame&).
    template <typename F>
    void ForEachFrame(F&& f) {
        for (CFrame* frame = this; frame; frame = frame->m_next.get()) {
            f(*frame);
            if (frame->m_firstChild) frame->m_firstChild->ForEachFrame(f);
        }
    }
    // The same walk, calling f(CFrame&, FrameMesh&) only for frames that own a mesh.
    template <typename F>
    void ForEachMesh(F&& f) {
        ForEachFrame([&f](CFrame& frame) {
            if (frame.m_mesh) f(frame, *frame.m_mesh);
        });
    }

    // --- per frame
    // Computes the world matrices of this tree and its siblings' trees at time t. `parent` is
    // the matrix this frame and its siblings hang from; when `compute` is false the cached
    // world matrices are combined as they are. A frame fixed to the camera hangs from
    // `cameraWorld` instead, when there is one.
    void UpdateFrames(const Context& ctx, float t, const D3DXMATRIX& parent, bool compute,
                      const D3DXMATRIX* cameraWorld = nullptr);

    // Draws this tree, and unless `single` its siblings' trees, with the binding's material
    // passes (see frame.cpp). `materials` / `textures`: whether meshes use their own materials
    // and textures. single = 1 (the alpha stash) draws no siblings and never defers again.
    void RenderFrames(FrameRenderer& renderer, float t, MaterialBinding* parentBinding,
                      int materials, int textures, int single);

    // Kind operation 8 / 9, then the mesh's, for every frame of the tree and its siblings.
    void RestoreDeviceObjects();
    void InvalidateDeviceObjects();

    // Tears the tree and its siblings down: meshes release their resources, kinds are told
    // (ReleaseKind) and deleted, meshes, children and siblings are deleted. The frame itself
    // stays, empty.
    void Destroy();

    // --- parts
    CTransform& Transform() { return m_transform; }
    const CTransform& Transform() const { return m_transform; }

    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    // Kept with the frame; not used in rendering.
    D3DXMATRIX& OwnMatrix() { return m_ownMatrix; }
    // 0 for a root, 1 for every frame loaded below it.
    int Depth() const { return m_depth; }
    void SetDepth(int depth) { m_depth = depth; }
    // Index of the frame within its object, given by the scene after loading.
    int FrameNumber() const { return m_frameNumber; }
    void SetFrameNumber(int n) { m_frameNumber = n; }
    // Counters the root uses while the scene numbers its frames and meshes.
    int& MeshCounter() { return m_meshCounter; }
    int& FrameCounter() { return m_frameCounter; }

    // How the frame is drawn with the scene's materials; null until something was bound. Changed
    // only through the setters below, which make the binding on first use.
    const MaterialBinding* Binding() const { return m_binding.get(); }
    void SetMaterialSlot(int slot);
    void SetMaterialEnabled(int on);
    // Replaces the material colours that override the mesh's own (null: none).
    void SetColourOverride(std::shared_ptr<CMaterialColors> colours);
    // The texture wrap of pass row `row`, stage `stage` (in range), made on first use with its
    // size linked to this frame's box.
    TextureWrap& Wrap(int row, int stage);
    // Drops the wrap of (row, stage), if there is one.
    void RemoveWrap(int row, int stage);

    FrameMesh* Mesh() const { return m_mesh.get(); }
    void SetMesh(std::unique_ptr<FrameMesh> mesh) { m_mesh = std::move(mesh); }

    CObjKind* Kind() const { return m_kind.get(); }
    void SetKind(std::unique_ptr<CObjKind> kind) { m_kind = std::move(kind); }

    BoundBox& Box() { return m_box; }
    const BoundBox& Box() const { return m_box; }

protected:
    // The binding as the draw path hands it to the renderer and to the frames below.
    MaterialBinding* DrawBinding() const { return m_binding.get(); }

private:
    MaterialBinding& EnsureBinding();
    // Steps 1-3 of RenderFrames for this frame alone (siblings are the caller's loop).
    void RenderOne(FrameRenderer& renderer, float t, MaterialBinding* parentBinding, int materials,
                   int textures, int single);

    CTransform m_transform;
    std::string m_name;
    D3DXMATRIX m_ownMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int m_depth = 0;
    int m_frameNumber = 0;
    int m_meshCounter = 0;
    int m_frameCounter = 0;
    std::unique_ptr<MaterialBinding> m_binding;
    std::unique_ptr<FrameMesh> m_mesh;
    std::unique_ptr<CFrame> m_next;
    std::unique_ptr<CFrame> m_firstChild;
    std::unique_ptr<CObjKind> m_kind;
    BoundBox m_box;
};

}  // namespace scenara
