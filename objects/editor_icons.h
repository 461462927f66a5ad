// The editor's marker meshes for lights and cameras ("point.x", "spot.x" and the two meshes of
// "camera.x"), as lights and cameras draw them. The mesh module provides the implementation;
// without one (a screen saver, or icons that failed to load) nothing is drawn.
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

class EditorIcons {
public:
    virtual ~EditorIcons() = default;
    // Whether the meshes are loaded.
    virtual bool Loaded() const = 0;
    // Draws every subset of the mesh with the device's current material and states.
    virtual void Draw(gfx::Device& device, IconMesh mesh) = 0;
};

}  // namespace scenara
