/*
 * Tests certificate verification and the DSA key conversions against a key pair generated at run
 * time. certificate() plays the issuer: it signs the expiry joined with the data and returns the
 * expiry, the letter "A" and the base64 signature as one string. verifyCertificate then judges
 * that string with a public key that checkKey() has passed through DER form. The tests share the
 * pair held by issuerKey(), so they can run in any order.
 */
#include "security/tdsa.h"
#include "security/tdigest.h"
#include "security/tbase64.h"
#include "tlogcapture.h"

#include "base/ttimestamp.h"

#include <gtest/gtest.h>
#include <log4cxx/level.h>

#include <algorithm>
#include <vector>
#include <openssl/dsa.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {
// Passes ownership of the key to the returned TDsaKey, whose deleter calls EVP_PKEY_free, so the
// caller must not free it as well.
TDsaKey own(EVP_PKEY* key)
{
    return TDsaKey(key, [](EVP_PKEY* k) { EVP_PKEY_free(k); });
}

// The issuer's key pair with 1024-bit parameters, made once per test program.
TDsaKey issuerKey()
{
    // The initialiser runs once and its result is kept even when it is empty: a failed generation
    // is not tried again. That is why two of the tests assert issuerKey() before they use it.
    static TDsaKey key = [] {
        std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> params(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr),
                                                                     EVP_PKEY_CTX_free);
        EVP_PKEY* parameters = nullptr;
        if (!params || EVP_PKEY_paramgen_init(params.get()) != 1 ||
            EVP_PKEY_CTX_set_dsa_paramgen_bits(params.get(), 1024) != 1 ||
            EVP_PKEY_CTX_set_dsa_paramgen_q_bits(params.get(), 160) != 1 ||
            EVP_PKEY_paramgen(params.get(), &parameters) != 1)
            return TDsaKey();
        // Owns the parameters until the lambda ends, so both returns below free them.
        TDsaKey kept = own(parameters);
        std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> gen(EVP_PKEY_CTX_new_from_pkey(nullptr, parameters, nullptr),
                                                                  EVP_PKEY_CTX_free);
        EVP_PKEY* pair = nullptr;
        if (!gen || EVP_PKEY_keygen_init(gen.get()) != 1 || EVP_PKEY_keygen(gen.get(), &pair) != 1)
            return TDsaKey();
        return own(pair);
    }();
    return key;
}

// The issuer's signing, as the certificate format defines it.
std::string certificate(EVP_PKEY* key, const std::string& expiry, const std::string& data)
{
    const std::string text = expiry + data;
    // A SHA-1 digest is 20 bytes, and the signature covers this digest, not the text itself.
    unsigned char digest[20];
    unsigned int digestLength = 0;
    EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_sha1(), nullptr);
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr),
                                                              EVP_PKEY_CTX_free);
    size_t length = 0;
    EXPECT_EQ(1, EVP_PKEY_sign_init(ctx.get()));
    // With a null buffer this call only reports the largest possible size. The second call writes
    // the signature and sets its true length, which is why the string is cut afterwards: with a
    // 160-bit q the bound is 48 bytes, while the DER form often takes 46 or 47.
    EXPECT_EQ(1, EVP_PKEY_sign(ctx.get(), nullptr, &length, digest, sizeof digest));
    std::string signature(length, '\0');
    EXPECT_EQ(1, EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(&signature[0]), &length, digest,
                               sizeof digest));
    signature.resize(length);
    return expiry + "A" + base64Encode(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
}

// The check key as the program builds it: from the public key's DER bytes.
TDsaKey checkKey()
{
    unsigned char* der = nullptr;
    int length = 0;
    EXPECT_EQ(1, publicKeyToDer(issuerKey().get(), &der, &length));
    TDsaKey key = makeDsaKey(der, length);
    // The caller owns the DER buffer and releases it with std::free, once makeDsaKey has read it.
    std::free(der);
    return key;
}
}

