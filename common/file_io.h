// Whole-file helpers. Writes are atomic: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the target only when complete, so a failure or a crash
// mid-write leaves the previous file as it was.
//
// The temporary file is named ".NAME.tmp-PID-XXXXXX" after the target and the writing process.
// A writer killed mid-write leaves it behind; the next write to the same target removes every
// such file whose process is gone. Only a regular file is ever replaced: a target that is a
// device, a pipe, a socket or a folder is refused, and a symbolic link is written through (the
// file it names is replaced, the link stays).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "common/bulk_allocator.h"
#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

// The whole file, or an error naming the file and the reason (missing, unreadable, a folder).
Result<Bytes> ReadWholeFile(const std::string& path);
// The same into memory meant for a large file that is parsed and dropped (see BulkAllocator).
Result<BulkBytes> ReadWholeFileBulk(const std::string& path);
// The first `n` bytes of the file (fewer when it is shorter).
Result<Bytes> ReadFileHead(const std::string& path, std::size_t n);

// True when `name` is `prefix`, a process id and "-" (how this program names the temporary files
// and folders of one process) and that process no longer runs.
bool NamedForEndedProcess(const std::string& name, const std::string& prefix);

// Creates or replaces `path` with `data`, atomically.
Status WriteFileAtomic(const std::string& path, ByteSpan data);

// How an atomically written file gets its permissions.
enum class FileMode {
    kKeepOrDefault,  // those of the file replaced; a new file 0666 - umask
    kExecutable,     // 0777 - umask
};

// Creates or replaces `path` with `parts` written one after another, atomically.
Status WriteFileAtomic(const std::string& path, std::initializer_list<ByteSpan> parts,
                       FileMode mode);

// A file written piece by piece and published atomically, for outputs too large to hold in
// memory (a video). The pieces go to a temporary file beside the target, named and cleaned up as
// WriteFileAtomic's; Commit flushes it and renames it over the target. Abandoned or destroyed
// without Commit (an error, a cancel), the temporary file is removed and the target is left as it
// was. Not thread-safe; one writer at a time.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file for `path`; the target is checked as WriteFileAtomic checks it.
    Status Open(const std::string& path, FileMode mode = FileMode::kKeepOrDefault);
    bool IsOpen() const { return m_fd >= 0; }
    Status Write(ByteSpan data);
    // Moves the write position as lseek does (whence SEEK_SET, SEEK_CUR or SEEK_END) and
    // returns the new one, or -1 with errno set.
    long long Seek(long long offset, int whence);
    // Flushes the temporary file and renames it over the target.
    Status Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();
    const std::string& TemporaryPath() const { return m_temp; }

private:
    std::string m_requested;  // the path as the caller named it, for messages
    std::string m_target;     // where the rename goes (a symbolic link followed)
    std::string m_temp;
    int m_fd = -1;
};

// Appends `data` to `path` (created when missing).
Status AppendToFile(const std::string& path, ByteSpan data);
// Writes all of `data` to an open file, pipe or socket, going on after interruptions; false
// (errno set) when a write fails.
bool WriteAll(int fd, ByteSpan data);

bool FileExists(const std::string& path);

// True when both paths name one existing file (same device and inode, links followed).
bool IsSameFile(const std::string& a, const std::string& b);

// Refuses `output` when it is the same file as one of `inputs` (writing it would destroy what is
// being read): the error names the output and the input it would overwrite.
Status CheckOutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace scenara
