#include "saver/extract_dir.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/file_io.h"
#include "common/paths.h"

namespace scenara {

bool KeepSwitchOn() {
    const char* keep = std::getenv(kKeepTempVariable);
    if (keep && std::strcmp(keep, "1") == 0) return true;
    return ::access(JoinPath(UserConfigDirectory(), kKeepSwitchFile).c_str(), F_OK) == 0;
}

namespace {

// Removes the folders of `base` named by a run of this user whose process has ended, and the
// files directly inside them (a run writes no sub-folders; links are removed, never followed).
// Folders of live runs, of other users and of names we do not make are left alone.
void RemoveDeadRunsFolders(const std::string& base) {
    DIR* d = ::opendir(base.c_str());
    if (!d) return;
    const std::string prefix = kExtractDirPrefix;
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!NamedForEndedProcess(name, prefix)) continue;
        const std::string folder = JoinPath(base, name);
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
        if (DIR* inside = ::opendir(folder.c_str())) {
            while (const dirent* f = ::readdir(inside)) {
                const std::string file = f->d_name;
                if (file != "." && file != "..") ::unlink(JoinPath(folder, file).c_str());
            }
            ::closedir(inside);
        }
        ::rmdir(folder.c_str());
    }
    ::closedir(d);
}

}  // namespace

Result<ExtractDir> ExtractDir::Make() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    if (!KeepSwitchOn()) RemoveDeadRunsFolders(base);
    std::string tmpl =
        JoinPath(base, std::string(kExtractDirPrefix) + std::to_string(::getpid()) + "-XXXXXX");
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(tmpl.data()))
        return Error{base, std::string("cannot make a private folder: ") + std::strerror(errno)};
    return ExtractDir(tmpl);
}

ExtractDir::ExtractDir(ExtractDir&& other) noexcept
    : m_path(std::move(other.m_path)), m_written(std::move(other.m_written)) {
    other.m_path.clear();
}

ExtractDir& ExtractDir::operator=(ExtractDir&& other) noexcept {
    if (this != &other) {
        CleanUp();
        m_path = std::move(other.m_path);
        m_written = std::move(other.m_written);
        other.m_path.clear();
    }
    return *this;
}

ExtractDir::~ExtractDir() {
    CleanUp();
}

void ExtractDir::NoteWritten(const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (std::find(m_written.begin(), m_written.end(), n) == m_written.end())
            m_written.push_back(n);
}

void ExtractDir::CleanUp() {
    if (m_path.empty() || KeepSwitchOn()) return;
    for (const std::string& name : m_written) ::unlink(JoinPath(m_path, name).c_str());
    m_written.clear();
    // Fails (and keeps the folder) when something else was put into it.
    ::rmdir(m_path.c_str());
    m_path.clear();
}

}  // namespace scenara
