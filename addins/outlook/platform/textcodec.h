#pragma once
#include <string>

namespace wexmar {

// Strict conversions between UTF-8 and UTF-16: a broken sequence, an
// overlong form, a lone surrogate or a code point above U+10FFFF fails.
class TextCodec
{
public:
    static bool utf8ToUtf16(const std::string& in, std::u16string& out);
    static bool utf16ToUtf8(const std::u16string& in, std::string& out);
};

}
