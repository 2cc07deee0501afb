#pragma once
#include <cstdint>
#include <string>

namespace wexmar {

// A class or interface identifier, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct Guid
{
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    // False for anything but the braced form (any case).
    static bool parse(const std::string& text, Guid& guid);
    // Upper case, braced.
    std::string text() const;
    bool operator==(const Guid& other) const;
    bool operator!=(const Guid& other) const { return !(*this == other); }
};

}
