// The package a built screen saver carries: the list of files to pack, the package container
// made from it and the unpacking of that container into a folder.
//
// File list: two keyed block containers and a running key counter starting at 1. The names
// container holds each file's name without folder (zero-terminated) under the odd keys
// 1, 3, 5...; the paths container holds the full path of the same file under the even key that
// follows (2, 4, 6...).
//
// Package container (packed into the built file):
//
//   | key     | block                                                          |
//   |---------|----------------------------------------------------------------|
//   | 0       | the names container, flattened                                 |
//   | 1 ... N | the content of the j-th listed file, in the order of the paths |
//   | 10001   | the project, flattened exactly as a project file               |
//
// Names are only ever used as a file inside the folder being unpacked into: a name that is
// empty, "." or "..", or holds a path separator or a control character is refused (its
// content block is still counted, so the names after it keep their contents). The module
// player library "sound32.dll" of older packages is never written out: music modules are
// played by the program itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/block_container.h"
#include "common/status.h"

namespace scenara {

struct SearchPaths;

inline constexpr std::int32_t kPackageNamesKey = 0;
inline constexpr std::int32_t kPackageFirstContentKey = 1;
// Name entries with keys above this are not file names.
inline constexpr std::int32_t kPackageMaxNameKey = 9999;
inline constexpr std::int32_t kPackageProjectKey = 10001;
inline constexpr const char* kModuleLibraryName = "sound32.dll";

// True when `name` can be used as a file name inside a folder (see above).
bool IsSafePackageName(std::string_view name);

class PackageFileList {
public:
    // Lists the file at `path` under its file part. Nothing is listed when a file of exactly
    // that name is listed already (the first one wins), when the name is refused by
    // IsSafePackageName or when it names the module player library. Returns true when listed.
    // A different file under a name listed already is remembered in Clashes().
    bool AddPackageFile(const std::string& path);

    // Files left out because another file of the same name is listed: (listed, left out).
    // A package holds file parts only, so the unpacked saver would find the wrong one.
    const std::vector<std::pair<std::string, std::string>>& Clashes() const { return m_clashes; }

    // The listed full paths and names, in list order.
    std::vector<std::string> Paths() const;
    std::vector<std::string> Names() const;
    const BlockContainer& NamesContainer() const { return m_names; }

private:
    BlockContainer m_names;
    BlockContainer m_paths;
    std::int32_t m_counter = 1;
    std::vector<std::pair<std::string, std::string>> m_clashes;
};

// Lists every file the scene file at `scenePath` needs: each object's .X file, each skinned
// mesh's model file, the files a model in another format reads beside itself (a glTF's
// buffers, an OBJ's material library, and their texture files), and each texture file of its
// texture list, as the file search finds them.
// The stored names the search does not find are added to `missing` (may be null). A missing or
// unreadable scene file adds nothing.
void GetTextures(const std::string& scenePath, const SearchPaths& search, PackageFileList& list,
                 std::vector<std::string>* missing = nullptr);

// The package container with keys 0 and 1 ... N. A listed file that cannot be read still gets
// its (empty) content block, so names and contents stay paired; the failure is added to
// `problems` (may be null). `beforeFile` (may be empty) is told the index of each file before
// it is read; when it returns false the packing stops and the container holds the files read so
// far.
BlockContainer CompressFiles(const PackageFileList& list, std::vector<Error>* problems,
                             const std::function<bool(std::size_t index)>& beforeFile = {});

// One file name of a package and the size of its content block.
struct PackageEntry {
    std::string name;
    std::size_t bytes = 0;
};

// The names of the package with their content sizes, in package order (entries whose name
// would be refused are listed too, as stored).
std::vector<PackageEntry> ListPackageFiles(const BlockContainer& package);

// What DeCompressFiles did.
struct UnpackReport {
    std::vector<std::string> written;  // file names written into the folder
    std::vector<Error> refused;        // names refused or files that could not be written
};

// Writes each named file of `package` into `dir` (which must exist): the j-th name gets block
// j. Files are created with mode 0600 and never through a symbolic link; an existing file of
// the same name is replaced. Fails only when block 0 cannot be read.
Status DeCompressFiles(const BlockContainer& package, const std::string& dir, UnpackReport* report);

}  // namespace scenara
