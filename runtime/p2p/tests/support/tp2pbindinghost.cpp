// One runtime binding of the peer library per process, for one user, against
// the stand-in of the central service, driven by lines on standard input:
//   tp2pbindinghost <service url> <ZorbelID> <password>
//   enable [other]            -> enabled 1|0   (a certificate for this peer id, or for another)
//   receive                   -> receiving     then for each text: got <bytes> <hash> <source user>
//   send <ZorbelID> <kind> <bytes>   -> sent <bytes> <hash>   (an envelope through the peer transport)
//   sendgroup <ZorbelID>      -> status <message status>      (a group message handed to the binding)
//   publish                   -> published <status>           (the own advertisement stored at the service)
//   disable                   -> disabled
//   user <userId> <granted> <granting>  -> user <userId>   (registers the local user; comma lists, "-" none)
//   group <ZorbelID>          -> group <ZorbelID> <state>  (the local user's buddy group of that user)
//   query <ZorbelID>          -> answered <status>  (an access query over the user's channel; 0: no answer)
// It answers "ready" once built and ends at "quit" or the end of its input.
// Keys and CA come from ZORBEL_TEST_PKI, the settings from the ZORBEL_ variables.
#include "base/taprinit.h"
#include "base/ttimestamp.h"
#include "command/tcommandmsgbase.h"
#include "command/ttransportrx.h"
#include "command/ttransporttx.h"
#include "core/p2pmessage.h"
#include "core/p2ppublicinterface.h"
#include "database/tdatabasemgr.h"
#include "log/tlogconfig.h"
#include "database/txmldbadapter.h"
#include "p2p/p2phttphandler.h"
#include "p2p/tbuddygroup.h"
#include "p2p/tclip2pcntrl_transactions.h"
#include "p2p/tifp2pcntrl_requests.h"
#include "p2p/tp2p.h"
#include "p2p/ttransportp2prx.h"
#include "services/p2phttpstoreadsrequest.h"
#include "services/p2ppeeraddistributionxml.h"
#include "tfixtureaccounthost.h"
#include "tpeercertificateissuer.h"
#include "tservicestandin.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "ttempfolder.h"
#include "webservice/tclizorbelserver.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {
std::mutex g_output;

std::vector<std::string> idList(const std::string& text)
{
    std::vector<std::string> ids;
    std::istringstream items(text == "-" ? std::string() : text);
    std::string id;
    while (std::getline(items, id, ','))
        ids.push_back(id);
    return ids;
}

void say(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_output);
    std::cout << line << std::endl;
}

std::string hashOf(const std::string& text)
{
    return std::to_string(std::hash<std::string>()(text));
}

// An envelope whose written text is exactly bytes long (at least its frame).
std::unique_ptr<TCommandMsgBase> envelope(size_t bytes)
{
    auto make = [](size_t filler) {
        std::string data(filler, 'x');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>('a' + i % 26);
        const std::string text = "<TMsg><TReq Type=\"Echo\"><Data>" + data + "</Data></TReq></TMsg>";
        auto message = std::make_unique<TCommandMsgBase>();
        message->fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
        return message;
    };
    const size_t frame = make(1)->toString().size() - 1;
    return make(bytes > frame ? bytes - frame : 0);
}

// The reply to the advertisement the host stored itself.
void published(long status, std::shared_ptr<TSerialXML::Leaf>*, std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>*)
{
    say("published " + std::to_string(status));
}

// Tells the status of the answer to its request, or 0 once the re-sends are spent.
class Query : public TCliP2PCntrl::CntrlPlaneTransaction
{
public:
    Query(TCliP2PCntrl& channel, const std::string& ownId)
        : CntrlPlaneTransaction(channel, std::make_unique<TIfP2PCntrl::AccessQuery>("", ownId))
    {
    }
    void onResponse(TCommandMsgBase& response) override { say("answered " + std::to_string(response.getStatus(0))); }
    void onTimeout() override { say("answered 0"); }
};

class Printer : public TTransportRx::Listener
{
public:
    explicit Printer(TTransportP2PRx& receiver) : Listener("Zorbel.Test.Printer"), _receiver(receiver) {}
    bool accept(TCommandMsgBase&) override { return true; }
    void onMessage(TCommandMsgBase& message) override
    {
        const std::string text = message.toString();
        say("got " + std::to_string(text.size()) + " " + hashOf(text) + " " + _receiver.sourceUserId());
    }

private:
    TTransportP2PRx& _receiver;
};
}

