/*
 * Seals short texts with AES-256-GCM under a key file and opens them again. Both directions first
 * find the key's folder, then load the key under the mutex, run the cipher and wipe the key from
 * the stack. Only sealing may create a key; opening fails when there is none. The stored form is
 * the prefix followed by base64 of nonce, ciphertext and tag, and both directions must agree on
 * that layout and on the associated data.
 */
#include "platform/tdataprotection.h"

#include "platform/topenfolder.h"
#include "platform/tuserfolders.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const std::size_t kKeySize = 32;
const std::size_t kNonceSize = 12;
const std::size_t kTagSize = 16;
// Binds every sealed text to its purpose.
const unsigned char kAad[] = "Zorbel.DataProtection";

// Guards g_keyFile and also lets one thread at a time load or make the key. It is not recursive:
// keyFolder takes it itself, so it must be called before the caller locks.
std::mutex g_mutex;
std::string g_keyFile;

std::string absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// The key's folder as it was opened (made when create) and the key's name
// in it; no folder when it is missing or refused. The settings folder, else
// the folder of the key file that was set.
std::shared_ptr<TOpenFolder> keyFolder(bool create, std::string& name)
{
    std::string file;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        file = g_keyFile;
    }
    std::string problem;
    if (file.empty()) {
        name = "data.key";
        return TUserFolders::open(TUserFolders::SettingsFolder, create, problem);
    }
    // Never freed: threads still running at exit may use it.
    static TOpenFolder::Kept* const setFolder = new TOpenFolder::Kept();
    const std::string::size_type slash = file.find_last_of('/');
    // Splits the path into parent, folder and file: "/a/b/k" has slash 4 and above 2, giving "/a",
    // "b" and "k". A path without two slashes, such as "/k", has no folder to open below a parent
    // and is refused.
    const std::string::size_type above =
        slash == std::string::npos || slash == 0 ? std::string::npos : file.find_last_of('/', slash - 1);
    if (above == std::string::npos)
        return nullptr;
    name = file.substr(slash + 1);
    return setFolder->get(above == 0 ? "/" : file.substr(0, above), file.substr(above + 1, slash - above - 1), create,
                          problem);
}

