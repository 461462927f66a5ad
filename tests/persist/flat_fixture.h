// Flattened containers for test fixtures, written from the layout table with plain
// little-endian writes, never by the container under test:
//   int32 n; n x {int32 key, int32 size}; the blocks' bytes back to back.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/bytes.h"

namespace scenara::test {

struct FlatBlock {
    std::int32_t key;
    Bytes data;
};

inline Bytes FlatFixture(const std::vector<FlatBlock>& blocks) {
    ByteWriter w;
    w.I32(static_cast<std::int32_t>(blocks.size()));
    for (const FlatBlock& b : blocks) {
        w.I32(b.key);
        w.I32(static_cast<std::int32_t>(b.data.size()));
    }
    for (const FlatBlock& b : blocks) w.Raw(b.data);
    return std::move(w).Release();
}

}  // namespace scenara::test
