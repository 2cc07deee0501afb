#include "security/tbase64.h"

#include <apr_base64.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace {
bool isAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}
}

std::string base64Encode(const unsigned char* data, size_t length)
{
    if (length > size_t(INT_MAX / 4 * 3 - 3))
        return std::string();
    // Two characters per table look-up: each 12 bits of a 3-byte group.
    static const struct Pairs {
        char text[4096][2];
        Pairs()
        {
            static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 4096; ++i) {
                text[i][0] = alphabet[i >> 6];
                text[i][1] = alphabet[i & 63];
            }
        }
    } pairs;
    std::string text((length + 2) / 3 * 4, '\0');
    char* out = &text[0];
    size_t i = 0;
    // Two groups a step while eight bytes can be read in one load: the
    // first six go into the step's eight characters.
    for (; i + 8 <= length; i += 6, out += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        const uint64_t bits = word >> 16;
        std::memcpy(out, pairs.text[bits >> 36], 2);
        std::memcpy(out + 2, pairs.text[(bits >> 24) & 0xfff], 2);
        std::memcpy(out + 4, pairs.text[(bits >> 12) & 0xfff], 2);
        std::memcpy(out + 6, pairs.text[bits & 0xfff], 2);
    }
    for (; i + 3 <= length; i += 3, out += 4) {
        const uint32_t group = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        std::memcpy(out, pairs.text[group >> 12], 2);
        std::memcpy(out + 2, pairs.text[group & 0xfff], 2);
    }
    if (i < length) {
        // The last one or two bytes, padded with "=" as APR pads them.
        const uint32_t group = uint32_t(data[i]) << 16 | (i + 1 < length ? uint32_t(data[i + 1]) << 8 : 0);
        std::memcpy(out, pairs.text[group >> 12], 2);
        out[2] = i + 1 < length ? pairs.text[group & 0xfff][0] : '=';
        out[3] = '=';
    }
    return text;
}

bool base64Decode(const char* text, size_t length, std::vector<unsigned char>& out,
                  bool skipLineBreaks, size_t maxOutput)
{
    out.clear();
    if (!text && length != 0)
        return false;
    std::string clean;
    size_t padding = 0;
    for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
        char c = text[i];
        if (skipLineBreaks && (c == '\r' || c == '\n'))
            continue;
        if (c == '=') {
            if (++padding > 2)
                return false;
        } else if (!isAlphabet(c) || padding > 0) {
            break;
        }
        clean.push_back(c);
    }
    if (clean.size() % 4 != 0 || clean.size() / 4 * 3 > maxOutput + 2 || clean.size() > size_t(INT_MAX / 2))
        return false;
    if (clean.empty())
        return true;
    std::vector<unsigned char> plain(static_cast<size_t>(apr_base64_decode_len(clean.c_str())) + 1);
    int decoded = apr_base64_decode_binary(plain.data(), clean.c_str());
    if (decoded < 0 || static_cast<size_t>(decoded) > maxOutput)
        return false;
    plain.resize(static_cast<size_t>(decoded));
    out.swap(plain);
    return true;
}
