#pragma once
#include <map>
#include <string>

namespace wexmar {

// Reads a library's descriptor (the facts a type library and version
// resource carry elsewhere) from the ELF note "Wexmar" of its file, without
// loading it.
class ModuleDescriptor
{
public:
    // False, leaving facts alone, for a file that is not a 64-bit
    // little-endian ELF file or has no such note.
    static bool Read(const std::string& path, std::map<std::string, std::string>& facts);
};

}
