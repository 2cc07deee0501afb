/*
 * Carries election messages between the group and the binding's transports. Sending turns a
 * message into a document and opens the transmit transport just for it; receiving happens when
 * poll() makes the receive transport deliver to the listener. The listener is added on
 * initialization, and the receive transport is open between start and stop.
 */
#include "p2p/tbuddypipe.h"

#include "base/tlockguard.h"
#include "p2p/tbuddypipe_listener.h"
#include "p2p/tbuddypipe_msg.h"
#include "p2p/tp2p.h"

TBuddyPipe::TBuddyPipe(TP2P& binding, const std::string& localUserId, const TPipeNameCache& groupUser,
                       GroupFinder finder)
    : TBuddyPipeTransports(makeTransports(binding, groupUser)),
      TXMLInterface("BuddyPipeSVR", dynamic_cast<TTransportRx*>(rx.get()), dynamic_cast<TTransportTx*>(tx.get())),
      _lock("P2PBuddy_" + groupUser.getId())
{
    _listener = std::make_unique<Listener>(localUserId, groupUser, std::move(finder), *getReceiveTransport());
}

TBuddyPipe::~TBuddyPipe()
{
    if (getReceiveTransport()->isOpen())
        getReceiveTransport()->close();
    // The transport was given a raw pointer and is shared, so it may outlive this pipe; the
    // listener has to be taken out before the members are destroyed.
    getReceiveTransport()->removeListener(_listener.get());
}

TBuddyPipeTransports TBuddyPipe::makeTransports(TP2P& binding, TPipeNameCache groupUser)
{
    const std::string serviceId = groupUser.groupPipeServiceId();
    TBuddyPipeTransports made;
    // Both directions use the same service id and pipe name; the first argument is false for the
    // receiver and true for the sender.
    made.rx = binding.createTransport(false, serviceId, TP2P::GROUP_PIPE, groupUser.groupPipeName());
    made.tx = binding.createTransport(true, serviceId, TP2P::GROUP_PIPE, groupUser.groupPipeName());
    return made;
}

bool TBuddyPipe::OnInitialize()
{
    if (!TXMLInterface::OnInitialize())
        return false;
    getReceiveTransport()->addListener(_listener.get());
    return true;
}

bool TBuddyPipe::OnStart()
{
    getReceiveTransport()->open();
    return true;
}

void TBuddyPipe::OnStop()
{
    getReceiveTransport()->close();
}

void TBuddyPipe::send(std::unique_ptr<BuddyPipeMsg> message)
{
    // Held from open to close, so that one thread cannot close the sender while another is still
    // sending.
    TLockGuard guard(_lock);
    auto document = std::make_unique<TCommandMsgBase>();
    TSerialXML::toMessage(*message, *document, "/");
    TTransportTx* sender = getTransmitTransport();
    sender->open();
    sender->send(std::move(document));
    sender->close();
}

void TBuddyPipe::poll()
{
    TTransportRx* receiver = getReceiveTransport();
    if (receiver->hasPending())
        receiver->receive();
}
