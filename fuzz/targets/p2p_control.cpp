// A control-plane request as its receiver reads it: the envelope, the sender
// ("SRC") and the records under "Data", above all the sender's free/busy
// ("BuddyData"); and the body of an offline message, which carries such an
// envelope. The first byte chooses: even the envelope, odd the offline body
// (its chain up to the first NUL, then the body).
#include "fuzzsupport.h"

#include "base/ttimestamp.h"
#include "command/tcommandmsgbase.h"
#include "p2p/tfreebusyxml.h"
#include "p2p/tifp2pcntrl.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "xml/taccessmsgbody.h"
#include "xml/taccessrequest.h"
#include "xml/tspacexml.h"
#include "xml/txmldoc.h"

#include <memory>

namespace {
void readEnvelope(const std::string& text)
{
    TXMLDoc document;
    document.fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
    if (document.rootName() != "TMsg")
        return;
    std::unique_ptr<TCommandMsgBase> received = TCommandMsgBase::copyOf(document);
    TIfP2PCntrl::UserPipeRequest request(*received);
    request.findType();
    request.findMethod();
    TIfP2PCntrl::RequestSrc src;
    request.getSrc(src);
    if (request.hasBuddyData()) {
        TFreeBusyXML data;
        request.getData(data);
        TTimestamp(data.timestamp.get(), TTimestamp::RFC822).toString(TTimestamp::RFC822);
        for (size_t i = 0; i < data.events.size(); ++i) {
            data.events.at(i).dtStart.get();
            data.events.at(i).dtEnd.get();
        }
    }
    TAccessRequest access;
    request.getData(access);
    TAccessMsgBody::AccessResponse response;
    request.getData(response);
    TSpaceXML space("", nullptr);
    request.getData(space);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    FuzzInput input(data, size);
    if ((input.byte() & 1) == 0) {
        readEnvelope(input.rest());
        return 0;
    }
    const std::string chain = input.part();
    const std::string body = input.rest();
    std::string text;
    if (TIfP2PCntrl::decodeOfflineBody(chain, body, text))
        readEnvelope(text);
    return 0;
}
