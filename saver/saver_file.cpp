/*
 * Builds a screen saver file and reads one back. A built file is the program image with a mark at
 * kSaverMarkOffset, then the packed package container, then a trailer holding the package length
 * as a 32-bit value. MakeScr writes these three parts in one atomic write. ReadSaverPackage reads
 * the trailer at the end of the file and counts back from it to find the package. IsThisScr checks
 * only the mark in the first kSaverHeadSize bytes, and InspectSaverFile turns a read package into
 * JSON.
 */
#include "saver/saver_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_io.h"
#include "common/json.h"
#include "common/message.h"
#include "common/paths.h"
#include "persist/project.h"
#include "saver/elf_strip.h"
#include "saver/package.h"
#include "scene/scene.h"

namespace scenara {
namespace {

// Reads errno, so it must be called right after the failing call.
Error SysError(const std::string& path, const char* what) {
    return Error{path, std::string(what) + ": " + std::strerror(errno)};
}

// Reads `n` bytes at `offset` of an open file.
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        // A zero result means the file ended first, so a file shorter than offset + n gives false.
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

void Tell(const BuildProgress& progress, const std::string& line) {
    if (progress) progress(line);
}

}  // namespace

// A head that ends before the mark's last byte is never marked.
bool HasSaverMark(ByteSpan head) {
    return head.size() >= kSaverMarkOffset + kSaverMarkSize &&
           std::memcmp(head.data() + kSaverMarkOffset, kSaverMark, kSaverMarkSize) == 0;
}

bool PutSaverMark(Bytes& image) {
    // The mark is written only into an image at least kSaverHeadSize long, the size IsThisScr
    // reads back.
    if (image.size() < kSaverHeadSize) return false;
    std::memcpy(image.data() + kSaverMarkOffset, kSaverMark, kSaverMarkSize);
    return true;
}

// Any open or read failure, including a file shorter than kSaverHeadSize, gives false.
bool IsThisScr(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t head[kSaverHeadSize];
    const bool read = ReadAt(fd, 0, head, sizeof head);
    ::close(fd);
    return read && HasSaverMark(ByteSpan(head, sizeof head));
}

Result<SaverPackage> ReadSaverPackage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SysError(path, "cannot open");
    // Closes fd on every return below.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return SysError(path, "cannot read");
    SaverPackage out;
    out.fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t head[kSaverHeadSize];
    // The file must hold a head and a trailer before its mark is read; this also keeps the
    // subtractions below from going below zero.
    if (out.fileSize < kSaverHeadSize + kSaverTrailerSize || !ReadAt(fd, 0, head, sizeof head) ||
        !HasSaverMark(ByteSpan(head, sizeof head)))
        return Error{path, "not a built screen saver (no mark)"};

    std::uint8_t trailer[kSaverTrailerSize];
    if (!ReadAt(fd, out.fileSize - kSaverTrailerSize, trailer, sizeof trailer))
        return SysError(path, "cannot read the package length");
    out.packageBytes = DecodeU32(trailer);
    // The package must fit between the head and the trailer and be at least a packed header long.
    // With file size F and length L, it starts at F - kSaverTrailerSize - L.
    const std::uint64_t room = out.fileSize - kSaverTrailerSize - kSaverHeadSize;
    if (out.packageBytes < kPackedHeaderSize || out.packageBytes > room)
        return Error{path, "the package length at the end of the file does not fit the file"};
    out.packageOffset = out.fileSize - kSaverTrailerSize - out.packageBytes;

    Bytes packed(out.packageBytes);
    if (!ReadAt(fd, out.packageOffset, packed.data(), packed.size()))
        return SysError(path, "cannot read the package");
    if (Status s = out.package.Unpack(packed, path); !s.ok()) return s.error();
    return out;
}

