// The add-in's end of its runtime link: the pipe message naming the data
// port, and a message read from the data connection (up to its NUL) as the
// receiver hands it to its listeners, with the records the add-in reads of
// it. The first byte chooses: even the message, odd the pipe message.
#include "fuzzsupport.h"

#include "link/command/tcommandmsgbase.h"
#include "link/records/taccessrequest.h"
#include "link/records/tcontact.h"
#include "link/records/tincomingrequestlist.h"
#include "link/records/tloginxml.h"
#include "link/records/tmeeting.h"
#include "link/records/tprofilexml.h"
#include "link/records/tsharedrecords.h"
#include "link/records/tstatusentrylistxml.h"
#include "link/transport/ttransport.h"
#include "link/transport/ttransportipcsocketrx.h"

#include <cstring>

namespace wexmar {
namespace {
template <typename Record>
void readBody(TCommandMsgBase& message)
{
    Record record;
    message.getBody(&record);
}

// Reads the message's body as each record type in turn, each into a fresh record.
template <typename... Records>
void readBodies(TCommandMsgBase& message)
{
    (readBody<Records>(message), ...);
}

class Reader : public TTransport::Listener
{
public:
    Reader() : Listener("fuzz") {}
    bool accept(TXMLDoc&) override { return true; }
    void handle(TXMLDoc& received) override
    {
        TCommandMsgBase message;
        message.setSubXml("/", received);
        message.getElementType(0);
        message.getElementMethod(0);
        message.getStatus(0);
        message.getClientInfo();
        message.isAsync();
        readBodies<TLoginXML, TContact, TMeeting, TBuddySummaryXML, TProfileXML, TStatusEntryListXML,
                   TIncomingRequestList, TSynchronizeContactsXML, TShowUIXML>(message);
        TSerialXML::DateAndTime timestamp("Timestamp");
        message.getBody(&timestamp);
    }
};

class Link : public TTransport
{
public:
    Link() : TTransport("fuzz", "fuzz", INBOUND) { addListener(&_reader); }

protected:
    bool _connect() override { return true; }
    bool _disconnect() override { return true; }
    bool _send(const char*, std::size_t) override { return false; }

private:
    Reader _reader;
};
}

int fuzzOne(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    FuzzInput input(data, size);
    if (input.byte() & 1) {
        TTransportIPCSocketRx::parsePort(input.rest());
        return 0;
    }
    static Link link;
    // The data connection's reader hands on the bytes up to and with the NUL.
    std::string message = input.rest();
    const size_t end = message.find('\0');
    if (end == std::string::npos)
        return 0;
    link.dispatch(message.data(), message.size());
    return 0;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return wexmar::fuzzOne(data, size);
}
