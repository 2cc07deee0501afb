/*
 * Turns the encoded body of an offline message back into text, undoing BASE64 and then, if the
 * chain names it, zlib.
 */
#include "p2p/tifp2pcntrl.h"

#include "command/ttransportrx.h"
#include "security/tbase64.h"
#include "security/tzlibcoder.h"

#include <vector>

bool TIfP2PCntrl::decodeOfflineBody(const std::string& chain, const std::string& body, std::string& text)
{
    // Cleared first, so every refusal leaves the text empty.
    text.clear();
    const bool zipped = chain == "ZLIB.BASE64";
    if (!zipped && chain != "BASE64")
        return false;
    const size_t cap = TTransportRx::maxMessageSize();
    std::vector<unsigned char> decoded;
    // zlib adds at most a few bytes per kilobyte to text it cannot shrink.
    const size_t encodedCap = zipped ? cap + (cap >> 10) + 64 : cap;
    if (!base64Decode(body.data(), body.size(), decoded, true, encodedCap) || decoded.empty())
        return false;
    if (!zipped) {
        text.assign(decoded.begin(), decoded.end());
        return true;
    }
    TDataCoder::Buffer plain;
    size_t length = 0;
    // The cap is passed again because encodedCap limits only the compressed bytes, which can
    // inflate to far more.
    if (!TZlibCoder(cap).decode(decoded.data(), decoded.size(), plain, length))
        return false;
    text.assign(reinterpret_cast<const char*>(plain.get()), length);
    return true;
}
