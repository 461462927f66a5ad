/*
 * Builds a small scene and draws it through a gfx::Device: a unit cube and a tiled floor share one
 * vertex buffer and one index buffer, and a checker texture is filled level by level. DrawFrame
 * draws the frame for a time t, and that time moves the camera, the spot light and the boxes.
 * DemoDrawer keeps such a scene for a caller's device, and Draw does nothing until Build has
 * succeeded. RunDemoCommand parses the frame options and makes a headless device. It builds the
 * scene once, then for each frame it draws, presents, reads the render target back and writes it
 * as a PNG.
 */
#include "app/demo.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/cli_messages.h"
#include "app/frame_options.h"
#include "common/bytes.h"
#include "common/paths.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "math/d3dx_math.h"
#include "objects/device_matrix.h"

namespace scenara {
namespace {

using namespace gfx;

// Position, normal and one 2D texture coordinate, in the same order as Vertex's eight floats.
// BuildScene writes the fields in this order, and DrawFrame uses this code as the vertex shader
// with sizeof(Vertex) as the stride.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Eight floats, so 32 bytes per vertex in the buffer.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Six faces of a unit cube, four vertices each, outward normals, clockwise seen from outside
// (Direct3D's default front faces).
void AppendCube(std::vector<Vertex>* v, std::vector<std::uint16_t>* idx) {
    // The face normals in order: -Z, +Z, -X, +X, +Y, -Y.
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int f = 0; f < 6; ++f) {
        D3DXVECTOR3 N(n[f][0], n[f][1], n[f][2]);
        // Two axes spanning the face, chosen so that (a, b, N) is left-handed.
        D3DXVECTOR3 up = std::fabs(N.y) > 0.5f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0);
        D3DXVECTOR3 a, b;
        // For the ±Y faces up switches to Z, because a cross product of parallel vectors would be
        // zero. For N = (0,0,-1) this gives a = (-1,0,0) and then b = (0,1,0).
        D3DXVec3Cross(&a, &up, &N);
        D3DXVec3Cross(&b, &N, &a);
        // The index of this face's first vertex. Indices are absolute in the shared buffer.
        auto base = static_cast<std::uint16_t>(v->size());
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (const auto& c : corners) {
            // Corners at ±1 along a and b, one unit out along N, are halved below into the cube
            // from -0.5 to 0.5. The texture coordinates map corner (-1,-1) to (0,1) and corner
            // (1,1) to (1,0).
            D3DXVECTOR3 p = N + a * c[0] + b * c[1];
            v->push_back({p.x * 0.5f, p.y * 0.5f, p.z * 0.5f, N.x, N.y, N.z, (c[0] + 1) * 0.5f,
                          (1 - c[1]) * 0.5f});
        }
        // Two triangles per face, 0-2-1 and 0-3-2, so the cube has 36 indices and 12 faces.
        for (int i : {0, 2, 1, 0, 3, 2}) idx->push_back(static_cast<std::uint16_t>(base + i));
    }
}

// A grid of (cells+1)² vertices on the y = 0 plane, centred on the origin and `size` wide. With 16
// cells over 40 units this is 289 vertices 2.5 apart and 512 triangles. u and v grow by 0.5 per
// cell and reach 8 at the far edge.
void AppendFloor(std::vector<Vertex>* v, std::vector<std::uint16_t>* idx, int cells, float size) {
    // The floor follows the cube in the same buffer, so its indices start past the cube's 24
    // vertices.
    auto base = static_cast<std::uint16_t>(v->size());
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) {
            float fx = (x / float(cells) - 0.5f) * size, fz = (z / float(cells) - 0.5f) * size;
            v->push_back({fx, 0, fz, 0, 1, 0, x * 0.5f, z * 0.5f});
        }
    }
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            // i0 is the cell's corner in row z and i1 the same column in row z+1. The cell is
            // split into triangles (i0, i1, i1+1) and (i0, i1+1, i0+1).
            const int i0 = base + z * (cells + 1) + x;
            const int i1 = i0 + cells + 1;
            for (int i : {i0, i1, i1 + 1, i0, i1 + 1, i0 + 1})
                idx->push_back(static_cast<std::uint16_t>(i));
        }
    }
}

