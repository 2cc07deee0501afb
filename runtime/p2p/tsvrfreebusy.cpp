/*
 * Answers HTTP requests for a contact's free/busy text. The constructor hands the transport to the
 * command tree and creates the server, the tree runs FreeBusyGet for a matching path, and
 * sendResponse writes the result to the connection the request came on. The verb keeps its own
 * reference to the user's context, so the server must be stopped before that context goes.
 */
#include "p2p/tsvrfreebusy.h"

#include "command/tcommandstatus.h"
#include "common/truntimesettings.h"
#include "core/tifbuddymgr.h"
#include "core/tusercontext.h"
#include "log/tlogtext.h"
#include "p2p/tfreebusyfile.h"
#include "transport/thttpanswer.h"
#include "transport/ttransporthttpserversiderx.h"

namespace {
const char* const kPath = "/Zorbel/FreeBusy/*/FB.txt";
}

// The transports are the first base, so ownedRx exists by the time TIfCommand takes the plain
// pointer to it.
TSvrFreeBusy::TSvrFreeBusy(TUserContext& context)
    : TXMLInterfaceTransports{std::make_unique<TTransportHttpServerSideRx>("FreeBusy", port()), nullptr},
      TIfCommand("FreeBusy", ownedRx.get(), nullptr, 0),
      _context(context)
{
    createServer();
}

// Stopping belongs in this destructor: once it is over, a virtual call such as sendResponse no
// longer reaches this class.
TSvrFreeBusy::~TSvrFreeBusy()
{
    Stop();
    if (getServer())
        getServer()->stop();
}

uint16_t TSvrFreeBusy::port()
{
    return TRuntimeSettings::port(TFreeBusyFile::ServerPort);
}

void TSvrFreeBusy::registerCommands()
{
    addNoun(kPath, std::make_unique<TIfCommand::Noun>());
    addVerb(kPath, std::make_unique<FreeBusyGet>(_context), nullptr);
}

void TSvrFreeBusy::sendResponse(TCommandMsgBase& request, std::unique_ptr<TResponse> response)
{
    auto* http = dynamic_cast<TTransportHttpServerSideRx::Request*>(&request);
    if (!http) {
        LOG4CXX_ERROR(logger(), "no connection to answer on");
        return;
    }
    if (response->getReplyKind() != TResponse::ReplyText) {
        http->reply(*response);
        return;
    }
    const std::string& text = response->getText();
    // The length is that of the text alone, in bytes, without the header put before it.
    http->replyRaw(THttpAnswer::header(200, "text/xml", text.size()) + text);
}

TSvrFreeBusy::FreeBusyGet::FreeBusyGet(TUserContext& context)
    : Verb("GET", true), _context(context), _logger(getLogger("Zorbel.RT.FB"))
{
}

int TSvrFreeBusy::FreeBusyGet::execute(Noun* noun, TRequest&, TResponse& response)
{
    const std::string id = noun->getPath().getValue("FreeBusy");
    const std::string& userId = _context.getUserId();
    std::shared_ptr<TIfBuddyMgr> buddies = _context.getBuddyMgr();
    // Held until the text is made: the level cannot change under it.
    std::unique_ptr<TIfBuddy> buddy = buddies ? buddies->getBuddy(id) : nullptr;
    // An unknown contact or a missing buddy manager counts as no access. The request still
    // succeeds, and the file text is made with access false.
    const bool access = buddy && buddy->getRemoteAccessLevel() != 0;
    LOG4CXX_DEBUG(_logger, "returning FB for " << TLogText::loggable(id) << "access? " << (access ? 1 : 0));
    response.setText(TFreeBusyFile(userId, id).getText(TTimestamp(), access));
    return StatusSuccess;
}