TEST(Certificate, tableOfCertificates)
{
    ASSERT_TRUE(issuerKey());
    TDsaKey key = checkKey();
    ASSERT_TRUE(key);
    const int64_t now = TTimestamp::correctedNow().getSeconds();
    // An hour ahead, so that the certificate cannot expire while the test runs.
    const std::string later = std::to_string(now + 3600);
    // Past 2038: needs 64-bit arithmetic.
    const std::string far = "4102444800";
    const std::string valid = certificate(issuerKey().get(), later, "peer-1");
    // The expiry holds only digits, so the first "A" is the separator even if the base64 text
    // contains that letter too.
    const std::string signature = valid.substr(valid.find('A') + 1);
    // A null error marks a certificate that must pass. The 15 nines put the separator at index 15,
    // one beyond the accepted limit. The "peer-2" row has a well-formed signature over other data,
    // while "QUJD" yields just three bytes, too few for a DER signature, so the two must log
    // different errors.
    const struct { std::string certificate; std::string data; const char* error; } cases[] = {
        {valid, "peer-1", nullptr},
        {certificate(issuerKey().get(), far, "peer-1"), "peer-1", nullptr},
        {"no letter here", "peer-1", "Error 1\n"},
        {std::string(15, '9') + "A" + signature, "peer-1", "Error 2\n"},
        {certificate(issuerKey().get(), std::to_string(now - 1), "peer-1"), "peer-1", "Error 3\n"},
        {"12x4A" + signature, "peer-1", "Error 3\n"},
        {valid, "peer-2", "Error 4\n"},
        {later + "A" + "QUJD", "peer-1", "Error 5\n"},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps a message from an earlier row from satisfying this one.
        TLogCapture log("Zorbel.RT.Security");
        EXPECT_EQ(c.error == nullptr, verifyCertificate(key.get(), c.data.c_str(), c.certificate.c_str()))
            << c.certificate;
        if (c.error) {
            EXPECT_TRUE(log.contains(c.error)) << c.certificate;
        }
    }
}

TEST(Certificate, indexFourteenIsStillAnExpiry)
{
    TDsaKey key = checkKey();
    // Two zeros before a ten-digit time make 12 characters, and two more make 14. The leading
    // zeros must not change the value of the expiry.
    const std::string expiry = "00" + std::to_string(TTimestamp::correctedNow().getSeconds() + 3600);
    ASSERT_EQ(12u, expiry.size());
    const std::string padded = std::string(2, '0') + expiry;  // "A" at index 14
    EXPECT_TRUE(verifyCertificate(key.get(), "x", certificate(issuerKey().get(), padded, "x").c_str()));
}

TEST(Certificate, missingDataIsABrokenInvariant)
{
    TDsaKey key = checkKey();
    // Null data must throw, unlike a bad certificate, which returns false and logs.
    EXPECT_THROW(verifyCertificate(key.get(), nullptr, "1A"), std::runtime_error);
}

TEST(DsaKeys, derFormsRoundTrip)
{
    ASSERT_TRUE(issuerKey());
    unsigned char* der = nullptr;
    int length = 0;
    ASSERT_EQ(1, privateKeyToDer(issuerKey().get(), &der, &length));
    TDsaKey restored;
    ASSERT_EQ(1, derToPrivateKey(der, length, restored));
    // Freed before restored is used, so the key must not depend on this buffer.
    std::free(der);
    // A certificate signed with the restored private key passes the check.
    const std::string expiry = std::to_string(TTimestamp::correctedNow().getSeconds() + 60);
    EXPECT_TRUE(verifyCertificate(checkKey().get(), "id", certificate(restored.get(), expiry, "id").c_str()));

    ASSERT_EQ(1, publicKeyToDer(issuerKey().get(), &der, &length));
    TDsaKey publicKey;
    EXPECT_EQ(1, derToPublicKey(der, length, publicKey));
    // Half of the DER bytes must be refused with 0.
    EXPECT_EQ(0, derToPublicKey(der, length / 2, publicKey));
    std::free(der);
    EXPECT_FALSE(makeDsaKey(reinterpret_cast<const unsigned char*>("junk"), 4));
    // der still holds the address freed above, so the null check below proves that a failed call
    // resets it.
    EXPECT_EQ(0, publicKeyToDer(nullptr, &der, &length));
    EXPECT_EQ(nullptr, der);
}

TEST(Digest, shaBase64OfKnownTexts)
{
    EXPECT_EQ("2jmj7l5rSw0yVb/vlWAYkK/YBwk=", shaBase64(""));
    EXPECT_EQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", shaBase64("abc"));
    // The explicit length 2 keeps the zero byte in the string. Any 20-byte digest encodes to 28
    // characters: seven groups of four.
    EXPECT_EQ(28u, shaBase64(std::string("\0x", 2)).size());
}
