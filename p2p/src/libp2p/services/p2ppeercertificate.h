#pragma once
#include "base/tmemorycounter.h"
#include "log/tloggerptr.h"
#include "security/tdsa.h"

#include <cstdint>
#include <memory>
#include <string>

// The proof that the central service vouches for a peer id: the expiry in
// seconds, "A", and the service's DSA signature over the expiry digits and
// the id. Immutable, so any thread may use it. It is checked with the key
// the runtime hands over (SetPublicKey); without one nothing verifies.
class P2PPeerCertificate
{
public:
    // Keeps a copy of the bytes; zero bytes make a certificate that is never valid.
    P2PPeerCertificate(const char* bytes, size_t length);

    // The text encrypted under the numeric key (above 0, logged assertion),
    // as Base64 into text; false, text untouched, when that fails.
    bool Encrypt(int32_t numericKey, std::string& text) const;
    // The certificate encrypted by Encrypt under the same key; empty when the
    // text is not Base64 or does not decrypt.
    static std::shared_ptr<P2PPeerCertificate> Decrypt(int32_t numericKey, const std::string& text);
    // Whether it is unexpired and signed for id.
    bool Verify(const std::string& id) const;

    // The key of the authority that signs certificates; empty clears it.
    static void SetPublicKey(const TDsaKey& key);
    static TDsaKey GetPublicKey();

private:
    TMemoryCounter _counter;
    TLoggerPtr _logger;
    std::string _text;  // empty when made from no bytes
};
