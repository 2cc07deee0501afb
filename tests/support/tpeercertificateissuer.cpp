/*
 * Signs a peer id and an expiry time with a DSA key from TServiceStandIn's files. issue hashes the
 * expiry digits followed by the id with SHA-1, signs the digest and returns the digits, an "A" and
 * the signature in Base64; the id is not added to the result. Both keys are read on first use and
 * kept, an empty one too, so the files have to be there by then.
 */
#include "tpeercertificateissuer.h"

#include "security/tbase64.h"
#include "tservicestandin.h"

#include <openssl/pem.h>

#include <cstdio>
#include <memory>

namespace {
TDsaKey readKey(const std::string& path, bool privateKey)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    if (!file)
        return TDsaKey();
    EVP_PKEY* key = privateKey ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr)
                               : PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr);
    return key ? TDsaKey(key, EVP_PKEY_free) : TDsaKey();
}
}

std::string TPeerCertificateIssuer::issue(const std::string& peerId, int64_t expiry)
{
    static const TDsaKey signer = readKey(TServiceStandIn::dsaPrivateKeyFile(), true);
    if (!signer)
        return std::string();
    const std::string digits = std::to_string(expiry);
    // For expiry 1700000000 and peer "42" the signed text is 170000000042.
    const std::string text = digits + peerId;
    unsigned char digest[20];
    unsigned int digestLength = 0;
    EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_sha1(), nullptr);
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new(signer.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
    size_t length = 0;
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
        EVP_PKEY_sign(context.get(), nullptr, &length, digest, sizeof digest) != 1)
        return std::string();
    std::string signature(length, '\0');
    if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(&signature[0]), &length, digest,
                      sizeof digest) != 1)
        return std::string();
    // The first call gave the largest size; a DSA signature can be shorter, and the unused bytes
    // must not be encoded.
    signature.resize(length);
    return digits + "A" + base64Encode(reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
}

TDsaKey TPeerCertificateIssuer::publicKey()
{
    static const TDsaKey key = readKey(TServiceStandIn::dsaPublicKeyFile(), false);
    return key;
}
