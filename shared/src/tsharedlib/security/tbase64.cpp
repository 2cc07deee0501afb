#include "security/tbase64.h"

#include "base/tcpufeatures.h"

#include <apr_base64.h>

#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {
#if defined(__x86_64__) && defined(__GNUC__)
const bool kAvx2 = TCpuFeatures::hasAvx2();

// Twenty-four bytes into thirty-two characters a step, while thirty-two
// bytes can be read, where the processor has AVX2 (the method of Mula and
// Lemire): each lane takes twelve bytes, their 6-bit places are moved into
// bytes of their own by two multiplies, and the alphabet is one look-up of
// an offset per character. The bytes left go through the plain steps; the
// answer says how many went here.
__attribute__((target("avx2"))) size_t encodeAvx2(const unsigned char* data, size_t length, char* out)
{
    // The first twelve bytes into the upper three dwords of the low lane,
    // the next twelve into the lower three of the high lane.
    const __m256i spread = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    // Each group of three bytes as b1 b0 b2 b1: its four places then lie in
    // the two 16-bit halves of a dword.
    const __m256i groups = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                             'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t done = 0;
    for (; done + 32 <= length; done += 24, out += 32) {
        __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + done));
        in = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(in, spread), groups);
        const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                                _mm256_set1_epi32(0x04000040));
        const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                               _mm256_set1_epi32(0x01000010));
        const __m256i places = _mm256_or_si256(high, low);
        // 0-25 pick entry 13, 26-51 entry 0, 52-61 entries 1-10, 62 and 63 entries 11 and 12.
        __m256i entry = _mm256_subs_epu8(places, _mm256_set1_epi8(51));
        entry = _mm256_or_si256(entry, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), places),
                                                        _mm256_set1_epi8(13)));
        const __m256i text = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, entry), places);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
    }
    return done;
}
#endif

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
#if defined(__x86_64__) && defined(__GNUC__)
    if (kAvx2) {
        i = encodeAvx2(data, length, out);
        out += i / 3 * 4;
    }
#endif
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
