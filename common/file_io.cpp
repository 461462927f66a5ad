#include "common/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/paths.h"

namespace scenara {
namespace {

Error SysError(const std::string& path, const char* what) {
    return Error{path, std::string(what) + ": " + std::strerror(errno)};
}

// Where an atomic write of `path` goes: the path itself, or the file a symbolic link names. A
// target that exists and is not a regular file is refused, so that the rename can never replace
// a device node, a pipe or a folder with a regular file.
Result<std::string> ResolveWriteTarget(const std::string& path) {
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0) {
        if (errno == ENOENT) return path;
        return SysError(path, "cannot examine");
    }
    std::string target = path;
    if (S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return SysError(path, "the symbolic link cannot be followed");
        target = real;
        std::free(real);
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return SysError(path, "cannot examine");
    if (!S_ISREG(st.st_mode))
        return Error{path, S_ISDIR(st.st_mode)
                               ? "is a folder, not a file"
                               : "not a regular file (a device, pipe or socket); only regular "
                                 "files are written"};
    return target;
}

// The name part that every temporary file for `path` starts with; the writer's pid follows.
std::string TemporaryPrefix(const std::string& path) {
    return "." + FileNameOf(path) + ".tmp-";
}

}  // namespace

bool WriteAll(int fd, ByteSpan data) {
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool NamedForEndedProcess(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const char* digits = name.c_str() + prefix.size();
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '-' || errno != 0 || pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

namespace {

// Removes the temporary files in `dir` that start with `prefix` and whose writer (the pid after
// the prefix) no longer runs. Files of live writers, and names that do not parse, are left.
void RemoveDeadWritersLeftovers(const std::string& dir, const std::string& prefix) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!NamedForEndedProcess(name, prefix)) continue;
        const std::string full = JoinPath(dir, name);
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
        ::unlink(full.c_str());
    }
    ::closedir(d);
}

}  // namespace

namespace {

// A file descriptor opened for reading a regular file, closed when it goes.
class ReadFd {
public:
    ~ReadFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Opens `path`; fails for a missing file and for anything but a regular file.
    Status Open(const std::string& path, struct stat* st) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return SysError(path, "cannot open");
        if (::fstat(fd_, st) != 0 || !S_ISREG(st->st_mode))
            return Error{path, "not a regular file"};
        return Status::Ok();
    }
    // Reads until `n` bytes are in `p` or the file ends: the bytes read, or -1 (errno set).
    ssize_t ReadUpTo(std::uint8_t* p, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd_, p + got, n - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return static_cast<ssize_t>(got);
    }

private:
    int fd_ = -1;
};

// Reads the whole file into `Buffer` (a vector of bytes): sized once from the file's length and
// read straight into place; a file that grows or shrinks while it is read is still read whole.
template <class Buffer>
Result<Buffer> ReadWholeFileInto(const std::string& path) {
    ReadFd file;
    struct stat st {};
    if (Status s = file.Open(path, &st); !s.ok()) return s.error();
    Buffer data;
    try {
        data.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t got = file.ReadUpTo(data.data(), data.size());
        if (got < 0) return SysError(path, "cannot read");
        if (static_cast<std::size_t>(got) < data.size()) {  // shorter than it was
            data.resize(static_cast<std::size_t>(got));
            return data;
        }
        // What the file gained since its length was taken (usually nothing), through a buffer of
        // its own: growing the whole array to look for more would copy it.
        std::uint8_t more[65536];
        for (;;) {
            const ssize_t n = file.ReadUpTo(more, sizeof more);
            if (n < 0) return SysError(path, "cannot read");
            data.insert(data.end(), more, more + n);
            if (static_cast<std::size_t>(n) < sizeof more) return data;
        }
    } catch (const std::bad_alloc&) {
        return Error{path, "too large to read into memory"};
    }
}

}  // namespace

Result<Bytes> ReadWholeFile(const std::string& path) {
    return ReadWholeFileInto<Bytes>(path);
}

