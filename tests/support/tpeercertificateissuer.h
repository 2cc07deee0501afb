#pragma once
#include "security/tdsa.h"

#include <cstdint>
#include <string>

// Issues peer certificates as the central service does, with the stand-in's
// test DSA key.
class TPeerCertificateIssuer
{
public:
    // expiry: seconds since 1970 on the corrected clock. Empty when the
    // test key cannot be had.
    static std::string issue(const std::string& peerId, int64_t expiry);
    // The public half, which checks them.
    static TDsaKey publicKey();
};
