#include "security/tbase64.h"

#include <apr_base64.h>

#include <climits>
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
    std::string text(static_cast<size_t>(apr_base64_encode_len(static_cast<int>(length))), '\0');
    int written = apr_base64_encode_binary(&text[0], data, static_cast<int>(length));
    text.resize(written > 0 ? static_cast<size_t>(written - 1) : 0);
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
