/*
 * Declares a clipboard made of two maps and a flag that admits one opener at a time.
 */
#pragma once
#include "platform/clipboard.h"

#include <map>
#include <string>
#include <vector>

namespace wexmar {

// The stand-in's clipboard, held by the process.
class MemoryClipboard : public Clipboard
{
public:
    bool open() override;
    void close() override { _open = false; }
    bool empty() override;
    uint32_t registerFormat(const std::string& name) override;
    bool setData(uint32_t format, const std::vector<uint8_t>& data) override;
    bool getData(uint32_t format, std::vector<uint8_t>& data) override;

private:
    bool _open = false;
    std::map<std::string, uint32_t> _formats;
    // Bytes by format number; closing keeps them, and they stay until empty or a later setData of
    // the same format.
    std::map<uint32_t, std::vector<uint8_t>> _data;
};

}
