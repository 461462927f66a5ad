// `scenara render FILE.X2|FILE.P3 --time T [--frames N --fps F] --size WxH -o OUT.png|DIR`:
// draws a scene file or a project headless (EGL) and writes the frames as PNG files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/project_session.h"
#include "common/status.h"

namespace scenara {

struct Context;
class MessageSink;
class CScene;
class CTextureList;
struct SearchPaths;

struct RenderRequest {
    std::string input;   // the scene or project file
    std::string output;  // OUT.png for one frame, a folder for several
    int width = 320;
    int height = 240;
    float time = 0.0f;  // time of the first frame, seconds
    int frames = 1;
    float fps = 25.0f;
    MessageSink* messages = nullptr;  // what opening the file tells; standard error when null
};

// A scene file (or project) opened on its own headless device through a ProjectSession.
class HeadlessScene {
public:
    // Null with the reason when there is no device or the file is refused; problems inside the
    // file that did not stop it from loading go to `warnings`.
    static Result<std::unique_ptr<HeadlessScene>> Open(const std::string& path, int width,
                                                       int height,
                                                       std::vector<Error>* warnings = nullptr,
                                                       MessageSink* messages = nullptr);
    ~HeadlessScene();

    // Draws the frame at time t (a project seeks there first) and reads it back.
    Result<RenderedFrame> Draw(float t);
    // Saves the current scene as the editor does (drawing once to mark the textures in use).
    Status Save(const std::string& path);

    ProjectSession& Session() { return m_session; }
    Context& Ctx();
    CScene& Scene();
    CTextureList& Textures();
    SearchPaths& Paths();

private:
    explicit HeadlessScene(MessageSink* messages) : m_session(messages) {}
    ProjectSession m_session;
};

// Opens the file and draws request.frames frames from request.time, 1 / fps apart. A scene is
// drawn at each frame's time; a project seeks to the first time and then plays, so its
// scene-sequence track switches scenes as playback would. Each frame is handed to `onFrame`
// (with its number) as soon as it is drawn and not kept; a failure it returns stops the run.
// Stored files the project or scene names that cannot be found go to `warnings`.
Status RenderSceneFrames(const RenderRequest& request,
                         const std::function<Status(int, const RenderedFrame&)>& onFrame,
                         std::vector<Error>* warnings = nullptr);

// Opens request.input on a headless device of request.width x request.height, as
// RenderSceneFrames does; the files a project names that cannot be found go to `warnings` with
// `missingNote` as the reason.
Result<std::unique_ptr<HeadlessScene>> OpenForFrames(const RenderRequest& request,
                                                     std::vector<Error>* warnings,
                                                     const std::string& missingNote);

// The frames of RenderSceneFrames drawn from a session already open on its device (request.input
// names it in errors; request.output, width and height are not used).
Status PlayFrames(ProjectSession& session, const RenderRequest& request,
                  const std::function<Status(int, const RenderedFrame&)>& onFrame);

// RenderSceneFrames with every frame kept (tests, short runs).
Result<std::vector<RenderedFrame>> RenderSceneFile(const RenderRequest& request,
                                                   std::vector<Error>* warnings = nullptr);

int RunRender(const std::vector<std::string>& args);

}  // namespace scenara
