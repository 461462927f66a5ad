// The record stored for each key of an animation track: two reserved words (always written as
// 0, kept in files) followed by the value.
//
//   | offset | width | field                                  |
//   |--------|-------|----------------------------------------|
//   | 0      | int32 | reserved, 0                            |
//   | 4      | int32 | reserved, 0                            |
//   | 8      | ...   | value: 3, 2 or 4 floats, or a payload  |
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "common/bytes.h"

namespace scenara {

inline constexpr int kAnimKeyHeaderSize = 8;
inline constexpr int kVector3KeySize = 20;  // header + 3 floats
inline constexpr int kVector2KeySize = 16;  // header + 2 floats
inline constexpr int kColourKeySize = 24;   // header + r, g, b, a

struct AnimKey {
    std::int32_t reserved0 = 0;
    std::int32_t reserved1 = 0;
    std::array<float, 4> value{};

    // A record of `recordSize` bytes: the header, then as many of the floats as fit.
    static Bytes Encode(std::span<const float> value, int recordSize) {
        ByteWriter w;
        w.I32(0);
        w.I32(0);
        for (float f : value) w.F32(f);
        Bytes out = std::move(w).Release();
        out.resize(static_cast<std::size_t>(std::max(recordSize, 0)), 0);
        return out;
    }

    // Reads the header and up to `floatCount` (<= 4) floats; missing bytes read as zero.
    static AnimKey Decode(ByteSpan record, int floatCount) {
        AnimKey k;
        ByteReader r(record);
        k.reserved0 = r.I32();
        k.reserved1 = r.I32();
        for (int i = 0; i < std::min(floatCount, 4) && r.ok(); ++i) k.value[i] = r.F32();
        return k;
    }
};

}  // namespace scenara
