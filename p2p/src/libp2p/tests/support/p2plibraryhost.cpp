#include "p2plibraryhost.h"

#include "base/threadpool.h"
#include "base/topenfiles.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/messagetrackercallbackinterface.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2ppeer.h"
#include "core/p2ppeermanager.h"
#include "core/p2ppublicinterface.h"
#include "core/p2pusermanager.h"
#include "database/tdatabasemgr.h"
#include "p2phostoutput.h"
#include "p2pservicecommands.h"
#include "services/p2pgls.h"
#include "services/p2ppeerad.h"
#include "services/p2ppeercertificate.h"
#include "services/p2pleaseclock.h"
#include "services/p2pleaserequest.h"
#include "services/p2pleaseresponse.h"
#include "services/p2prdv.h"
#include "services/p2prelayserviceids.h"
#include "storage/p2pconfigurationtable.h"
#include "tpeercertificateissuer.h"
#include "ttempfolder.h"
#include "transport/p2pmessagedeliverymanager.h"
#include "transport/tcpsocket.h"
#include "transport/tcptransport.h"
#include "ttempfolder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
const char* const kText = "T";

// A message without the element and one whose content cannot be got both give "", so a "got" line
// then ends after the user id and a space.
std::string textOf(const P2PMessage& message)
{
    std::shared_ptr<P2PMessageElement> element;
    std::shared_ptr<char[]> data;
    size_t length = 0;
    if (!message.FindElement(kText, element) || !element->GetContent(data, length))
        return "";
    // The length is passed because the data is counted, not ended by a zero byte.
    return std::string(data.get(), length);
}

// The index is the receiver's position in _receivers, which tells apart the lines of two receivers
// on the same service.
struct PrintingReceiver : P2PTransportCallbackInterface
{
    PrintingReceiver(int index, const std::string& service) : index(index), service(service) {}
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override
    {
        P2PHostSay("got " + std::to_string(index) + " " + service + " " + message->Source().GetPeerId().ToString() +
                   " " + message->Source().GetUserId().ToString() + " " +
                   message->Destination().GetPeerId().ToString() + " " +
                   message->Destination().GetUserId().ToString() + " " + textOf(*message));
    }
    const int index;
    const std::string service;
};

// Speaks once per full batch: with a target of 100, at messages 100, 200 and so on. The target is
// a divisor and must not be 0.
struct CountingReceiver : P2PTransportCallbackInterface
{
    explicit CountingReceiver(int target) : target(target) {}
    void OnIncomingMessage(std::shared_ptr<P2PMessage>) override
    {
        // The atomic increment gives each call its own number, so two calls at once cannot both
        // report the same batch.
        if (++seen % target == 0)
            P2PHostSay("counted " + std::to_string(target));
    }
    const int target;
    std::atomic<int> seen{0};
};

// Prints the answer to a "lease" command. A message that does not read as a lease response is
// passed over in silence. The relay test expects "2 0" after the responder's id when the relay is
// full.
struct LeaseAnswerReceiver : P2PTransportCallbackInterface
{
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override
    {
        P2PLeaseResponse record;
        if (record.ReadFrom(*message))
            P2PHostSay("leaseanswer " + record._responderId.get() + " " +
                       std::to_string(record._responseType.get()) + " " + std::to_string(record._validUntil.get()));
    }
};

// Goes to the sender's peer id, with no user id, under the same service, so the other side needs a
// receiver on that service too. The elements are taken over as they are, which keeps the size of
// the message.
std::shared_ptr<P2PMessage> reply(const P2PMessage& to)
{
    auto made = std::make_shared<P2PMessage>(false);
    made->Destination().SetPeerId(to.Source().GetPeerId());
    made->SetServiceId(to.GetServiceId());
    std::list<std::shared_ptr<P2PMessageElement>> elements;
    to.GetElements(elements);
    for (const auto& element : elements)
        made->AddElement(element);
    return made;
}

struct EchoReceiver : P2PTransportCallbackInterface
{
    explicit EchoReceiver(const std::shared_ptr<TCPTransport>& transport) : transport(transport) {}
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override
    {
        // Held weakly, so a receiver does not keep the transport alive. Once the transport is gone
        // the message stays unanswered.
        if (std::shared_ptr<TCPTransport> held = transport.lock())
            held->Send(reply(*message));
    }
    std::weak_ptr<TCPTransport> transport;
};

