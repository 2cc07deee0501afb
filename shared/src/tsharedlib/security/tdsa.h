#pragma once
// DSA keys and the check of signed peer certificates: the expiry in seconds
// since 1970 (decimal, at most 14 digits), "A", then the Base64 DSA signature
// of the SHA-1 digest of (expiry digits + signed data).
#include <openssl/evp.h>

#include <memory>

using TDsaKey = std::shared_ptr<EVP_PKEY>;

// A DSA public key from OpenSSL's public-key DER form; empty on failure.
TDsaKey makeDsaKey(const unsigned char* der, long length);

// To DER: 1 with a buffer the caller frees with free(), else 0 and no buffer.
int publicKeyToDer(EVP_PKEY* key, unsigned char** der, int* length);
int privateKeyToDer(EVP_PKEY* key, unsigned char** der, int* length);
// From DER: 1 with a new key, else 0.
int derToPublicKey(const unsigned char* der, long length, TDsaKey& key);
int derToPrivateKey(const unsigned char* der, long length, TDsaKey& key);

// True when the certificate is unexpired and signed over data by key;
// failures are logged ("Error 1" .. "Error 6") and answer false.
bool verifyCertificate(EVP_PKEY* key, const char* data, const char* certificate);
