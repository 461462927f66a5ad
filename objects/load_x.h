// Reading a .X file into an object's frame tree.
//
// The file's top-level data objects are read in file order into the object's root frame:
//  - a Mesh becomes the mesh of the frame being read (a frame holds one mesh: a second one
//    ends the load with E_FAIL);
//  - a FrameTransformMatrix sets the transform of the frame being read, decomposed so that the
//    frame stays editable: position := row 4, direction := row 3, up := row 2 (row 1 and any
//    scale are dropped; the world matrix rebuilds them from direction and up);
//  - a Frame becomes a new child frame (depth 1 at any nesting) put at the head of its parent's
//    children, so siblings end up in the reverse of file order; its own children are read into
//    it;
//  - everything else (animation sets, headers, materials outside meshes) is skipped.
// When a mesh cannot be built, or a frame meets a second mesh, loading stops with E_FAIL and
// what was read so far stays in the tree. A file that cannot be found, read or parsed loads
// nothing.
// Models in the importer's formats (.gltf, .obj... see import/model_import.h) are read from
// their typed model the same way: each frame's transform, its one mesh, then its child frames
// at the head of its list.
#pragma once

#include <string>

#include "common/status.h"
#include "gfx/device.h"
#include "math/types.h"

namespace scenara {

struct Context;
class CFrame;
class CObj;

// Reads the file at `path` (found with the file search of ctx.textures when there is one) into
// `obj`: the root frame is named after the file part of path and the source path is `path`.
// S_OK when the whole file was read; E_FAIL otherwise, with `why` (may be null) saying why.
// Meshes are made for `device` (may be null; RestoreDeviceObjects makes their device copies).
gfx::HRESULT LoadX(CObj& obj, Context& ctx, gfx::Device* device, const std::string& path,
                   Error* why = nullptr);

// Merges the boxes of the meshes reached from `frame` (its own, its children's and those of the
// siblings that follow it), each in the mesh's own coordinates, into frame's box: minimum and
// maximum merged; centre, size and radius 0 when more than one mesh was merged (one mesh's box
// is taken as it is); then radius := 1 and size := maximum − minimum. Returns the size.
D3DXVECTOR3 ComputeObjectBox(CFrame& frame);

// What follows loading: ComputeObjectBox from every frame of the tree, then once more for the
// root.
void ComputeObjectBoxes(CFrame& root);

}  // namespace scenara
