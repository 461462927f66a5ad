// The scene's services made from the mesh module: .X loading with boxes, ray tests against
// meshes and editor markers, the markers and the grid of the application's icon set
// (ctx.icons), and the texture registry (ctx.textures).
#pragma once

#include <memory>

#include "objects/icon_drawer.h"
#include "scene/scene.h"

namespace scenara {

class EditorIcons;
class CTextureList;

// Draws the markers with the meshes of an icon set; not loaded while it has none.
class MeshIconDrawer : public IconDrawer {
public:
    MeshIconDrawer(EditorIcons* icons, CTextureList* registry)
        : m_icons(icons), m_registry(registry) {}
    bool Loaded() const override;
    void Draw(gfx::Device& device, IconMesh mesh) override;

private:
    EditorIcons* m_icons;
    CTextureList* m_registry;
};

// Fills in the mesh module's parts of `services` (loading, ray tests, grid, and `icons` as the
// drawer of the markers). The context and the drawer must outlive the scene using them.
void AddMeshServices(Context& ctx, SceneServices& services, MeshIconDrawer* icons);

}  // namespace scenara
