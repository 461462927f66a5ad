// Whole-file helpers. Writes are atomic: the bytes go to a temporary file in the same folder,
// which is flushed and renamed over the target only when complete, so a failure or a crash
// mid-write leaves the previous file as it was.
#pragma once

#include <initializer_list>
#include <string>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

// The whole file, or an error naming the file and the reason (missing, unreadable, a folder).
Result<Bytes> ReadWholeFile(const std::string& path);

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

// Appends `data` to `path` (created when missing).
Status AppendToFile(const std::string& path, ByteSpan data);

bool FileExists(const std::string& path);

}  // namespace scenara
