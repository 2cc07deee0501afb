/*
 * Runs the requests that other users send to one local user. A live request goes through the
 * command tree, where the verbs ask sender() who sent it, and sendResponse answers over the
 * channel to that user. An offline message is first turned back into a request and then executed
 * directly on the calling thread, its response dropped. The thread's t_offline flag is what tells
 * sender() the two apart.
 */
#include "p2p/tsvrp2pcntrl.h"

#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "core/tlogger.h"
#include "core/truntimeroot.h"
#include "log/tlogtext.h"
#include "p2p/tbuddymgr.h"
#include "p2p/tclip2pcntrl.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "p2p/tp2p.h"
#include "p2p/tsvrp2pcntrl_spaces.h"
#include "p2p/tsvrp2pcntrl_verbs.h"
#include "p2p/ttransportp2prx.h"
#include "xml/txmldoc.h"

namespace {
// Set while this thread runs an offline message.
thread_local bool t_offline = false;

// The destructor clears the flag on every way out, an exception included, so a later live request
// on this thread is not taken for an offline one. It sets false and not the earlier value, so
// scopes must not be nested.
class OfflineScope
{
public:
    OfflineScope() { t_offline = true; }
    ~OfflineScope() { t_offline = false; }
};

// What a log line shows of an offline message: never its text.
std::string describe(TXMLDoc& message)
{
    return "(SubType " + TLogText::loggable(message.getAttribute("/Message", "SubType")) + ", EC " +
           TLogText::loggable(message.getAttribute("/Message", "EC")) + ", " +
           std::to_string(message.getValue("/Message/Body").size()) + " body bytes)";
}
}

// _buddies is built from this->seams() and the binding, so _seams and _binding must stay declared
// before it. The server is created last, when the members its verbs use are ready.
TSvrP2PCntrl::TSvrP2PCntrl(TP2P& binding, const std::string& localUserId, TTransportRx* receiver,
                           TRuntimeSeams* seams)
    : TIfP2PCntrl("P2PCTL", receiver, nullptr),
      _binding(binding),
      _localUserId(localUserId),
      _seams(seams),
      _buddies(std::make_unique<TBuddyMgr>(localUserId, this->seams(), binding))
{
    createServer();
}

// Stops the server before the members go, as its verbs reach the buddies and the binding through
// this object.
TSvrP2PCntrl::~TSvrP2PCntrl()
{
    if (getServer())
        getServer()->stop();
}

void TSvrP2PCntrl::OnStop()
{
    // The channels' clients still use the receiver; interrupting it ends
    // this thread's receive.
    if (getServer())
        getServer()->stop();
}

// The fallback is looked up at each call and not stored.
TRuntimeSeams& TSvrP2PCntrl::seams() const
{
    return _seams ? *_seams : TRuntimeRoot::instance().getSeams();
}

std::unique_ptr<TIfBuddy> TSvrP2PCntrl::getBuddy(const std::string& contactId)
{
    if (contactId.empty())
        return nullptr;
    return _buddies->getBuddy(contactId);
}

