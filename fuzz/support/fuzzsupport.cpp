/*
 * Sets up a fuzzing process and cuts each input into parts. The two free functions do their work
 * on the first call and keep the result until the process ends, so a target can call them for
 * every input. The reader's methods share one position that only moves forward, so the order of
 * calls decides which bytes each part gets.
 */
#include "fuzzsupport.h"

#include "log/tlogconfig.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

void fuzzQuietLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TLogConfig::configureConsole();
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    });
}

const std::string& fuzzPrivateFolder()
{
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorbel-fuzz-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with
        // its own NUL.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            throw std::runtime_error("no private folder");
        const std::string made(name.data());
        setenv("XDG_DATA_HOME", made.c_str(), 1);
        setenv("XDG_CONFIG_HOME", made.c_str(), 1);
        setenv("ZORBEL_CONFIG_ROOT", made.c_str(), 1);
        return made;
    }();
    return folder;
}

uint8_t FuzzInput::byte()
{
    return _at < _size ? _data[_at++] : 0;
}

std::string FuzzInput::take(size_t count)
{
    // The inner min keeps the subtraction from wrapping below zero. With 10 bytes, position 8 and
    // count 5, n is 2.
    const size_t n = std::min(count, _size - std::min(_at, _size));
    std::string text(reinterpret_cast<const char*>(_data) + _at, n);
    _at += n;
    return text;
}

std::string FuzzInput::part()
{
    if (empty())
        return std::string();
    const void* nul = std::memchr(_data + _at, 0, _size - _at);
    const size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - _data) : _size;
    std::string text(reinterpret_cast<const char*>(_data) + _at, end - _at);
    // Steps over the NUL: for "ab", NUL, "cd" read from 0, end is 2, the text is "ab" and the next
    // read starts at 3.
    _at = nul ? end + 1 : end;
    return text;
}

std::string FuzzInput::rest()
{
    return take(_size);
}
