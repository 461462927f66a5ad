/*
 * Rebuilds a reference scene's textures and meshes on a gfx::Device, then replays a parsed trace
 * through that device. LoadReplayAssets must run first. It makes the textures, keyed by the ids
 * the scene file gives, and the two fixed meshes, and ReplayTrace looks both up as calls come in.
 * The trace names buffers only through draw arguments. So each stream or index binding looks ahead
 * to the next draw and picks the mesh whose vertex and triangle counts match it.
 */
#include "tests/reference/replay.h"

#include <cstring>

#include "images/load.h"

namespace scenara::reference {
namespace {

using namespace scenara::gfx;

// Creates a managed texture with the image's size, level count and format, copies every level into
// it and tags it with `id`. If a lock fails, the early return frees the texture through its
// unique_ptr.
Result<std::unique_ptr<Texture>> MakeTexture(Device& device, const std::string& path, int id) {
    Result<images::Image> image = images::LoadImageFile(path);
    if (!image) return image.error();
    std::unique_ptr<Texture> texture;
    if (device.CreateTexture(UINT(image->width), UINT(image->height), UINT(image->levels.size()), 0,
                             D3DFORMAT(image->format), D3DPOOL_MANAGED, &texture) != D3D_OK) {
        return Error{path, "the device refused the texture"};
    }
    for (std::size_t level = 0; level < image->levels.size(); ++level) {
        const images::Level& l = image->levels[level];
        D3DLOCKED_RECT locked;
        if (texture->LockRect(UINT(level), &locked, 0) != D3D_OK) {
            return Error{path, "cannot lock texture level " + std::to_string(level)};
        }
        // The row count is the level's byte size divided by its pitch; a zero pitch copies
        // nothing. For example, 1024 bytes at pitch 64 give 16 rows. Each row copies `l.pitch`
        // bytes and steps by the locked pitch, so the locked pitch must be at least the source
        // pitch.
        const std::size_t rows = l.pitch ? l.data.size() / l.pitch : 0;
        for (std::size_t y = 0; y < rows; ++y) {
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch,
                        l.data.data() + y * l.pitch, l.pitch);
        }
        texture->UnlockRect(UINT(level));
    }
    texture->SetTraceId(id);
    return texture;
}

Result<DeviceMesh> MakeMesh(Device& device, const std::string& path, const std::string& name) {
    Result<TextMesh> mesh = ReadTextMesh(path);
    if (!mesh) return mesh.error();
    DeviceMesh m;
    m.name = name;
    m.vertices = mesh->VertexCount();
    m.triangles = mesh->TriangleCount();
    // The sizes are in bytes: 4 per float and 2 per 16-bit index.
    const UINT vb_bytes = UINT(mesh->vertices.size() * sizeof(float));
    const UINT ib_bytes = UINT(mesh->indices.size() * sizeof(std::uint16_t));
    if (device.CreateVertexBuffer(vb_bytes, 0, kMeshFvf, D3DPOOL_MANAGED, &m.vertex_buffer) !=
            D3D_OK ||
        device.CreateIndexBuffer(ib_bytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m.index_buffer) !=
            D3D_OK) {
        return Error{path, "the device refused the mesh buffers"};
    }
    std::uint8_t* p = nullptr;
    if (m.vertex_buffer->Lock(0, 0, &p, 0) != D3D_OK) return Error{path, "cannot lock vertices"};
    for (std::size_t i = 0; i < mesh->vertices.size(); ++i) {
        // Each float is stored as its bit pattern through EncodeU32, and each index through
        // EncodeU16, at 4 and 2 bytes apart.
        EncodeU32(p + i * 4, FloatBits(mesh->vertices[i]));
    }
    m.vertex_buffer->Unlock();
    if (m.index_buffer->Lock(0, 0, &p, 0) != D3D_OK) return Error{path, "cannot lock indices"};
    for (std::size_t i = 0; i < mesh->indices.size(); ++i) EncodeU16(p + i * 2, mesh->indices[i]);
    m.index_buffer->Unlock();
    return m;
}

// The mesh the next draw after call `from` uses.
const DeviceMesh* MeshOfNextDraw(const Trace& trace, std::size_t from, const ReplayAssets& assets) {
    // The scan starts at `from` itself and stops at the first DrawIndexedPrimitive. It matches
    // args[2] against the mesh's vertex count and args[4] against its triangle count, and the
    // first match wins. It returns null if that draw fits no mesh, without trying later draws, or
    // if no draw follows.
    for (std::size_t i = from; i < trace.calls.size(); ++i) {
        const TraceCall& c = trace.calls[i];
        if (c.kind != CallKind::kDrawIndexedPrimitive) continue;
        for (const DeviceMesh& m : assets.meshes) {
            if (DWORD(m.vertices) == c.args[2] && DWORD(m.triangles) == c.args[4]) return &m;
        }
        return nullptr;
    }
    return nullptr;
}

}  // namespace