std::unique_ptr<Texture> MakeChecker(Device& dev) {
    std::unique_ptr<Texture> tex;
    if (dev.CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex) != D3D_OK)
        return nullptr;
    // Fills every level the texture reports, each with its own size.
    for (UINT level = 0; level < tex->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        tex->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT r{};
        // A level that cannot be locked is skipped and left unfilled, and the other levels are
        // still drawn.
        if (tex->LockRect(level, &r, 0) != D3D_OK) continue;
        for (UINT y = 0; y < desc.Height; ++y) {
            // Rows are addressed by the pitch, which can be wider than 4 × width.
            auto* row = static_cast<std::uint8_t*>(r.pBits) + y * r.Pitch;
            for (UINT x = 0; x < desc.Width; ++x) {
                // Each level shows an 8×8 board: 8-pixel cells at 64 wide, 1-pixel cells at 8
                // wide. Below 8 pixels the cell stays at 1 instead of 0, which would divide by
                // zero.
                UINT cell = std::max<UINT>(1, desc.Width / 8);
                bool light = ((x / cell) + (y / cell)) % 2 == 0;
                EncodeU32(row + 4 * x, light ? 0xFFF0E6D2u : 0xFF3A5A8Cu);
            }
        }
        tex->UnlockRect(level);
    }
    return tex;
}

D3DCOLORVALUE Rgba(float r, float g, float b, float a = 1) {
    return {r, g, b, a};
}

void SetMatrix(Device& dev, D3DTRANSFORMSTATETYPE which, const D3DXMATRIX& m) {
    D3DMATRIX d = ToDeviceMatrix(m);
    dev.SetTransform(which, &d);
}

// The cube vertices come first and the floor vertices follow. The counts tell DrawFrame where each
// part starts and how long it is.
struct DemoScene {
    std::unique_ptr<VertexBuffer> vb;
    std::unique_ptr<IndexBuffer> ib;
    std::unique_ptr<Texture> checker;
    UINT cubeVertices = 0, cubeFaces = 0, floorVertices = 0, floorFaces = 0;
};

// Returns false at the first failure and leaves anything already created in `s`. The final counts
// are 24 cube vertices with 12 faces and 289 floor vertices with 512 faces.
bool BuildScene(Device& dev, DemoScene* s) {
    std::vector<Vertex> v;
    std::vector<std::uint16_t> idx;
    AppendCube(&v, &idx);
    s->cubeVertices = static_cast<UINT>(v.size());
    s->cubeFaces = static_cast<UINT>(idx.size() / 3);
    AppendFloor(&v, &idx, 16, 40);
    s->floorVertices = static_cast<UINT>(v.size()) - s->cubeVertices;
    s->floorFaces = static_cast<UINT>(idx.size() / 3) - s->cubeFaces;
    // 313 vertices × 32 = 10016 bytes. 1572 indices × 2 = 3144 bytes.
    const UINT vbytes = static_cast<UINT>(v.size() * sizeof(Vertex));
    const UINT ibytes = static_cast<UINT>(idx.size() * 2);
    if (dev.CreateVertexBuffer(vbytes, 0, kFvf, D3DPOOL_MANAGED, &s->vb) != D3D_OK) return false;
    if (dev.CreateIndexBuffer(ibytes, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &s->ib) != D3D_OK)
        return false;
    std::uint8_t* p = nullptr;
    if (s->vb->Lock(0, 0, &p, 0) != D3D_OK) return false;
    // Each float is written as its 32-bit pattern in kFvf order, so the buffer does not depend on
    // how Vertex is laid out in memory.
    for (const Vertex& vx : v) {
        const float f[8] = {vx.x, vx.y, vx.z, vx.nx, vx.ny, vx.nz, vx.u, vx.v};
        for (float x : f) {
            EncodeU32(p, FloatBits(x));
            p += 4;
        }
    }
    s->vb->Unlock();
    if (s->ib->Lock(0, 0, &p, 0) != D3D_OK) return false;
    for (std::uint16_t i : idx) {
        EncodeU16(p, i);
        p += 2;
    }
    s->ib->Unlock();
    // The texture comes last; if only it fails, the buffers exist but the result is still false.
    s->checker = MakeChecker(dev);
    return s->checker != nullptr;
}

