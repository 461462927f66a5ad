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
#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace scenara {

class CD3DHost;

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

// Hands the full-screen mode and, when the marker says so, the chosen device to the host.
void ApplySaverSettings(const SaverSettings& s, CD3DHost& host);

}  // namespace scenara
