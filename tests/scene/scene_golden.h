// A scene on a headless software device, wired the way the program wires one (texture registry
// on the device, mesh services, the scene's material set and an alpha stash), drawn frame by
// frame through RenderSceneFrame. Images are compared with tests/scene/golden/<name>.png;
// SCENARA_UPDATE_GOLDEN=1 rewrites them. A failing comparison writes the actual image to
// SCENARA_TEST_OUTPUT_DIR.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/message.h"
#include "gfx/device.h"
#include "materials/material.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/material_adapters.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara::test {

// A cube with per-face texture coordinates (0..1 on every face), vertex colours and three
// materials whose texture files are absent: the meshes draw untextured unless a pass gives one.
inline const std::string kCorpusCube =
    std::string(SCENARA_SHARED_DIR) + "/corpus/x/kwxport_test_cubewithvcolors.x";
// 64 x 64 checker (32-bit), read in place.
inline const std::string kChecker =
    std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases/checker.bmp";

struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
};

// A screen rectangle in pixels, [x0, x1) x [y0, y1).
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float Cx() const { return (x0 + x1) / 2; }
    float Cy() const { return (y0 + y1) / 2; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};
Rect Intersect(const Rect& a, const Rect& b);
// Half the corpus cube's edge at scale 1.
inline constexpr float kCubeHalf = 0.492126f;

class GoldenScene {
public:
    // Null (with the reason in `error`) when there is no headless GL.
    static std::unique_ptr<GoldenScene> Make(int width, int height, Error* error);
    ~GoldenScene();

    Context& Ctx() { return m_ctx; }
    CScene& Scene() { return *m_scene; }
    CTextureList& Textures() { return m_textures; }
    CMaterialManager& Materials();
    gfx::Device& Device() { return *m_device; }
    const RecordingMessageSink& Messages() const { return m_messages; }

    // The default camera at `eye` looking along +z.
    void PlaceCamera(float x, float y, float z);
    // The corpus cube in `slot` at (x, y, z), scaled uniformly; null when it did not load.
    CObj* AddCube(int slot, float x, float y, float z, float scale = 1.0f);
    // A new material with one Texture Shader pass; `slotOut` gets the material's slot.
    CTextureShader* NewPass(int* slotOut);
    // Binds `obj` to material `slot`.
    static void Bind(CObj& obj, int slot);

    // Draws one frame at scene time t (the application time follows) and reads it back.
    void Draw(float t);
    const std::vector<std::uint8_t>& Image() const { return m_image; }
    Pixel At(int x, int y) const;
    // Mean of the (2r+1)^2 pixels around (x, y).
    Pixel Mean(int x, int y, int r) const;
    int Width() const { return m_width; }
    // Where a world point lands on screen (pixels) with the active camera of the last frame.
    D3DXVECTOR2 ScreenOf(const D3DXVECTOR3& world) const;
    // The screen rectangle of the face towards the camera (-z) of a cube placed by AddCube with
    // no rotation.
    Rect FrontFace(float x, float y, float z, float scale) const;
    int Height() const { return m_height; }

    // Compares the last drawn image with the golden `name`: at most `maxOffPercent` of the
    // pixels may differ by more than `tolerance` levels in a channel (rasterizer builds differ
    // by a level or two, and now and then on an edge pixel).
    void ExpectGolden(const std::string& name, int tolerance = 4, double maxOffPercent = 0.5) const;

private:
    GoldenScene() = default;

    int m_width = 0, m_height = 0;
    std::unique_ptr<gfx::Device> m_device;
    RecordingMessageSink m_messages;
    Context m_ctx;
    SearchPaths m_paths;
    CTextureList m_textures;
    SceneAlphaStash m_stash;
    std::unique_ptr<CScene> m_scene;
    std::vector<std::uint8_t> m_image;
};

// Pass helpers: stage 0 selects `arg` (D3DTA_*) for colour and alpha.
void SelectOnStage0(CTextureShader& pass, int arg, int textureId = 0);

}  // namespace scenara::test
