/*
 * Keeps clipboard data in memory as one byte vector for each format number. Emptying and writing
 * are refused unless the clipboard is open, while reading and registering a format work without
 * opening it.
 */
#include "platform/memoryclipboard.h"

namespace wexmar {

bool MemoryClipboard::open()
{
    if (_open)
        return false;
    _open = true;
    return true;
}

bool MemoryClipboard::empty()
{
    if (!_open)
        return false;
    _data.clear();
    return true;
}

uint32_t MemoryClipboard::registerFormat(const std::string& name)
{
    if (name.empty())
        return 0;
    const auto found = _formats.find(name);
    if (found != _formats.end())
        return found->second;
    // Registered formats are numbered from 0xC000 up, apart from the standard ones.
    const uint32_t number = 0xC000 + static_cast<uint32_t>(_formats.size());
    // Names are not removed again, so the map's size gives the next free number: the first name
    // gets 0xC000, the second 0xC001.
    _formats[name] = number;
    return number;
}

bool MemoryClipboard::setData(uint32_t format, const std::vector<uint8_t>& data)
{
    if (!_open || format == 0)
        return false;
    _data[format] = data;
    return true;
}

bool MemoryClipboard::getData(uint32_t format, std::vector<uint8_t>& data)
{
    const auto found = _data.find(format);
    if (found == _data.end())
        return false;
    data = found->second;
    return true;
}

}
