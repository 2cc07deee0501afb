/*
 * Converts, trims, splits and checks short texts, and holds a few small number helpers. The
 * functions keep no state between calls and report through their return value or output buffer.
 * Null pointers are accepted by ToWString and BytesToHex, which then give an empty text.
 */
#include "host/utilities.h"

#include "platform/textcodec.h"

#include <cctype>

namespace wexmar {

std::string Utilities::UTF16ToUTF8(const std::u16string& text)
{
    std::string out;
    if (!TextCodec::utf16ToUtf8(text, out)) {
        // Cleared after a failure so that no partly converted text reaches the caller.
        LOG4CXX_ERROR(getLogger("addin.utils"), " Failed to convert UTF16 string to UTF8.");
        out.clear();
    }
    return out;
}

std::u16string Utilities::UTF8ToUTF16(const std::string& text)
{
    std::u16string out;
    if (!TextCodec::utf8ToUtf16(text, out))
        out.clear();
    return out;
}

std::u16string Utilities::ToWString(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

std::string Utilities::Trim(const std::string& text)
{
    // std::isspace is undefined for negative values, which a plain char above 0x7F can have; hence
    // the cast.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t first = 0;
    while (first < text.size() && blank(text[first]))
        ++first;
    size_t last = text.size();
    // Stopping at first keeps an all-blank text from running below it; the result is then empty.
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Splits at the last separator of either kind: "C:\a/b.txt" gives "b.txt". A path without one
// gives "", and so does a path that ends in one.
std::string Utilities::FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// Keeps the closing separator, so a file name can be appended directly; without any separator the
// result is "".
std::string Utilities::DirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Utilities::RemoveNewlines(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\n')
            out += c;
    return out;
}

bool Utilities::IsValidEmailAddress(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size() && text[i] != ' '; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x21 || c > 0x7E || c == '<' || c == '>' || c == '&' || c == '\'' || c == '"')
            return false;
    }
    for (; i < text.size(); ++i)
        if (text[i] != ' ')
            return false;
    return true;
}

void Utilities::ByteToHex(uint8_t byte, char out[3])
{
    static const char digits[] = "0123456789abcdef";
    // The high half comes first: 0xAF gives "af".
    out[0] = digits[byte >> 4];
    out[1] = digits[byte & 15];
    out[2] = '\0';
}

std::string Utilities::BytesToHex(const uint8_t* bytes, size_t count)
{
    std::string out;
    char pair[3];
    for (size_t i = 0; bytes && i < count; ++i) {
        ByteToHex(bytes[i], pair);
        out += pair;
    }
    return out;
}

int Utilities::DaysInMonth(int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month >= 1 && month <= 12 ? days[month - 1] : 0;
}

int Utilities::HighestBitOfMask(int mask)
{
    // Tries 128 down to 1: a mask of 0x0A gives 8, and one with only higher bits set, such as
    // 0x100, gives 0.
    for (int bit = 128; bit; bit >>= 1)
        if (mask & bit)
            return bit;
    return 0;
}

}
