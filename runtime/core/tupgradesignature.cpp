/*
 * Checks a file against a detached signature with a PEM public key, using OpenSSL. Whatever goes
 * wrong, from an empty path to an unreadable key, gives false, so true means that the signature
 * matched.
 */
#include "core/tupgradesignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {
bool readAll(const std::string& path, std::vector<unsigned char>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
}

bool TUpgradeSignature::verify(const std::string& file, const std::string& signatureFile,
                               const std::string& publicKeyFile)
{
    if (file.empty() || signatureFile.empty() || publicKeyFile.empty())
        return false;
    std::FILE* keyFile = std::fopen(publicKeyFile.c_str(), "r");
    if (!keyFile)
        return false;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PUBKEY(keyFile, nullptr, nullptr, nullptr),
                                                        EVP_PKEY_free);
    std::fclose(keyFile);
    if (!key)
        return false;
    std::vector<unsigned char> data;
    std::vector<unsigned char> signature;
    // An empty signature file is refused here, before OpenSSL is asked.
    if (!readAll(file, data) || !readAll(signatureFile, signature) || signature.empty())
        return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context)
        return false;
    const int type = EVP_PKEY_get_base_id(key.get());
    // Ed25519 and Ed448 hash internally and must be given no digest; other key types are checked
    // with SHA-256. The Ed types also need the whole message in one call, which is why the file is
    // read into memory.
    const bool oneShot = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
    if (EVP_DigestVerifyInit(context.get(), nullptr, oneShot ? nullptr : EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL reports errors with 0 or negative values, and a negative
    // value would count as true.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}
