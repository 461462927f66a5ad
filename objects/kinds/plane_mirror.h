// CPlaneMirror (kind 102): a rectangular mirror. When its owner draws (material pass row 0),
// the whole current scene is drawn again reflected about the mirror's plane, only where the
// mirror itself is visible: the mirror's visible pixels are marked in the stencil buffer and
// their depth reset, and user clip planes keep the reflection inside the pyramid from the
// camera through the mirror's edges and behind the mirror's plane. The mirror panel itself
// is never drawn. Nothing is stored: a reloaded mirror has its default size.
#pragma once

#include "objects/alpha_stash.h"
#include "objects/obj_kind.h"
#include "scene/material_adapters.h"

namespace scenara {

struct Context;
class CScene;

class CPlaneMirror : public CObjKind {
public:
    explicit CPlaneMirror(Context& ctx) : m_ctx(ctx) {}

    CObjKind* GetKindObject() override { return this; }
    int GetKind() const override { return kKindPlaneMirror; }
    void Render(FrameRenderer& renderer, float t, int row, int materials, int textures) override;
    // Nothing is saved; loading takes nothing.
    Bytes SaveBlob() const override { return {}; }
    Status LoadBlob(ByteSpan) override { return Status::Ok(); }

    // The owner's placeholder: a flat 2 x 2 panel (no device copy, so it is never drawn).
    void Build(gfx::Device* device);

    float HalfWidth() const { return m_size[0]; }
    float HalfHeight() const { return m_size[1]; }
    void SetHalfSize(float w, float h) {
        m_size[0] = w;
        m_size[1] = h;
    }
    // Set while the mirror draws its reflection.
    int Busy() const { return m_busy; }

private:
    void DrawReflection(CScene& scene, gfx::Device& device, float t);

    Context& m_ctx;
    int m_busy = 0;
    float m_size[3] = {1.0f, 1.0f, 0.0f};
    // The reflection's translucent frames; the scene's own list keeps what it holds.
    SceneAlphaStash m_stash;
};

}  // namespace scenara
