/*
 * Removes unloaded debug sections from a 64-bit little-endian ELF image, along with the relocation
 * sections that target them. Whenever a check fails, the result is a plain copy of the input.
 * StripDebugSections first validates the headers and marks which sections to remove. It then
 * requires that every loaded byte, and every loaded section in the table, lies before the offset
 * of the first removed section (the cut). Bytes up to the cut are copied as they are, and kept
 * sections behind it are repacked in file order. Symbol tables get renumbered section indices, and
 * a new section header table is appended and pointed to by the rewritten ELF header.
 */
#include "saver/elf_strip.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace scenara {
namespace {

template <typename T>
bool ReadStruct(ByteSpan data, std::uint64_t offset, T* out) {
    // The size check is written as a subtraction so offset plus sizeof(T) cannot wrap around; on
    // failure *out is left untouched.
    if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
    std::memcpy(out, data.data() + offset, sizeof(T));
    return true;
}

template <typename T>
void WriteStruct(Bytes& data, std::uint64_t offset, const T& value) {
    // No bounds check here: callers only write into bytes they have already copied or resized.
    std::memcpy(data.data() + offset, &value, sizeof(T));
}

bool IsDebugName(std::string_view name) {
    // Covers both the plain and the compressed debug section name prefixes.
    return name.starts_with(".debug") || name.starts_with(".zdebug");
}

bool InFile(ByteSpan image, std::uint64_t offset, std::uint64_t size) {
    // Uses the same wrap-free form as ReadStruct; a zero size at an offset equal to the image size
    // still counts as inside.
    return offset <= image.size() && size <= image.size() - offset;
}

void PadTo(Bytes& out, std::uint64_t align) {
    // Rounds up with zero bytes, so size 13 with align 8 becomes 16; an align of 0 or 1 changes
    // nothing.
    if (align > 1) out.resize((out.size() + align - 1) / align * align, 0);
}

ElfStripResult Unchanged(ByteSpan image) {
    // A removedSections value of 0 is how callers see that nothing was stripped.
    return ElfStripResult{Bytes(image.begin(), image.end()), 0};
}

}  // namespace

