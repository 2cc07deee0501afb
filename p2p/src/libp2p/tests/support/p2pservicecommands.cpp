/*
 * Turns text commands into calls on the access point's rendezvous and global list services and
 * prints the answers as lines. Run handles the single-word commands itself and passes the
 * remaining words of "gls" and "rdv" to RunGls and RunRdv. RunRdv builds rendezvous messages by
 * hand and gives them straight to the transport, so a test chooses their exact content. In the
 * other direction, AdsWatcher is registered under the rendezvous service id and prints what
 * arrives there.
 */
#include "p2pservicecommands.h"

#include "base/ttimestamp.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2ptransportcallbackinterface.h"
#include "p2phostoutput.h"
#include "services/p2pgls.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeeraddistributionxml.h"
#include "services/p2ppeeradinvalidxml.h"
#include "services/p2ppeeradrequestxml.h"
#include "services/p2prdv.h"
#include "transport/tcptransport.h"

#include <list>
#include <set>

namespace {
// The element name that carries the text, the same one the raw host puts in its frames.
const char* const kText = "T";

// Gives peer, port and users, with a comma after each user: peer P on port 5000 with users a and b
// becomes "P:5000:a,b,". Only the first network entry's port is shown, and 0 stands for an
// advertisement without one.
std::string adText(const P2PPeerAdXML& ad)
{
    std::string text = ad._peerId.get() + ":" + (ad._nics.size() > 0 ? std::to_string(ad._nics.at(0)._port.get()) : "0");
    text += ":";
    for (size_t i = 0; i < ad._userIds.size(); ++i)
        text += ad._userIds.at(i).get() + ",";
    return text;
}

// Prints the advertisements of every "Ads" and the peer ids of every
// "InvalidPeerIds" the service receives.
struct AdsWatcher : P2PTransportCallbackInterface
{
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override
    {
        std::shared_ptr<P2PMessageElement> element;
        P2PPeerAdDistributionXML ads;
        P2PPeerAdInvalidXML invalid;
        const std::string source = message->Source().GetPeerId().ToString();
        // "Ads" is tried first, so a message with both elements gives only the "ads" line. If its
        // content can't be read, the other element still gets its turn; a message with neither
        // prints nothing.
        if (message->FindElement("Ads", element) && element->GetSerialContent("Ads", ads)) {
            std::string line = "ads " + source;
            for (size_t i = 0; i < ads.size(); ++i)
                line += " " + adText(ads.at(i));
            P2PHostSay(line);
        } else if (message->FindElement("InvalidPeerIds", element) &&
                   element->GetSerialContent("InvalidPeerIds", invalid)) {
            std::string line = "invalid " + source;
            for (size_t i = 0; i < invalid.size(); ++i)
                line += " " + invalid.at(i).get();
            P2PHostSay(line);
        }
    }
};

// Sets no destination, since the global list send it is made for is told the list's owner instead.
std::shared_ptr<P2PMessage> textMessage(const std::string& service, const std::string& text)
{
    auto message = std::make_shared<P2PMessage>(false);
    message->SetServiceId(P2PServiceId(service));
    auto element = std::make_shared<P2PMessageElement>();
    element->Set(kText, text.data(), text.size());
    message->AddElement(element);
    return message;
}
}

P2PServiceCommands::P2PServiceCommands(const std::shared_ptr<P2PAccessPoint>& accessPoint)
    : _accessPoint(accessPoint)
{
}

bool P2PServiceCommands::Run(const std::string& command, std::istringstream& words)
{
    std::string user, peer;
    if (command == "gls")
        return RunGls(words);
    if (command == "rdv")
        return RunRdv(words);
    if (command == "located") {
        words >> user >> peer;
        const bool located = _accessPoint->GetRdv()->IsUserAtPeer(P2PUserId(user), P2PPeerId(peer));
        P2PHostSay("located " + user + " " + peer + (located ? " 1" : " 0"));
    } else if (command == "peerad") {
        words >> peer;
        std::list<std::shared_ptr<P2PPeerAd>> found;
        _accessPoint->GetRdv()->FindPeerAd(P2PPeerId(peer), false, found);
        // Prints the port of the first advertisement found, however many there are; 0 means that
        // none was found.
        P2PHostSay("peerad " + peer + " " + (found.empty() ? "0" : std::to_string(found.front()->GetPort().GetNumber())));
    } else if (command == "watchads") {
        // Kept in the member, so the watcher lives at least as long as this object. Each
        // "watchads" adds a further one, and each prints its own lines.
        _watchers.push_back(std::make_shared<AdsWatcher>());
        _accessPoint->GetTransport()->Add(P2PRdv::kServiceId, _watchers.back());
        P2PHostSay("watching ads");
    } else if (command == "leader") {
        // Prints no answer of its own, like "gls add", "gls remove" and "rdv".
        words >> user;
        _accessPoint->GetMyInfo()->BecomeLeaderFor(P2PUserId(user));
    } else {
        return false;
    }
    return true;
}

