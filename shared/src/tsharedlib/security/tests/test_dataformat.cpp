/*
 * Checks the coder chain from the parsing of its names to complete round trips, then single coders
 * at their limits: where Base64 stops reading, how far the zlib decoder lets its output grow, and
 * which damaged data is refused. The ENC output is compared with a golden vector, since a changed
 * key, IV or cipher would make existing data unreadable. Compressed inputs for the zlib tests come
 * straight from the library, so that decoder is not tested only against its own encoder.
 */
#include "security/tdataformat.h"
#include "security/tzlibcoder.h"
#include "security/tests/tgoldenvectors.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string text(const TDataCoder::Buffer& buffer, size_t length)
{
    return std::string(reinterpret_cast<const char*>(buffer.get()), length);
}

std::string compressed(const std::string& data)
{
    // compressBound gives zlib's worst case, so compress cannot run out of room here.
    std::vector<unsigned char> out(compressBound(data.size()));
    uLongf length = out.size();
    compress(out.data(), &length, bytes(data), data.size());
    return std::string(reinterpret_cast<char*>(out.data()), length);
}

// Data that zlib shrinks by a factor between 64 and 128.
std::string hundredFold()
{
    std::string data;
    // A fixed start value gives the same bytes on each run. The 1100 noisy bytes hardly shrink and
    // the 120000 zeros nearly vanish, so the packed size is mostly those 1100 bytes, against
    // 121100 unpacked.
    unsigned state = 12345;
    for (int i = 0; i < 1100; ++i) {
        state = state * 1103515245u + 12345u;
        data.push_back(static_cast<char>(state >> 16));
    }
    return data + std::string(120000, '\0');
}
}

