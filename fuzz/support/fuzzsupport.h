#pragma once
// What every fuzz target shares: a quiet logger, a private data folder and a
// reader that cuts an input into parts.
#include <cstddef>
#include <cstdint>
#include <string>

// Once per process: log4cxx configured with every logger off, so that a
// parser's warnings about bad input do not slow the run down.
void fuzzQuietLogging();

// Once per process: a new folder under TMPDIR (else /tmp) made the data and
// configuration root of this process; its path.
const std::string& fuzzPrivateFolder();

// Takes an input apart from the front: single bytes for choices, then texts.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    bool empty() const { return _at >= _size; }
    // The next byte, 0 past the end.
    uint8_t byte();
    // The next count bytes (fewer at the end).
    std::string take(size_t count);
    // Up to the next NUL (taken, not returned), else the rest.
    std::string part();
    std::string rest();

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};
