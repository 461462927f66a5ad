/*
 * Owns the editor's icon meshes and the grid's two line buffers, and keeps them in step with the
 * device. LoadIcons builds the grid and loads the meshes at most once. InvalidateIcons and
 * RestoreIcons release and remake the device copies around a device loss. DrawGrid draws from the
 * buffers BuildGrid made and fails while either buffer is missing.
 */
#include "objects/icons.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "common/file_io.h"
#include "common/paths.h"
#include "math/d3dx_math.h"
#include "objects/device_matrix.h"
#include "scene/context.h"

namespace scenara {

using gfx::D3D_OK;
using gfx::E_FAIL;
using gfx::HRESULT;

EditorIcons::EditorIcons() = default;
EditorIcons::~EditorIcons() = default;

void EditorIcons::LoadIcons(Context& ctx, gfx::Device* device, const std::string& programDir) {
    colour = kLoadedGridColour;
    BuildGrid(device);
    // m_camera is loaded last, so once it is set all four meshes exist, and later calls end here
    // after rebuilding the grid. Only "spot.x" is checked before loading.
    if (m_camera || !FileExists(JoinPath(programDir, kSpotIconFile))) return;
    auto load = [&](const char* file) {
        auto mesh = std::make_unique<CMeshObj>("Mesh Object");
        mesh->CreateFromFile(ctx, device, JoinPath(programDir, file));
        mesh->SetUseMaterials(0);
        return mesh;
    };
    m_directional = load(kCameraIconFile);
    m_spot = load(kSpotIconFile);
    m_point = load(kPointIconFile);
    m_camera = load(kCameraIconFile);
}

HRESULT EditorIcons::RestoreIcons(gfx::Device* device) {
    // The grid is rebuilt because InvalidateIcons released its buffers; its result is returned
    // whatever the meshes do.
    const HRESULT hr = BuildGrid(device);
    for (CMeshObj* icon : {m_directional.get(), m_spot.get(), m_point.get(), m_camera.get()})
        if (icon) icon->RestoreDeviceObjects(device);
    return hr;
}

void EditorIcons::InvalidateIcons() {
    m_grid.reset();
    m_axes.reset();
    for (CMeshObj* icon : {m_directional.get(), m_spot.get(), m_point.get(), m_camera.get()})
        if (icon) icon->InvalidateDeviceObjects();
}

namespace {

HRESULT MakeLines(gfx::Device* device, const std::vector<float>& xyz,
                  std::unique_ptr<gfx::VertexBuffer>* out) {
    const auto bytes = static_cast<gfx::UINT>(xyz.size() * sizeof(float));
    HRESULT hr = device->CreateVertexBuffer(bytes, gfx::D3DUSAGE_WRITEONLY, gfx::D3DFVF_XYZ,
                                            gfx::D3DPOOL_MANAGED, out);
    if (gfx::Failed(hr)) return hr;
    std::uint8_t* p = nullptr;
    // Offsets 0, 0 lock the whole buffer. After a failed lock, BuildGrid drops the buffer.
    hr = (*out)->Lock(0, 0, &p, 0);
    if (gfx::Failed(hr)) return hr;
    std::memcpy(p, xyz.data(), bytes);
    return (*out)->Unlock();
}

gfx::D3DMATERIAL8 Shade(gfx::D3DCOLOR c, float k) {
    gfx::D3DMATERIAL8 m{};
    // Each byte of 0xRRGGBB becomes 0..1 times k; for example, red 0xFF with k 0.7 gives 0.7. Only
    // Ambient is set.
    m.Ambient = ColorValue{k * float((c >> 16) & 0xFF) / 255.0f,
                           k * float((c >> 8) & 0xFF) / 255.0f, k * float(c & 0xFF) / 255.0f, 1.0f};
    return m;
}

void SetWorld(gfx::Device* device, float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    const gfx::D3DMATRIX d = ToDeviceMatrix(m);
    device->SetTransform(gfx::D3DTS_WORLD, &d);
}

}  // namespace

HRESULT EditorIcons::BuildGrid(gfx::Device* device) {
    m_grid.reset();
    m_axes.reset();
    // cells is clamped before the division, and the materials are set before the device check, so
    // both are current even without a device.
    if (cells < 1) cells = 1;
    cell = size / float(cells);
    materials = {Shade(colour, 1.0f), Shade(colour, kGridShadeLow), Shade(colour, kGridShadeHigh)};
    if (!device) return E_FAIL;

    const float half = size / 2;
    std::vector<float> lines;
    // With size 100 and cells 10: half is 50 and lines sit at -50, -40, ..., 50, eleven each way,
    // giving the 22 lines GridLineCount returns.
    for (int i = 0; i <= cells; ++i) {
        const float at = -half + float(i) * cell;
        lines.insert(lines.end(), {-half, 0, at, half, 0, at});  // parallel to x
        lines.insert(lines.end(), {at, 0, -half, at, 0, half});  // parallel to z
    }
    const float a = kGridAxisLength;
    const std::vector<float> axes = {-a, 0, 0, a, 0, 0, 0, -a, 0, 0, a, 0, 0, 0, -a, 0, 0, a};
    HRESULT hr = MakeLines(device, lines, &m_grid);
    if (gfx::Succeeded(hr)) hr = MakeLines(device, axes, &m_axes);
    // A half-built pair is dropped so DrawGrid returns E_FAIL rather than drawing only part of it.
    if (gfx::Failed(hr)) {
        m_grid.reset();
        m_axes.reset();
    }
    return hr;
}

HRESULT EditorIcons::DrawGrid(gfx::Device* device, const D3DXVECTOR3& cameraPosition) {
    if (!shown) return D3D_OK;
    if (!device || !m_grid || !m_axes) return E_FAIL;
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetMaterial(&materials[0]);
    device->SetVertexShader(gfx::D3DFVF_XYZ);
    device->SetStreamSource(0, m_grid.get(), 3 * sizeof(float));
    // Snaps toward zero: x -17 with cell 10 gives trunc(-1.7) x 10 = -10.
    const float x = std::trunc(cameraPosition.x / cell) * cell;
    const float z = std::trunc(cameraPosition.z / cell) * cell;
    const auto count = static_cast<gfx::UINT>(GridLineCount());
    SetWorld(device, x, 0, z);
    device->DrawPrimitive(gfx::D3DPT_LINELIST, 0, count);
    device->SetMaterial(&materials[1]);
    // The shaded copies sit heightOffset below and above the floor.
    SetWorld(device, x, -heightOffset, z);
    device->DrawPrimitive(gfx::D3DPT_LINELIST, 0, count);
    SetWorld(device, x, heightOffset, z);
    device->DrawPrimitive(gfx::D3DPT_LINELIST, 0, count);
    device->SetMaterial(&materials[2]);
    device->SetStreamSource(0, m_axes.get(), 3 * sizeof(float));
    SetWorld(device, kGridAxisOffset, kGridAxisOffset, kGridAxisOffset);
    device->DrawPrimitive(gfx::D3DPT_LINELIST, 0, 3);
    return D3D_OK;
}

}  // namespace scenara