// Reads the key; a file that is not ours alone (owner, mode, size) is not used.
bool readKey(int folder, const std::string& name, unsigned char* key)
{
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info;
    // The checks use the open descriptor, so they concern the very file that is read. The mask 077
    // rejects any group or other permission: 0600 passes, 0640 leaves 040 and fails.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
              (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(kKeySize);
    ok = ok && ::read(fd, key, kKeySize) == static_cast<ssize_t>(kKeySize);
    ::close(fd);
    return ok;
}

bool makeKey(int folder, const std::string& name, unsigned char* key)
{
    if (RAND_priv_bytes(key, kKeySize) != 1)
        return false;
    // O_EXCL: a key made meanwhile by another process wins.
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The other process's key overwrites the random bytes in the buffer, so both seal under the
    // same key.
    if (fd < 0)
        return errno == EEXIST && readKey(folder, name, key);
    const bool ok = ::write(fd, key, kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file must go: readKey would refuse its size, and loadKey makes no key while
    // something holds the name.
    if (!ok)
        ::unlinkat(folder, name.c_str(), 0);
    return ok;
}

bool loadKey(const TOpenFolder* folder, const std::string& name, unsigned char* key, bool create)
{
    if (!folder || name.empty())
        return false;
    if (readKey(folder->descriptor(), name, key))
        return true;
    struct stat info;
    // A file that exists but was refused is left alone, since a new key in its place could not
    // open texts sealed under the old one.
    if (!create || ::fstatat(folder->descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    return makeKey(folder->descriptor(), name, key);
}

std::string toBase64(const std::vector<unsigned char>& bytes)
{
    // The extra byte takes the NUL that EVP_EncodeBlock appends: 5 bytes need 4 * 2 + 1 = 9, and
    // the resize then keeps 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool fromBase64(const std::string& text, std::vector<unsigned char>& bytes)
{
    if (text.empty() || text.size() % 4 != 0)
        return false;
    bytes.assign(3 * text.size() / 4 + 1, 0);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    std::size_t length = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" returns 3, and the two "="
    // bring the length down to 1.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --length;
    bytes.resize(length);
    return true;
}
}

std::string TDataProtection::configFolder()
{
    std::string folder = absoluteVariable(kRootVariable);
    if (folder.empty())
        folder = absoluteVariable("XDG_CONFIG_HOME");
    if (folder.empty()) {
        const std::string home = absoluteVariable("HOME");
        if (home.empty())
            return std::string();
        folder = home + "/.config";
    }
    return folder + "/zorbel";
}

std::string TDataProtection::keyFile()
{
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        if (!g_keyFile.empty())
            return g_keyFile;
    }
    const std::string folder = TUserFolders::pathOf(TUserFolders::SettingsFolder);
    return folder.empty() ? std::string() : folder + "/data.key";
}

void TDataProtection::setKeyFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_keyFile = path;
}

bool TDataProtection::isProtected(const std::string& text)
{
    return text.compare(0, std::strlen(kPrefix), kPrefix) == 0;
}

std::string TDataProtection::protect(const std::string& clear)
{
    unsigned char key[kKeySize];
    std::string name;
    const std::shared_ptr<TOpenFolder> folder = keyFolder(true, name);
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        if (!loadKey(folder.get(), name, key, true))
            return std::string();
    }
    // GCM ciphertext is as long as the clear text, so 5 bytes take 12 + 5 + 16 = 33. The three
    // pointers below divide this one buffer.
    std::vector<unsigned char> sealed(kNonceSize + clear.size() + kTagSize);
    unsigned char* nonce = sealed.data();
    unsigned char* body = nonce + kNonceSize;
    unsigned char* tag = body + clear.size();
    // GCM needs a fresh nonce for each message under the same key; it also makes two seals of one
    // text differ.
    bool ok = RAND_bytes(nonce, kNonceSize) == 1;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    // A null output buffer passes the purpose string as associated data, authenticated but not
    // stored. It has to go in before the body, and the tag can be fetched only after the final
    // call.
    ok = ok && ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
         EVP_EncryptUpdate(ctx, nullptr, &length, kAad, sizeof(kAad) - 1) == 1 &&
         EVP_EncryptUpdate(ctx, body, &length, reinterpret_cast<const unsigned char*>(clear.data()),
                           static_cast<int>(clear.size())) == 1 &&
         EVP_EncryptFinal_ex(ctx, body + length, &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof(key));
    return ok ? std::string(kPrefix) + toBase64(sealed) : std::string();
}

bool TDataProtection::unprotect(const std::string& sealed, std::string& clear)
{
    std::vector<unsigned char> bytes;
    if (!isProtected(sealed) || !fromBase64(sealed.substr(std::strlen(kPrefix)), bytes) ||
        bytes.size() < kNonceSize + kTagSize)
        return false;
    unsigned char key[kKeySize];
    std::string name;
    const std::shared_ptr<TOpenFolder> folder = keyFolder(false, name);
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        if (!loadKey(folder.get(), name, key, false))
            return false;
    }
    const std::size_t bodySize = bytes.size() - kNonceSize - kTagSize;
    unsigned char* nonce = bytes.data();
    unsigned char* body = nonce + kNonceSize;
    unsigned char* tag = body + bodySize;
    // The extra byte keeps the buffer from being empty when the body is, as a null output pointer
    // would mean associated data.
    std::vector<unsigned char> out(bodySize + 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    int total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &length, kAad, sizeof(kAad) - 1) == 1 &&
              EVP_DecryptUpdate(ctx, out.data(), &length, body, static_cast<int>(bodySize)) == 1;
    total = length;
    // The final call compares the tag, so it must be set before. A wrong key or an altered text
    // fails here, before anything reaches the caller's string.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
         EVP_DecryptFinal_ex(ctx, out.data() + total, &length) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof(key));
    if (!ok)
        return false;
    clear.assign(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(total));
    OPENSSL_cleanse(out.data(), out.size());
    return true;
}
