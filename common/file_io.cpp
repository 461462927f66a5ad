#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/paths.h"

namespace scenara {
namespace {

Error SysError(const std::string& path, const char* what) {
    return Error{path, std::string(what) + ": " + std::strerror(errno)};
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

Result<Bytes> ReadWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SysError(path, "cannot open");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{path, "not a regular file"};
    }
    Bytes data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            Error e = SysError(path, "cannot read");
            ::close(fd);
            return e;
        }
        if (r == 0) break;
        data.insert(data.end(), buf, buf + r);
    }
    ::close(fd);
    return data;
}

Status WriteFileAtomic(const std::string& path, ByteSpan data) {
    return WriteFileAtomic(path, {data}, FileMode::kKeepOrDefault);
}

Status WriteFileAtomic(const std::string& path, std::initializer_list<ByteSpan> parts,
                       FileMode mode) {
    std::string dir = DirectoryOf(path);
    std::string tmpl = JoinPath(dir.empty() ? "." : dir, "." + FileNameOf(path) + ".tmp-XXXXXX");
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return SysError(path, "cannot create a temporary file beside it");
    struct stat st {};
    if (mode == FileMode::kKeepOrDefault && ::stat(path.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, (mode == FileMode::kExecutable ? 0777 : 0666) & ~mask);
    }
    bool ok = true;
    for (ByteSpan part : parts) ok = ok && WriteAll(fd, part.data(), part.size());
    ok = ok && ::fsync(fd) == 0;
    int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(tmpl.c_str());
        errno = saved;
        return SysError(path, "cannot write");
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        Error e = SysError(path, "cannot replace");
        ::unlink(tmpl.c_str());
        return e;
    }
    return Status::Ok();
}

Status AppendToFile(const std::string& path, ByteSpan data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return SysError(path, "cannot open for appending");
    bool ok = WriteAll(fd, data.data(), data.size());
    int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        errno = saved;
        return SysError(path, "cannot append");
    }
    return Status::Ok();
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace scenara