// Each method of "/AccessRequest" gets a verb object of its own. The three space paths get a
// SpaceUpdateNoun because their verbs cast the noun to that type to read the space id from the
// path; another noun there would fail their assertion.
void TSvrP2PCntrl::registerCommands()
{
    addVerb("/UserPipe/FBFile", std::make_unique<FreeBusySvr>(*this), nullptr);
    addVerb("/AccessNotification", std::make_unique<RemoteStatusPut>(*this), nullptr);
    for (const char* method : {"DELETE", "PUT", "POST"})
        addVerb("/AccessRequest", std::make_unique<IncomingRequestVerb>(*this, method), nullptr);
    addVerb("/AccessResponse", std::make_unique<AccessResponseVerb>(*this), nullptr);
    addVerb("/AccessQuery", std::make_unique<AccessQueryVerb>(*this), nullptr);
    addVerb("/GetLogs", std::make_unique<GetLogsCmd>(*this), nullptr);
    addVerb("/AddSpace", std::make_unique<AddRemoteSpaceVerb>(*this), nullptr);
    const char* const response = "/Spaces/*/Space/Participants/*/Participant/Resp";
    const char* const conflicts = "/Spaces/*/Space/Participants/*/Participant/ConflictTimes";
    const char* const status = "/Spaces/*/Space/Status";
    addNoun(response, std::make_unique<SpaceUpdateNoun>());
    addVerb(response, std::make_unique<UpdateSpaceResponseVerb>(*this), nullptr);
    addNoun(conflicts, std::make_unique<SpaceUpdateNoun>());
    addVerb(conflicts, std::make_unique<UpdateSpaceConflictsVerb>(*this), nullptr);
    addNoun(status, std::make_unique<SpaceUpdateNoun>());
    addVerb(status, std::make_unique<UpdateSpaceStatusVerb>(*this), nullptr);
}

// Starts from what "SRC" claims and then lets the transport confirm, complete or contradict it.
// The email stays the request's own claim even when verified is true, so only zid may decide about
// access.
TSvrP2PCntrl::Sender TSvrP2PCntrl::sender(TRequest& request)
{
    Sender sender;
    UserPipeRequest view(request);
    RequestSrc src;
    if (view.getSrc(src)) {
        sender.zid = src.zid.get();
        sender.email = src.email.get();
    }
    // Must come before the transport is asked: an offline message was not delivered by it, so the
    // transport has no source to name for it.
    if (t_offline) {
        sender.offline = true;
        return sender;
    }
    // Live requests run on the thread that delivers them, while the peer
    // transport names their source.
    auto* peer = dynamic_cast<TTransportP2PRx*>(getReceiveTransport());
    // Without a peer transport the result is neither verified nor forged, and zid is only what the
    // request says.
    if (!peer)
        return sender;
    const std::string source = peer->sourceUserId();
    // A missing "SRC" is fine, a differing one is not. With source "A", no "SRC" gives zid "A",
    // verified; a "SRC" naming "B", or one without a zid, is forged. An empty source is forged in
    // either case.
    if (source.empty() || (view.exists(view.getElementPath(0, "P2P/SRC")) && source != sender.zid)) {
        sender.forged = true;
        LOG4CXX_WARN(logger(), "request " << TLogText::loggable(request.getElementType(0)) << " from "
                                          << TLogText::loggable(source) << " names "
                                          << TLogText::loggable(sender.zid) << " as its sender; refused");
        return sender;
    }
    sender.zid = source;
    sender.verified = true;
    return sender;
}

// The address of the answer comes from "SRC" alone. A request without it may still run, since
// sender() accepts the transport's source, but it gets no answer.
void TSvrP2PCntrl::sendResponse(TCommandMsgBase& request, std::unique_ptr<TResponse> response)
{
    UserPipeRequest view(request);
    RequestSrc src;
    view.getSrc(src);
    const std::string zid = src.zid.get();
    if (zid.empty()) {
        LOG4CXX_WARN(logger(), "No reply zorbel id in user pipe message.");
        return;
    }
    if (auto* peer = dynamic_cast<TTransportP2PRx*>(getReceiveTransport()))
        if (peer->sourceUserId() != zid) {
            // Refused by the verbs already; never answered to the user it names.
            LOG4CXX_WARN(logger(), "no answer to " << TLogText::loggable(zid) << " for a request from "
                                              << TLogText::loggable(peer->sourceUserId()));
            return;
        }
    std::shared_ptr<TCliP2PCntrl> channel = _binding.getUserChannel(_localUserId, zid);
    // The channel takes over the response; without a channel it is dropped here.
    if (channel)
        channel->sendReply(std::move(response));
}

// ---- the log files

void TSvrP2PCntrl::uploadLogs(const std::string& email)
{
    TLogger::instance().uploadLogs(email);
}

