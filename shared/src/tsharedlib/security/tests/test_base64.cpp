/*
 * Holds the Base64 encoder to APR's output, byte for byte, and the decoder to reversing it. Four
 * fill patterns are run through every length from 0 to 300, and the first mismatch stops the test,
 * naming the pattern and the length.
 */
#include "security/tbase64.h"

#include <apr_base64.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
std::string aprEncoding(const std::vector<unsigned char>& data)
{
    std::string text(static_cast<size_t>(apr_base64_encode_len(static_cast<int>(data.size()))), '\0');
    const int written = apr_base64_encode_binary(&text[0], data.data(), static_cast<int>(data.size()));
    // APR counts the closing NUL in its lengths, so three bytes give 5, of which 4 are text.
    text.resize(written > 0 ? static_cast<size_t>(written - 1) : 0);
    return text;
}
}

// Every length's remainder (none, one or two bytes after whole groups) and
// every byte value, in bytes that fill each 6-bit place in turn.
TEST(Base64, EncodingIsAprsForEveryLengthAndByteAndDecodesBack)
{
    struct Fill {
        const char* name;
        unsigned char (*byte)(size_t index);
    };
    // The counting pattern contains every byte value once the length reaches 256, then wraps to
    // 0x00.
    const Fill fills[] = {
        {"zeros", [](size_t) -> unsigned char { return 0x00; }},
        {"ones", [](size_t) -> unsigned char { return 0xff; }},
        {"counting", [](size_t i) -> unsigned char { return static_cast<unsigned char>(i); }},
        {"scrambled", [](size_t i) -> unsigned char { return static_cast<unsigned char>((i * 2654435761u) >> 13); }},
    };
    for (const Fill& fill : fills) {
        for (size_t length = 0; length <= 300; ++length) {
            std::vector<unsigned char> data(length);
            for (size_t i = 0; i < length; ++i)
                data[i] = fill.byte(i);
            const std::string text = base64Encode(data.data(), data.size());
            ASSERT_EQ(aprEncoding(data), text) << fill.name << ", " << length << " bytes";
            std::vector<unsigned char> back;
            ASSERT_TRUE(base64Decode(text.data(), text.size(), back)) << fill.name << ", " << length << " bytes";
            ASSERT_EQ(data, back) << fill.name << ", " << length << " bytes";
        }
    }
    // data() of an empty vector may or may not be null, so the null pointer gets a check of its
    // own.
    EXPECT_EQ("", base64Encode(nullptr, 0));
}
