/*
 * Extracts key=value facts from an ELF file by walking its section headers and searching the note
 * sections for one note of the expected owner and type. Read checks the ELF header first, because
 * the structures read afterwards fit only the 64-bit little-endian layout. The note's text is then
 * split into lines, and the caller's map is touched only once a note has been found.
 */
#include "platform/moduledescriptor.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace wexmar {

namespace {
const char kOwner[] = "Wexmar";
const uint32_t kType = 1;

bool readAt(std::ifstream& file, uint64_t offset, void* out, std::size_t size)
{
    file.seekg(static_cast<std::streamoff>(offset));
    return file.read(static_cast<char*>(out), static_cast<std::streamsize>(size)).good();
}

std::size_t padded(uint64_t size)
{
    // Names and descriptions in a note are padded to 4 bytes: a size of 7 takes up 8, a size of 8
    // stays 8.
    return static_cast<std::size_t>((size + 3) & ~uint64_t(3));
}

// The description of the first note of the owner and type in a note section.
bool findNote(const std::vector<char>& notes, std::string& description)
{
    std::size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
        Elf64_Nhdr header;
        std::memcpy(&header, notes.data() + at, sizeof header);
        const std::size_t name = at + sizeof header;
        const std::size_t text = name + padded(header.n_namesz);
        const std::size_t next = text + padded(header.n_descsz);
        // The padded description must end within the section and each step must move forward, else
        // the search of this section ends.
        if (next > notes.size() || next <= at)
            return false;
        // The stored name size counts the terminating zero, as sizeof does, so the owner matches
        // with 7 bytes.
        if (header.n_type == kType && header.n_namesz == sizeof kOwner &&
            std::memcmp(notes.data() + name, kOwner, sizeof kOwner) == 0) {
            // The text ends at its first zero byte, or at the description's size when it has none.
            description.assign(notes.data() + text, ::strnlen(notes.data() + text, header.n_descsz));
            return true;
        }
        at = next;
    }
    return false;
}
}

bool ModuleDescriptor::Read(const std::string& path, std::map<std::string, std::string>& facts)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr elf;
    if (!file || !readAt(file, 0, &elf, sizeof elf) || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
        elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_ident[EI_DATA] != ELFDATA2LSB ||
        elf.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    for (uint16_t index = 0; index < elf.e_shnum; ++index) {
        Elf64_Shdr section;
        if (!readAt(file, elf.e_shoff + uint64_t(index) * sizeof section, &section, sizeof section))
            return false;
        // A note section is small; a size beyond this is not one of ours.
        if (section.sh_type != SHT_NOTE || section.sh_size > 65536)
            continue;
        std::vector<char> notes(static_cast<std::size_t>(section.sh_size));
        std::string description;
        if (!readAt(file, section.sh_offset, notes.data(), notes.size()) || !findNote(notes, description))
            continue;
        std::istringstream lines(description);
        std::map<std::string, std::string> read;
        for (std::string line; std::getline(lines, line);) {
            const std::string::size_type equals = line.find('=');
            // Only the first equals sign splits, so "a=b=c" gives "a" the value "b=c"; a repeated
            // key keeps its last value.
            if (equals != std::string::npos && equals > 0)
                read[line.substr(0, equals)] = line.substr(equals + 1);
        }
        facts.swap(read);
        return true;
    }
    return false;
}

}