// The id matches the one in a "tracking" line. That line is printed after SendWithReceipt returns,
// and nothing here makes these lines wait for it.
struct PrintingTracker : MessageTrackerCallbackInterface
{
    void OnMessageDelivered(UniqueMessageId id) override { P2PHostSay("delivered " + std::to_string(id)); }
    void OnMessageDropped(UniqueMessageId id) override { P2PHostSay("dropped " + std::to_string(id)); }
};

// No central service here: every request comes back as not sent.
int refuseRequest(const std::string&, const std::string&, const TSerialXML::Leaf*, P2PHttpReplyFunction,
                  std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>*, std::shared_ptr<TSerialXML::Leaf>*)
{
    return 1;
}

// Takes everything up to the end of the line, so a text may hold spaces: after "sendpeer", a peer
// and a service, " a b" gives "a b". With nothing left it gives "".
std::string rest(std::istringstream& words)
{
    std::string text;
    std::getline(words >> std::ws, text);
    return text;
}
}

// Sends the next message when the answer to the last one comes.
struct P2PLibraryHost::PingPongReceiver : P2PTransportCallbackInterface
{
    explicit PingPongReceiver(const std::shared_ptr<TCPTransport>& transport) : transport(transport) {}
    void OnIncomingMessage(std::shared_ptr<P2PMessage> message) override
    {
        // Counts answers, not sends. With 3 rounds, Run sends the first message, answers 1 and 2
        // each send another, and answer 3 prints the line and sends nothing.
        if (++answered == rounds) {
            P2PHostSay("pingponged " + std::to_string(rounds));
            return;
        }
        if (std::shared_ptr<TCPTransport> held = transport.lock())
            held->Send(reply(*message));
    }
    std::weak_ptr<TCPTransport> transport;
    std::atomic<int> rounds{0};
    std::atomic<int> answered{0};
};

// The facade, opened for the components the commands drive.
class P2PLibraryHost::Library : public P2PPublicInterface
{
public:
    using P2PPublicInterface::GetAccessPoint;
    using P2PPublicInterface::P2PPublicInterface;
};

P2PLibraryHost::P2PLibraryHost(const P2PPeerId& peerId, const P2PUserId& userId, P2PHttpSendFunction httpFunction)
    : _peerId(peerId), _folder(makeTempFolder()), _tracker(std::make_shared<PrintingTracker>())
{
    _databases = std::make_unique<TDatabaseMgr>(_folder + "/tdata");
    // Written to the store before the library is built on it, since the library's constructor is
    // given the store but no peer id.
    P2PConfigurationTable(_databases.get(), "cfg").SetPeerId(peerId);
    _databases->dropInstance("cfg");
    // The peers here are all at 127.0.0.1. This call and the next are made on the class, not on
    // one library, and come before the library is made.
    P2PPublicInterface::SetAllowLocalAddresses(true);
    // The key belongs to the same issuer that makes the certificate below.
    P2PPeerCertificate::SetPublicKey(TPeerCertificateIssuer::publicKey());
    _library = std::make_unique<Library>(_databases.get(), true);
    _accessPoint = _library->GetAccessPoint();
    _transport = _accessPoint->GetTransport();
    _userManager = _accessPoint->GetUserManager();
    _deliveryManager = _accessPoint->GetDeliveryManager();
    _rdv = _accessPoint->GetRdv();
    _services = std::make_unique<P2PServiceCommands>(_accessPoint);
    // Port 0 lets the system pick a free port, so several hosts can run side by side. Listen(0)
    // later tells which one it was.
    _library->SetListeningAddress("127.0.0.1", 0);
    const std::string certificate =
        TPeerCertificateIssuer::issue(peerId.ToString(), TTimestamp::correctedNow().getSeconds() + 3600);
    _library->SetPeerCertificate(certificate.data(), certificate.size());
    _library->SetPrimaryUserId(userId);
    // Comes last, when address, certificate and user are set. Without a function from the caller,
    // each web request is refused by refuseRequest.
    _library->Start(httpFunction ? httpFunction : P2PHttpSendFunction(refuseRequest));
}

std::shared_ptr<P2PGls> P2PLibraryHost::GetGls() const
{
    return _accessPoint->GetGls();
}

