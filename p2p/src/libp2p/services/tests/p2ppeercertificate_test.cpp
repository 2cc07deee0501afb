/*
 * Checks that a peer certificate verifies for its own peer id, up to its expiry and under the
 * issuer's public key, and that it survives encryption under a number. Certificates come from the
 * test issuer as text and are turned into objects by make. The public key and the clock offset are
 * static state that Verify depends on, so the fixture sets the key before each test and resets
 * both afterwards. Failures are told apart by the error text in the captured log.
 */
#include "base/ttimestamp.h"
#include "services/p2ppeercertificate.h"
#include "tlogcapture.h"
#include "tpeercertificateissuer.h"

#include <gtest/gtest.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>

namespace {
const char* const kSecurityLogger = "Zorbel.RT.Security";
const char* const kPeer = "0123456789abcdef0123456789abcdef";

class P2PPeerCertificateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        P2PPeerCertificate::SetPublicKey(TPeerCertificateIssuer::publicKey());
        ASSERT_TRUE(P2PPeerCertificate::GetPublicKey());
    }
    // Runs after a failed ASSERT too, so neither another key nor a shifted clock reaches the next
    // test.
    void TearDown() override
    {
        P2PPeerCertificate::SetPublicKey(TDsaKey());
        TTimestamp::setClockOffset(0);
    }
    static P2PPeerCertificate make(const std::string& text) { return P2PPeerCertificate(text.data(), text.size()); }
    // The corrected clock put just inside the given second.
    static void clockAt(int64_t second)
    {
        // The offset is the wanted time less the real time. Aiming a tenth of a second into the
        // second leaves about nine tenths for the check before the corrected clock moves on to the
        // next one.
        TTimestamp::setClockOffset(second * APR_USEC_PER_SEC + APR_USEC_PER_SEC / 10 - apr_time_now());
    }
};

// Another authority's key, of the same kind.
TDsaKey otherKey()
{
    // DSA keys take two steps in OpenSSL: domain parameters are generated first, then a key pair
    // from them. An empty key is returned if either step fails, and the caller asserts on it.
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> params(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr),
                                                                 EVP_PKEY_CTX_free);
    EVP_PKEY* parameters = nullptr;
    if (!params || EVP_PKEY_paramgen_init(params.get()) != 1 ||
        EVP_PKEY_CTX_set_dsa_paramgen_bits(params.get(), 1024) != 1 ||
        EVP_PKEY_paramgen(params.get(), &parameters) != 1)
        return TDsaKey();
    // Owning the parameters from here frees them on both returns below. They are declared before
    // gen, so they also outlive the context made from them.
    TDsaKey kept(parameters, EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> gen(EVP_PKEY_CTX_new_from_pkey(nullptr, parameters, nullptr),
                                                              EVP_PKEY_CTX_free);
    EVP_PKEY* pair = nullptr;
    if (!gen || EVP_PKEY_keygen_init(gen.get()) != 1 || EVP_PKEY_keygen(gen.get(), &pair) != 1)
        return TDsaKey();
    return TDsaKey(pair, EVP_PKEY_free);
}
}

TEST_F(P2PPeerCertificateTest, VerifiesOnlyAnUnexpiredSignatureOfTheId)
{
    const int64_t expiry = TTimestamp::correctedNow().getSeconds() + 3600;
    const std::string valid = TPeerCertificateIssuer::issue(kPeer, expiry);
    ASSERT_FALSE(valid.empty());
    // A certificate's text has digits, the letter A and then the signature. Cutting after the
    // first A lets a row join the genuine signature to digits of the wrong length.
    const std::string signature = valid.substr(valid.find('A') + 1);
    // A clock of 0 leaves the time alone. A null error means that no log text is checked, not that
    // the certificate is valid.
    struct Case { const char* name; std::string text; std::string id; int64_t clock; const char* error; };
    const Case cases[] = {
        {"valid", valid, kPeer, 0, nullptr},
        {"during its expiry second", valid, kPeer, expiry, nullptr},
        {"a second after", valid, kPeer, expiry + 1, "Error 3"},
        {"no letter A", "1234567890", kPeer, 0, "Error 1"},
        {"fifteen digits", std::string(15, '9') + "A" + signature, kPeer, 0, "Error 2"},
        {"another peer id", valid, "fedcba9876543210fedcba9876543210", 0, "Error 4"},
        {"zero bytes", "", kPeer, 0, nullptr},
    };
    for (const Case& c : cases) {
        TLogCapture log(kSecurityLogger);
        if (c.clock)
            clockAt(c.clock);
        const bool valid = make(c.text).Verify(c.id);
        TTimestamp::setClockOffset(0);
        // The empty text is the one row without an error that must still fail, hence the second
        // condition.
        EXPECT_EQ(valid, c.error == nullptr && !c.text.empty()) << c.name;
        if (c.error) {
            EXPECT_TRUE(log.contains(c.error, "WARN")) << c.name << ": " << log.all();
        }
    }
}

TEST_F(P2PPeerCertificateTest, AnIssuedCertificateVerifiesWithTheTestKeyOnly)
{
    const P2PPeerCertificate certificate =
        make(TPeerCertificateIssuer::issue(kPeer, TTimestamp::correctedNow().getSeconds() + 60));
    EXPECT_TRUE(certificate.Verify(kPeer));
    const TDsaKey other = otherKey();
    ASSERT_TRUE(other);
    // The certificate object stays the same; Verify uses the key set at the time of the call, so
    // the result changes with it.
    P2PPeerCertificate::SetPublicKey(other);
    EXPECT_FALSE(certificate.Verify(kPeer));

    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PPeerCertificate");
    P2PPeerCertificate::SetPublicKey(TDsaKey());
    EXPECT_FALSE(certificate.Verify(kPeer));
    EXPECT_FALSE(certificate.Verify(kPeer));
    int errors = 0;
    for (const auto& line : log.lines())
        errors += line.level == "ERROR";
    EXPECT_EQ(errors, 1) << "without a key nothing verifies, said once";
}

TEST_F(P2PPeerCertificateTest, TravelsEncryptedUnderTheHandshakesNumber)
{
    const P2PPeerCertificate certificate =
        make(TPeerCertificateIssuer::issue(kPeer, TTimestamp::correctedNow().getSeconds() + 60));
    std::string text = "untouched";
    ASSERT_TRUE(certificate.Encrypt(4711, text));
    std::shared_ptr<P2PPeerCertificate> back = P2PPeerCertificate::Decrypt(4711, text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Verify(kPeer));
    std::shared_ptr<P2PPeerCertificate> wrong = P2PPeerCertificate::Decrypt(4712, text);
    // Decrypting with 4712 may give nothing or a certificate that fails to verify; either outcome
    // is accepted.
    EXPECT_TRUE(!wrong || !wrong->Verify(kPeer)) << "another number gives nothing valid";

    TLogCapture log("Zorbel.P2P.ServiceLayer.P2PPeerCertificate");
    EXPECT_FALSE(P2PPeerCertificate::Decrypt(4711, ""));
    EXPECT_TRUE(log.contains("Unable to decode from base64"));
    std::string unchanged = "untouched";
    EXPECT_FALSE(make("").Encrypt(4711, unchanged));
    // A failed encryption must leave the caller's string as it was.
    EXPECT_EQ(unchanged, "untouched");
}
