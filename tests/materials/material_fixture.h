// Shared set-up of the material tests: a context with a texture registry whose textures live on
// a recording device, and a material set drawing to that device.
#pragma once

#include <memory>
#include <string>

#include "common/message.h"
#include "gfx/recording_device.h"
#include "materials/material.h"
#include "scene/context.h"
#include "scene/texture_list.h"

namespace scenara::testing {

inline const std::string kReferenceCases =
    std::string(SCENARA_SHARED_DIR) + "/d3d8-reference/cases";

struct MaterialWorld {
    gfx::RecordingDevice device;
    Context ctx;
    RecordingMessageSink messages;
    CTextureList textures;
    SearchPaths paths;
    CMaterialManager materials{ctx};

    MaterialWorld() {
        ctx.messages = &messages;
        ctx.textures = &textures;
        paths.currentSceneDir = kReferenceCases;
        textures.SetSearchPaths(&paths);
        textures.SetLoader([this](const std::string&) {
            std::unique_ptr<gfx::Texture> t;
            device.CreateTexture(4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &t);
            return t;
        });
        materials.Env().device = &device;
    }
};

}  // namespace scenara::testing
