/*
 * Encodes and decodes the saver's fixed settings record and keeps one file of it per saver. Encode
 * writes the fields in a fixed order as int32 values and one fixed-width string, and Decode reads
 * them back in the same order, so the two must change together. Load creates the file with
 * defaults when it cannot read it.
 */
#include "saver/saver_settings.h"

#include <filesystem>
#include <system_error>

#include "common/file_io.h"
#include "common/paths.h"

namespace scenara {

Bytes EncodeSaverSettings(const SaverSettings& s) {
    ByteWriter w;
    w.I32(s.firstRun);
    w.I32(s.width);
    w.I32(s.height);
    w.I32(s.bitsPerPixel);
    w.I32(s.musicMode);
    w.FixedString(s.musicFile, kSaverMusicFileSize);
    w.I32(s.reserved);
    w.I32(s.deviceMarker);
    w.I32(s.adapter);
    w.I32(s.device);
    return std::move(w).Release();
}

SaverSettings DecodeSaverSettings(ByteSpan data) {
    // Fill a full-size record with the defaults, then lay the stored bytes over it.
    Bytes record = EncodeSaverSettings(SaverSettings{});
    for (std::size_t i = 0; i < data.size() && i < record.size(); ++i) record[i] = data[i];
    ByteReader r(record);
    SaverSettings s;
    s.firstRun = r.I32();
    s.width = r.I32();
    s.height = r.I32();
    s.bitsPerPixel = r.I32();
    s.musicMode = r.I32();
    s.musicFile = r.FixedString(kSaverMusicFileSize);
    s.reserved = r.I32();
    s.deviceMarker = r.I32();
    s.adapter = r.I32();
    s.device = r.I32();
    return s;
}

std::string SaverSettingsPath(const std::string& programPath) {
    return JoinPath(UserConfigDirectory(), ReplaceExtension(FileNameOf(programPath), ".qzc"));
}

SaverSettings LoadSaverSettings(const std::string& path, Status* writeError) {
    // Any read failure, not only a missing file, counts as a first run and writes the defaults
    // over the path. A stored first-run flag is ignored and forced to 0.
    if (Result<Bytes> stored = ReadWholeFile(path); stored.ok()) {
        SaverSettings s = DecodeSaverSettings(*stored);
        s.firstRun = 0;
        return s;
    }
    SaverSettings s;
    s.firstRun = 1;
    Status written = SaveSaverSettings(s, path);
    if (writeError) *writeError = written;
    return s;
}

Status SaveSaverSettings(const SaverSettings& s, const std::string& path) {
    std::error_code ec;
    const std::string dir = DirectoryOf(path);
    // A bare file name has no folder, so nothing is made and the file is written relative to the
    // working directory.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    if (ec) return Error{dir, "cannot make the folder: " + ec.message()};
    return WriteFileAtomic(path, EncodeSaverSettings(s));
}

}  // namespace scenara
