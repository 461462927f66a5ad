// A small project drawn headless for the scene-object, mirror and render-target tests: a
// device, the texture registry routed to the render targets, scenes in the context's table
// with the program's materials and stashes, flat-coloured boxes and textured quads, and a
// golden-image comparison against tests/kinds/golden/.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/message.h"
#include "gfx/device.h"
#include "math/d3dx_math.h"
#include "scene/context.h"
#include "scene/material_adapters.h"
#include "scene/scene.h"
#include "scene/texture_list.h"

namespace scenara::test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

class TargetsWorld {
public:
    // Null device when there is no headless GL (the caller skips).
    TargetsWorld(int width = 160, int height = 120);
    ~TargetsWorld();

    bool HasDevice() const { return device != nullptr; }

    // A new scene in table slot `slot` named `name`: camera 0 at (0, 0, -10) looking along +z,
    // scene colour `background` (opaque).
    CScene& AddScene(int slot, const std::string& name, D3DCOLOR background = 0xFF203040);
    // A box of edge `size` at `pos` in its own colour (emissive only, so lighting leaves it
    // flat). Returns the object.
    CObj& AddBox(CScene& scene, int slot, const D3DXVECTOR3& pos, float size, D3DCOLOR colour);
    // A quad of half sizes (w, h) at `pos` facing -z with texture coordinates (0, 0) at its
    // top left, drawn with a material whose stage 0 shows texture `textureId` unlit.
    CObj& AddScreen(CScene& scene, int slot, const D3DXVECTOR3& pos, float w, float h,
                    int textureId);
    // An object of `kind` made by the scene's factory, placed at `pos` facing +z.
    CObj& AddKind(CScene& scene, int kind, const D3DXVECTOR3& pos);

    // One frame of the current scene as the application draws it (targets first), read back.
    std::vector<std::uint8_t> Frame();
    // Where the world point lands in the view of the scene's active camera.
    void Project(CScene& scene, const D3DXVECTOR3& p, int* x, int* y) const;
    Rgb At(const std::vector<std::uint8_t>& img, int x, int y) const;
    Rgb AtPoint(CScene& scene, const std::vector<std::uint8_t>& img, const D3DXVECTOR3& p) const;
    // Compares with tests/kinds/golden/<name>.png (SCENARA_UPDATE_GOLDEN=1 writes it).
    void ExpectGolden(const std::vector<std::uint8_t>& img, const std::string& name,
                      int tolerance = 3) const;

    int width, height;
    std::unique_ptr<gfx::Device> device;
    Context ctx;
    RecordingMessageSink messages;
    CTextureList textures;
    SceneAlphaStash stash;
};

// Colour channels within `tol` levels.
::testing::AssertionResult SameColour(const char* ea, const char* eb, const Rgb& actual,
                                      D3DCOLOR expected);
#define EXPECT_COLOUR(actual, expected) \
    EXPECT_PRED_FORMAT2(::scenara::test::SameColour, actual, expected)

}  // namespace scenara::test
