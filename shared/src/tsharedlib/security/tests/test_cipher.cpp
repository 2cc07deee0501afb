/*
 * Pins the encrypted forms down byte by byte and checks how they fail. Golden vectors fix the
 * output for given keys and values of n, round trips cover sizes and byte values, and damaged
 * texts have to be refused with a particular log message. Small helpers wrap the C-style calls and
 * free their malloc'ed results. The cipher settings are shared by the whole process, so the test
 * that changes them has to put the defaults back.
 */
#include "security/tcipher.h"
#include "security/tcipherchoices.h"
#include "security/tbase64.h"
#include "security/topensslwrapper.h"
#include "security/tests/tgoldenvectors.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// Lets unique_ptr release memory that came from malloc, for which its default delete would be
// wrong.
struct Freer
{
    void operator()(void* p) const { std::free(p); }
};

std::string hex(const unsigned char* data, int length)
{
    std::string text;
    // Room for two hex digits and the NUL that snprintf writes.
    char digits[3];
    for (int i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        text += digits;
    }
    return text;
}

const unsigned char* bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

// decryptFromBase64 as a string; false when it fails.
bool decrypt(const std::string& text, std::string& plain, int length = 0)
{
    unsigned char* data = nullptr;
    int dataLength = -1;
    // A length of 0 sets no bound, so reading ends at the NUL that c_str() provides.
    int ok = decryptFromBase64(text.c_str(), length, &data, &dataLength);
    // Takes ownership before the result is tested, so both exits free the buffer.
    std::unique_ptr<unsigned char, Freer> owner(data);
    if (!ok)
        return false;
    EXPECT_EQ(0, data[dataLength]) << "zero byte after the plain data";
    plain.assign(reinterpret_cast<char*>(data), static_cast<size_t>(dataLength));
    return true;
}

std::string encrypt(const std::string& plain)
{
    char* text = nullptr;
    int textLength = 0;
    EXPECT_EQ(1, encryptToBase64(bytes(plain), static_cast<int>(plain.size()), &text, &textLength));
    std::unique_ptr<char, Freer> owner(text);
    // textLength counts the NUL and strlen does not, hence the 1.
    EXPECT_EQ(std::strlen(text) + 1, static_cast<size_t>(textLength));
    return text;
}

std::string base64Of(const std::vector<unsigned char>& data)
{
    return base64Encode(data.data(), data.size());
}
}

TEST(Cipher, legacyProviderIsLoaded)
{
    // Both ciphers need this provider under OpenSSL 3, so look here first when the tests below
    // fail as well.
    EXPECT_TRUE(loadCipherProviders());
}

TEST(Cipher, goldenTextsEncodeAndDecode)
{
    for (const TGoldenText& golden : kGoldenTexts) {
        char* text = nullptr;
        int textLength = 0;
        // A given n makes the text repeatable; encryptToBase64 draws a random one, so its output
        // could not be compared with a constant.
        ASSERT_EQ(1, encryptToBase64WithKey(bytes(golden.data), static_cast<int>(golden.data.size()), golden.n, &text,
                                            &textLength));
        std::unique_ptr<char, Freer> owner(text);
        EXPECT_STREQ(golden.base64, text) << "n=" << golden.n;
        std::string plain;
        // Decrypts the golden text and not the one just made, so reading old data is tested
        // independently of the encoder.
        ASSERT_TRUE(decrypt(golden.base64, plain));
        EXPECT_EQ(golden.data, plain);
    }
}

TEST(Cipher, goldenDerivedKeys)
{
    for (const TGoldenKey& golden : kGoldenKeys) {
        unsigned char* key = nullptr;
        int length = 0;
        ASSERT_EQ(1, deriveKey(&key, golden.n, &length));
        std::unique_ptr<unsigned char, Freer> owner(key);
        EXPECT_EQ(golden.hex, hex(key, length));
    }
}

TEST(Cipher, derivedKeyLengthIsTwentyPlusNModulo256AtMost32)
{
    // At n = 12 the sum reaches the cap (20 + 12 = 32). 256 starts again at 20, while 300 mod 256
    // is 44, and 20 + 44 = 64 is cut to 32.
    const struct { int n; int length; } cases[] = {{0, 20}, {5, 25}, {12, 32}, {13, 32}, {256, 20}, {300, 32}, {32767, 32}};
    for (const auto& c : cases) {
        unsigned char* key = nullptr;
        int length = 0;
        deriveKey(&key, c.n, &length);
        std::free(key);
        EXPECT_EQ(c.length, length) << "n=" << c.n;
    }
}

