// The placeholder mesh some kinds give their owner: a box that stands for the object in the
// editor (picking, bounding box) without being drawn as part of the scene.
#pragma once

#include <string>

namespace scenara {

namespace gfx {
class Device;
}
struct Context;
class CObj;
class CMeshObj;

namespace targets {

// Gives `owner` a box mesh of the given size named `name`, kept out of normal drawing, with one
// material; restored on `device` when `restore`. Returns the mesh, or null (with the message
// "errfdsfds") when the box cannot be made. Does nothing and returns null when the owner
// already has a mesh or there is no device to make it for.
CMeshObj* MakePlaceholderBox(Context& ctx, gfx::Device* device, CObj& owner, float width,
                             float height, float depth, const std::string& name, bool restore);

// Draws the placeholder in wireframe with culling off and texture stages 0 and 1 disabled,
// putting fill mode, cull mode and those stages' states back afterwards.
void DrawPlaceholderWireframe(gfx::Device& device, CMeshObj& mesh);

}  // namespace targets
}  // namespace scenara
