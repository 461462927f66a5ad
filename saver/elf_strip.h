// Removes the debug information from a copy of an ELF executable, so that a built screen saver
// does not carry the program's debug sections whatever build made the program.
//
// What is removed: every section that is not loaded (no SHF_ALLOC) and whose name starts with
// ".debug" or ".zdebug", with the relocation sections that apply to them. What stays byte for
// byte: everything up to the first removed section, which holds the ELF header, the program
// headers and every loaded segment. The sections that are kept and lay behind the removed ones
// (.symtab, .strtab, .shstrtab...) move up, and a new section header table is written at the
// end. Section indices in the symbol table follow the move.
#pragma once

#include "common/bytes.h"

namespace scenara {

struct ElfStripResult {
    Bytes image;
    // Sections removed; 0 when the image came back unchanged.
    int removedSections = 0;
};

// The image without its debug sections. An image that is not a 64-bit little-endian ELF file,
// that has no debug sections, or whose layout is not the one described above (a debug section
// before a loaded one, a loaded segment reaching past a debug section) comes back unchanged.
ElfStripResult StripDebugSections(ByteSpan image);

}  // namespace scenara
