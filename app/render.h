// `scenara render FILE.X2 --time T [--frames N --fps F] --size WxH -o OUT.png|DIR`: draws a
// scene file headless (EGL) and writes the frames as PNG files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"

namespace scenara {

struct Context;
class CScene;
class CTextureList;
struct SearchPaths;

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

// A scene file loaded onto its own headless device, wired as the program wires a scene: the
// texture registry on the device, the file search with the scene's folder, the mesh services,
// the scene's material set and an alpha stash.
class HeadlessScene {
public:
    // Null with the reason when there is no device or the file is refused; problems inside the
    // file that did not stop it from loading go to `warnings`.
    static Result<std::unique_ptr<HeadlessScene>> Open(const std::string& path, int width,
                                                       int height,
                                                       std::vector<Error>* warnings = nullptr);
    ~HeadlessScene();

    // Draws the frame at scene time t and reads it back.
    Result<RenderedFrame> Draw(float t);
    // Saves the scene as the editor does (drawing once to mark the textures in use).
    Status Save(const std::string& path);

    Context& Ctx();
    CScene& Scene();
    CTextureList& Textures();
    SearchPaths& Paths();

private:
    struct Parts;
    HeadlessScene();
    std::unique_ptr<Parts> m;
};

// Loads the scene file and draws request.frames frames from request.time, 1 / fps apart.
// Problems inside the scene file that did not stop it from loading go to `warnings`.
Result<std::vector<RenderedFrame>> RenderSceneFile(const RenderRequest& request,
                                                   std::vector<Error>* warnings = nullptr);

int RunRender(const std::vector<std::string>& args);

}  // namespace scenara