P2PLibraryHost::~P2PLibraryHost()
{
    // Given back first: after "hold all" the process may have no descriptor left for anything the
    // shutdown has to open.
    for (const int file : _heldFiles)
        ::close(file);
    _library->Stop();
    // The store closes before its folder goes.
    _rdv.reset();
    // The library was given a bare pointer to _databases, so it has to go before them.
    _library.reset();
    _databases.reset();
    removeFolder(_folder);
}

// Wraps the text in the element that textOf looks for at the receiving end.
void P2PLibraryHost::_Send(const P2PPeerId& source, const P2PPeerId& peerId, const P2PUserId& userId,
                           const std::string& service, const std::string& text, int64_t holdUntil)
{
    auto element = std::make_shared<P2PMessageElement>();
    element->Set(kText, text.data(), text.size());
    _Send(source, peerId, userId, service, element, holdUntil);
}

// The source is a parameter so that "sendas" can name a peer other than this one. Callers leave
// either the peer id or the user id empty, depending on how the message is addressed. A holdUntil
// of 0 asks for no hold.
void P2PLibraryHost::_Send(const P2PPeerId& source, const P2PPeerId& peerId, const P2PUserId& userId,
                           const std::string& service, const std::shared_ptr<P2PMessageElement>& element,
                           int64_t holdUntil)
{
    auto message = std::make_shared<P2PMessage>(false);
    message->Source().SetPeerId(source);
    message->Destination().SetPeerId(peerId);
    message->Destination().SetUserId(userId);
    message->SetServiceId(P2PServiceId(service));
    message->AddElement(element);
    _transport->Send(message, TTimings::get(TTimings::P2PMessageLifetime), holdUntil);
}

// Keeps the receiver for the life of the host and gives it its number. All kinds registered here
// share one numbering: after one "echo", the first "receive" gets number 1.
void P2PLibraryHost::_Register(const std::string& service,
                               const std::shared_ptr<P2PTransportCallbackInterface>& receiver)
{
    _receivers.push_back(receiver);
    _transport->Add(service, receiver);
}

// With 0 it opens nothing and returns the port the peer already has. Otherwise it binds a new
// socket and returns its port, or 0 if that fails.
int P2PLibraryHost::Listen(int port)
{
    if (port == 0)
        return static_cast<int>(_accessPoint->GetMyInfo()->GetPort().GetNumber());
    auto socket = TCPSocket::Create(_accessPoint->GetThreadPool(), _transport->GetSocketPollset(),
                                    static_cast<uint16_t>(port), "127.0.0.1");
    if (!socket->BindAndListen(TCPSocket::kListenBacklog))
        return 0;
    // Handed over only after it is bound, so a port that is taken leaves the transport's present
    // socket in place.
    _transport->SetListeningSocket(socket);
    return socket->GetLocalPort();
}

