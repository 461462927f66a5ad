/*
 * Builds the mesh module's scene services. AddMeshServices fills the services with lambdas that
 * capture the context by pointer: .X loading followed by box computation, object-kind creation,
 * ray tests against an object's system mesh or an editor marker mesh, and grid drawing through
 * ctx.icons. MeshIconDrawer draws marker meshes from its icon set, using its texture registry.
 */
#include "scene/mesh_services.h"

#include "d3dx/mesh.h"
#include "objects/icons.h"
#include "objects/kinds/kind_factory.h"
#include "objects/load_x.h"
#include "objects/mesh_obj.h"
#include "scene/context.h"

namespace scenara {

namespace {

bool Intersect(const CMeshObj* mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir,
               float* distance) {
    // A mesh with no system-memory copy cannot be ray tested and counts as a miss; `distance` is
    // written only on a hit.
    if (!mesh || !mesh->SystemMesh()) return false;
    bool hit = false;
    float dist = 0.0f;
    // A failed intersection call and a clean miss both give false.
    if (gfx::Failed(d3dx::D3DXIntersect(*mesh->SystemMesh(), origin, dir, &hit, nullptr, nullptr,
                                        nullptr, &dist)) ||
        !hit)
        return false;
    *distance = dist;
    return true;
}

// The marker mesh of a light type (1 point, 2 spot, 3 directional) or of a camera (0).
CMeshObj* MarkerMesh(EditorIcons* icons, int marker) {
    if (!icons) return nullptr;
    switch (marker) {
        case 0:
            return icons->CameraIcon();
        case gfx::D3DLIGHT_POINT:
            return icons->PointIcon();
        case gfx::D3DLIGHT_SPOT:
            return icons->SpotIcon();
        case gfx::D3DLIGHT_DIRECTIONAL:
            return icons->DirectionalIcon();
        default:
            return nullptr;
    }
}

}  // namespace

bool MeshIconDrawer::Loaded() const {
    return m_icons && m_icons->HasIcons();
}

void MeshIconDrawer::Draw(gfx::Device& device, IconMesh mesh) {
    if (!m_icons) return;
    CMeshObj* m = nullptr;
    switch (mesh) {
        case IconMesh::kPoint:
            m = m_icons->PointIcon();
            break;
        case IconMesh::kSpot:
            m = m_icons->SpotIcon();
            break;
        // kCameraFirst draws the directional icon, and kCameraSecond draws the camera icon.
        case IconMesh::kCameraFirst:
            m = m_icons->DirectionalIcon();
            break;
        case IconMesh::kCameraSecond:
            m = m_icons->CameraIcon();
            break;
    }
    // A value outside these four cases leaves m null and draws nothing.
    if (m) m->DrawSubsets(&device, m_registry, 0.0f, 0, 0);
}

void AddMeshServices(Context& ctx, SceneServices& services, MeshIconDrawer* icons) {
    Context* c = &ctx;
    services.icons = icons;
    services.loadObject = [c](CObj& obj, const std::string& path, gfx::Device* device, Error* why) {
        // The boxes are computed even when loading fails; only LoadX's result decides the return
        // value.
        const bool ok = gfx::Succeeded(LoadX(obj, *c, device, path, why));
        ComputeObjectBoxes(obj);
        return ok;
    };
    services.makeKind = [c](int kind) { return MakeObjKind(*c, kind); };
    services.intersectMesh = [](FrameMesh& mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir,
                                float* distance) {
        // dynamic_cast gives null for a FrameMesh that is not a CMeshObj, which Intersect treats
        // as a miss.
        return Intersect(dynamic_cast<CMeshObj*>(&mesh), origin, dir, distance);
    };
    services.intersectMarker = [c](int marker, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir,
                                   float* distance) {
        // ctx.icons is read on each call rather than when wiring, so icons set on the context
        // later are used; null icons give a miss.
        return Intersect(MarkerMesh(c->icons, marker), origin, dir, distance);
    };
    services.drawGrid = [c](gfx::Device& device, const D3DXVECTOR3& cameraPosition) {
        // Without icons on the context, no grid is drawn.
        if (c->icons) c->icons->DrawGrid(&device, cameraPosition);
    };
}

}  // namespace scenara
