// The screen saver's settings record: full-screen mode, music choice and the chosen device.
// Stored as a fixed 292-byte little-endian record in the saver's ".qzc" file.
//
//   offset  width      field
//   0       int32      first-run flag (1 when the file did not exist at load)
//   4       int32      width (800)
//   8       int32      height (600)
//   12      int32      bits per pixel (32; 16 or 32)
//   16      int32      music mode (0 own music, 1 off, 2 selected file)
//   20      char[256]  music file, zero-terminated
//   276     int32      reserved, written back as read
//   280     int32      device-choice marker (123: the two fields below are valid)
//   284     int32      adapter index
//   288     int32      device index
//
// The file is named after the running saver (Mountains.scr uses Mountains.qzc) and lives in
// the user's settings folder (common/paths.h UserConfigDirectory).
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/status.h"

namespace scenara {

constexpr std::size_t kSaverSettingsSize = 292;
constexpr std::size_t kSaverMusicFileSize = 256;
constexpr std::int32_t kDeviceChoiceMarker = 123;

struct SaverSettings {
    std::int32_t firstRun = 0;
    std::int32_t width = 800;
    std::int32_t height = 600;
    std::int32_t bitsPerPixel = 32;
    std::int32_t musicMode = 0;
    std::string musicFile;
    std::int32_t reserved = 0;
    std::int32_t deviceMarker = kDeviceChoiceMarker;
    std::int32_t adapter = 0;
    std::int32_t device = 0;
};

Bytes EncodeSaverSettings(const SaverSettings& s);
// Reads the record from the start of `data`; a shorter record leaves the missing fields at their
// defaults.
SaverSettings DecodeSaverSettings(ByteSpan data);

// The settings file of the saver at `programPath`: its file name with the extension replaced
// by ".qzc", in the user's settings folder.
std::string SaverSettingsPath(const std::string& programPath);

// Loads the record from `path`. An existing file gives its record with the first-run flag 0 (a
// file shorter than the record gives its bytes over the defaults). A missing file gives the
// defaults with the first-run flag 1, and the record is written at once (its folder made), so
// the next start is no first run; a failure to write is returned in `writeError` (may be null).
SaverSettings LoadSaverSettings(const std::string& path, Status* writeError = nullptr);
// Writes the record, replacing the file atomically (its folder made when missing).
Status SaveSaverSettings(const SaverSettings& s, const std::string& path);

}  // namespace scenara
