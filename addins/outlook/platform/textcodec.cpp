/*
 * Converts text between UTF-8 and UTF-16 by way of code points, one character at a time. Both
 * directions build their result in a local string and assign it only at the end, so a failed call
 * leaves the caller's output as it was. Empty input succeeds with empty output.
 */
#include "platform/textcodec.h"

#include <cstdint>

namespace wexmar {

bool TextCodec::utf8ToUtf16(const std::string& in, std::u16string& out)
{
    // The smallest code point that needs 0, 1, 2 or 3 continuation bytes. Anything lower is
    // overlong: C0 AF decodes to 0x2F, below 0x80, and fails.
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    std::u16string result;
    for (size_t i = 0; i < in.size();) {
        const unsigned char lead = static_cast<unsigned char>(in[i]);
        int extra;
        uint32_t code;
        if (lead < 0x80) {
            extra = 0;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up.
            return false;
        }
        // The last byte of the sequence must lie inside the string, which makes the reads below
        // valid.
        if (i + extra >= in.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(in[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
        // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give D83D, the lower ten
        // DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (code >> 10));
            result += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            result += static_cast<char16_t>(code);
        }
    }
    out = result;
    return true;
}

bool TextCodec::utf16ToUtf8(const std::u16string& in, std::string& out)
{
    std::string result;
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t code = in[i];
        // A low surrogate is valid only behind a high one, and the pair branch below consumes it
        // there.
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF)
                return false;
            // The increment skips the low half. The largest pair gives 0x10FFFF, so no upper limit
            // has to be checked.
            code = 0x10000 + ((code - 0xD800) << 10) + (in[++i] - 0xDC00);
        }
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            // U+00E9 becomes C3 A9.
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    out = result;
    return true;
}

}
