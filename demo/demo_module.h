// The demo project's music: a four-channel ProTracker module ("M.K.") composed and synthesized
// here, 8-bit samples included. Two patterns of 64 rows at speed 6 and 125 BPM (about 15 s),
// then it loops to the start.
//
// Module layout (all words big-endian):
//
//   | offset | width        | field                                                  |
//   |--------|--------------|--------------------------------------------------------|
//   | 0      | char[20]     | title                                                  |
//   | 20     | 31 x 30      | samples: char[22] name, length in words, finetune,     |
//   |        |              | volume, loop start and loop length in words            |
//   | 950    | uint8        | song length (orders)                                   |
//   | 951    | uint8        | restart position (127)                                 |
//   | 952    | uint8[128]   | order table                                            |
//   | 1080   | char[4]      | "M.K."                                                 |
//   | 1084   | 1024 each    | patterns: 64 rows x 4 channels x 4 bytes per note      |
//   | ...    | int8         | sample data, in sample order                           |
#pragma once

#include "common/bytes.h"

namespace scenara::demo {

inline constexpr int kModuleChannels = 4;
inline constexpr int kModuleRows = 64;
inline constexpr int kModuleSampleSlots = 31;
inline constexpr std::size_t kModuleHeaderSize = 1084;
inline constexpr std::size_t kModulePatternSize = 1024;
inline constexpr double kModuleSeconds = 2 * kModuleRows * 6 * 0.02;  // two patterns

Bytes MakeDemoModule();

}  // namespace scenara::demo