int main(int argc, char** argv)
{
    TLogConfig::configureConsole();
    TAprInit::ensure();
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " <service url> <ZorbelID> <password>\n";
        return 2;
    }
    const std::string zorbelId = argv[2];
    const std::string folder = makeTempFolder();
    auto databases = std::make_unique<TDatabaseMgr>(folder + "/tdata");
    // The local user's tables, where its groups look their contacts up.
    TXMLDbAdapter::getRegistry().setDbMgr(databases.get());
    TTransportHttpClientSideTx::setCaFile(TServiceStandIn::caFile());
    TWebServiceHost::install(std::make_shared<TFixtureAccountHost>(zorbelId, argv[3]));
    TCliZorbelServer::Settings service;
    service.secureUrl = argv[1];
    service.plainUrl = argv[1];
    auto client = std::make_unique<TCliZorbelServer>(service);
    if (!client->Initialize())
        return 1;
    client->Start();

    TP2P::Config config;
    config.databases = [&databases] { return databases.get(); };
    config.httpFunction = p2pHttpHandler;
    config.settings = TP2PSettings::fromSettings();
    auto binding = std::make_unique<TP2P>(std::move(config));

    std::string localUser;
    std::shared_ptr<TTransport> receiver;
    std::unique_ptr<Printer> printer;
    std::atomic<bool> receiving{false};
    std::thread receiverThread;
    say("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit")
            break;
        if (command == "enable") {
            std::string which;
            words >> which;
            const std::string peerId =
                which == "other" ? std::string(32, 'e') : binding->getLocalPeerIdText();
            const std::string certificate =
                TPeerCertificateIssuer::issue(peerId, TTimestamp::correctedNow().getSeconds() + 3600);
            const size_t a = certificate.find('A');
            const bool enabled = a != std::string::npos &&
                                 binding->enableP2P(zorbelId, certificate.substr(0, a), certificate.substr(a + 1));
            say(std::string("enabled ") + (enabled ? "1" : "0"));
        } else if (command == "receive" && !receiver) {
            receiver = binding->createTransport(false, zorbelId, TP2P::USER_PIPE, zorbelId + "UserPipe");
            auto* rx = static_cast<TTransportP2PRx*>(receiver.get());
            printer = std::make_unique<Printer>(*rx);
            rx->addListener(printer.get());
            rx->open();
            receiving = true;
            receiverThread = std::thread([rx, &receiving] {
                while (receiving && rx->receive()) {
                }
            });
            say("receiving");
        } else if (command == "send") {
            std::string to;
            int kind = 0;
            size_t bytes = 0;
            words >> to >> kind >> bytes;
            std::shared_ptr<TTransport> sender = binding->createTransport(true, to, kind, to + "UserPipe");
            std::unique_ptr<TCommandMsgBase> message = envelope(bytes);
            const std::string written = message->toString();
            static_cast<TTransportTx*>(sender.get())->send(std::move(message));
            say("sent " + std::to_string(written.size()) + " " + hashOf(written));
        } else if (command == "sendgroup") {
            std::string to;
            words >> to;
            auto message = std::make_shared<P2PMessage>(false);
            binding->_sendMessage(true, P2PUserId(to), message);
            say("status " + std::to_string(static_cast<int>(message->GetStatus())));
        } else if (command == "publish") {
            // Stores the own advertisement at the service, as the rendezvous
            // service's publishing will.
            // Once the connection monitor has given the advertisement its address.
            std::shared_ptr<P2PPublicInterface> library = binding->getPeerInterface();
            if (!library || !library->IsInitialized()) {
                say("published 0");
                continue;
            }
            P2PPeerAdDistributionXML ads;
            for (int wait = 0; wait < 200; ++wait) {
                ads.clear();
                ads.AddAd(P2PPeerAdXML(library->GetMyPeerAd()));
                std::ostringstream text;
                TSerialXML::writeToStream(text, ads);
                if (text.str().find("<Host>tcp:") != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            P2PHttpStoreAdsRequest request(&ads, {});
            std::weak_ptr<P2PHttpTransportBridgeCallbackInterface> nobody;
            std::shared_ptr<TSerialXML::Leaf> reply = request.CreateReply();
            if (p2pHttpHandler(request.GetCommand(), request.GetMethod(), &ads, published, &nobody, &reply) != 0)
                say("published 0");
        } else if (command == "user") {
            std::string granted;
            std::string granting;
            words >> localUser >> granted >> granting;
            binding->addLocalUser(localUser, zorbelId, idList(granted), idList(granting));
            say("user " + localUser);
        } else if (command == "group") {
            std::string of;
            words >> of;
            std::shared_ptr<TBuddyGroup> group = binding->getLocalBuddyGroup(localUser, of);
            say("group " + of + " " + (group ? group->getStateName() : std::string("none")));
        } else if (command == "query") {
            std::string to;
            words >> to;
            std::shared_ptr<TCliP2PCntrl> channel = binding->getUserChannel(localUser, to);
            if (channel)
                channel->send(std::make_unique<Query>(*channel, zorbelId));
            else
                say("answered none");
        } else if (command == "disable") {
            binding->disableP2P();
            say("disabled");
        } else {
            say("error " + line);
        }
    }
    if (receiver) {
        receiving = false;
        static_cast<TTransportRx*>(receiver.get())->interrupt();
        receiverThread.join();
        receiver->close();
        receiver.reset();
    }
    binding->disableP2P();
    binding.reset();
    TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
    client->Stop();
    client.reset();
    databases.reset();
    removeFolder(folder);
    return 0;
}