// The check and the new time are one step under the lock, so two requests at once cannot both get
// the slot. A refused call leaves the time alone and does not lengthen the wait: with an interval
// of 60, calls at 0, 50 and 60 give true, false and true. _logsUploaded lets the first call
// through whatever the clock says.
bool TSvrP2PCntrl::takeLogUploadSlot()
{
    std::lock_guard<std::mutex> guard(_logsMutex);
    const TTimestamp now;
    if (_logsUploaded && now.getTime() - _lastLogUpload.getTime() < TTimings::get(TTimings::P2PGetLogsMinInterval))
        return false;
    _logsUploaded = true;
    _lastLogUpload = now;
    return true;
}

// ---- offline messages

void TSvrP2PCntrl::handleOfflineMessages(const std::vector<std::shared_ptr<TXMLDoc>>& messages)
{
    for (const auto& message : messages) {
        if (!message)
            continue;
        // A fresh request for each message, so nothing of one carries over to the next. An
        // unreadable message is skipped and the rest still run.
        TCommandMsgBase request;
        if (readOfflineRequest(*message, request))
            runOffline(request);
    }
}

// An empty "EC" means the body is readable as it stands, either as XML elements or as text that
// holds the XML; otherwise decodeOfflineBody needs its value to turn the body into text. Both ways
// end in the same parse, and request is fit to run only after true.
bool TSvrP2PCntrl::readOfflineRequest(TXMLDoc& message, TCommandMsgBase& request)
{
    const std::string chain = message.getAttribute("/Message", "EC");
    std::string text;
    if (chain.empty()) {
        if (std::shared_ptr<TXMLDoc> envelope = message.getCopy("/Message/Body/TMsg", false)) {
            text = envelope->toString();
        } else {
            LOG4CXX_DEBUG(logger(), "Expect message body in XML format but could not retrieve, trying to check "
                                    "for CDATA " << describe(message));
            text = message.getValue("/Message/Body");
            // Text without a "<TMsg" cannot hold a request, so it is refused before parsing.
            if (text.find("<TMsg") == std::string::npos) {
                LOG4CXX_WARN(logger(), "Could not retrieve offline message " << describe(message));
                return false;
            }
        }
        if (text.size() > TTransportRx::maxMessageSize()) {
            LOG4CXX_WARN(logger(), "offline message above the message size dropped " << describe(message));
            return false;
        }
    } else {
        const std::string body = message.getValue("/Message/Body");
        if (body.empty()) {
            LOG4CXX_WARN(logger(), "Received offline message with empty body " << describe(message));
            return false;
        }
        if (!decodeOfflineBody(chain, body, text)) {
            LOG4CXX_WARN(logger(), "Could not decrypt the body of offline message " << describe(message));
            return false;
        }
    }
    // At least one TReq is required because runOffline works on the request at index 0.
    if (!request.parseQuietly(text.data(), text.size()) || request.count("/TMsg/TReq") < 1) {
        LOG4CXX_WARN(logger(), "Could not retrieve offline message " << describe(message));
        return false;
    }
    return true;
}

// Looks up the node by the type of the first request and executes it here, without the receiver. A
// type the tree does not know is passed over.
void TSvrP2PCntrl::runOffline(TCommandMsgBase& request)
{
    const std::string type = request.getElementType(0);
    std::string method = request.getElementMethod(0);
    // A request that names no method runs as POST.
    if (method.empty())
        method = "POST";
    LOG4CXX_DEBUG(logger(), "Got Offline user pipe request " << type << " " << method << " ("
                                                             << request.toString().size() << " bytes)");
    CommandListener* listener = getCommandListener();
    Node* node = listener && !type.empty() ? listener->findNode(type, false) : nullptr;
    if (!node)
        return;
    // Has to live until execute returns, since the verbs call sender() from inside it. The
    // response only serves the call and is not sent.
    OfflineScope scope;
    TResponse response(StatusSuccess, &request);
    node->execute(type, method, request, 0, response);
}
