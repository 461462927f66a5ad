// The .X reader: text, binary and MSZIP-compressed files, then the model made from them.
#include "xfile/x_model.h"
#include "xfile/xfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    Result<XDocument> doc = ParseX(ByteSpan(data, size), "fuzz.x");
    if (doc.ok()) (void)ExtractXModel(*doc, "fuzz.x");
    return 0;
}
