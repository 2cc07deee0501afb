/*
 * Stores file content as encrypted Base64 text and reads it back, through two overridden hooks of
 * TFile. Encoding fills a string, while decoding works in place and overwrites the text in the
 * caller's buffer with the plain data.
 */
#include "security/tencryptedfile.h"

#include "security/tcipher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

bool TEncryptedFile::encode(const void* data, size_t length, std::string& stored)
{
    if (length > size_t(INT32_MAX) / 2)
        return false;
    char* text = nullptr;
    int textLength = 0;
    bool ok = encryptToBase64(static_cast<const unsigned char*>(data), static_cast<int>(length), &text,
                              &textLength);
    // textLength counts the closing NUL, so that byte is stored as well.
    if (ok)
        stored.assign(text, static_cast<size_t>(textLength));
    std::free(text);
    return ok;
}

size_t TEncryptedFile::decode(char* buffer, size_t storedLength, size_t capacity)
{
    unsigned char* plain = nullptr;
    int plainLength = 0;
    const int bound = storedLength > INT32_MAX ? INT32_MAX : static_cast<int>(storedLength);
    size_t result = 0;
    // Failure, empty content and plain data larger than capacity all give 0, and the buffer then
    // keeps its text.
    if (decryptFromBase64(buffer, bound, &plain, &plainLength) && plainLength > 0 &&
        static_cast<size_t>(plainLength) <= capacity) {
        std::memcpy(buffer, plain, static_cast<size_t>(plainLength));
        result = static_cast<size_t>(plainLength);
    }
    std::free(plain);
    return result;
}