Result<ReplayAssets> LoadReplayAssets(Device& device, const std::string& dir,
                                      const std::string& scene_file) {
    ReplayAssets assets;
    // Each texture the scene file names is loaded from `dir` under its id; the first failure ends
    // the whole load.
    auto names = ReadSceneTextureNames(scene_file);
    if (!names) return names.error();
    for (const auto& [id, name] : *names) {
        auto texture = MakeTexture(device, dir + "/" + name, id);
        if (!texture) return texture.error();
        assets.textures[id] = std::move(*texture);
    }
    // The same two mesh files are made for every scene, whatever the scene file lists.
    for (const char* name : {"box.x", "quad.x"}) {
        auto mesh = MakeMesh(device, dir + "/" + name, name);
        if (!mesh) return mesh.error();
        assets.meshes.push_back(std::move(*mesh));
    }
    return assets;
}

Status ReplayTrace(const Trace& trace, Device& device, const ReplayAssets& assets,
                   const std::string& file) {
    // Every replay error names the trace file and the source line of the call that failed.
    auto fail = [&](const TraceCall& c, const std::string& why) {
        return Error{file, "line " + std::to_string(c.line) + ": " + why};
    };
    for (std::size_t i = 0; i < trace.calls.size(); ++i) {
        const TraceCall& c = trace.calls[i];
        const auto& a = c.args;
        switch (c.kind) {
            case CallKind::kCreateDevice:
                // No device is created here; the calls go to the device passed in.
                break;
            case CallKind::kClear:
                // This maps to the Direct3D 8 Clear arguments: a[0] is the flags, a[1] the colour,
                // c.z the depth and a[2] the stencil value.
                device.Clear(0, nullptr, a[0], a[1], c.z, a[2]);
                break;
            case CallKind::kBeginScene:
                device.BeginScene();
                break;
            case CallKind::kEndScene:
                device.EndScene();
                break;
            case CallKind::kPresent:
                device.Present();
                break;
            case CallKind::kSetRenderState:
                device.SetRenderState(a[0], a[1]);
                break;
            case CallKind::kSetTextureStageState:
                device.SetTextureStageState(a[0], a[1], a[2]);
                break;
            case CallKind::kSetTransform:
                device.SetTransform(a[0], &c.matrix);
                break;
            case CallKind::kSetTexture: {
                Texture* texture = nullptr;
                // Id 0 unbinds the stage with a null texture; any other id must be a key in
                // assets.textures.
                if (a[1] != 0) {
                    auto it = assets.textures.find(int(a[1]));
                    if (it == assets.textures.end()) {
                        return fail(
                            c, "texture id " + std::to_string(a[1]) + " is not in the scene file");
                    }
                    texture = it->second.get();
                }
                device.SetTexture(a[0], texture);
                break;
            }
            case CallKind::kSetLight:
                device.SetLight(a[0], &c.light);
                break;
            case CallKind::kLightEnable:
                device.LightEnable(a[0], a[1] != 0);
                break;
            case CallKind::kSetMaterial:
                device.SetMaterial(&c.material);
                break;
            case CallKind::kSetVertexShader:
                device.SetVertexShader(a[0]);
                break;
            case CallKind::kSetStreamSource:
            case CallKind::kSetIndices: {
                // Since call i is not a draw, the search finds the next draw after it. SetIndices
                // and SetStreamSource therefore bind buffers of the same mesh, with a[1] passed on
                // as the stream stride.
                const DeviceMesh* mesh = MeshOfNextDraw(trace, i, assets);
                if (!mesh) return fail(c, "no mesh fits the next draw");
                if (c.kind == CallKind::kSetIndices) {
                    device.SetIndices(mesh->index_buffer.get(), 0);
                } else {
                    device.SetStreamSource(a[0], mesh->vertex_buffer.get(), a[1]);
                }
                break;
            }
            case CallKind::kDrawIndexedPrimitive:
                // At a draw the search starts on the draw itself. This only confirms that some
                // mesh fits, because its buffers were bound by the earlier calls.
                if (!MeshOfNextDraw(trace, i, assets)) return fail(c, "no mesh fits this draw");
                device.DrawIndexedPrimitive(a[0], a[1], a[2], a[3], a[4]);
                break;
        }
    }
    return Status::Ok();
}

}  // namespace scenara::reference
