// The one rule by which every stored file name is looked up (textures, meshes, scenes, music).
//
// A stored name may be a full path written on another machine (even a Windows path such as
// "C:\scenes\sky.jpg"): after the name as given, its file part is tried in the folders where
// the program's files usually live, each with the extension variants ".jpg" and ".bmp" and the
// media folder, in a fixed order.
#pragma once

#include <string>

namespace scenara {

// The folders the search visits; empty entries are skipped.
struct SearchPaths {
    std::string saverTempDir;     // where a playing screen saver unpacked its files
    std::string lastSceneDir;     // folder of the last loaded scene (initially the program's)
    std::string projectDir;       // folder of the project file
    std::string currentSceneDir;  // folder of the current scene's file
    std::string programDir;       // folder of the running program
    std::string mediaDir;         // media folder (SCENARA_MEDIA_PATH), may be empty
};

// Returns true and fills `found` with the first existing candidate for `name`:
//   1. name unchanged; a relative name is relative to `storedIn`, the folder of the file that
//      stored it (a project's folder for its scenes and music, a scene's folder for its
//      objects and textures), not to the working folder (used as is when `storedIn` is empty);
//   2-6. saver temp folder, last scene folder, project folder, current scene folder, program
//        folder, each + the file part of name, each tried as: itself, with ".jpg", with ".bmp",
//        media folder + file part with ".bmp", media folder + file part with ".jpg".
// Files written on Windows may differ in letter case from the stored name, so a candidate that
// does not exist as written is also matched case-insensitively within its folder.
bool FindFile(const SearchPaths& paths, const std::string& name, std::string* found,
              const std::string& storedIn = {});

// The folder of the running program (from /proc/self/exe).
std::string ProgramDirectory();

}  // namespace scenara
