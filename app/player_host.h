// The render host of the player: device acceptance for scene rendering and the per-frame
// clear to the scene colour with the render states every scene starts from. Scenes are drawn
// through the SceneDrawer the application installs; without one the frame shows only the
// scene colour.
#pragma once

#include <cstdint>
#include <functional>

#include "app/d3d_host.h"

namespace scenara {

// Colour of a new, empty scene: black with alpha 0x22.
constexpr std::uint32_t kPlayerClearColour = 0x22000000;

class PlayerHost : public CD3DHost {
public:
    using CD3DHost::CD3DHost;

    HRESULT AcceptDevice(const DeviceCaps& caps, std::uint32_t behavior, D3DFORMAT format) override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDeviceObjects() override;
    HRESULT RenderScene() override;
    HRESULT InvalidateDeviceObjects() override;

    // The current device's drawing interface, or null.
    gfx::Device* Device();

    std::uint32_t m_sceneColour = kPlayerClearColour;
    // Draws the scene between BeginScene and EndScene; none until scenes are loaded.
    std::function<void(gfx::Device&)> m_drawScene;
    // When set, draws the whole frame instead (its own clear, BeginScene and EndScene).
    std::function<void(gfx::Device&)> m_renderFrame;
    // Called before the device resets or goes: release what was made on it.
    std::function<void()> m_releaseDeviceObjects;
    // Frames presented since the device was created.
    long m_framesDrawn = 0;

private:
    void ClearToSceneColour();
};

}  // namespace scenara
