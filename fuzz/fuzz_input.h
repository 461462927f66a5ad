// Helpers shared by the fuzz targets: the loaders that read a named file get the fuzzer's bytes
// through a file of the right name in a private folder of this process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/bytes.h"
#include "common/paths.h"

namespace scenara::fuzz {

// A folder of this process, made once, removed at exit.
inline const std::string& PrivateDir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/scenara-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        static const std::string keep = tmpl;
        std::atexit([] { std::system(("rm -rf '" + keep + "'").c_str()); });
        return tmpl;
    }();
    return dir;
}

// Writes the input to PrivateDir()/name and returns the path. A plain write: the atomic writer
// flushes to disk, which would cost more than most loaders do.
inline std::string InputFile(const std::uint8_t* data, std::size_t size, const std::string& name) {
    const std::string path = JoinPath(PrivateDir(), name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    return path;
}

}  // namespace scenara::fuzz
