// The built screen-saver file: a copy of the program without its debug sections, marked, with
// the packed package and its length appended.
//
//   | part          | bytes        | content                                                 |
//   |---------------|--------------|---------------------------------------------------------|
//   | program image | image size   | the program file less its debug sections (elf_strip.h), |
//   |               |              | with "SCR" in bytes 9..11                               |
//   | package       | T            | the packed package container                            |
//   | trailer       | 4            | int32 T, the number of bytes of the package part        |
//
// Bytes 9 to 11 are the padding of the ELF identification, which the loader ignores, so the
// marked copy still runs. The editor's own file holds zeros there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/block_container.h"
#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

class CProject;
class MessageSink;

inline constexpr std::size_t kSaverMarkOffset = 9;
inline constexpr char kSaverMark[3] = {'S', 'C', 'R'};
inline constexpr std::size_t kSaverMarkSize = sizeof kSaverMark;
inline constexpr std::size_t kSaverTrailerSize = 4;
// Bytes read from the start of a file to test its mark.
inline constexpr std::size_t kSaverHeadSize = 16;

// True when `head` (the first bytes of a file) carries the mark.
bool HasSaverMark(ByteSpan head);
// Puts the mark into a program image (at least kSaverHeadSize bytes); false when too short.
bool PutSaverMark(Bytes& image);
// True when the file at `path` carries the mark. A file that cannot be read carries none.
bool IsThisScr(const std::string& path);

// Where the package of a built file lies.
struct SaverPackage {
    std::uint64_t fileSize = 0;
    std::uint64_t packageOffset = 0;  // = fileSize - 4 - packageBytes
    std::uint32_t packageBytes = 0;   // T
    BlockContainer package;           // unpacked
};

// Reads the trailer and unpacks the package of the built file at `path`. A file without the
// mark, a trailer that does not fit the file or a package that cannot be unpacked is an error
// naming the file.
Result<SaverPackage> ReadSaverPackage(const std::string& path);

// Progress lines of a build ("Packing sky.jpg"...).
using BuildProgress = std::function<void(const std::string& line)>;

struct MakeScrRequest {
    std::string programPath;  // the running program (/proc/self/exe)
    std::string outputPath;   // empty: the project's output file
    // Save every scene and the project first (the editor); a build from files on disk has
    // nothing unsaved.
    bool saveFirst = true;
    BuildProgress progress;  // may be empty
    // Build even when files the project names cannot be found (they are told either way).
    bool allowMissing = false;
    // Asked between the steps of the build; true stops it before anything is written (the
    // result is an error whose reason is kBuildCancelled, and it is not shown).
    std::function<bool()> cancelled;
    // Told how far the build is: `done` of `total` steps (one per packed file, then
    // compressing and writing).
    std::function<void(std::size_t done, std::size_t total)> step;
    // Receives the files the project names that cannot be found (may be null).
    std::vector<std::string>* missing = nullptr;
};

// The reason of the error a cancelled build returns.
inline constexpr const char* kBuildCancelled = "the build was cancelled";

// Builds the screen saver of `project`: saves (when asked), lists the music file and every
// scene file with the meshes and textures it needs, and writes the marked program copy with the
// package and trailer to the output path, atomically and executable. Shows "Done!" through
// `messages` when the file is written; a failure is shown with the path and the reason and
// returned instead. Files that could not be read are told and packed empty. Files the project
// names that cannot be found are told, and refuse the build unless `allowMissing`. An output
// that is the program, the project or any packed file is refused.
Status MakeScr(CProject& project, const MakeScrRequest& request, MessageSink& messages);

// `scenara inspect` of a built saver: {"type": "saver", "mark_offset", "package_bytes",
// "package_offset", "files": [{"name", "bytes"}], "project": {the ".P3" object, or null}}.
Result<std::string> InspectSaverFile(const std::string& path);

}  // namespace scenara