Result<BulkBytes> ReadWholeFileBulk(const std::string& path) {
    return ReadWholeFileInto<BulkBytes>(path);
}

Result<Bytes> ReadFileHead(const std::string& path, std::size_t n) {
    ReadFd file;
    struct stat st {};
    if (Status s = file.Open(path, &st); !s.ok()) return s.error();
    Bytes data(n);
    const ssize_t got = file.ReadUpTo(data.data(), n);
    if (got < 0) return SysError(path, "cannot read");
    data.resize(static_cast<std::size_t>(got));
    return data;
}

Status WriteFileAtomic(const std::string& path, ByteSpan data) {
    return WriteFileAtomic(path, {data}, FileMode::kKeepOrDefault);
}

Status WriteFileAtomic(const std::string& path, std::initializer_list<ByteSpan> parts,
                       FileMode mode) {
    AtomicFile file;
    if (Status s = file.Open(path, mode); !s.ok()) return s;
    for (ByteSpan part : parts)
        if (Status s = file.Write(part); !s.ok()) return s;
    return file.Commit();
}

AtomicFile::~AtomicFile() {
    Abandon();
}

namespace {

// The process's file-mode creation mask, read without changing it: setting the mask to read it
// back would let another thread's files be made with the wrong mask in between. The kernel shows
// it in /proc/self/status; where it does not, the mask is set and put back.
mode_t CurrentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

Status AtomicFile::Open(const std::string& requested, FileMode mode) {
    Abandon();
    Result<std::string> resolved = ResolveWriteTarget(requested);
    if (!resolved.ok()) return resolved.error();
    const std::string& path = *resolved;
    std::string dir = DirectoryOf(path);
    if (dir.empty()) dir = ".";
    const std::string prefix = TemporaryPrefix(path);
    RemoveDeadWritersLeftovers(dir, prefix);

    std::string tmpl = JoinPath(dir, prefix + std::to_string(::getpid()) + "-XXXXXX");
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return SysError(requested, "cannot create a temporary file beside it");
    struct stat st {};
    if (mode == FileMode::kKeepOrDefault && ::stat(path.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        ::fchmod(fd, (mode == FileMode::kExecutable ? 0777 : 0666) & ~CurrentUmask());
    }
    m_requested = requested;
    m_target = path;
    m_temp = tmpl;
    m_fd = fd;
    return Status::Ok();
}

Status AtomicFile::Write(ByteSpan data) {
    if (m_fd < 0) return Error{m_requested, "cannot write: not open"};
    if (!WriteAll(m_fd, data)) {
        const int saved = errno;
        Abandon();
        errno = saved;
        return SysError(m_requested, "cannot write");
    }
    return Status::Ok();
}

long long AtomicFile::Seek(long long offset, int whence) {
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return static_cast<long long>(::lseek(m_fd, static_cast<off_t>(offset), whence));
}

Status AtomicFile::Commit() {
    if (m_fd < 0) return Error{m_requested, "cannot write: not open"};
    bool ok = ::fsync(m_fd) == 0;
    const int saved = errno;
    ok = (::close(m_fd) == 0) && ok;
    m_fd = -1;
    if (!ok) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
        errno = saved;
        return SysError(m_requested, "cannot write");
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        Error e = SysError(m_requested, "cannot replace");
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return e;
    }
    m_temp.clear();
    return Status::Ok();
}

void AtomicFile::Abandon() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
    m_temp.clear();
}

Status AppendToFile(const std::string& path, ByteSpan data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return SysError(path, "cannot open for appending");
    bool ok = WriteAll(fd, data);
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

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

Status CheckOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        if (!input.empty() && IsSameFile(output, input)) {
            const std::string what =
                input == "/proc/self/exe" ? "the running program" : "the input " + input;
            return Error{output, "refused: the output is " + what + ", which it would overwrite"};
        }
    }
    return Status::Ok();
}

}  // namespace scenara
