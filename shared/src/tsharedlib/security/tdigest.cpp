/*
 * Hashes a text with SHA-1 through OpenSSL and returns the 20 digest bytes as Base64, or an empty
 * string when hashing fails.
 */
#include "security/tdigest.h"

#include "log/tassert.h"
#include "security/tbase64.h"

#include <openssl/evp.h>

std::string shaBase64(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1 || length != 20)
        return std::string();
    std::string base64Digest = base64Encode(digest, length);
    TASSERT(getLogger("Zorbel.RT.Security"), !base64Digest.empty());
    return base64Digest;
}
