/*
 * Converts DSA keys to and from DER and checks certificates signed with them. Keys are held in
 * shared pointers that free them through OpenSSL, and the conversions refuse keys of another type.
 * The certificate check goes from cheap to costly: it splits the text, compares the expiry with
 * the corrected clock, and only then decodes and verifies the signature.
 */
#include "security/tdsa.h"

#include "base/taprinit.h"
#include "base/ttimestamp.h"
#include "log/p2plog.h"
#include "log/tassert.h"
#include "security/tbase64.h"
#include "security/topensslwrapper.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstdint>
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

TDsaKey own(EVP_PKEY* key)
{
    // The deleter is given explicitly because EVP_PKEY is an incomplete type that has to be
    // released by OpenSSL.
    return TDsaKey(key, [](EVP_PKEY* k) { EVP_PKEY_free(k); });
}

bool isDsa(EVP_PKEY* key)
{
    return key && EVP_PKEY_is_a(key, "DSA");
}

// Copies OpenSSL's buffer into one the caller can free() with the C library.
int toCallerBuffer(unsigned char* encoded, int encodedLength, unsigned char** der, int* length)
{
    *der = nullptr;
    *length = 0;
    if (encodedLength <= 0 || !encoded) {
        // OPENSSL_free accepts null, so a refused key and a failed encoding can share this path.
        OPENSSL_free(encoded);
        return 0;
    }
    *der = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(encodedLength)));
    TASSERT(securityLogger(), (*der)!=NULL);
    std::memcpy(*der, encoded, static_cast<size_t>(encodedLength));
    // Wiped before it is freed, because the bytes may be a private key.
    OPENSSL_clear_free(encoded, static_cast<size_t>(encodedLength));
    *length = encodedLength;
    return 1;
}
}

TDsaKey makeDsaKey(const unsigned char* der, long length)
{
    TAprInit::ensure();
    TDsaKey key;
    // The return value is not needed: on failure key stays empty, and that is what the caller
    // receives.
    derToPublicKey(der, length, key);
    return key;
}

int publicKeyToDer(EVP_PKEY* key, unsigned char** der, int* length)
{
    unsigned char* encoded = nullptr;
    int encodedLength = isDsa(key) ? i2d_PUBKEY(key, &encoded) : 0;
    return toCallerBuffer(encoded, encodedLength, der, length);
}

int privateKeyToDer(EVP_PKEY* key, unsigned char** der, int* length)
{
    unsigned char* encoded = nullptr;
    int encodedLength = isDsa(key) ? i2d_PrivateKey(key, &encoded) : 0;
    return toCallerBuffer(encoded, encodedLength, der, length);
}

int derToPublicKey(const unsigned char* der, long length, TDsaKey& key)
{
    if (!der || length <= 0)
        return 0;
    const unsigned char* p = der;
    TDsaKey made = own(d2i_PUBKEY_c(&p, length));
    if (!isDsa(made.get()))
        return 0;
    // Assigned only after the type check, so a failure leaves the caller's key as it was.
    key = made;
    return 1;
}

int derToPrivateKey(const unsigned char* der, long length, TDsaKey& key)
{
    if (!der || length <= 0)
        return 0;
    // OpenSSL advances the pointer it reads from, so it gets a copy of der.
    const unsigned char* p = der;
    TDsaKey made = own(d2i_PrivateKey(EVP_PKEY_DSA, nullptr, &p, length));
    if (!isDsa(made.get()))
        return 0;
    key = made;
    return 1;
}

bool verifyCertificate(EVP_PKEY* key, const char* data, const char* certificate)
{
    const TLoggerPtr& logger = securityLogger();
    TASSERT(logger, data!=0);
    // The first 'A' ends the expiry; later ones belong to the signature, because the Base64
    // alphabet contains that letter too.
    const char* a = certificate ? std::strchr(certificate, 'A') : nullptr;
    if (!a) {
        P2PLog(logger, 3, "Error 1\n");
        return false;
    }
    const size_t digits = static_cast<size_t>(a - certificate);
    // Fourteen digits stay below 10^14, so the accumulation below cannot overflow 64 bits.
    if (digits > 14) {
        P2PLog(logger, 3, "Error 2\n");
        return false;
    }
    // 64-bit, so that expiry times after 2038 keep working; a text that is
    // not a number counts as expired.
    const std::string expiryText(certificate, digits);
    int64_t expiry = 0;
    bool number = !expiryText.empty();
    for (char c : expiryText) {
        if (c < '0' || c > '9') {
            number = false;
            break;
        }
        expiry = expiry * 10 + (c - '0');
    }
    // An expiry equal to the current second still passes.
    if (!number || expiry < TTimestamp::correctedNow().getSeconds()) {
        P2PLog(logger, 3, "Error 3\n");
        return false;
    }
    std::vector<unsigned char> signature;
    const char* signatureText = a + 1;
    if (!base64Decode(signatureText, std::strlen(signatureText), signature) || signature.empty()) {
        P2PLog(logger, 3, "Error 5\n");
        return false;
    }
    // The signed message is the digits exactly as written, leading zeros included, followed by
    // data: expiry 1700 and data "peer" give "1700peer".
    const std::string signedText = expiryText + data;
    unsigned char digest[20];
    // Stays -1 if hashing fails, which the switch then reports in the same way as a verification
    // error.
    int result = -1;
    if (SHA1_c(reinterpret_cast<const unsigned char*>(signedText.data()), signedText.size(), digest) == 1)
        result = DSA_verify_c(0, digest, sizeof digest, signature.data(), static_cast<int>(signature.size()), key);
    switch (result) {
    case 1:
        return true;
    case 0:
        P2PLog(logger, 3, "Error 4\n");
        return false;
    case -1:
        P2PLog(logger, 3, "Error 5\n");
        return false;
    default:
        P2PLog(logger, 3, "Error 6\n");
        return false;
    }
}
