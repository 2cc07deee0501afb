// The runtime's end of the add-in link: the pipe message naming the data
// port, and a message of the add-in as a receiver of the link parses it (up
// to its NUL, junk dropped) with the records the runtime's add-in server
// reads of it. The first byte chooses: even the message, odd the pipe message.
#include "fuzzsupport.h"

#include "command/tcommandmsgbase.h"
#include "command/tlinkjunk.h"
#include "command/ttransportmemrx.h"
#include "transport/ttransportipcsocketrx.h"
#include "xml/tcalendarevent.h"
#include "xml/tcalendarmodifiedevents.h"
#include "xml/tcontact.h"
#include "xml/tcontactidfield.h"
#include "xml/tcontactlist.h"
#include "xml/tcontactsrcidupdatexml.h"
#include "xml/thandshakexml.h"
#include "xml/tloginxml.h"
#include "xml/tmeeting.h"
#include "xml/tprogressxml.h"
#include "xml/tserialxml_bool.h"

namespace {
class Reader : public TTransportRx::Listener
{
public:
    Reader() : Listener("fuzz") {}
    bool accept(TCommandMsgBase&) override { return true; }
    void onMessage(TCommandMsgBase& message) override
    {
        message.findType();
        message.findMethod();
        message.getClientInfo();
        message.isEncrypted(false);
        TSerialXML::Bool bulk("Bulk");
        if (message.hasBody(bulk))
            message.getBody(&bulk, 0);
        TLoginXML login;
        message.getBody(&login, 0);
        THandshakeXML handshake;
        message.getBody(&handshake, 0);
        TProgressXML progress;
        message.getBody(&progress, 0);
        TCalendarEventList events;
        message.getBody(&events, 0);
        TModifiedEventsList modified;
        message.getBody(&modified, 0);
        TItemUIDList uids;
        message.getBody(&uids, 0);
        TContact contact;
        message.getBody(&contact, 0);
        TContactList contacts;
        message.getBody(&contacts, 0);
        TSrcIDUpdateList updates;
        message.getBody(&updates, 0);
        TContactIdList ids;
        message.getBody(&ids, 0);
        TMeeting meeting;
        message.getBody(&meeting, 0);
    }
};

struct Receiver
{
    TTransportMemRx rx{"fuzz"};
    Reader reader;
    TLinkJunk junk{getLogger("fuzz")};
    Receiver() { rx.addListener(&reader); }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    FuzzInput input(data, size);
    if (input.byte() & 1) {
        TTransportIPCSocketRx::parsePort(input.rest());
        return 0;
    }
    static Receiver receiver;
    const std::string message = input.rest();
    receiver.rx.deliverEnvelope(message.data(), message.size(), receiver.junk);
    return 0;
}