TEST(Cipher, roundTripKeepsEveryInput)
{
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary.push_back(static_cast<char>(i));
    // The inputs include 0x01, the byte that also separates ciphertext from digits, and NULs;
    // neither may end the plain data early. The explicit count of 3 is needed because the
    // constructor would otherwise stop at the first NUL.
    const std::string inputs[] = {std::string(), "a", "12345678", binary, std::string(100000, '\x01'),
                                  std::string("\0\0\0", 3)};
    for (const std::string& input : inputs) {
        std::string plain;
        ASSERT_TRUE(decrypt(encrypt(input), plain)) << input.size();
        EXPECT_EQ(input, plain);
    }
}

TEST(Cipher, twoEncryptionsUsuallyDifferAndBothDecrypt)
{
    // Four texts, because two random values of n can coincide; the test fails only if all four are
    // equal.
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i)
        texts.push_back(encrypt("same data"));
    bool differ = false;
    for (const std::string& text : texts) {
        differ = differ || text != texts[0];
        std::string plain;
        ASSERT_TRUE(decrypt(text, plain));
        EXPECT_EQ("same data", plain);
    }
    EXPECT_TRUE(differ);
}

TEST(Cipher, brokenTextsAreRefused)
{
    const std::string valid = kGoldenTexts[1].base64;
    // The byte lists are encoded properly, so they pass the Base64 step and fail in the search for
    // a separator and digits. The cut texts fail earlier, because their lengths are no longer a
    // multiple of four characters.
    const struct { std::string text; const char* message; } cases[] = {
        {base64Of({'a', 'b', 'c', 'd'}), "Decrypt, Missing parameter"},
        // The separator at position 0 does not count.
        {base64Of({0x01, 'r', 's'}), "Decrypt, Missing parameter"},
        // A separator with no digits after it.
        {base64Of({'a', 'b', 0x01}), "Decrypt, Missing parameter"},
        // Bytes after the separator that are no shifted digits.
        {base64Of({'a', 'b', 0x01, '1', '2'}), "Decrypt, Missing parameter"},
        {valid.substr(0, valid.size() - 1), "Decrypt, Base64 decoding failed"},
        {valid.substr(0, 10), "Decrypt, Base64 decoding failed"},
        {std::string(), "Decrypt, Missing parameter"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so a message logged by an earlier one cannot satisfy the
        // check.
        TLogCapture log("Zorbel.RT.Security");
        std::string plain;
        EXPECT_FALSE(decrypt(c.text, plain)) << c.text;
        EXPECT_TRUE(log.contains(c.message)) << c.text;
    }
}

TEST(Cipher, wrongDigitsGiveABufferWarningNotGarbage)
{
    // The same ciphertext with n = 12344 instead of 12345.
    std::vector<unsigned char> data;
    std::string valid = kGoldenTexts[1].base64;
    ASSERT_TRUE(base64Decode(valid.c_str(), valid.size(), data));
    // The decoded bytes end with the shifted digits of n, so the last one is the units digit. With
    // the default shift, '5' (0x35 + 0x41 = 0x76) becomes '4' (0x75), and a different key is
    // derived.
    data.back() = static_cast<unsigned char>('4' + TCipherSettings::current().digitShift);
    TLogCapture log("Zorbel.RT.Security");
    std::string plain;
    bool decrypted = decrypt(base64Of(data), plain);
    // A wrong key can by chance leave bytes that look like valid padding, and decryption then
    // succeeds. Either outcome passes, provided that the original text does not come back; the log
    // message is expected only on failure.
    EXPECT_TRUE(!decrypted || plain != "Hello, Zorbel");
    if (!decrypted) {
        EXPECT_TRUE(log.contains("Decrypt, Buffer warning"));
    }
}

TEST(Cipher, decryptionReadsNoFurtherThanTheLength)
{
    // The text without its NUL, followed by bytes that would change it.
    std::string text = kGoldenTexts[1].base64;
    // Four more valid Base64 characters, which would be read as part of the text if the length
    // were ignored.
    std::string buffer = text + "QUJD";
    std::string plain;
    ASSERT_TRUE(decrypt(buffer, plain, static_cast<int>(text.size())));
    EXPECT_EQ("Hello, Zorbel", plain);
}

TEST(Cipher, bufferCipherAddsAtMostEightBytesAndUsesTheWholeKey)
{
    for (int selector : {0, 1}) {
        // Selector 1 gets a key as long as encKey, selector 0 one of the greatest derived length.
        const int keyLength = selector == 1 ? 5 : 32;
        std::vector<unsigned char> key(static_cast<size_t>(keyLength), 0x42);
        std::vector<unsigned char> otherKey = key;
        // One bit of the last byte differs, so equal outputs would mean the key was cut short, for
        // example to the 16 bytes OpenSSL uses for these ciphers by default.
        otherKey.back() ^= 1;
        // Lengths around the 8-byte block: padding adds 1 to 8 bytes, so 7 becomes 8, while 0
        // becomes 8 and 8 becomes 16.
        for (int length : {0, 1, 7, 8, 9, 64}) {
            std::vector<unsigned char> input(static_cast<size_t>(length), 0x33);
            unsigned char* first = nullptr;
            unsigned char* second = nullptr;
            int firstLength = 0, secondLength = 0;
            ASSERT_EQ(1, encryptBuffer(key.data(), keyLength, input.data(), length, &first, &firstLength, selector));
            ASSERT_EQ(1, encryptBuffer(otherKey.data(), keyLength, input.data(), length, &second, &secondLength,
                                       selector));
            std::unique_ptr<unsigned char, Freer> a(first), b(second);
            EXPECT_GT(firstLength, length);
            EXPECT_LE(firstLength, length + 8);
            EXPECT_EQ(0, first[firstLength]);
            EXPECT_NE(hex(first, firstLength), hex(second, secondLength)) << "last key byte ignored";

            unsigned char* plain = nullptr;
            int plainLength = 0;
            ASSERT_EQ(1, decryptBuffer(key.data(), keyLength, first, firstLength, &plain, &plainLength, selector));
            std::unique_ptr<unsigned char, Freer> c(plain);
            EXPECT_EQ(hex(input.data(), length), hex(plain, plainLength));
        }
    }
}

TEST(Cipher, goldenEncKeyOutput)
{
    // Reads the settings in force, so the golden value matches only while the defaults are set.
    const TCipherSettings settings = TCipherSettings::current();
    unsigned char* out = nullptr;
    int outLength = 0;
    const std::string plain = kGoldenEncPlain;
    ASSERT_EQ(1, encryptBuffer(settings.encKey.data(), 5, bytes(plain), static_cast<int>(plain.size()), &out, &outLength, 1));
    std::unique_ptr<unsigned char, Freer> owner(out);
    EXPECT_EQ(kGoldenEncHex, hex(out, outLength));
}

TEST(CipherSettings, settingsChangeTheFormAndRefuseUnreadableShifts)
{
    const TCipherSettings defaults = TCipherSettings::current();
    TCipherSettings changed = defaults;
    changed.iv[0] ^= 0xff;
    // Until the defaults are back, the output is checked with EXPECT, because a failing ASSERT
    // would return with the changed IV still in force for later tests.
    ASSERT_TRUE(TCipherSettings::set(changed));
    char* text = nullptr;
    int textLength = 0;
    const std::string& data = kGoldenTexts[1].data;
    encryptToBase64WithKey(bytes(data), static_cast<int>(data.size()), kGoldenTexts[1].n, &text, &textLength);
    std::unique_ptr<char, Freer> owner(text);
    EXPECT_STRNE(kGoldenTexts[1].base64, text);
    ASSERT_TRUE(TCipherSettings::set(defaults));

    TCipherSettings unreadable = defaults;
    unreadable.digitShift = static_cast<unsigned char>(0x100 - '1');  // '1' would become 0x00
    EXPECT_FALSE(TCipherSettings::set(unreadable));
    unreadable.digitShift = static_cast<unsigned char>(0x101 - '9');  // '9' would become 0x01
    EXPECT_FALSE(TCipherSettings::set(unreadable));
    // A refused set() must leave the stored settings untouched.
    EXPECT_EQ(defaults.digitShift, TCipherSettings::current().digitShift);
}
