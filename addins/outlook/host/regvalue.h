#pragma once
#include "platform/tregistrystore.h"

#include <string>

namespace wexmar {

// One named value of a RegKey, read at its first use and written back when
// it goes away after an assignment. It copies where its key lives, so it may
// outlive the key. A value that cannot be read keeps its initial data, four
// zero bytes: an empty text and the number 0.
class RegValue
{
public:
    // Where a value lives; usable is false for a hive the store lacks.
    struct Place
    {
        bool usable = false;
        TRegistryStore::Hive hive = TRegistryStore::CurrentUser;
        std::string path;
        TRegistryStore::Type type = TRegistryStore::Binary;
    };
    // Values longer than this are not read.
    static constexpr size_t kMaxBytes = 1024;

    RegValue(const Place& place, const std::string& name);
    RegValue(const RegValue&) = default;
    RegValue& operator=(const RegValue&) = default;
    ~RegValue();

    const std::string& AsString();
    // Up to the first NUL.
    std::string c_str();
    // The first four bytes, least significant first; 0 with fewer.
    uint32_t AsDword();

    RegValue& operator=(const std::string& text);
    RegValue& operator=(const char* text);

    // Writes an assigned value not yet written; the key is made when missing.
    void Flush();

private:
    void load();
    bool write();

    Place _place;
    std::string _name;
    std::string _data = std::string(4, '\0');
    bool _loaded = false;
    bool _dirty = false;
};

}
