#pragma once
#include <string>

// The check of a downloaded program: a detached signature over the whole
// file, made with the publisher's private key and verified with its public
// key (PEM). RSA, EC and DSA keys sign a SHA-256 digest; Ed25519 keys sign
// the file itself.
class TUpgradeSignature
{
public:
    // False when any of the three files is missing, unreadable or does not match.
    static bool verify(const std::string& file, const std::string& signatureFile,
                       const std::string& publicKeyFile);
};