void DrawFrame(Device& dev, DemoScene& s, float t) {
    const UINT w = dev.BackBufferWidth(), h = dev.BackBufferHeight();
    const D3DCOLOR sky = 0xFF283040;
    dev.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, sky, 1.0f, 0);
    dev.BeginScene();

    D3DXMATRIX view, proj;
    // The eye circles the centre at radius 7 and height 3.5, turning 0.3 rad/s, and looks at (0,
    // 0.8, 0). At t = 0 the eye is at (0, 3.5, -7), and a full orbit takes about 20.9 s.
    D3DXVECTOR3 eye(7.0f * std::sin(t * 0.3f), 3.5f, -7.0f * std::cos(t * 0.3f)), at(0, 0.8f, 0),
        up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A 45° vertical field of view at the back buffer's aspect (640×480 gives 1.33), with near and
    // far planes at 0.5 and 100.
    D3DXMatrixPerspectiveFovLH(&proj, 3.14159265f / 4, float(w) / float(h), 0.5f, 100.0f);
    SetMatrix(dev, D3DTS_VIEW, view);
    SetMatrix(dev, D3DTS_PROJECTION, proj);

    dev.SetRenderState(D3DRS_ZENABLE, 1);
    dev.SetRenderState(D3DRS_LIGHTING, 1);
    dev.SetRenderState(D3DRS_SPECULARENABLE, 1);
    dev.SetRenderState(D3DRS_AMBIENT, 0xFF303030);
    dev.SetRenderState(D3DRS_FOGENABLE, 1);
    dev.SetRenderState(D3DRS_FOGCOLOR, sky);
    dev.SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // These render states take DWORDs, so the fog distances are passed as float bits. The fog
    // colour equals the clear colour, so the floor fades into the background between 6 and 24
    // units.
    dev.SetRenderState(D3DRS_FOGSTART, FloatBits(6.0f));
    dev.SetRenderState(D3DRS_FOGEND, FloatBits(24.0f));

    D3DLIGHT8 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Diffuse = Rgba(0.9f, 0.85f, 0.7f);
    sun.Specular = Rgba(1, 1, 1);
    sun.Direction = {-0.4f, -1.0f, 0.6f};
    dev.SetLight(0, &sun);
    dev.LightEnable(0, true);
    D3DLIGHT8 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = Rgba(0.2f, 0.6f, 1.0f);
    // The spot circles at radius 2.5 and height 4, one radian per second. Its direction (-x, -4,
    // -z) points from there to the origin. The inner cone is 0.4 rad and the outer 0.9 rad.
    spot.Position = {2.5f * std::cos(t), 4.0f, 2.5f * std::sin(t)};
    spot.Direction = {-spot.Position.x, -4.0f, -spot.Position.z};
    spot.Range = 30;
    spot.Falloff = 1;
    spot.Attenuation0 = 1;
    spot.Theta = 0.4f;
    spot.Phi = 0.9f;
    dev.SetLight(1, &spot);
    dev.LightEnable(1, true);

    dev.SetTexture(0, s.checker.get());
    // The texel colour is multiplied by the lit diffuse colour.
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev.SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev.SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev.SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    dev.SetVertexShader(kFvf);
    dev.SetStreamSource(0, s.vb.get(), sizeof(Vertex));
    // Base vertex 0, so the absolute indices written by AppendFloor apply as they are.
    dev.SetIndices(s.ib.get(), 0);

    // The floor.
    D3DMATERIAL8 floor{};
    floor.Diffuse = floor.Ambient = Rgba(0.8f, 0.8f, 0.8f);
    dev.SetMaterial(&floor);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    SetMatrix(dev, D3DTS_WORLD, world);
    // Lowest index 24, 289 vertices, starting at index 36 (after the cube's indices), 512
    // triangles.
    dev.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, s.cubeVertices, s.floorVertices, s.cubeFaces * 3,
                             s.floorFaces);

    // Three spinning boxes; the last one translucent, drawn after the opaque ones.
    const float places[3][3] = {{0, 1.2f, 0}, {-2.6f, 0.6f, 1.5f}, {2.4f, 0.8f, -1.2f}};
    const D3DCOLORVALUE colours[3] = {Rgba(1, 0.55f, 0.25f), Rgba(0.4f, 1, 0.5f),
                                      Rgba(0.7f, 0.7f, 1, 0.5f)};
    for (int i = 0; i < 3; ++i) {
        D3DMATERIAL8 m{};
        m.Diffuse = m.Ambient = colours[i];
        m.Specular = Rgba(0.6f, 0.6f, 0.6f);
        m.Power = 20;
        dev.SetMaterial(&m);
        // The texture's alpha is ignored here. The blend takes alpha from the diffuse colour,
        // which carries the material's alpha of 0.5.
        if (i == 2) {
            dev.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            dev.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            dev.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            dev.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            dev.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        }
        D3DXMATRIX rot, scale, move, tmp;
        // The yaw speeds are 0.7, 1.0 and 1.3 rad/s for the three boxes. Their fixed pitches are
        // 0, 0.4 and 0.8, and every box has a roll of 0.2.
        D3DXMatrixRotationYawPitchRoll(&rot, t * (0.7f + 0.3f * i), 0.4f * i, 0.2f);
        // The first box is 2 units wide and the others 1.2.
        float k = i == 0 ? 2.0f : 1.2f;
        D3DXMatrixScaling(&scale, k, k, k);
        D3DXMatrixTranslation(&move, places[i][0], places[i][1], places[i][2]);
        // Scale, then rotate, then move. The scaled and turned box is placed at its spot.
        D3DXMatrixMultiply(&tmp, &scale, &rot);
        D3DXMatrixMultiply(&world, &tmp, &move);
        SetMatrix(dev, D3DTS_WORLD, world);
        // Only the cube's part of the buffers is drawn: vertices 0–23 and 12 triangles from index
        // 0.
        dev.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, s.cubeVertices, 0, s.cubeFaces);
    }
    // Blending is turned off so that the next frame's floor and opaque boxes start unblended.
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev.EndScene();
}

}  // namespace

