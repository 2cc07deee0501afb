#include "security/topensslwrapper.h"

#include "base/memorypool.h"
#include "security/tcipherchoices.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

namespace {
using Hold = TSMutex::ScopedLock;

// OpenSSL is set up as the program loads, before anything can start a
// thread, and without its own clean-up at exit. That clean-up runs before
// the exit handlers of the program (the shared pool's stop among them), so
// the state a worker still held then (its random generators, its error
// queue) was cut off from OpenSSL and never freed. Without it, each thread's
// state is freed as the thread ends (OpenSSL's thread-exit handler, what
// OPENSSL_thread_stop runs), the pool's workers included, and what the
// process holds goes with the process.
[[maybe_unused]] const bool g_setUpFirst = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// The cipher types live for the process: freeing them at exit would race
// with OpenSSL's own clean-up.
struct CipherTypes
{
    OSSL_LIB_CTX* context = nullptr;
    bool providersLoaded = false;
    EVP_CIPHER* type0 = nullptr;
    EVP_CIPHER* type1 = nullptr;
};

CipherTypes& cipherTypes()
{
    static CipherTypes* types = [] {
        auto* t = new CipherTypes;
        t->context = OSSL_LIB_CTX_new();
        if (t->context) {
            bool defaults = OSSL_PROVIDER_load(t->context, "default") != nullptr;
            bool legacy = OSSL_PROVIDER_load(t->context, "legacy") != nullptr;
            t->providersLoaded = defaults && legacy;
            t->type0 = EVP_CIPHER_fetch(t->context, kCipherName0, nullptr);
            t->type1 = EVP_CIPHER_fetch(t->context, kCipherName1, nullptr);
        }
        return t;
    }();
    return *types;
}
}

std::shared_ptr<TSMutex> getOpenSSLWrapperMutex()
{
    static std::shared_ptr<TSMutex> mutex =
        std::make_shared<TSMutex>("OpenSSLWrapperMutex", std::make_shared<MemoryPool>());
    return mutex;
}

bool loadCipherProviders()
{
    Hold hold(getOpenSSLWrapperMutex());
    CipherTypes& types = cipherTypes();
    return types.providersLoaded && types.type0 && types.type1;
}

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new_c()
{
    Hold hold(getOpenSSLWrapperMutex());
    return EVP_CIPHER_CTX_new();
}

void EVP_CIPHER_CTX_free_c(EVP_CIPHER_CTX* ctx)
{
    Hold hold(getOpenSSLWrapperMutex());
    EVP_CIPHER_CTX_free(ctx);
}

int EVP_CipherInit_ex_c(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, const unsigned char* key,
                        const unsigned char* iv, int enc)
{
    Hold hold(getOpenSSLWrapperMutex());
    return EVP_CipherInit_ex(ctx, type, nullptr, key, iv, enc);
}

int EVP_CIPHER_CTX_set_key_length_c(EVP_CIPHER_CTX* ctx, int keylen)
{
    Hold hold(getOpenSSLWrapperMutex());
    return EVP_CIPHER_CTX_set_key_length(ctx, keylen);
}

int EVP_CipherUpdate_c(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in,
                       int inl)
{
    Hold hold(getOpenSSLWrapperMutex());
    return EVP_CipherUpdate(ctx, out, outl, in, inl);
}

int EVP_CipherFinal_ex_c(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl)
{
    Hold hold(getOpenSSLWrapperMutex());
    return EVP_CipherFinal_ex(ctx, out, outl);
}

const EVP_CIPHER* EVP_bf_cbc_c()
{
    Hold hold(getOpenSSLWrapperMutex());
    return cipherTypes().type0;
}

const EVP_CIPHER* EVP_cast5_cbc_c()
{
    Hold hold(getOpenSSLWrapperMutex());
    return cipherTypes().type1;
}

int SHA1_c(const unsigned char* data, size_t length, unsigned char* md)
{
    Hold hold(getOpenSSLWrapperMutex());
    unsigned int mdLength = 0;
    return EVP_Digest(data, length, md, &mdLength, EVP_sha1(), nullptr) == 1 && mdLength == 20 ? 1 : 0;
}

int DSA_verify_c(int type, const unsigned char* digest, int digestLength, const unsigned char* sig,
                 int sigLength, EVP_PKEY* key)
{
    Hold hold(getOpenSSLWrapperMutex());
    if (!key || !digest || !sig || digestLength < 0 || sigLength < 0 || !EVP_PKEY_is_a(key, "DSA"))
        return -1;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    if (!ctx)
        return -1;
    int result = -1;
    if (EVP_PKEY_verify_init(ctx) == 1) {
        result = EVP_PKEY_verify(ctx, sig, static_cast<size_t>(sigLength), digest,
                                 static_cast<size_t>(digestLength));
        if (result < 0)
            result = -1;
    }
    EVP_PKEY_CTX_free(ctx);
    return result;
}

EVP_PKEY* d2i_PUBKEY_c(const unsigned char** der, long length)
{
    Hold hold(getOpenSSLWrapperMutex());
    return d2i_PUBKEY(nullptr, der, length);
}