TEST(DataFormat, chainNamesFromDescriptions)
{
    // Names are matched with their case, so "zlib.Base64" yields no coder at all, and the empty
    // pieces from doubled or outer dots disappear from the name.
    const struct { const char* description; const char* name; } cases[] = {
        {"ZLIB.BASE64", "ZLIB.BASE64"}, {"BASE64..XYZ", "BASE64"}, {"", ""},
        {"zlib.Base64", ""}, {"ENC.ZLIB.BASE64", "ENC.ZLIB.BASE64"}, {".ENC.", "ENC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, TDataFormat(c.description).chainName()) << c.description;
    TDataFormat appended("ZLIB");
    // setChain adds to the coders already there and does not replace them.
    appended.setChain("BASE64");
    EXPECT_EQ("ZLIB.BASE64", appended.chainName());
}

TEST(DataFormat, everyChainDecodesItsEncoding)
{
    std::string binary;
    for (int i = 0; i < 1000; ++i)
        binary.push_back(static_cast<char>(i % 251));
    // The empty input goes through each chain too: a coder has to bring back length 0 and not
    // report a failure.
    const std::string inputs[] = {std::string(), "x", "an offline message body", binary};
    for (const char* chain : {"BASE64", "ZLIB", "ENC", "ZLIB.BASE64", "ENC.BASE64", "ENC.ZLIB.BASE64"}) {
        TDataFormat format(chain);
        for (const std::string& input : inputs) {
            TDataCoder::Buffer encoded, decoded;
            size_t encodedLength = 0, decodedLength = 0;
            ASSERT_TRUE(format.encode(bytes(input), input.size(), encoded, encodedLength)) << chain;
            ASSERT_TRUE(format.decode(encoded.get(), encodedLength, decoded, decodedLength)) << chain;
            EXPECT_EQ(input, text(decoded, decodedLength)) << chain << " " << input.size();
        }
    }
}

TEST(DataFormat, emptyChainEncodesToNothingAndCannotDecode)
{
    TDataFormat empty;
    TDataCoder::Buffer result;
    // A value the call has to overwrite, so a length left unset would be noticed.
    size_t length = 99;
    EXPECT_TRUE(empty.encode(bytes("abc"), 3, result, length));
    EXPECT_EQ(0u, length);
    TDataCoder::Buffer none;
    EXPECT_FALSE(empty.decode(bytes("abc"), 3, none, length));
    EXPECT_FALSE(none);
}

TEST(DataFormat, base64LinesAndBounds)
{
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i);
    TDataFormat base64("BASE64");
    TDataCoder::Buffer encoded, plain, broken;
    size_t encodedLength = 0, plainLength = 0, brokenLength = 0;
    ASSERT_TRUE(base64.encode(bytes(data), data.size(), encoded, encodedLength));
    // The encoded length counts a closing NUL, which is left off here.
    const std::string whole = text(encoded, encodedLength - 1);
    EXPECT_EQ('\0', encoded[encodedLength - 1]);
    std::string lines;
    // Breaks the text into lines of 76 characters, whose CR and LF the decoder has to skip. 300
    // bytes give 400 characters, so five full lines and one of 20.
    for (size_t at = 0; at < whole.size(); at += 76)
        lines += whole.substr(at, 76) + "\r\n";
    ASSERT_TRUE(base64.decode(bytes(lines), lines.size(), plain, plainLength));
    EXPECT_EQ(data, text(plain, plainLength));

    // Only the given length is read, even without a NUL.
    const std::string followed = whole + "QUJD";
    ASSERT_TRUE(base64.decode(bytes(followed), whole.size(), plain, plainLength));
    EXPECT_EQ(data, text(plain, plainLength));
    // A cut text is refused.
    EXPECT_FALSE(base64.decode(bytes(whole), whole.size() - 3, broken, brokenLength));
}

TEST(DataFormat, zlibGrowsItsBufferUpToTheCap)
{
    const std::string data = hundredFold();
    const std::string packed = compressed(data);
    const double ratio = double(data.size()) / packed.size();
    // These two limits check the test data, not the decoder, since the packed size depends on the
    // zlib in use.
    ASSERT_GT(ratio, 64.0);
    ASSERT_LE(ratio, 128.0);
    TDataCoder::Buffer result;
    size_t length = 0;
    ASSERT_TRUE(TZlibCoder().decode(bytes(packed), packed.size(), result, length));
    EXPECT_EQ(data, text(result, length));
    // Beyond the cap: refused, not grown without end.
    EXPECT_FALSE(TZlibCoder(data.size() - 1).decode(bytes(packed), packed.size(), result, length));
    // The cap is inclusive: a result of exactly that size is accepted, while the call above, with
    // a cap one byte lower, is refused.
    EXPECT_TRUE(TZlibCoder(data.size()).decode(bytes(packed), packed.size(), result, length));
}

TEST(DataFormat, corruptOrEmptyZlibDataFails)
{
    std::string packed = compressed(std::string(5000, 'z') + "tail");
    std::string corrupt = packed;
    // Damage in the middle has to surface either while inflating or in the Adler-32 checksum that
    // closes a zlib stream.
    corrupt[packed.size() / 2] ^= 0x55;
    TDataCoder::Buffer result;
    size_t length = 0;
    TZlibCoder zlib;
    EXPECT_FALSE(zlib.decode(bytes(corrupt), corrupt.size(), result, length));
    // The last four bytes are that checksum, so the compressed data is complete here and only its
    // check value is missing.
    EXPECT_FALSE(zlib.decode(bytes(packed), packed.size() - 4, result, length));
    EXPECT_FALSE(zlib.decode(bytes(packed), 0, result, length));
}

TEST(DataFormat, encCoderIsFrozen)
{
    TDataFormat enc("ENC");
    TDataCoder::Buffer result;
    size_t length = 0;
    // The raw cipher test uses the same vector, so the coder may add nothing of its own, such as
    // the spare zero byte, to the reported length.
    const std::string plain = kGoldenEncPlain;
    ASSERT_TRUE(enc.encode(bytes(plain), plain.size(), result, length));
    std::string hex;
    char digits[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", result[i]);
        hex += digits;
    }
    EXPECT_EQ(kGoldenEncHex, hex);
    TDataCoder::Buffer wrong;
    // Three bytes are not a whole 8-byte block, so decryption cannot finish.
    EXPECT_FALSE(enc.decode(bytes(plain), 3, wrong, length));
}
