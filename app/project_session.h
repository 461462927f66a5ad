// A scene file (".X2") or a project (".P3") ready to play: the document (document/document.h)
// with the device it draws on (its own headless one, or the caller's) and the program's music.
//
// Time is the application time of the context. Seek jumps to a time, Play starts playback,
// Advance moves the clock, DrawFrame draws the current scene with the frame's order of work
// (render targets, the project's playback step, which may switch scenes, the clear, the scene).
//
// Typical use (a screen saver after unpacking its package into `dir`):
//
//   ProjectSession session(&messages);
//   session.UseDevice(device);
//   SearchPaths folders;
//   folders.saverTempDir = dir;
//   if (Status s = session.Open(dir + "/project.P3", folders); !s.ok()) ...
//   session.Project().SetPackageFlag(1);
//   session.Seek(0);
//   session.Play();
//   ... every frame: session.Advance(dt); session.DrawFrame();
//
// A scene file opens as a project of one scene (entry 0, no sequence).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "document/document.h"
#include "gfx/d3d8.h"
#include "scene/file_search.h"

namespace scenara {

namespace gfx {
class Device;
}
struct Context;
class CProject;
class CScene;
class CTextureList;
class MessageSink;
class Document;

// One frame read back from the device: RGBA8 rows top to bottom.
struct RenderedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class ProjectSession {
public:
    // Messages go to `messages` (standard error when null). The session is not copied.
    explicit ProjectSession(MessageSink* messages = nullptr);
    ~ProjectSession();
    ProjectSession(const ProjectSession&) = delete;
    ProjectSession& operator=(const ProjectSession&) = delete;

    // --- the device (make or give one before Open: textures are loaded onto it)
    // Makes a headless (EGL) device of its own with a back buffer of width x height.
    Status MakeHeadlessDevice(int width, int height);
    // Draws on `device` (not owned). Null detaches: the scenes release their device objects
    // first; call it before the caller's device goes.
    void UseDevice(gfx::Device* device);
    gfx::Device* Device() const;

    // --- the file
    // Opens a ".X2" or ".P3" file (by extension, any case), replacing what was open. The
    // non-empty folders of `folders` join the file search (e.g. the saver's unpack folder);
    // the program's folder and SCENARA_MEDIA_PATH are added when not given. A file that cannot
    // be read is refused with the reason and nothing changes; problems inside a scene file that
    // did not stop it from loading go to `warnings`, or are shown as messages without it.
    Status Open(const std::string& path, const SearchPaths& folders = {},
                std::vector<Error>* warnings = nullptr);
    // True when a ".P3" file is open (its scene-sequence track switches scenes).
    bool IsProject() const;
    const std::string& Path() const;

    // --- time
    // Jumps to time t (seconds): a project seeks (scene switching and each scene's own time as
    // playback would have left them); a scene goes to that position. The clock becomes t.
    void Seek(float t);
    // Starts playback: the project (which starts its current scene) or the one scene.
    void Play();
    // Moves the clock by dt seconds (the players take at most 0.5 s a frame).
    void Advance(float dt);
    float Time() const;

    // --- drawing
    // Draws one frame of the current scene on the device (Present is the caller's).
    gfx::HRESULT DrawFrame();
    // Draws a frame and reads it back.
    Result<RenderedFrame> DrawAndRead();

    // --- music
    // The project's music file as found by the file search, or "" (none, or not found).
    std::string MusicFile() const;
    // Plays the project's music through the context's music player, when there is both.
    void StartMusic();

    // --- the parts, for callers that need more
    Context& Ctx();
    CProject& Project();
    // The scene drawn now; null before Open.
    CScene* CurrentScene();
    CTextureList& Textures();
    // The folders of the file search (the project's).
    SearchPaths& Paths();
    Document& Doc() { return *m_doc; }
    // Saves `scene` as the program does (drawn once to mark the textures in use).
    Status SaveScene(CScene& scene, const std::string& path);

private:
    std::unique_ptr<gfx::Device> m_ownDevice;
    std::unique_ptr<Document> m_doc;
};

}  // namespace scenara