// Returns false when listening fails or when the last link of the chain does so. Missing words
// raise no error: strings stay empty and numbers stay 0.
bool P2PLibraryHost::Run(const std::string& command, std::istringstream& words)
{
    std::string service, text, peer, user;
    int number = 0, bytes = 0;
    if (command == "listen") {
        // Without a number this stays 0, which asks for the port already in use.
        words >> number;
        const int port = Listen(number);
        if (port == 0)
            return false;
        P2PHostSay("listening " + std::to_string(port));
    } else if (command == "ad") {
        words >> peer >> number;
        auto peerAd = std::make_shared<P2PPeerAd>();
        peerAd->SetPeerId(P2PPeerId(peer));
        peerAd->SetHostname(Hostname("127.0.0.1", Hostname::Tcp));
        peerAd->SetPort(Port(static_cast<uint32_t>(number)));
        peerAd->SetExpiry(TTimestamp::correctedNow().getSeconds() + 3600);
        // The words after the port are user ids, except "+relay", which marks the peer as a relay,
        // and "+via=", whose remainder after 5 characters is the id of the peer's relay.
        while (words >> user)
            if (user == "+relay")
                peerAd->SetIsRelay(true);
            else if (user.rfind("+via=", 0) == 0)
                peerAd->SetRelaySettings(std::make_shared<P2PPeerAd::P2PRelaySettings>(P2PPeerId(user.substr(5))));
            else
                peerAd->AddUserId(P2PUserId(user));
        _rdv->AddPeerAd(peerAd);
        P2PHostSay("learned " + peer);
    } else if (command == "receive") {
        words >> service;
        // The size is read before _Register appends, so it is the new receiver's own position. The
        // line below prints the same number as size minus one.
        _Register(service, std::make_shared<PrintingReceiver>(static_cast<int>(_receivers.size()), service));
        P2PHostSay("receiving " + service + " " + std::to_string(_receivers.size() - 1));
    } else if (command == "sendpeer") {
        words >> peer >> service;
        _Send(_peerId, P2PPeerId(peer), P2PUserId(), service, rest(words), 0);
    } else if (command == "senduser") {
        // The text is a single word here, unlike in "sendpeer", because a hold time in seconds may
        // follow it.
        words >> user >> service >> text;
        double hold = 0;
        words >> hold;
        // Seconds become the microseconds of apr_time_now before scaling: 1.5 gives 1500000. No
        // hold time, or one not above 0, passes 0.
        _Send(_peerId, P2PPeerId(), P2PUserId(user), service, text,
              hold > 0 ? apr_time_now() + TTimings::scaled(static_cast<int64_t>(hold * 1000000)) : 0);
    } else if (command == "sendas") {
        std::string source;
        // The relay tests use this to send under a foreign peer id and check that the receiver
        // does not take it.
        words >> source >> peer >> service;
        _Send(P2PPeerId(source), P2PPeerId(peer), P2PUserId(), service, rest(words), 0);
    } else if (command == "sendreceipt") {
        // The last word is the user the message is sent from, not the one it goes to.
        words >> peer >> service >> text >> number >> user;
        auto message = std::make_shared<P2PMessage>(false);
        message->Source().SetUserId(P2PUserId(user));
        message->Destination().SetPeerId(P2PPeerId(peer));
        message->SetServiceId(P2PServiceId(service));
        auto element = std::make_shared<P2PMessageElement>();
        element->Set(kText, text.data(), text.size());
        message->AddElement(element);
        P2PHostSay("tracking " + std::to_string(_transport->SendWithReceipt(message, _tracker, number)));
    } else if (command == "lastreceipt") {
        words >> number;
        // Prints nothing, so a caller has no answer to wait for.
        _deliveryManager->SetLastReceiptId(number);
    } else if (command == "queued") {
        P2PHostSay("queued " + std::to_string(_transport->GetCatchAllCount()));
    } else if (command == "pending") {
        P2PHostSay("pending " + std::to_string(_transport->GetPendingConnectionCount()));
    } else if (command == "welcomed") {
        P2PHostSay("welcomed " + std::to_string(_transport->GetWelcomedConnectionCount()));
    } else if (command == "count") {
        words >> service >> number;
        _Register(service, std::make_shared<CountingReceiver>(number));
        P2PHostSay("counting " + service);
    } else if (command == "echo") {
        words >> service;
        _Register(service, std::make_shared<EchoReceiver>(_transport));
        P2PHostSay("echoing " + service);
    } else if (command == "flood" || command == "pingpong") {
        words >> peer >> service >> number >> bytes;
        const std::string padding(static_cast<size_t>(bytes), 'x');
        if (command == "pingpong") {
            // A reference into the map: the first use of a service creates an empty entry, which
            // the assignment below fills. Later runs find it and do not register a second
            // receiver.
            std::shared_ptr<PingPongReceiver>& receiver = _pingPongs[service];
            if (!receiver) {
                receiver = std::make_shared<PingPongReceiver>(_transport);
                _Register(service, receiver);
            }
            // Both counters are set before the first message leaves, or a quick answer would be
            // counted against the previous run.
            receiver->answered = 0;
            receiver->rounds = number;
            // The loop below sends just the opening message; the receiver sends the others.
            number = 1;
        }
        // One element for the batch, made once, as the plain socket's sender
        // makes its frame once.
        auto element = std::make_shared<P2PMessageElement>();
        element->Set(kText, padding.data(), padding.size());
        for (int i = 0; i < number; ++i)
            _Send(_peerId, P2PPeerId(peer), P2PUserId(), service, element, 0);
        // Says that the messages were handed to the transport, not that they arrived. A "pingpong"
        // is reported by its receiver instead.
        if (command == "flood")
            P2PHostSay("flooded " + std::to_string(number));
    } else {
        return _RunRelay(command, words);
    }
    return true;
}