// The header declares only the name Scene; deriving gives the anonymous DemoScene a type the
// header can refer to.
struct DemoDrawer::Scene : DemoScene {};

DemoDrawer::DemoDrawer() = default;
DemoDrawer::~DemoDrawer() = default;

// Replaces any earlier scene. On failure the partial scene is dropped, so Draw does nothing.
bool DemoDrawer::Build(gfx::Device& device) {
    m_scene = std::make_unique<Scene>();
    if (BuildScene(device, m_scene.get())) return true;
    m_scene.reset();
    return false;
}

void DemoDrawer::Draw(gfx::Device& device, float t) {
    if (m_scene) DrawFrame(device, *m_scene, t);
}

int RunDemoCommand(const std::vector<std::string>& args) {
    FrameOptions o;
    o.output = "scenara-demo.png";
    o.width = 640;
    o.height = 480;
    o.time = 1.0f;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        // A false result means the argument is not a frame option. A non-empty error means it is
        // one but has a bad value.
        if (!TakeFrameOption(args, i, o, error))
            return UsageError("demo", "unexpected argument '" + args[i] + "'");
        if (!error.empty()) return UsageError("demo", error);
    }
    if (std::string e = CheckFrameOptions(o); !e.empty()) return UsageError("demo", e);
    const UINT w = static_cast<UINT>(o.width), h = static_cast<UINT>(o.height);
    // Frame f is drawn at time + f/fps; with time 1 and fps 25, frame 3 is at 1.12 s. With 0
    // frames nothing is written and the command exits 0.
    const int frames = o.frames;
    const float time = o.time, fps = o.fps;
    Error error;
    std::unique_ptr<Device> dev = CreateHeadlessDevice(w, h, &error);
    if (!dev) {
        std::fprintf(stderr, "scenara demo: no graphics device: %s\n", error.Describe().c_str());
        return 1;
    }
    DemoScene scene;
    if (!BuildScene(*dev, &scene)) {
        std::fprintf(stderr, "scenara demo: could not create the demo's device objects\n");
        return 1;
    }
    if (WritesIntoFolder(o)) {
        std::error_code ec;
        // An existing folder is accepted; only a real failure stops the run.
        std::filesystem::create_directories(o.output, ec);
        if (ec) return FileError({o.output, "cannot make the folder: " + ec.message()});
    }
    for (int f = 0; f < frames; ++f) {
        DrawFrame(*dev, scene, time + f / fps);
        dev->Present();
        std::vector<std::uint8_t> rgba;
        UINT rw = 0, rh = 0;
        dev->ReadRenderTarget(&rgba, &rw, &rh);
        const std::string path = FramePath(o, f);
        // The PNG takes the size the read-back reports.
        Status s = WritePng(path, static_cast<int>(rw), static_cast<int>(rh), rgba.data());
        // The first write failure ends the run, and frames already written are left in place.
        if (!s.ok()) return FileError(s.error());
        std::printf("Wrote %s (%ux%u, %s on %s)\n", path.c_str(), rw, rh,
                    dev->GetDeviceType() == D3DDEVTYPE_REF ? "REF" : "HAL",
                    dev->RendererName().c_str());
    }
    return 0;
}

}  // namespace scenara
