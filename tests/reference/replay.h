// Replays a reference trace through a gfx::Device: the recorded calls in order, with the scene's
// meshes and textures made on the device beforehand.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "gfx/device.h"
#include "tests/reference/scene_assets.h"
#include "tests/reference/trace.h"

namespace scenara::reference {

constexpr gfx::DWORD kMeshFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;  // 0x112
constexpr unsigned kMeshStride = 32;

struct DeviceMesh {
    std::string name;
    int vertices = 0;
    int triangles = 0;
    std::unique_ptr<gfx::VertexBuffer> vertex_buffer;
    std::unique_ptr<gfx::IndexBuffer> index_buffer;
};

// The device objects of one reference scene. Drop it before the device.
struct ReplayAssets {
    std::map<int, std::unique_ptr<gfx::Texture>> textures;  // by texture id
    std::vector<DeviceMesh> meshes;
};

// Makes the textures the scene file lists (loaded from `dir`, where the scene file sits, with a
// full mip chain, each texture's trace id set to its texture id) and the meshes "box.x" and
// "quad.x" from `dir`.
Result<ReplayAssets> LoadReplayAssets(gfx::Device& device, const std::string& dir,
                                      const std::string& scene_file);

// Issues every call of the trace except CreateDevice. A draw picks the mesh whose vertex and
// triangle counts it names; the SetStreamSource and SetIndices calls before it bind that
// mesh's buffers. A texture id the assets lack, or a draw no mesh fits, is an error. Results
// of the calls themselves are not checked (the recorded program did not check them either).
Status ReplayTrace(const Trace& trace, gfx::Device& device, const ReplayAssets& assets,
                   const std::string& file);

}  // namespace scenara::reference
