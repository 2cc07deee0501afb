#pragma once
#include <cstdint>
#include <sstream>
#include <string>

// Punctuation shared by every JSON writer of the program.
namespace TJSON {
extern const char* const OPEN_OBJECT;   // "{"
extern const char* const CLOSE_OBJECT;  // "}"
extern const char* const OPEN_LIST;     // "["
extern const char* const CLOSE_LIST;    // "]"
extern const char* const QUOTE;         // "\""
extern const char* const COLON;         // ":"
extern const char* const COMMA;         // ","
}

// Writes JSON text for code that has no record to write (rows straight from
// the database), keeping track of whether a separating comma is due. No white
// space is written. Names are written as given (they are the program's own);
// text values are escaped. Every opening call needs one closing call; nothing
// checks that the text is well formed.
//
// Example, an object holding a list:
//   openObject("Contact"); openObjectWithPair("FirstName", "Ann");
//   writeListEntry("LastName", "Lee"); addValue("Alts"); openList();
//   openObjectWithPair("Alt", "a@x"); closeObject(); closeList(); closeObject();
class TJSONBuilder
{
public:
    TJSONBuilder() = default;
    TJSONBuilder(const TJSONBuilder&) = delete;
    TJSONBuilder& operator=(const TJSONBuilder&) = delete;

    // [","]{"name":   (first-in-list afterwards)
    void openObject(const std::string& name);
    // ,"name":   the value follows; only after an item at this level.
    void addValue(const std::string& name);
    // ,"name":"value"   only after an item at this level.
    void writeListEntry(const std::string& name, const std::string& value);
    // [","]{"name":"value"
    void openObjectWithPair(const std::string& name, const std::string& value);
    // [","]{"name":"<decimal>"
    void openObjectWithPair(const std::string& name, int64_t value);
    // }
    void closeObject();
    // [","][   (first-in-list afterwards)
    void openList();
    // ]
    void closeList();

    bool isFirstInList() const { return _firstInList; }
    std::string str() const { return _stream.str(); }

    // text as the inside of a JSON string: backspace, tab, line feed, form
    // feed, carriage return, double quote and backslash as two-character
    // escapes, every other byte below 0x20 as \u00XX; all else unchanged.
    static std::string escape(const std::string& text);
    // Whether escape changes the byte.
    static constexpr bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }
    // Appends the escaped text to out.
    static void appendEscaped(std::string& out, const std::string& text);
    static void appendEscaped(std::string& out, const char* text, size_t size);
    // The most bytes escape gives for one byte.
    static constexpr size_t kMostEscaped = 6;
    // Writes the escaped text of NUL-terminated text at `at`, which has room
    // for kMostEscaped bytes a byte; the end of what it wrote.
    static char* writeEscaped(char* at, const char* text);
    // Writes c escaped at `at`; the end of what it wrote.
    static char* writeEscaped(char* at, unsigned char c);
    // Room in out for items more of about itemSize bytes each, and half as
    // much again: a long text grown a piece at a time is otherwise copied
    // into fresh memory at every doubling. Pages never written cost nothing.
    static void reserveFor(std::string& out, size_t items, size_t itemSize);

private:
    void commaUnlessFirst();
    void quoted(const std::string& text);

    std::ostringstream _stream;
    bool _firstInList = true;
};
