// A private folder for one test: made fresh under the system's temporary folder ($TMPDIR, else
// /tmp) and removed with everything in it when the object goes, whether the test passed, failed
// or stopped at an assertion.
//
//   TempDir dir("project");                    // /tmp/scenara-project-XXXXXX
//   SaveProject(dir.File("two.P3"));
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace scenara::test {

class TempDir {
public:
    // `label` goes into the folder's name, to tell which test left it when one is left. Throws
    // (which fails the test) when the folder cannot be made.
    explicit TempDir(std::string_view label = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("scenara-" + std::string(label) + "-XXXXXX"))
                .string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern + ": " +
                                     std::strerror(errno));
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // `name` inside the folder (not made).
    std::string File(std::string_view name) const { return m_path + "/" + std::string(name); }

private:
    std::string m_path;
};

}  // namespace scenara::test
