/*
 * Turns an incoming peer message into a queued text with its source user id, silently dropping
 * messages that are null, lack the element, have empty content or fail to decrypt.
 */
#include "p2p/ttransportp2pmessagereceiver.h"

#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "security/tcipher.h"

#include <cstdlib>
#include <memory>

void TTransportP2PMessageReceiver::OnIncomingMessage(std::shared_ptr<P2PMessage> message)
{
    if (!message)
        return;
    std::shared_ptr<P2PMessageElement> element;
    if (!message->FindElement(kElementName, element) || !element)
        return;
    std::shared_ptr<char[]> content;
    size_t length = 0;
    if (!element->GetContent(content, length) || length == 0)
        return;
    unsigned char* plain = nullptr;
    int plainLength = 0;
    if (!decryptFromBase64(content.get(), static_cast<int>(length), &plain, &plainLength) || !plain)
        return;
    std::unique_ptr<unsigned char, void (*)(void*)> owned(plain, std::free);
    auto entry = std::make_unique<Entry>();
    entry->text.assign(reinterpret_cast<const char*>(plain), static_cast<size_t>(plainLength));
    entry->sourceUserId = message->Source().GetUserId().ToString();
    // The queue takes over the raw pointer; TTransportP2PRx::receive puts it back into a
    // unique_ptr after the pop.
    _queue.push(entry.release());
}
