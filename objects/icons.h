// The editor's icon meshes and reference grid: one object owned by the application and reached
// through Context::icons.
//
// Icons are .X files beside the program: "camera.x" (loaded twice: once for directional lights,
// once for cameras), "spot.x" (spot lights) and "point.x" (point lights). "spot.x" is the test
// file: without it the editor runs without icons, silently. Icon meshes never set their own
// materials; cameras and lights colour them through the device before drawing subsets with
// both flags 0.
//
// The grid: (cells + 1) lines parallel to x and as many parallel to z, spanning `size` around
// the origin, drawn at the floor and at ± heightOffset, and three axis lines of ±1000. It follows
// the active camera in whole cells.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "gfx/device.h"
#include "math/types.h"
#include "objects/mesh_obj.h"

namespace scenara {

struct Context;

inline constexpr const char* kCameraIconFile = "camera.x";
inline constexpr const char* kSpotIconFile = "spot.x";
inline constexpr const char* kPointIconFile = "point.x";
inline constexpr gfx::D3DCOLOR kDefaultGridColour = 0xDD9933;
// The colour LoadIcons gives the grid.
inline constexpr gfx::D3DCOLOR kLoadedGridColour = 0x77777777;
inline constexpr float kGridShadeLow = 0.7f;
inline constexpr float kGridShadeHigh = 1.2f;
inline constexpr float kGridAxisLength = 1000.0f;
inline constexpr float kGridAxisOffset = 0.001f;

class EditorIcons {
public:
    EditorIcons();
    ~EditorIcons();
    EditorIcons(const EditorIcons&) = delete;
    EditorIcons& operator=(const EditorIcons&) = delete;

    // Sets the grid colour to kLoadedGridColour and builds the grid; the first time, when
    // "spot.x" exists in `programDir`, loads the four icon meshes from there (later calls only
    // rebuild the grid).
    void LoadIcons(Context& ctx, gfx::Device* device, const std::string& programDir);
    // Rebuilds the grid's buffers on `device` and restores the icon meshes.
    gfx::HRESULT RestoreIcons(gfx::Device* device);
    // Releases the grid's buffers and the icon meshes' device copies.
    void InvalidateIcons();
    // Nothing when not shown; E_FAIL when a buffer is missing. Textures of stages 0 and 1 are
    // cleared; the grid is moved to the cell of `cameraPosition` (truncated toward zero).
    gfx::HRESULT DrawGrid(gfx::Device* device, const D3DXVECTOR3& cameraPosition);

    // Null while not loaded.
    CMeshObj* DirectionalIcon() const { return m_directional.get(); }
    CMeshObj* SpotIcon() const { return m_spot.get(); }
    CMeshObj* PointIcon() const { return m_point.get(); }
    CMeshObj* CameraIcon() const { return m_camera.get(); }
    bool HasIcons() const { return m_camera != nullptr; }

    // --- grid fields
    float cell = 10.0f;  // size / cells
    float size = 100.0f;
    float heightOffset = 15.0f;
    int cells = 10;
    gfx::D3DCOLOR colour = kDefaultGridColour;
    int shown = 1;
    // Base, ×0.7 and ×1.2 shades: the grid colour in the ambient part, alpha 1.
    std::array<gfx::D3DMATERIAL8, 3> materials{};

    int GridLineCount() const { return 2 * (cells + 1); }

private:
    gfx::HRESULT BuildGrid(gfx::Device* device);

    std::unique_ptr<CMeshObj> m_directional, m_spot, m_point, m_camera;
    std::unique_ptr<gfx::VertexBuffer> m_grid, m_axes;
};

}  // namespace scenara
