// Models through the importer. The first byte chooses the format (an index into
// ImportedModelExtensions, modulo its size); the rest is the file. Files the model names are
// looked for beside "fuzz.<ext>" in the working folder, where there are none.
#include "import/model_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    if (size < 1) return 0;
    const auto& extensions = ImportedModelExtensions();
    const std::string name = "fuzz" + extensions[data[0] % extensions.size()];
    (void)ImportModelBytes(ByteSpan(data + 1, size - 1), name);
    return 0;
}