void P2PLibraryHost::_RunFiles(const std::string& command, std::istringstream& words)
{
    if (command == "hold") {
        std::string count;
        words >> count;
        const bool all = count == "all";
        // Text that is not a number gives 0, so no file is opened.
        const long wanted = all ? LONG_MAX : std::atol(count.c_str());
        for (long made = 0; made < wanted; ++made) {
            const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            // This is how "all" normally ends: the system refuses another descriptor. A plain
            // count may also stop short here.
            if (file < 0)
                break;
            _heldFiles.push_back(file);
        }
        // The total over all "hold" commands since the last "release": 3 and then 2 print "holding
        // 5".
        P2PHostSay("holding " + std::to_string(_heldFiles.size()));
    } else if (command == "release") {
        for (const int file : _heldFiles)
            ::close(file);
        _heldFiles.clear();
        P2PHostSay("released");
    } else {
        P2PHostSay("files " + std::to_string(TOpenFiles::count()) + " " + std::to_string(TOpenFiles::limit()));
    }
}

bool P2PLibraryHost::_RunRelay(const std::string& command, std::istringstream& words)
{
    std::string word;
    if (command == "unlisten") {
        // The relay test counts on existing connections outliving this, as the client is then
        // reached over the one its relay keeps.
        _transport->StopListening();
        P2PHostSay("unlistened");
    } else if (command == "drop") {
        _transport->DropAllConnections();
        P2PHostSay("dropped");
    } else if (command == "relayserver") {
        int maximum = 0;
        words >> maximum;
        // A maximum of 0, also the result of a missing number, switches the server off.
        _library->SetRelayServer(maximum > 0, maximum);
        P2PHostSay("relayserver " + std::to_string(maximum));
    } else if (command == "relayclient") {
        words >> word;
        // Any word but "on" switches the client off, and the answer repeats the word as given.
        _library->SetRelayClient(word == "on");
        P2PHostSay("relayclient " + word);
    } else if (command == "myad") {
        std::shared_ptr<P2PMyInfo> myInfo = _accessPoint->GetMyInfo();
        const std::string relay = myInfo->HasRelaySettings() ? myInfo->GetRelayPeerId().ToString() : "-";
        P2PHostSay("myad relay " + relay + " isrelay " + (myInfo->GetPeerAd()->IsRelay() ? "1" : "0"));
    } else if (command == "keepalive") {
        words >> word;
        std::shared_ptr<P2PPeer> peer;
        // HavePeer fills in the peer, which is read only if it was found. An unknown peer gives
        // "-", unlike a known one that is not kept alive, which gives "0".
        const bool known = _accessPoint->GetPeerManager()->HavePeer(P2PPeerId(word), peer);
        P2PHostSay("keepalive " + word + " " + (known ? (peer->IsKeepAlive() ? "1" : "0") : "-"));
    } else if (command == "status") {
        std::string status = _library->DumpStatus();
        // An answer has to be one line, so line breaks become bars. The tests search for texts
        // with these bars in them.
        std::replace(status.begin(), status.end(), '\n', '|');
        P2PHostSay("status " + status);
    } else if (command == "files" || command == "hold" || command == "release") {
        _RunFiles(command, words);
    } else if (command == "lease") {
        words >> word;
        // Made at the first "lease" and registered before the request goes out, so that the answer
        // finds it. Later requests share it.
        if (!_leaseAnswers) {
            _leaseAnswers = std::make_shared<LeaseAnswerReceiver>();
            // Held by _leaseAnswers, apart from the numbered receivers.
            _transport->Add(P2PRelayServiceIds::kRelayLease, _leaseAnswers);
        }
        auto request = std::make_shared<P2PMessage>(false);
        request->Destination().SetPeerId(P2PPeerId(word));
        // The request goes to the relay's lease server, while the answer comes in under the other
        // service, registered above.
        request->SetServiceId(P2PServiceId(P2PRelayServiceIds::kLeaseServer));
        P2PLeaseRequest record;
        record._requestorId = _peerId.ToString();
        record._duration.set(P2PLeaseClock::Seconds(TTimings::P2PLeaseRequestedDuration));
        record.AddTo(*request);
        _transport->Send(request);
    } else {
        // The end of the chain: its result tells Run's caller whether the command was accepted.
        return _services->Run(command, words);
    }
    return true;
}
