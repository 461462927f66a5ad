// A built saver's package: the input is the packed container, carried by a marked program image
// with its length trailer as `build` writes it, then listed and unpacked into a folder.
#include <filesystem>

#include "common/bytes.h"
#include "fuzz/fuzz_input.h"
#include "saver/package.h"
#include "saver/saver_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace scenara;
    Bytes file(kSaverHeadSize, 0);
    PutSaverMark(file);
    file.insert(file.end(), data, data + size);
    std::uint8_t trailer[kSaverTrailerSize];
    EncodeU32(trailer, static_cast<std::uint32_t>(size));
    file.insert(file.end(), trailer, trailer + sizeof trailer);
    const std::string path = fuzz::InputFile(file.data(), file.size(), "fuzz.scr");
    Result<SaverPackage> read = ReadSaverPackage(path);
    if (!read.ok()) return 0;
    (void)ListPackageFiles(read->package);
    (void)InspectSaverFile(path);
    const std::string dir = JoinPath(fuzz::PrivateDir(), "unpacked");
    std::filesystem::create_directories(dir);
    UnpackReport report;
    (void)DeCompressFiles(read->package, dir, &report);
    std::filesystem::remove_all(dir);
    return 0;
}
