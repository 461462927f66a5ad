// The private folder a playing screen saver unpacks its files into: made fresh for every run
// (mode 0700 under $TMPDIR, default /tmp), so no other user can read, replace or pre-place
// files in it, and two savers never share one. Clean-up removes only the files this run wrote,
// then the folder when it is empty; nothing is removed while the keep switch is on.
//
// The folder is named "scenara-saver-PID-XXXXXX" after the run's process. A run killed outright
// (SIGKILL, a power cut) cannot clean up; the next saver of the same user that makes its folder
// removes the folders of runs whose process is gone.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"

namespace scenara {

inline constexpr const char* kExtractDirPrefix = "scenara-saver-";
// The keep switch: this file in the user's settings folder (UserConfigDirectory), or the
// environment variable set to 1.
inline constexpr const char* kKeepSwitchFile = "nod";
inline constexpr const char* kKeepTempVariable = "SCENARA_KEEP_TEMP";

// True when extracted files are to be kept after the saver ends.
bool KeepSwitchOn();

class ExtractDir {
public:
    // Removes the folders dead runs left (see above), then makes the folder; an error names
    // $TMPDIR and the reason.
    static Result<ExtractDir> Make();
    // No folder: nothing to clean up.
    ExtractDir() = default;
    ExtractDir(ExtractDir&& other) noexcept;
    ExtractDir& operator=(ExtractDir&& other) noexcept;
    ExtractDir(const ExtractDir&) = delete;
    ExtractDir& operator=(const ExtractDir&) = delete;
    // Cleans up (see CleanUp).
    ~ExtractDir();

    const std::string& Path() const { return m_path; }
    // Files written into the folder by this run, removed by the clean-up.
    void NoteWritten(const std::vector<std::string>& names);
    // Removes the noted files and the folder (when empty), unless the keep switch is on. Safe
    // to call more than once.
    void CleanUp();

private:
    explicit ExtractDir(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
    std::vector<std::string> m_written;
};

}  // namespace scenara
