/*
 * Encrypts bytes into a self-contained Base64 text and back. The number n travels inside the text:
 * the key is derived from it, the data is run through Blowfish, and a separator and the shifted
 * digits of n are appended before encoding. Decryption decodes, finds n behind the last separator,
 * derives the same key and reverses the cipher. Both directions read TCipherSettings::current(),
 * so a text opens only under the settings it was made with. Functions return 1 or 0, and buffers
 * handed out come from malloc or calloc and belong to the caller.
 */
#include "security/tcipher.h"

#include "log/tassert.h"
#include "security/tbase64.h"
#include "security/tcipherchoices.h"
#include "security/topensslwrapper.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
const TLoggerPtr& securityLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.Security");
    return logger;
}

// Stands between the cipher bytes and the digits of n. Cipher bytes may hold the same value, which
// is why decryption searches from the end.
constexpr unsigned char kSeparator = 0x01;

// Wipes the key before it goes back to the allocator.
void freeKey(unsigned char* key, int length)
{
    // OPENSSL_cleanse is not optimised away, as a plain memset just before free could be.
    if (key)
        OPENSSL_cleanse(key, static_cast<size_t>(length));
    std::free(key);
}

// Runs one whole buffer through CBC in either direction: 1 encrypts, 0 decrypts. Cipher 1 is
// CAST5, any other number Blowfish. The output pointer is set only after the final step succeeds,
// so a failure leaves nothing to free.
int runCipher(const unsigned char* key, int keyLength, const unsigned char* input, int inputLength,
              unsigned char** output, int* outputLength, int cipher, int direction)
{
    const TLoggerPtr& logger = securityLogger();
    // The upper bound on the length keeps the additions for padding and the closing NUL within
    // int.
    if (!output || !outputLength || !key || keyLength <= 0 || inputLength < 0 ||
        (!input && inputLength > 0) || inputLength > INT_MAX - 16) {
        LOG4CXX_WARN(logger, "Unable to run EVP_CipherInit_ex_c");
        return 0;
    }
    *output = nullptr;
    *outputLength = 0;
    const TCipherSettings settings = TCipherSettings::current();
    const EVP_CIPHER* type = cipher == 1 ? EVP_cast5_cbc_c() : EVP_bf_cbc_c();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new_c();
    // The cipher is chosen first without a key, because the key length has to be set before the
    // key itself is loaded.
    if (!ctx || !type || EVP_CipherInit_ex_c(ctx, type, nullptr, nullptr, direction) != 1) {
        LOG4CXX_WARN(logger, "Unable to run EVP_CipherInit_ex_c");
        EVP_CIPHER_CTX_free_c(ctx);
        return 0;
    }
    if (EVP_CIPHER_CTX_set_key_length_c(ctx, keyLength) != 1) {
        LOG4CXX_WARN(logger, "Unable to run EVP_CIPHER_CTX_set_key_length_c");
        EVP_CIPHER_CTX_free_c(ctx);
        return 0;
    }
    if (EVP_CipherInit_ex_c(ctx, nullptr, key, settings.iv.data(), direction) != 1) {
        LOG4CXX_WARN(logger, "Unable to run EVP_CipherInit_ex_c");
        EVP_CIPHER_CTX_free_c(ctx);
        return 0;
    }
    // Both ciphers have 8-byte blocks, so padding adds 1 to 8 bytes: 16 bytes of input become 24,
    // plus the NUL makes 25 of the 26 allocated.
    auto* out = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(inputLength) + 10, 1));
    TASSERT(logger, out != NULL);
    int updated = 0;
    // Empty input may come with a null pointer; out then serves as a valid address from which no
    // bytes are read.
    if (EVP_CipherUpdate_c(ctx, out, &updated, input ? input : out, inputLength) != 1) {
        LOG4CXX_WARN(logger, "Unable to run EVP_CipherUpdate_c");
        EVP_CIPHER_CTX_free_c(ctx);
        std::free(out);
        return 0;
    }
    int finished = 0;
    // When decrypting, this fails on a partial block or bad padding, which is how a wrong key
    // usually shows.
    if (EVP_CipherFinal_ex_c(ctx, out + updated, &finished) != 1) {
        LOG4CXX_WARN(logger, "Unable to run EVP_CipherFinal_ex_c");
        EVP_CIPHER_CTX_free_c(ctx);
        std::free(out);
        return 0;
    }
    EVP_CIPHER_CTX_free_c(ctx);
    *outputLength = updated + finished;
    // The NUL is not counted in the length; it lets callers treat decrypted text as a C string.
    out[*outputLength] = 0;
    *output = out;
    return 1;
}
}

int encryptBuffer(const unsigned char* key, int keyLength, const unsigned char* input, int inputLength,
                  unsigned char** output, int* outputLength, int cipher)
{
    return runCipher(key, keyLength, input, inputLength, output, outputLength, cipher, 1);
}

int decryptBuffer(const unsigned char* key, int keyLength, const unsigned char* input, int inputLength,
                  unsigned char** output, int* outputLength, int cipher)
{
    return runCipher(key, keyLength, input, inputLength, output, outputLength, cipher, 0);
}