bool P2PServiceCommands::RunGls(std::istringstream& words)
{
    std::shared_ptr<P2PGls> gls = _accessPoint->GetGls();
    std::string verb, owner, entry, service, text;
    int direction = 1;
    words >> verb >> owner;
    if (verb == "add" || verb == "remove") {
        // A direction left out keeps its initial 1, because extraction at the end of the words
        // leaves the variable untouched.
        words >> entry >> direction;
        if (verb == "add")
            gls->AddToGlobalList(P2PUserId(owner), P2PUserId(entry), direction);
        else
            gls->RemoveFromGlobalList(P2PUserId(owner), P2PUserId(entry), direction);
    } else if (verb == "has") {
        P2PHostSay("gls has " + owner + (gls->HasGlobalList(P2PUserId(owner)) ? " 1" : " 0"));
    } else if (verb == "send") {
        // The text is a single word, since extraction stops at white space.
        words >> service >> text;
        int filter = 1;
        // Whether a number follows decides which form is called: "gls send o S hi 2" passes false
        // and the filter 2, while without the last word the call leaves both to the service's
        // defaults.
        const bool sent = (words >> filter)
                              ? gls->SendToGlobalList(P2PUserId(owner), textMessage(service, text), false, filter)
                              : gls->SendToGlobalList(P2PUserId(owner), textMessage(service, text));
        P2PHostSay(std::string("gls sent ") + (sent ? "1" : "0"));
    } else {
        return false;
    }
    return true;
}

bool P2PServiceCommands::RunRdv(std::istringstream& words)
{
    std::string peer, kind, word;
    words >> peer >> kind;
    auto element = std::make_shared<P2PMessageElement>();
    if (kind == "queries") {
        P2PPeerAdRequestXML queries;
        while (words >> word) {
            // "u:bob" asks for user bob; a word with another prefix loses its first two characters
            // too and becomes a peer query. A word of one character makes substr throw
            // std::out_of_range.
            if (word.rfind("u:", 0) == 0)
                queries.AddUserQuery(P2PUserId(word.substr(2)));
            else
                queries.AddPeerQuery(P2PPeerId(word.substr(2)));
        }
        element->SetSerialContent("Queries", "Queries", queries);
    } else if (kind == "ads") {
        int port = 0;
        words >> word >> port;
        auto peerAd = std::make_shared<P2PPeerAd>();
        peerAd->SetPeerId(P2PPeerId(word));
        peerAd->SetHostname(Hostname("127.0.0.1", Hostname::Tcp));
        peerAd->SetPort(Port(static_cast<uint32_t>(port)));
        // An hour ahead of the corrected time, in seconds, so the advertisement has not run out
        // when it is sent.
        peerAd->SetExpiry(TTimestamp::correctedNow().getSeconds() + 3600);
        std::string user;
        // Takes the remaining words as user ids; with none left the advertisement goes out without
        // users.
        while (words >> user)
            peerAd->AddUserId(P2PUserId(user));
        P2PPeerAdDistributionXML ads;
        ads.AddAd(P2PPeerAdXML(peerAd));
        element->SetSerialContent("Ads", "Ads", ads);
    } else if (kind == "invalid") {
        words >> word;
        P2PPeerAdInvalidXML invalid;
        invalid.AddPeerId(P2PPeerId(word));
        element->SetSerialContent("InvalidPeerIds", "InvalidPeerIds", invalid);
    } else {
        // Leaves before a message is made, so an unknown kind sends nothing.
        return false;
    }
    auto message = std::make_shared<P2PMessage>(false);
    message->Destination().SetPeerId(P2PPeerId(peer));
    message->SetServiceId(P2PServiceId(P2PRdv::kServiceId));
    message->AddElement(element);
    _accessPoint->GetTransport()->Send(message);
    // Means that the command was understood and its message handed to the transport, not that the
    // peer received it.
    return true;
}
