// What the geometry kinds' tests share: a scene wired as the program wires one (kinds made by
// the factory, messages recorded), a private temporary folder, and golden images of headless
// renders kept in tests/kinds/golden/geometry_<name>.png (SCENARA_UPDATE_GOLDEN=1 rewrites them).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/render.h"
#include "gfx/egl_host.h"
#include "gfx/png_write.h"
#include "images/load.h"
#include "persist/scene_file.h"
#include "scene/context.h"
#include "scene/file_search.h"
#include "scene/mesh_services.h"
#include "scene/scene.h"
#include "scene/texture_list.h"
#include "tests/support/temp_dir.h"

namespace scenara::test {

// A scene without a device: kinds build their meshes in system memory.
struct KindWorld {
    KindWorld() {
        ctx.messages = &messages;
        textures.SetSearchPaths(&paths);
        ctx.textures = &textures;
        AddMeshServices(ctx, scene.Services(), nullptr);
        scene.NewScene();
        MakeSceneCurrent(ctx, &scene);
    }
    ~KindWorld() { MakeSceneCurrent(ctx, nullptr); }

    // The object a new kind makes, through the scene's "new object of kind" command.
    // The object in the first used slot (after loading a scene file).
    CObj* FirstObject() const {
        for (int i = 0; i < kMaxObjects; ++i)
            if (CObj* obj = scene.Object(i)) return obj;
        return nullptr;
    }
    CObj* Create(int kind) {
        const int slot = scene.CreateObjectOfKind(kind);
        return slot >= 0 ? scene.Object(slot) : nullptr;
    }
    // Camera 0 at `position` looking along `view` (up as near +y as it can be); one
    // directional light shining along `light`; no ambient light.
    void Stage(const D3DXVECTOR3& position, const D3DXVECTOR3& light,
               const D3DXVECTOR3& view = {0, 0, 1}) {
        CCamera& cam = *scene.Camera(0);
        cam.SetPosition(ctx, position.x, position.y, position.z);
        cam.SetOrientation(ctx, view, {0, 1, 0});
        const int l = scene.AddLight(gfx::D3DLIGHT_DIRECTIONAL);
        CLight& lt = *scene.Light(l);
        D3DXVECTOR3 up(0, 1, 0);
        if (std::abs(light.y) > 0.9f * D3DXVec3Length(&light)) up = D3DXVECTOR3(0, 0, 1);
        lt.SetOrientation(ctx, light, up);
        scene.SetColor(kChannelAmbient, 0x00000000);
    }

    Context ctx;
    RecordingMessageSink messages;
    SearchPaths paths;
    CTextureList textures;
    CScene scene{ctx};
};

inline bool HaveHeadlessGl() {
    Error err;
    return gfx::CreateHeadlessDevice(16, 16, &err) != nullptr;
}

struct Rgb {
    int r, g, b;
};
inline Rgb PixelAt(const RenderedFrame& f, int x, int y) {
    const std::uint8_t* p = &f.rgba[(std::size_t(y) * f.width + x) * 4];
    return {p[0], p[1], p[2]};
}

// Compares a frame with tests/kinds/golden/geometry_<name>.png, largest channel difference at
// most `tolerance`; on a difference the frame is written to the test output folder.
inline void ExpectGolden(const RenderedFrame& frame, const std::string& name, int tolerance = 3) {
    const std::string golden =
        std::string(SCENARA_SOURCE_DIR) + "/tests/kinds/golden/geometry_" + name + ".png";
    const char* update = std::getenv("SCENARA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(gfx::WritePng(golden, frame.width, frame.height, frame.rgba.data()).ok());
        return;
    }
    Result<images::Image> ref = images::LoadImageFile(golden, images::MipChain::kAsStored);
    bool same = ref.ok() && ref->width == frame.width && ref->height == frame.height;
    int worst = 0;
    if (same) {
        const std::vector<std::uint32_t> argb = images::LevelToArgb(*ref, 0);
        for (std::size_t i = 0; i < argb.size(); ++i) {
            const int want[3] = {int(argb[i] >> 16 & 0xFF), int(argb[i] >> 8 & 0xFF),
                                 int(argb[i] & 0xFF)};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(frame.rgba[i * 4 + c]) - want[c]));
        }
        same = worst <= tolerance;
    }
    if (!same) {
        const char* out = std::getenv("SCENARA_TEST_OUTPUT_DIR");
        const std::string dir = out ? out : SCENARA_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        const std::string actual = dir + "/geometry_" + name + ".actual.png";
        (void)gfx::WritePng(actual, frame.width, frame.height, frame.rgba.data());
        ADD_FAILURE() << "image differs from " << golden << " (largest channel difference " << worst
                      << "); actual image: " << actual;
    }
}

}  // namespace scenara::test
