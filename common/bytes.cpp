#include "common/bytes.h"

namespace scenara {

std::string_view CutAtCharBoundary(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    std::size_t n = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

void ByteWriter::FixedString(std::string_view s, std::size_t n) {
    if (n == 0) return;
    std::string_view cut = CutAtCharBoundary(s, n - 1);
    Raw(cut.data(), cut.size());
    Zeros(n - cut.size());
}

}  // namespace scenara
