/*
 * Replaces the outgoing side of a binding with in-memory records: messages, global-list changes
 * and channel requests end up in containers that a test reads afterwards. Receivers are kept by
 * service id, so a test can look one up and feed it a message itself. The mutex covers the sent
 * messages, the global-list log and the channel log; a test that reads them while other threads
 * run must take it too. The decryption helper turns a recorded message back into its text.
 */
#pragma once
#include "command/ttransportmemtx.h"
#include "core/p2pmessage.h"
#include "core/p2ptransportcallbackinterface.h"
#include "core/p2pmessageelement.h"
#include "p2p/tclip2pcntrl.h"
#include "p2p/tp2p.h"
#include "security/tcipher.h"

#include <cstdlib>
#include <list>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A binding without a library: it keeps what the transports hand it.
class RecordingBinding : public TP2P
{
public:
    RecordingBinding() : TP2P(Config()) {}

    void _sendMessage(bool group, const P2PUserId& destination, const std::shared_ptr<P2PMessage>& message) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        sent.push_back({group, destination.ToString(), message});
    }

    void addServiceReceiver(const std::string& serviceId,
                            const std::shared_ptr<P2PTransportCallbackInterface>& receiver) override
    {
        // A second registration under the same id replaces the first, and removal goes by the id
        // alone, whichever receiver is passed.
        receivers[serviceId] = receiver;
    }
    void removeServiceReceiver(const std::string& serviceId,
                               const std::shared_ptr<P2PTransportCallbackInterface>&) override
    {
        receivers.erase(serviceId);
    }

    void addToGlobalList(const std::string& zorbelId, int direction) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Additions and removals share one log so that their order can be checked: adding "zB"
        // with direction 1 gives "+zB/1", removing it gives "-zB/1".
        globalList.push_back("+" + zorbelId + "/" + std::to_string(direction));
    }
    void removeFromGlobalList(const std::string& zorbelId, int direction) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        globalList.push_back("-" + zorbelId + "/" + std::to_string(direction));
    }

    // A channel to every peer (when channels is set), noted as "user/peer";
    // never started, it sends nothing.
    std::shared_ptr<TCliP2PCntrl> getUserChannel(const std::string& userId, const std::string& zorbelId) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        channelsAsked.push_back(userId + "/" + zorbelId);
        // The request is noted before this check, so a refused one still shows in channelsAsked.
        if (!channels)
            return nullptr;
        return std::make_shared<TCliP2PCntrl>(*this, userId, TPipeNameCache(userId), TPipeNameCache(zorbelId), nullptr,
                                              std::make_shared<TTransportMemTx>("recording.nowhere"));
    }

    std::map<std::string, std::shared_ptr<P2PTransportCallbackInterface>> receivers;
    std::vector<std::string> globalList;
    std::vector<std::string> channelsAsked;
    bool channels = true;
    struct Sent
    {
        bool group;
        std::string destination;
        std::shared_ptr<P2PMessage> message;
    };
    std::mutex mutex;
    std::vector<Sent> sent;
};

// The text a sent peer message carries, or a marker of what is wrong.
inline std::string decrypted(const P2PMessage& message)
{
    std::shared_ptr<P2PMessageElement> element;
    if (!message.FindElement("SingleEntry", element))
        return "<none>";
    std::shared_ptr<char[]> content;
    size_t length = 0;
    if (!element->GetContent(content, length))
        return "<unreadable>";
    unsigned char* plain = nullptr;
    int plainLength = 0;
    if (!decryptFromBase64(content.get(), static_cast<int>(length), &plain, &plainLength))
        return "<undecryptable>";
    // The text is copied out before the buffer goes back through std::free, and the explicit
    // length keeps zero bytes inside it.
    std::string text(reinterpret_cast<char*>(plain), static_cast<size_t>(plainLength));
    std::free(plain);
    return text;
}
