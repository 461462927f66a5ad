// Texture images: BMP, TGA, PNG, JPEG and DDS, as the content decides.
#include "images/load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    (void)images::DecodeImage(ByteSpan(data, size), "fuzz", images::MipChain::kAsStored);
    return 0;
}
