#include "xml/tjsonbuilder.h"

#include "log/tassert.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace TJSON {
const char* const OPEN_OBJECT = "{";
const char* const CLOSE_OBJECT = "}";
const char* const OPEN_LIST = "[";
const char* const CLOSE_LIST = "]";
const char* const QUOTE = "\"";
const char* const COLON = ":";
const char* const COMMA = ",";
}

namespace {
// From this many bytes to come, a text's fresh pages are mapped at once.
const size_t kPopulateBytes = 256 * 1024;

// The short escape letter of a byte, or 0 when it has none.
constexpr char shortEscape(unsigned char c)
{
    switch (c) {
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 12: return 'f';
    case 13: return 'r';
    case 34: return '"';
    case 92: return '\\';
    default: return 0;
    }
}

// Per byte: 0 for one that goes as it is, else its short escape letter, or
// 'u' for the \u00XX form.
constexpr std::array<char, 256> makeEscapes()
{
    std::array<char, 256> table{};
    for (size_t c = 0; c < table.size(); ++c) {
        const auto byte = static_cast<unsigned char>(c);
        if (TJSONBuilder::needsEscape(byte))
            table[c] = shortEscape(byte) ? shortEscape(byte) : 'u';
    }
    return table;
}

constexpr std::array<char, 256> kEscapes = makeEscapes();
}

std::string TJSONBuilder::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

void TJSONBuilder::appendEscaped(std::string& out, const std::string& text)
{
    appendEscaped(out, text.data(), text.size());
}

void TJSONBuilder::appendEscaped(std::string& out, const char* text, size_t size)
{
    // Runs that need no escape are appended whole.
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!kEscapes[c])
            continue;
        out.append(text + run, i - run);
        run = i + 1;
        char escaped[kMostEscaped];
        out.append(escaped, static_cast<size_t>(writeEscaped(escaped, c) - escaped));
    }
    out.append(text + run, size - run);
}

char* TJSONBuilder::writeEscaped(char* at, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    const char letter = kEscapes[c];
    if (!letter) {
        *at++ = static_cast<char>(c);
    } else if (letter != 'u') {
        *at++ = '\\';
        *at++ = letter;
    } else {
        std::memcpy(at, "\\u00", 4);
        at[4] = hex[c >> 4];
        at[5] = hex[c & 0xf];
        at += 6;
    }
    return at;
}

char* TJSONBuilder::writeEscaped(char* at, const char* text)
{
    // Runs that need no escape are copied whole.
    const char* run = text;
    for (;; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        // The terminator is among the bytes to escape: it ends the run too.
        if (!needsEscape(c))
            continue;
        std::memcpy(at, run, static_cast<size_t>(text - run));
        at += text - run;
        if (!c)
            return at;
        at = writeEscaped(at, c);
        run = text + 1;
    }
}

void TJSONBuilder::commaUnlessFirst()
{
    if (!_firstInList)
        _stream << TJSON::COMMA;
}

void TJSONBuilder::quoted(const std::string& text)
{
    _stream << TJSON::QUOTE << text << TJSON::QUOTE;
}

void TJSONBuilder::openObject(const std::string& name)
{
    commaUnlessFirst();
    _stream << TJSON::OPEN_OBJECT;
    quoted(name);
    _stream << TJSON::COLON;
    _firstInList = true;
}

void TJSONBuilder::addValue(const std::string& name)
{
    TASSERT_DEFAULT(!_firstInList);
    _stream << TJSON::COMMA;
    quoted(name);
    _stream << TJSON::COLON;
    _firstInList = true;
}

void TJSONBuilder::writeListEntry(const std::string& name, const std::string& value)
{
    TASSERT_DEFAULT(!_firstInList);
    _stream << TJSON::COMMA;
    quoted(name);
    _stream << TJSON::COLON;
    quoted(escape(value));
    _firstInList = false;
}

void TJSONBuilder::openObjectWithPair(const std::string& name, const std::string& value)
{
    commaUnlessFirst();
    _stream << TJSON::OPEN_OBJECT;
    quoted(name);
    _stream << TJSON::COLON;
    quoted(escape(value));
    _firstInList = false;
}

void TJSONBuilder::openObjectWithPair(const std::string& name, int64_t value)
{
    openObjectWithPair(name, std::to_string(value));
}

void TJSONBuilder::closeObject()
{
    _stream << TJSON::CLOSE_OBJECT;
    _firstInList = false;
}

void TJSONBuilder::openList()
{
    commaUnlessFirst();
    _stream << TJSON::OPEN_LIST;
    _firstInList = true;
}

void TJSONBuilder::closeList()
{
    _stream << TJSON::CLOSE_LIST;
    _firstInList = false;
}

void TJSONBuilder::reserveFor(std::string& out, size_t items, size_t itemSize)
{
    const size_t more = items * itemSize;
    const size_t wanted = out.size() + more + more / 2;
    if (wanted <= out.capacity())
        return;
    out.reserve(wanted);
    // Fresh pages the items will fill are mapped in one call rather than
    // one fault at a time as they are written; the spare half is left as is.
    // Asking only maps: what the pages hold stays as it is.
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (more < kPopulateBytes)
        return;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(out.data() + out.size()) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(out.data() + out.size() + more) & ~(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}
