// CObjKind: the extension on an object's root frame that makes the object a particle system,
// lens flare, 3D text, skinned mesh, plane mirror or scene object. Ten operations, each with a
// base behaviour for kinds that do not override it.
#pragma once

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

class CObj;
class FrameRenderer;
struct TrackListing;

// The kind numbers the scene's factory and scene files use.
enum ObjKindId : int {
    kKindNone = 0,
    kKindText3D = 101,
    kKindPlaneMirror = 102,
    kKindParticleSystem = 103,
    kKindLensFlare = 104,
    kKindSkinnedMesh = 105,
    kKindSceneObject = 106,
};

class CObjKind {
public:
    virtual ~CObjKind() = default;

    // 0: the kind's animated tracks for the timeline; returns their number.
    virtual int ListTracks(TrackListing& out) { return 0; }
    // 1: the kind object itself, for pages that edit it.
    virtual CObjKind* GetKindObject() { return nullptr; }
    // 2: one of ObjKindId.
    virtual int GetKind() const { return kKindNone; }
    // 3: becomes the extension of `owner` (kinds also rename the owner's root frame).
    virtual void Attach(CObj* owner) { m_owner = owner; }
    // 4: draws the kind's own geometry for material pass row `row`.
    virtual void Render(FrameRenderer& renderer, float t, int row, int materials, int textures) {}
    // 5: the kind's data for the scene file; empty when it has none.
    virtual Bytes SaveBlob() const { return {}; }
    // 6: takes its data back from a scene file; a kind clears its built flag so that the next
    // Render rebuilds. A damaged blob leaves the kind as it was and says why.
    virtual Status LoadBlob(ByteSpan block) { return Status::Ok(); }
    // 7: called before the owner is destroyed.
    virtual void ReleaseKind() {}
    // 8, 9: device resources around a device reset.
    virtual void RestoreDeviceObjects() {}
    virtual void InvalidateDeviceObjects() {}

    CObj* Owner() const { return m_owner; }
    // 0 until the placeholder mesh or device resources exist.
    int Built() const { return m_built; }
    void SetBuilt(int built) { m_built = built; }

protected:
    CObj* m_owner = nullptr;
    int m_built = 0;
};

}  // namespace scenara
