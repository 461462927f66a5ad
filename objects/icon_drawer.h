// How lights and cameras draw their editor markers ("point.x", "spot.x" and the two loads of
// "camera.x"): an adapter over the application's icon meshes implements it; without one (a
// screen saver, or icons that failed to load) nothing is drawn.
#pragma once

namespace scenara {

namespace gfx {
class Device;
}

enum class IconMesh {
    kPoint,         // "point.x"
    kSpot,          // "spot.x"
    kCameraFirst,   // first mesh of "camera.x": directional lights
    kCameraSecond,  // second mesh of "camera.x": cameras
};

class IconDrawer {
public:
    virtual ~IconDrawer() = default;
    // Whether the meshes are loaded.
    virtual bool Loaded() const = 0;
    // Draws every subset of the mesh with the device's current material and states.
    virtual void Draw(gfx::Device& device, IconMesh mesh) = 0;
};

}  // namespace scenara
