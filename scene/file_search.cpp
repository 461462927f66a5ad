/*
 * Looks up stored file names. FindFile first tries the name as given (joined to `storedIn` when it
 * is relative), then the name's file part in five folders, each with extension and media-folder
 * variants. Every candidate goes through Resolve, which accepts an existing regular file or,
 * failing that, a case-insensitive match in the same folder. ProgramDirectory reads the
 * /proc/self/exe link and returns its folder.
 */
#include "scene/file_search.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "common/paths.h"

namespace scenara {
namespace {

// Only regular files count: an empty path, a stat failure or a directory all give false.
bool Exists(const std::string& p) {
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The candidate itself, or a file in the same folder whose name differs only in letter case.
bool Resolve(const std::string& candidate, std::string* found) {
    if (candidate.empty()) return false;
    if (Exists(candidate)) {
        *found = candidate;
        return true;
    }
    std::string dir = DirectoryOf(candidate);
    std::string name = FileNameOf(candidate);
    if (name.empty()) return false;
    // An empty directory part (a bare name such as "sky.jpg") scans the working folder.
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (dirent* e = ::readdir(d)) {
        // The first entry that matches ignoring case and is a regular file wins; when several such
        // entries exist, readdir order decides.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            std::string p = JoinPath(dir, e->d_name);
            if (Exists(p)) {
                *found = p;
                ok = true;
                break;
            }
        }
    }
    ::closedir(d);
    return ok;
}

}  // namespace

bool FindFile(const SearchPaths& paths, const std::string& name, std::string* found,
              const std::string& storedIn) {
    if (name.empty()) return false;
    // A Windows path ("C:\\x", "\\\\server\\x") is not relative; only its file part is looked up.
    const bool windows =
        name.find('\\') != std::string::npos || (name.size() >= 2 && name[1] == ':');
    const bool relative = name[0] != '/' && !windows;
    if (Resolve(relative && !storedIn.empty() ? JoinPath(storedIn, name) : name, found))
        return true;
    const std::string file = FileNameOf(name);
    if (file.empty()) return false;
    const std::string* dirs[] = {&paths.saverTempDir, &paths.lastSceneDir, &paths.projectDir,
                                 &paths.currentSceneDir, &paths.programDir};
    for (const std::string* dir : dirs) {
        if (dir->empty()) continue;
        const std::string candidate = JoinPath(*dir, file);
        // Example: dir "/opt/s", file "sky.png" and mediaDir "/m" give /opt/s/sky.png,
        // /opt/s/sky.jpg, /opt/s/sky.bmp, /m/sky.bmp and /m/sky.jpg. The empty strings left by an
        // empty media folder are rejected by Resolve.
        const std::string variants[] = {
            candidate,
            ReplaceExtension(candidate, ".jpg"),
            ReplaceExtension(candidate, ".bmp"),
            paths.mediaDir.empty() ? std::string()
                                   : ReplaceExtension(JoinPath(paths.mediaDir, file), ".bmp"),
            paths.mediaDir.empty() ? std::string()
                                   : ReplaceExtension(JoinPath(paths.mediaDir, file), ".jpg"),
        };
        for (const std::string& v : variants) {
            if (Resolve(v, found)) return true;
        }
    }
    return false;
}

std::string ProgramDirectory() {
    char buf[PATH_MAX];
    // readlink does not terminate the buffer, so one byte is kept back for the terminator written
    // below; a failed read gives an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return DirectoryOf(buf);
}

}  // namespace scenara
