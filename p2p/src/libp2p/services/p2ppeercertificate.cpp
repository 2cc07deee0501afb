/*
 * Carries a certificate's text between peers, encrypted under a key derived from a number and
 * written as Base64, and checks it for a given id. Encrypt and Decrypt mirror each other and need
 * the same number at both ends. Verify works on the plain text with one public key shared by the
 * whole process, so SetPublicKey has to run before it can succeed.
 */
#include "services/p2ppeercertificate.h"

#include "log/tassert.h"
#include "security/tbase64.h"
#include "security/tcipher.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {
std::mutex g_keyMutex;
TDsaKey g_publicKey;  // guarded by g_keyMutex
std::atomic<bool> g_missingKeyLogged{false};

// The derived key and the cipher's output, wiped and freed however the step ends.
struct Buffer
{
    unsigned char* bytes = nullptr;
    int length = 0;
    // Wipes before freeing, so that neither key nor plain text stays in the heap. OPENSSL_cleanse
    // is used because a compiler may drop a plain memset just before free. The bytes must come
    // from malloc, as std::free releases them.
    ~Buffer()
    {
        if (bytes)
            OPENSSL_cleanse(bytes, static_cast<size_t>(length));
        std::free(bytes);
    }
};
}

P2PPeerCertificate::P2PPeerCertificate(const char* bytes, size_t length)
    : _counter("P2PPeerCertificate"),
      _logger(getLogger("Zorbel.P2P.ServiceLayer.P2PPeerCertificate")),
      _text(bytes && length > 0 ? std::string(bytes, length) : std::string())
{
}

bool P2PPeerCertificate::Encrypt(int32_t numericKey, std::string& text) const
{
    TASSERT(_logger, numericKey>0);
    // The text up to its first NUL, as it would travel.
    const size_t length = _text.find('\0') == std::string::npos ? _text.size() : _text.find('\0');
    // Also taken when the text starts with a NUL; for "abc", NUL, "def" the length is 3.
    if (length == 0)
        return false;
    Buffer key;
    Buffer encrypted;
    // The || stops at the first failure, so the cipher never runs without a derived key, and the
    // Buffers clean up on either return.
    if (deriveKey(&key.bytes, numericKey, &key.length) != 1 ||
        encryptBuffer(key.bytes, key.length, reinterpret_cast<const unsigned char*>(_text.data()),
                      static_cast<int>(length), &encrypted.bytes, &encrypted.length, 0) != 1)
        return false;
    text = base64Encode(encrypted.bytes, static_cast<size_t>(encrypted.length));
    return true;
}

std::shared_ptr<P2PPeerCertificate> P2PPeerCertificate::Decrypt(int32_t numericKey, const std::string& text)
{
    const TLoggerPtr logger = getLogger("Zorbel.P2P.ServiceLayer.P2PPeerCertificate");
    std::vector<unsigned char> decoded;
    // Anyone who reaches the peer port can send what fails here; the
    // handshake's own line, once a period, says so.
    if (!base64Decode(text.data(), text.size(), decoded) || decoded.empty()) {
        LOG4CXX_DEBUG(logger, "Unable to decode from base64");
        return nullptr;
    }
    Buffer key;
    Buffer plain;
    if (deriveKey(&key.bytes, numericKey, &key.length) != 1 ||
        decryptBuffer(key.bytes, key.length, decoded.data(), static_cast<int>(decoded.size()), &plain.bytes,
                      &plain.length, 0) != 1) {
        LOG4CXX_DEBUG(logger, "Unable to decrypt from symmetric encryption");
        return nullptr;
    }
    // The constructor copies the bytes, which matters because plain is wiped on return. A plain
    // text of zero length still gives a certificate, one that Verify refuses.
    return std::make_shared<P2PPeerCertificate>(reinterpret_cast<const char*>(plain.bytes),
                                                static_cast<size_t>(plain.length));
}

bool P2PPeerCertificate::Verify(const std::string& id) const
{
    // Fetched once, so the null test and the check below use the same key even if SetPublicKey
    // runs in between.
    TDsaKey key = GetPublicKey();
    if (!key) {
        // exchange returns the earlier value, so the error is logged once per process even when
        // several threads get here together.
        if (!g_missingKeyLogged.exchange(true))
            LOG4CXX_ERROR(_logger, "No key to check peer certificates was given; no peer certificate is valid");
        return false;
    }
    if (_text.empty())
        return false;
    return verifyCertificate(key.get(), id.c_str(), _text.c_str());
}

void P2PPeerCertificate::SetPublicKey(const TDsaKey& key)
{
    std::lock_guard<std::mutex> guard(g_keyMutex);
    g_publicKey = key;
}

TDsaKey P2PPeerCertificate::GetPublicKey()
{
    std::lock_guard<std::mutex> guard(g_keyMutex);
    return g_publicKey;
}