ElfStripResult StripDebugSections(ByteSpan image) {
    Elf64_Ehdr eh{};
    if (!ReadStruct(image, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return Unchanged(image);
    // An extended section count (e_shnum 0 with sections present) is left alone.
    if (eh.e_shnum == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum ||
        !InFile(image, eh.e_shoff, std::uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)))
        return Unchanged(image);
    // Program headers are optional, but when present their table must be in the file so the later
    // check can read each entry.
    if (eh.e_phnum > 0 &&
        (eh.e_phentsize != sizeof(Elf64_Phdr) ||
         !InFile(image, eh.e_phoff, std::uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr))))
        return Unchanged(image);

    const std::size_t count = eh.e_shnum;
    std::vector<Elf64_Shdr> sh(count);
    for (std::size_t i = 0; i < count; ++i)
        ReadStruct(image, eh.e_shoff + i * sizeof(Elf64_Shdr), &sh[i]);
    const Elf64_Shdr& names = sh[eh.e_shstrndx];
    if (!InFile(image, names.sh_offset, names.sh_size)) return Unchanged(image);
    auto nameOf = [&](const Elf64_Shdr& s) -> std::string_view {
        // An out-of-range name offset gives an empty name, which never matches a debug prefix;
        // strnlen stops at the string table's end even if the last name is unterminated.
        if (s.sh_name >= names.sh_size) return {};
        const char* p = reinterpret_cast<const char*>(image.data() + names.sh_offset + s.sh_name);
        return std::string_view(p, strnlen(p, names.sh_size - s.sh_name));
    };

    std::vector<bool> removed(count, false);
    // Index 0 is the null section and is never removed; only sections without SHF_ALLOC can go.
    for (std::size_t i = 1; i < count; ++i)
        removed[i] = !(sh[i].sh_flags & SHF_ALLOC) && IsDebugName(nameOf(sh[i]));
    // A relocation section whose target (sh_info) is removed is removed with it.
    for (std::size_t i = 1; i < count; ++i)
        if ((sh[i].sh_type == SHT_REL || sh[i].sh_type == SHT_RELA) && sh[i].sh_info < count &&
            removed[sh[i].sh_info])
            removed[i] = true;
    if (std::none_of(removed.begin(), removed.end(), [](bool r) { return r; }))
        return Unchanged(image);

    // Everything before the first removed section stays where it is; it must hold every loaded
    // byte, and no loaded section may come after a removed one in the table (the dynamic
    // symbols name loaded sections by index).
    std::uint64_t cut = image.size();
    std::size_t firstRemoved = count;
    for (std::size_t i = 1; i < count; ++i) {
        if (!removed[i]) continue;
        if (!InFile(image, sh[i].sh_offset, sh[i].sh_size)) return Unchanged(image);
        cut = std::min<std::uint64_t>(cut, sh[i].sh_offset);
        firstRemoved = std::min(firstRemoved, i);
    }
    for (std::size_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        ReadStruct(image, eh.e_phoff + i * sizeof(Elf64_Phdr), &ph);
        // A segment whose file bytes reach past the cut would lose data. For example, with a cut
        // at 0x5000, a segment at 0x4000 with 0x1800 bytes ends at 0x5800, so the image is left
        // unchanged.
        if (ph.p_filesz > 0 && ph.p_offset + ph.p_filesz > cut) return Unchanged(image);
    }
    if (eh.e_phoff + std::uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr) > cut) return Unchanged(image);
    for (std::size_t i = 1; i < count; ++i) {
        if (removed[i]) continue;
        // Extended symbol index sections are not renumbered, so images containing one are refused.
        if (sh[i].sh_type == SHT_SYMTAB_SHNDX) return Unchanged(image);
        if ((sh[i].sh_flags & SHF_ALLOC) && i > firstRemoved) return Unchanged(image);
        // A kept section linked to a removed one would point at a missing section.
        if (sh[i].sh_link < count && removed[sh[i].sh_link]) return Unchanged(image);
        if (sh[i].sh_type == SHT_NOBITS) continue;
        if (!InFile(image, sh[i].sh_offset, sh[i].sh_size)) return Unchanged(image);
        // A kept section straddling the cut cannot be moved as a whole.
        if (sh[i].sh_offset < cut && sh[i].sh_offset + sh[i].sh_size > cut) return Unchanged(image);
    }

    // With sections 0..4 and section 2 removed, newIndex becomes 0,1,_,2,3 and next becomes 4.
    std::vector<std::uint32_t> newIndex(count, 0);
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!removed[i]) newIndex[i] = next++;

    ElfStripResult out;
    out.image.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
    // The kept sections behind the cut, in file order.
    std::vector<std::size_t> moved;
    for (std::size_t i = 1; i < count; ++i)
        if (!removed[i] && sh[i].sh_offset >= cut) moved.push_back(i);
    std::sort(moved.begin(), moved.end(),
              [&](std::size_t a, std::size_t b) { return sh[a].sh_offset < sh[b].sh_offset; });
    for (std::size_t i : moved) {
        if (sh[i].sh_type == SHT_NOBITS) {
            // NOBITS sections take up no file bytes, so they just take the current end of the
            // output as their offset.
            sh[i].sh_offset = out.image.size();
            continue;
        }
        PadTo(out.image, sh[i].sh_addralign);
        const std::uint64_t at = out.image.size();
        out.image.insert(
            out.image.end(), image.begin() + static_cast<std::ptrdiff_t>(sh[i].sh_offset),
            image.begin() + static_cast<std::ptrdiff_t>(sh[i].sh_offset + sh[i].sh_size));
        sh[i].sh_offset = at;
        // Symbols name their section by index: follow the renumbering.
        if (sh[i].sh_type == SHT_SYMTAB && sh[i].sh_entsize == sizeof(Elf64_Sym)) {
            for (std::uint64_t s = 0; s + sizeof(Elf64_Sym) <= sh[i].sh_size;
                 s += sizeof(Elf64_Sym)) {
                Elf64_Sym sym{};
                ReadStruct(out.image, at + s, &sym);
                // Undefined and reserved indices such as SHN_ABS or SHN_COMMON are not section
                // numbers and are kept as they are.
                if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE) continue;
                // A symbol defined in a removed section becomes absolute.
                sym.st_shndx = sym.st_shndx < count && !removed[sym.st_shndx]
                                   ? static_cast<Elf64_Section>(newIndex[sym.st_shndx])
                                   : static_cast<Elf64_Section>(SHN_ABS);
                WriteStruct(out.image, at + s, sym);
            }
        }
    }

    // The header table is aligned so its entries can be read in place.
    PadTo(out.image, alignof(Elf64_Shdr));
    const std::uint64_t tableAt = out.image.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (removed[i]) continue;
        Elf64_Shdr s = sh[i];
        if (s.sh_link < count) s.sh_link = newIndex[s.sh_link];
        if ((s.sh_type == SHT_REL || s.sh_type == SHT_RELA || (s.sh_flags & SHF_INFO_LINK)) &&
            s.sh_info < count)
            s.sh_info = newIndex[s.sh_info];
        const std::size_t at = out.image.size();
        out.image.resize(at + sizeof s);
        WriteStruct(out.image, at, s);
    }
    eh.e_shoff = tableAt;
    // next counts the kept sections, including the null section.
    eh.e_shnum = static_cast<Elf64_Half>(next);
    eh.e_shstrndx = static_cast<Elf64_Half>(newIndex[eh.e_shstrndx]);
    WriteStruct(out.image, 0, eh);
    out.removedSections = static_cast<int>(count - next);
    return out;
}

}  // namespace scenara
