#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class P2PMessage;
class P2PMessageAddress;
class P2PMessageElement;

// The "MSG" text of a peer message written and read straight, without a
// document, in the one shape the document writer gives it when every value
// is plain (letters, digits and "-_.@+/=:"). Anything else is left to the
// document: Write and Read then answer false and the caller goes that way,
// so the bytes on the wire and what is read from them stay the document's.
class P2PMessageWireText
{
public:
    // False, out unchanged, when a value is not plain; out's room is used
    // again.
    static bool Write(const P2PMessageAddress& source, const P2PMessageAddress& destination,
                      const std::string& serviceId, int32_t receiptId,
                      const std::list<std::shared_ptr<P2PMessageElement>>& elements, std::string& out);
    // Fills a new message from text of exactly that shape; false, message
    // unchanged, for any other text.
    static bool Read(const char* text, size_t length, P2PMessage& message);
};
