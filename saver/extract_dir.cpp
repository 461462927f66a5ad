#include "saver/extract_dir.h"

#include <stdlib.h>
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

Result<ExtractDir> ExtractDir::Make() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    std::string tmpl = JoinPath(base, std::string(kExtractDirPrefix) + "XXXXXX");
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