Status MakeScr(CProject& project, const MakeScrRequest& request, MessageSink& messages) {
    // Shows the error, naming its file when it has one, then returns it.
    auto fail = [&messages](const Error& e) -> Status {
        messages.Show(e.file.empty()
                          ? FormatMessageText("Cannot build the screen saver: %s", e.reason.c_str())
                          : FormatMessageText("%s: Cannot build the screen saver: %s",
                                              e.file.c_str(), e.reason.c_str()));
        return e;
    };

    if (request.saveFirst) {
        Tell(request.progress, "Saving the scenes and the project");
        // Failures have been told by the project; a scene that could not be saved is packed as
        // it was last saved.
        project.SaveAll();
    }

    const std::string output =
        request.outputPath.empty() ? project.OutputPath() : request.outputPath;
    if (output.empty()) return fail(Error{"", "no output file is set"});

    PackageFileList list;
    std::vector<std::string> missing;
    const SearchPaths& search = project.Search();
    std::string found;
    if (!project.MusicPath().empty()) {
        // The music file is searched for relative to the project's folder.
        if (FindFile(search, project.MusicPath(), &found, search.projectDir)) {
            list.AddPackageFile(found);
        } else {
            missing.push_back(project.MusicPath());
        }
    }

    // The scenes the packed project names are the ones to pack.
    const Bytes projectBytes = project.Serialize();
    // The scenes are read from the serialized project, which is the same set of bytes packed under
    // kPackageProjectKey later.
    BlockContainer projectFile;
    projectFile.Parse(projectBytes);
    for (int i = 0; i < kMaxScenes; ++i) {
        const Bytes* block = projectFile.GetBlock(kProjectSceneBlockBase + i);
        if (!block) continue;
        ByteReader r(*block);
        const std::string scenePath = r.FixedString(block->size());
        if (scenePath.empty()) continue;
        // A scene file that does not exist is reported missing, not searched for.
        if (!FileExists(scenePath)) {
            missing.push_back(scenePath);
            continue;
        }
        list.AddPackageFile(scenePath);
        GetTextures(scenePath, search, list, &missing);
    }
    // Scenes that were not found when the project was opened have no file to pack either.
    for (const std::string& name : project.MissingFiles())
        if (std::find(missing.begin(), missing.end(), name) == missing.end())
            missing.push_back(name);
    // A package keeps file parts only: of two files with one name, the saver would find the
    // first in place of the second.
    for (const auto& [listed, left] : list.Clashes())
        messages.Show(FormatMessageText("%s: not packed, %s has the same name", left.c_str(),
                                        listed.c_str()));
    // The caller gets the list before the allowMissing check, so it is filled even when the build
    // fails.
    if (request.missing) *request.missing = missing;
    for (const std::string& name : missing)
        messages.Show(FormatMessageText("%s: not found, not packed", name.c_str()));
    if (!missing.empty() && !request.allowMissing)
        return fail(Error{project.ProjectPath(),
                          std::to_string(missing.size()) +
                              (missing.size() == 1 ? " file it names is" : " files it names are") +
                              " missing (build anyway with --allow-missing)"});

    // The output may not be any packed file, the project file or the program, all of which are
    // still to be read.
    std::vector<std::string> inputs = list.Paths();
    inputs.push_back(project.ProjectPath());
    inputs.push_back(request.programPath);
    if (Status s = CheckOutputIsNoInput(output, inputs); !s.ok()) return fail(s.error());

    const std::vector<std::string> paths = list.Paths();
    // One step per packed file, one for compressing and one for writing. For example, 3 files give
    // 5 steps, reported from 0 up to 5.
    const std::size_t totalSteps = paths.size() + 2;
    auto stopped = [&] { return request.cancelled && request.cancelled(); };
    auto step = [&](std::size_t done) {
        if (request.step) request.step(done, totalSteps);
    };
    const Error cancelled{output, kBuildCancelled};
    step(0);
    Tell(request.progress, "Reading the program " + request.programPath);
    Result<Bytes> image = ReadWholeFile(request.programPath);
    if (!image.ok()) return fail(image.error());
    // A program built with debug information would carry it into every saver.
    ElfStripResult stripped = StripDebugSections(*image);
    if (stripped.removedSections > 0) {
        Tell(request.progress, "Leaving out " + std::to_string(stripped.removedSections) +
                                   " debug sections of the program");
        *image = std::move(stripped.image);
    }
    if (!PutSaverMark(*image))
        return fail(Error{request.programPath, "too short to be the program"});

    std::vector<Error> unreadable;
    // index matches paths because both come from list.Paths() in the same order.
    BlockContainer package = CompressFiles(list, &unreadable, [&](std::size_t index) {
        if (stopped()) return false;
        step(index);
        Tell(request.progress, "Packing " + paths[index]);
        return true;
    });
    // A cancel returns its error without showing a message, unlike fail.
    if (stopped()) return cancelled;
    step(paths.size());
    for (const Error& e : unreadable)
        messages.Show(FormatMessageText("Packed empty, cannot read %s", e.Describe().c_str()));
    package.SetBlock(kPackageProjectKey, projectBytes);

    Tell(request.progress, "Compressing");
    const Bytes packed = package.Pack();
    if (stopped()) return cancelled;
    step(paths.size() + 1);
    std::uint8_t trailer[kSaverTrailerSize];
    // ReadSaverPackage reads this length back from the end of the file to find the package.
    EncodeU32(trailer, static_cast<std::uint32_t>(packed.size()));

    if (stopped()) return cancelled;
    Tell(request.progress, "Writing " + output);
    // Image, package and trailer are written in this order, so the trailer ends the file.
    if (Status s =
            WriteFileAtomic(output, {*image, packed, ByteSpan(trailer)}, FileMode::kExecutable);
        !s.ok())
        return fail(s.error());
    step(totalSteps);
    messages.Show(FormatMessageText("Done!"));
    return Status::Ok();
}

Result<std::string> InspectSaverFile(const std::string& path) {
    Result<SaverPackage> read = ReadSaverPackage(path);
    if (!read.ok()) return read.error();
    JsonWriter w;
    w.BeginObject();
    w.Field("type", "saver");
    // The offset reported is the constant, not one read from the file.
    w.Field("mark_offset", static_cast<std::uint64_t>(kSaverMarkOffset));
    w.Field("package_bytes", static_cast<std::uint64_t>(read->packageBytes));
    w.Field("package_offset", read->packageOffset);
    w.Key("files").BeginArray();
    for (const PackageEntry& e : ListPackageFiles(read->package)) {
        w.BeginObject();
        w.Field("name", e.name);
        w.Field("bytes", static_cast<std::uint64_t>(e.bytes));
        w.EndObject();
    }
    w.EndArray();
    w.Key("project");
    // A package without the project block gives "project": null.
    if (const Bytes* project = read->package.GetBlock(kPackageProjectKey)) {
        if (Status s = WriteProjectJson(w, *project, path); !s.ok()) return s.error();
    } else {
        w.Null();
    }
    w.EndObject();
    return w.str();
}

}  // namespace scenara
