/*
 * Reads the package appended to a built saver. ReadPackagedProjectInfo only decodes the project
 * record. UnpackSaver extracts every packed file into a new ExtractDir, writes the project after
 * them, and notes each written name with the folder. SaverMusicPath then chooses the music to play
 * from the settings' music mode.
 */
#include "saver/saver_runtime.h"

#include "common/file_io.h"
#include "common/paths.h"
#include "persist/project.h"
#include "saver/saver_file.h"

namespace scenara {

namespace {

// When the project cannot be parsed, or its record is shorter than kProjectRecordSize, the fields
// come back empty instead of as an error. The name is read from the start of the record and the
// music path at kProjectMusicOffset.
PackagedProjectInfo ProjectInfo(const Bytes& project) {
    PackagedProjectInfo info;
    BlockContainer projectFile;
    if (!projectFile.Parse(project).ok()) return info;
    const Bytes* record = projectFile.GetBlock(kProjectRecordBlock);
    if (!record || record->size() < kProjectRecordSize) return info;
    ByteReader r(*record);
    info.saverName = r.FixedString(kProjectNameField);
    r.Seek(kProjectMusicOffset);
    info.musicPath = r.FixedString(kProjectMusicField);
    return info;
}

}  // namespace

Result<PackagedProjectInfo> ReadPackagedProjectInfo(const std::string& programPath) {
    Result<SaverPackage> read = ReadSaverPackage(programPath);
    if (!read.ok()) return read.error();
    const Bytes* project = read->package.GetBlock(kPackageProjectKey);
    if (!project) return Error{programPath, "the package holds no project"};
    return ProjectInfo(*project);
}

Result<UnpackedSaver> UnpackSaver(const std::string& programPath) {
    Result<SaverPackage> read = ReadSaverPackage(programPath);
    if (!read.ok()) return read.error();
    const Bytes* project = read->package.GetBlock(kPackageProjectKey);
    if (!project) return Error{programPath, "the package holds no project"};

    Result<ExtractDir> dir = ExtractDir::Make();
    if (!dir.ok()) return dir.error();
    // The folder is moved into the result, so it lasts as long as the result does.
    UnpackedSaver out{std::move(*dir), {}, {}, {}};
    if (Status s = DeCompressFiles(read->package, out.dir.Path(), &out.files); !s.ok())
        return s.error();
    out.dir.NoteWritten(out.files.written);

    out.projectFile = JoinPath(out.dir.Path(), kUnpackedProjectName);
    if (Status s = WriteFileAtomic(out.projectFile, *project); !s.ok()) return s.error();
    out.dir.NoteWritten({kUnpackedProjectName});

    out.projectMusic = ProjectInfo(*project).musicPath;
    return out;
}

std::string SaverMusicPath(const SaverSettings& settings, const std::string& projectMusic,
                           const std::string& extractDir) {
    // Mode 0 keeps only the file name of the project's music, inside the extract folder:
    // /music/song.ogg becomes extractDir/song.ogg. Mode 2 returns the stored file, even when it is
    // empty. Mode 1 and any other value give empty.
    switch (settings.musicMode) {
        case 0:
            return projectMusic.empty() ? std::string()
                                        : JoinPath(extractDir, FileNameOf(projectMusic));
        case 2:
            return settings.musicFile;
        default:
            return {};
    }
}

}  // namespace scenara
