// The run of a built screen saver before it plays: its package unpacked into a private folder
// with the packed project beside the files, and the music its settings choose.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "saver/extract_dir.h"
#include "saver/package.h"
#include "saver/saver_settings.h"

namespace scenara {

// Where the packed project is written among the unpacked files (after them, so it replaces a
// packed file of that name).
inline constexpr const char* kUnpackedProjectName = ".package.P3";
// Debugging aids, each set to a file path: a JSON report of the run (folder, files, scenes,
// frames), the last frame drawn as a PNG file, and the monotonic clock's seconds
// (CLOCK_MONOTONIC) at the first presented frame (start-up timing from outside the process).
inline constexpr const char* kSaverReportVariable = "SCENARA_SAVER_REPORT";
inline constexpr const char* kSaverSnapshotVariable = "SCENARA_SAVER_SNAPSHOT";
inline constexpr const char* kSaverFirstFrameVariable = "SCENARA_SAVER_FIRST_FRAME";
// Set (to anything), the saver keeps its heap in ordinary pages instead of huge pages: for
// measuring what they save, or where memory is tight.
inline constexpr const char* kSaverOrdinaryPagesVariable = "SCENARA_SAVER_ORDINARY_PAGES";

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

}  // namespace scenara
