// .QZS scenes of the earlier program version.
#include "persist/old_scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    (void)DecodeOldScene(ByteSpan(data, size), "fuzz.QZS");
    return 0;
}
