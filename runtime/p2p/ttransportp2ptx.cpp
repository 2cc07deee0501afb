/*
 * Encrypts an envelope's text into a single peer message, addresses it to the service id that the
 * receiving transport registers, and hands it to the binding.
 */
#include "p2p/ttransportp2ptx.h"

#include "base/tlockguard.h"
#include "command/tcommandmsgbase.h"
#include "core/p2pmessage.h"
#include "core/p2pmessageelement.h"
#include "log/tassert.h"
#include "log/tlogtext.h"
#include "p2p/tp2p.h"
#include "p2p/ttransportp2pmessagereceiver.h"
#include "security/tcipher.h"

#include <cstdlib>

TTransportP2PTx::TTransportP2PTx(TP2P& binding, const std::string& destinationId, int kind, const std::string& name)
    : TTransportTx(destinationId, "P2P." + name), _binding(binding), _destination(destinationId), _kind(kind)
{
}

std::string TTransportP2PTx::serviceId(const std::string& id, int kind)
{
    if (kind == 0)
        return id + "U";
    if (kind == 1)
        return id + "P";
    TASSERT_DEFAULT(0);
    return std::string();
}

void TTransportP2PTx::send(std::unique_ptr<TCommandMsgBase> message)
{
    if (!message)
        return;
    std::shared_ptr<P2PMessage> peerMessage;
    {
        // The lock covers opening, encrypting and building the message; it is released before the
        // binding sends, so that call does not run under this transport's lock.
        TLockGuard guard(lock());
        if (!isOpen())
            open();
        const std::string text = message->toString();
        LOG4CXX_TRACE(logger(), "--> TX: " << TLogText::loggable(text));
        char* encoded = nullptr;
        int encodedLength = 0;
        // The size + 1 takes in the terminating zero: a text of 10 characters is encrypted as 11
        // bytes. On failure the message is dropped and the caller is not told.
        if (!encryptToBase64(reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<int>(text.size() + 1),
                             &encoded, &encodedLength) || !encoded)
            return;
        std::unique_ptr<char, void (*)(void*)> owned(encoded, std::free);
        auto element = std::make_shared<P2PMessageElement>();
        // The last counted character is left out, so a length of 25 sends 24. Zero is handled
        // apart because 0 - 1 would become a huge size_t.
        element->Set(TTransportP2PMessageReceiver::kElementName, encoded,
                     encodedLength > 0 ? static_cast<size_t>(encodedLength - 1) : 0);
        peerMessage = std::make_shared<P2PMessage>(false);
        peerMessage->AddElement(element);
        peerMessage->SetServiceId(P2PServiceId(serviceId(_destination.ToString(), _kind)));
    }
    _binding._sendMessage(_kind == 1, _destination, peerMessage);
}

void TTransportP2PTx::sendData(const char*, std::size_t)
{
    TASSERT(logger(), 0);
}
