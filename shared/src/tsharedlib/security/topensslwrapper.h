#pragma once
// libcrypto calls that threads share, each made under "OpenSSLWrapperMutex"
// (held for one call, not for a sequence). Named after the call with "_c".
#include "log/tsmutex.h"

#include <openssl/evp.h>

#include <memory>

std::shared_ptr<TSMutex> getOpenSSLWrapperMutex();

// Loads the default and legacy providers into the wrappers' own library
// context (the process-wide default context is left alone). Called by the
// cipher-type getters; start-up may call it to learn early that the legacy
// provider is missing. True when both providers are loaded.
bool loadCipherProviders();

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new_c();
void EVP_CIPHER_CTX_free_c(EVP_CIPHER_CTX* ctx);
int EVP_CipherInit_ex_c(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, const unsigned char* key,
                        const unsigned char* iv, int enc);
int EVP_CIPHER_CTX_set_key_length_c(EVP_CIPHER_CTX* ctx, int keylen);
int EVP_CipherUpdate_c(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in,
                       int inl);
int EVP_CipherFinal_ex_c(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl);

// The two cipher types (kCipherName0, kCipherName1); null when the provider
// that holds them could not be loaded.
const EVP_CIPHER* EVP_bf_cbc_c();
const EVP_CIPHER* EVP_cast5_cbc_c();

// SHA-1 of the bytes into md (20 bytes); 1 on success.
int SHA1_c(const unsigned char* data, size_t length, unsigned char* md);

// DSA verification of a DER signature over a digest, with the digest type 0
// of the old interface (the digest is taken as given): 1 valid, 0 invalid,
// -1 error.
int DSA_verify_c(int type, const unsigned char* digest, int digestLength, const unsigned char* sig,
                 int sigLength, EVP_PKEY* key);

// A public key from its DER form (SubjectPublicKeyInfo); null on failure.
EVP_PKEY* d2i_PUBKEY_c(const unsigned char** der, long length);
