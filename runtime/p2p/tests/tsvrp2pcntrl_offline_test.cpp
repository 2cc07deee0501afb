// Offline messages: deposited at the service by a peer that could not reach
// the user, they name their sender themselves and are taken as hints.
#include "p2p/tsvrp2pcntrl.h"

#include "p2p/tifp2pcntrl_requests.h"
#include "svrfixture.h"
#include "webservice/tifzorbelserver.h"

#include <gtest/gtest.h>

namespace {

using Cntrl = TIfP2PCntrl;

// A document that writes itself as the given text, exactly.
class RawText : public TXMLDoc
{
public:
    explicit RawText(std::string text) : _text(std::move(text)) {}
    std::string toString() override { return _text; }

private:
    std::string _text;
};

// The "Message" of the service's offline post of the content.
std::shared_ptr<TXMLDoc> offline(TXMLDoc& content)
{
    TIfZorbelServer::OfflineMsgPostElement element(TIfZorbelServer::OfflineMsgPostElement::ByZorbelId, "zA",
                                                   TPENDING_P2P_ACCESS_RESPONSE, content);
    return element.getCopy("/TReq/Message", false);
}

std::shared_ptr<TXMLDoc> offline(TCommandMsgBase&& request)
{
    return offline(static_cast<TXMLDoc&>(request));
}

}

TEST_F(ServerTest, OfflineAnswersAndLevelsAreAskedForAgainLiveAndRequestsAreStoredOnce)
{
    const std::string bo = contact("bo@x.org", "zB", 0, 0);
    ASSERT_TRUE(storeOutgoingRequest(bo));
    TAccessMsgBody::AccessResponse granted;
    granted.accessLevel.set(ACCESS_FREEBUSY);
    TAccessRequest asking;
    asking.requestBody.accessLevel.set(ACCESS_FREEBUSY);
    asking.requestBody.timestamp = "Mon, 01 Jun 2026 10:00:00 GMT";
    asking.from.value().email = "bo@x.org";

    server->handleOfflineMessages({offline(Cntrl::AccessResponse("bo@x.org", "zB", "POST", granted)),
                                   offline(Cntrl::AccessGranted("bo@x.org", "zB", 1)),
                                   offline(Cntrl::AccessGranted("x@x.org", "zStranger", 1)),
                                   offline(Cntrl::AccessRequest("bo@x.org", "zB", "POST", &asking)),
                                   offline(Cntrl::AccessRequest("bo@x.org", "zB", "POST", &asking))});

    // Neither the answer nor the level is taken: the request goes again and
    // the level is asked for, both to be answered live.
    EXPECT_EQ("0", raw("SELECT RemoteAccess FROM Contacts WHERE ContactID='" + bo + "'"));
    EXPECT_EQ("1", count("OutgoingRequests"));
    EXPECT_EQ("", raw("SELECT RspLevel FROM OutgoingRequests WHERE RspLevel IS NOT NULL AND RspLevel<>''"));
    const std::vector<int> actions = actionsFor("zB");
    EXPECT_NE(actions.end(), std::find(actions.begin(), actions.end(), TPENDING_P2P_ACCESS_REQUEST));
    EXPECT_NE(actions.end(), std::find(actions.begin(), actions.end(), TPENDING_P2P_ACCESS_QUERY));
    EXPECT_TRUE(actionsFor("zStranger").empty());
    // The request is stored once, with one entry, however often it comes.
    EXPECT_EQ("1", count("IncomingRequests", "ContactID='" + bo + "'"));
    EXPECT_EQ("1", count("History", "Type='AccessRequestReceived'"));
    EXPECT_EQ("0", count("History", "Type<>'AccessRequestReceived'"));
    EXPECT_TRUE(answers.size() == 0) << "offline requests are never answered";
}

TEST_F(ServerTest, OfflineBodiesRunUpToTheMessageSizeInEitherEncoding)
{
    // An access query of exactly n characters from a contact the user grants
    // access: run, it stores a notification for that contact.
    auto query = [](const std::string& zid) {
        return "<TMsg><TReq Type=\"/AccessQuery\"><P2P><SRC><zid>" + zid + "</zid></SRC></P2P></TReq></TMsg>";
    };
    const size_t frame = query("").size();
    const size_t cap = TTransportRx::maxMessageSize();
    const struct
    {
        size_t length;
        size_t cap;
        const char* chain;
        bool runs;
    } cases[] = {
        {99, 100, "BASE64", true},
        {100, 100, "ZLIB.BASE64", true},
        {101, 100, "ZLIB.BASE64", false},
        {99, 98, "BASE64", false},
        {100, 99, "ZLIB.BASE64", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string zid = "z" + std::to_string(++n);
        zid += std::string(c.length - frame - zid.size(), 'q');
        contact(zid + "@x.org", zid, 1, 0);
        RawText text(query(zid));
        ASSERT_EQ(c.length, text.toString().size());
        std::shared_ptr<TXMLDoc> message = offline(text);
        EXPECT_EQ(c.chain, message->getAttribute("/Message", "EC")) << c.length;
        TTransportRx::setMaxMessageSize(c.cap);
        server->handleOfflineMessages({message});
        TTransportRx::setMaxMessageSize(cap);
        EXPECT_EQ(c.runs, actionsFor(zid) == std::vector<int>{TPENDING_P2P_ACCESS_NOTIF})
            << c.length << " characters, cap " << c.cap;
    }
}
