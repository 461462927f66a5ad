// The run of a built screen saver: its package unpacked into a private folder, the packed
// project loaded from there onto the player's device, its music started by the settings, and
// one frame drawn per call while the project's sequence switches scenes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/saver_settings.h"
#include "common/status.h"
#include "saver/extract_dir.h"
#include "saver/package.h"

namespace scenara {

namespace gfx {
class Device;
}
class MessageSink;

// Where the packed project is written among the unpacked files (a name the builder never
// packs: it starts with a dot).
inline constexpr const char* kUnpackedProjectName = ".package.P3";
// Set to a file path, a playing saver writes a JSON report of its run there when it ends.
inline constexpr const char* kSaverReportVariable = "SCENARA_SAVER_REPORT";
// Set to a file path, a playing saver writes the monotonic clock's seconds (CLOCK_MONOTONIC)
// at its first presented frame there: start-up timing from outside the process.
// Set to a file path, a playing saver writes its last drawn frame there as a PNG file.
inline constexpr const char* kSaverSnapshotVariable = "SCENARA_SAVER_SNAPSHOT";
inline constexpr const char* kSaverFirstFrameVariable = "SCENARA_SAVER_FIRST_FRAME";

struct UnpackedSaver {
    ExtractDir dir;
    std::string projectFile;   // the packed project, written into dir
    std::string projectMusic;  // the music path the project names
    UnpackReport files;
};

// What the packed project says about itself (saver name and music path).
struct PackagedProjectInfo {
    std::string saverName;
    std::string musicPath;
};
// Reads the project record of the package of the built file at `programPath`.
Result<PackagedProjectInfo> ReadPackagedProjectInfo(const std::string& programPath);

// Reads the package of the built file at `programPath` and unpacks it into a new private
// folder; the folder is cleaned up when the result goes (unless the keep switch is on).
Result<UnpackedSaver> UnpackSaver(const std::string& programPath);

// The music a saver plays: music mode 0 the project's own (its file part, unpacked), 2 the
// settings' selected file, 1 none. Empty: nothing plays.
std::string SaverMusicPath(const SaverSettings& settings, const std::string& projectMusic,
                           const std::string& extractDir);

// The packed project on a device: loads every scene of the project (with meshes, textures and
// materials found by the file search in the unpacked folder first), starts the music, seeks to
// 0 and plays. Draw() is one frame of the render loop.
class SaverPlayback {
public:
    SaverPlayback(UnpackedSaver unpacked, SaverSettings settings, MessageSink& messages);
    ~SaverPlayback();

    // Loads the project onto `device` and starts it; an error when the project cannot be read.
    Status Start(gfx::Device& device, int width, int height);
    // Draws one frame at application time `seconds` (the scene's BeginScene/EndScene included).
    void Draw(gfx::Device& device, float seconds);

    // Stops the music and lets go of the project, its scenes and textures: call it while the
    // device still exists. Draw() does nothing afterwards.
    void Stop();

    int ScenesLoaded() const;
    long FramesDrawn() const;
    const UnpackedSaver& Unpacked() const;
    // The report JSON (folder, files, scenes, frames).
    std::string ReportJson() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

}  // namespace scenara
