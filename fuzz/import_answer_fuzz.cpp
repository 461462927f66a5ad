// The answer an import's child process hands back, as the program decodes it: the child runs a
// third-party parser on outside input, so the answer may be anything.
#include "import/import_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    Result<ImportedModel> r = DecodeImportAnswer(ByteSpan(data, size), "fuzz.obj");
    // What decodes encodes again to the same bytes.
    if (r.ok() && EncodeImportAnswer(r, "fuzz.obj") != Bytes(data, data + size)) __builtin_trap();
    return 0;
}