// Builds the key from n and the settings alone, so the same n always gives the same key. The
// caller frees it.
int deriveKey(unsigned char** key, int n, int* keyLength)
{
    const TCipherSettings settings = TCipherSettings::current();
    const unsigned value = static_cast<unsigned>(n);
    // The length varies with n too: 300 adds 300 % 256 = 44 to the minimum, then the cap applies.
    int length = kDerivedKeyMinLength + static_cast<int>(value % 256);
    if (length > kDerivedKeyMaxLength)
        length = kDerivedKeyMaxLength;
    *key = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    TASSERT(securityLogger(), (*key)!=NULL);
    unsigned char* k = *key;
    // The first four bytes are n, lowest byte first, each XORed with its seed byte: 300 gives
    // 0x2C, 0x01, 0, 0 before the XOR.
    for (int i = 0; i < 4; ++i)
        k[i] = static_cast<unsigned char>((value >> (8 * i)) ^ settings.deriveSeed[i]);
    // Each further byte mixes the previous one, the one four back and its own index, cut to eight
    // bits.
    for (int i = 4; i < length; ++i)
        k[i] = static_cast<unsigned char>(k[i - 1] * settings.deriveMultiplier + k[i - 4] +
                                          settings.deriveIncrement + i);
    *keyLength = length;
    return 1;
}

// Produces Base64 of cipher bytes, separator and the digits of n. The reported length counts the
// closing NUL.
int encryptToBase64WithKey(const unsigned char* data, int length, int n, char** text, int* textLength)
{
    const TLoggerPtr& logger = securityLogger();
    *text = nullptr;
    *textLength = 0;
    unsigned char* key = nullptr;
    int keyLength = 0;
    if (n < 0 || deriveKey(&key, n, &keyLength) != 1) {
        LOG4CXX_WARN(logger, "Encrypt, Key warning");
        return 0;
    }
    unsigned char* cipherText = nullptr;
    int cipherLength = 0;
    int encrypted = encryptBuffer(key, keyLength, data, length, &cipherText, &cipherLength, 0);
    freeKey(key, keyLength);
    if (!encrypted) {
        LOG4CXX_WARN(logger, "Encrypt, Buffer warning");
        return 0;
    }
    const unsigned char shift = TCipherSettings::current().digitShift;
    std::vector<unsigned char> whole(cipherText, cipherText + cipherLength);
    std::free(cipherText);
    whole.push_back(kSeparator);
    // Each decimal digit is stored as its character plus the shift, modulo 256, so 305 takes three
    // bytes.
    for (char digit : std::to_string(n))
        whole.push_back(static_cast<unsigned char>(digit + shift));

    std::string encoded = base64Encode(whole.data(), whole.size());
    *text = static_cast<char*>(std::malloc(encoded.size() + 1));
    TASSERT(logger, (*text)!=NULL);
    std::memcpy(*text, encoded.c_str(), encoded.size() + 1);
    // The input holds at least a separator and a digit, so an empty result can only mean that
    // encoding was refused.
    if (encoded.empty()) {
        std::free(*text);
        *text = nullptr;
        LOG4CXX_WARN(logger, "Encrypt, Base64 encoding failed");
        return 0;
    }
    *textLength = static_cast<int>(encoded.size() + 1);
    return 1;
}

int encryptToBase64(const unsigned char* data, int length, char** text, int* textLength)
{
    unsigned int random = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random) != 1) {
        *text = nullptr;
        *textLength = 0;
        LOG4CXX_WARN(securityLogger(), "Encrypt, Key warning");
        return 0;
    }
    // Keeps n within 0 to 32767, so it is never negative and has at most five digits: a remainder
    // of 5 gives 15, and 32760 wraps to 2.
    int n = static_cast<int>((random % 32768u + 10u) % 32768u);
    return encryptToBase64WithKey(data, length, n, text, textLength);
}

int decryptFromBase64(const char* text, int length, unsigned char** data, int* dataLength)
{
    const TLoggerPtr& logger = securityLogger();
    *data = nullptr;
    *dataLength = 0;
    // A length of zero or less means NUL-terminated text. A positive one may include the NUL,
    // since decoding stops there.
    size_t bound = length > 0 ? static_cast<size_t>(length) : (text ? std::strlen(text) : 0);
    std::vector<unsigned char> plain;
    if (!base64Decode(text, bound, plain)) {
        LOG4CXX_WARN(logger, "Decrypt, Base64 decoding failed");
        return 0;
    }
    size_t separator = 0;
    // Runs down to index 1 only, so 0 can mean "not found" and at least one cipher byte precedes
    // the separator.
    for (size_t i = plain.size(); i-- > 1;) {
        if (plain[i] == kSeparator) {
            separator = i;
            break;
        }
    }
    if (separator == 0) {
        LOG4CXX_WARN(logger, "Decrypt, Missing parameter");
        return 0;
    }
    // n has five digits at most; a longer or non-digit tail is not ours.
    const unsigned char shift = TCipherSettings::current().digitShift;
    long n = 0;
    size_t digits = 0;
    for (size_t i = separator + 1; i < plain.size() && plain[i] != 0; ++i, ++digits) {
        // The cast wraps modulo 256 and so undoes the shift even where adding it overflowed a
        // byte.
        int digit = static_cast<unsigned char>(plain[i] - shift) - '0';
        // Nine digits are accepted at most, which keeps n within int; a tenth or a non-digit
        // resets the count, and the text is refused below.
        if (digit < 0 || digit > 9 || digits >= 9) {
            digits = 0;
            break;
        }
        n = n * 10 + digit;
    }
    if (digits == 0) {
        LOG4CXX_WARN(logger, "Decrypt, Missing parameter");
        return 0;
    }
    unsigned char* key = nullptr;
    int keyLength = 0;
    if (deriveKey(&key, static_cast<int>(n), &keyLength) != 1) {
        LOG4CXX_WARN(logger, "Decrypt, Key warning");
        return 0;
    }
    // Only the bytes before the separator are cipher text; on success the caller owns the buffer
    // in data.
    int decrypted = decryptBuffer(key, keyLength, plain.data(), static_cast<int>(separator), data,
                                  dataLength, 0);
    freeKey(key, keyLength);
    if (!decrypted) {
        LOG4CXX_WARN(logger, "Decrypt, Buffer warning");
        return 0;
    }
    return 1;
}
