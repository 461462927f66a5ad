// Models through the importer. The first byte chooses the format (an index into
// ImportedModelExtensions, modulo its size); the rest is the file, read as the program reads a
// model: from "fuzz.<ext>" in a private folder, through the importer's guarded file access.
// Files the model names are looked for there, where there are none (each input removes the
// files of earlier ones, so that an input reads the same thing whenever it is replayed).
//
// The program runs the importer in a child process, where a crash or a runaway allocation costs
// only an error message; here it runs in this process so that the fuzzer sees what the inputs
// reach. A finding inside the importer itself is the library's, which the program survives; one
// in our conversion or in the answer's encoding is ours. Every model is also passed through the
// answer that the child would hand back.
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "import/import_answer.h"
#include "import/model_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    if (size < 1) return 0;
    const auto& extensions = ImportedModelExtensions();
    for (const std::string& e : extensions)
        ::unlink(JoinPath(fuzz::PrivateDir(), "fuzz" + e).c_str());
    const std::string path =
        fuzz::InputFile(data + 1, size - 1, "fuzz" + extensions[data[0] % extensions.size()]);
    Result<ImportedModel> r = ImportModelFileUnisolated(path);
    const Bytes answer = EncodeImportAnswer(r, path);
    Result<ImportedModel> back = DecodeImportAnswer(answer, path);
    // The answer of a model the conversion built is always one the decoder takes.
    if (r.ok() != back.ok() && back.error().reason.find("frames nested") == std::string::npos)
        __builtin_trap();
    return 0;
}
