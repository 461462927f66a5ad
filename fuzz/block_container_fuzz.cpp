// The block container, flat and packed, and what is made of what it reads back.
#include "common/block_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    const ByteSpan in(data, size);
    BlockContainer flat;
    if (flat.Parse(in, "fuzz").ok()) {
        BlockContainer again;
        if (!again.Parse(flat.Serialize()).ok()) __builtin_trap();  // what it writes, it reads
    }
    BlockContainer packed;
    (void)packed.Unpack(in, "fuzz");
    return 0;
}
