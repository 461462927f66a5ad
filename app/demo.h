// The built-in demo: a small lit, textured and fogged scene drawn straight through the device,
// rendered headless to PNG files. It is what `scenara demo` shows on a machine with nothing
// else to play, and a quick check that the device layer works on this machine.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace scenara {

namespace gfx {
class Device;
}

// The demo on a device of the caller (the player window shows it when there is nothing else
// to play).
class DemoDrawer {
public:
    DemoDrawer();
    ~DemoDrawer();
    // Makes the demo's buffers and texture on `device`; false when it could not.
    bool Build(gfx::Device& device);
    // Draws the frame at time t: clear, BeginScene ... EndScene (presenting is the caller's).
    void Draw(gfx::Device& device, float t);

private:
    struct Scene;
    std::unique_ptr<Scene> m_scene;
};

// scenara demo [-o OUT.png|DIR] [--size WxH] [--time T] [--frames N --fps F]
int RunDemoCommand(const std::vector<std::string>& args);

}  // namespace scenara
