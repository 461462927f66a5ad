// `scenara render FILE.X2 --time T [--frames N --fps F] --size WxH -o OUT.png|DIR`: draws a
// scene file headless (EGL) and writes the frames as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

namespace scenara {

struct RenderRequest {
    std::string input;   // the scene file
    std::string output;  // OUT.png for one frame, a folder for several
    int width = 320;
    int height = 240;
    float time = 0.0f;  // scene time of the first frame, seconds
    int frames = 1;
    float fps = 25.0f;
};

// One rendered frame, RGBA8 rows top to bottom.
struct RenderedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Loads the scene file and draws request.frames frames from request.time, 1 / fps apart.
// Problems inside the scene file that did not stop it from loading go to `warnings`.
Result<std::vector<RenderedFrame>> RenderSceneFile(const RenderRequest& request,
                                                   std::vector<Error>* warnings = nullptr);

int RunRender(const std::vector<std::string>& args);

}  // namespace scenara
