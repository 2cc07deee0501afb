/*
 * Builds request messages in memory, with no client and no network, and reads them back by XPath;
 * one test parses a reply and one masks text for the log. The stored account supplies the user
 * name and password behind the signed header, so the tests can work out the expected digest
 * themselves. The sender id and the clock offsets are static state shared by all messages, which
 * is why the fixture sets them back around each test.
 */
#include "webtestsupport.h"

#include "base/ttimestamp.h"
#include "log/tlogtext.h"
#include "security/tdigest.h"
#include "webservice/tifzorbelserverbase.h"

#include <gtest/gtest.h>

#include <apr_time.h>

#include <map>
#include <regex>

namespace {
using Base = TIfZorbelServerBase;

// The division drops the fraction of a second, so two readings taken close together can differ by
// one. Comparisons with a time made elsewhere therefore allow a small tolerance.
int64_t nowSeconds()
{
    return apr_time_now() / APR_USEC_PER_SEC;
}

// The token's fields by name, in the order the header lists them.
std::vector<std::pair<std::string, std::string>> tokenFields(const std::string& header)
{
    std::vector<std::pair<std::string, std::string>> fields;
    // Matches a word, an equals sign and a quoted value, so the leading "X-WSSE: UsernameToken" is
    // skipped: it has no equals sign. Username="z1" gives the pair Username and z1. The value
    // stops at the next quote, which keeps neighbouring fields apart.
    static const std::regex field("(\\w+)=\"([^\"]*)\"");
    for (std::sregex_iterator it(header.begin(), header.end(), field), end; it != end; ++it)
        fields.emplace_back((*it)[1], (*it)[2]);
    return fields;
}

class EnvelopeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = installFakeHost();
        host->addUser("u1", account("z1", "secret-1", "a@b.c"));
        // The sender id outlives a test, and the first test expects to find "unset" in a message
        // built before it chooses an id.
        Base::setSenderId("unset");
    }
    void TearDown() override
    {
        // The order matters: setServerTime moves the offset of TTimestamp too, and from whole
        // seconds it can leave a remainder below one second. Setting that offset to zero
        // afterwards removes the remainder.
        Base::setServerTime(nowSeconds());
        TTimestamp::setClockOffset(0);
        Base::setSenderId("unset");
    }
    std::shared_ptr<FakeHost> host;
};
}

TEST_F(EnvelopeTest, DocumentCarriesPathMethodAndSenderBeforeAnyElement)
{
    Base::ZorbelMsg unsetMessage("/Register");
    // regex_match must cover the whole attribute, so nothing may follow the digits, and there must
    // be at least 13 of them.
    EXPECT_TRUE(std::regex_match(unsetMessage.getAttribute("/TMsg", "ZUID"), std::regex("unset:[0-9]{13,}")));
    Base::setSenderId("peer-7");
    Base::ZorbelMsg message("/Signin");
    EXPECT_TRUE(std::regex_match(message.getAttribute("/TMsg", "ZUID"), std::regex("peer-7:[0-9]{13,}")));
    EXPECT_EQ("POST", message.getAttribute("/TMsg", "Method"));
    EXPECT_EQ("/Signin", message.getAttribute("/TMsg", "Type"));
    EXPECT_EQ(0, message.count("/TMsg/TReq"));
    EXPECT_EQ(0, message.count("/TMsg/Headers"));
    EXPECT_EQ("", message.getAttribute("/TMsg", "Encrypt"));
}

TEST_F(EnvelopeTest, SecurityHeaderIsTheUsernameTokenOfTheStoredCredentials)
{
    Base::SecureZorbelMsg message("u1", "/General");
    ASSERT_EQ(1, message.count("/TMsg/Headers/Header"));
    const std::string header = message.getValue("/TMsg/Headers/Header");
    // Position 0 means that the header starts with this text. The assertions here are fatal
    // because the indexing below needs exactly four fields.
    ASSERT_EQ(0u, header.find("X-WSSE: UsernameToken Username=\"z1\", PasswordDigest=\""));
    auto fields = tokenFields(header);
    ASSERT_EQ(4u, fields.size());
    EXPECT_EQ("Username", fields[0].first);
    EXPECT_EQ("PasswordDigest", fields[1].first);
    EXPECT_EQ("Nonce", fields[2].first);
    EXPECT_EQ("Created", fields[3].first);
    const std::string nonce = fields[2].second, created = fields[3].second;
    // Base64 turns 20 bytes into 28 characters: 18 bytes make 24, and the last two make three more
    // and one padding sign.
    EXPECT_EQ(28u, nonce.size());
    EXPECT_EQ('=', nonce.back());
    EXPECT_NEAR(nowSeconds(), std::stoll(created), 2);
    // The digest covers nonce, time and password joined in that order with no separator. The
    // password itself comes from the stored account and is not one of the four fields.
    EXPECT_EQ(shaBase64(nonce + created + "secret-1"), fields[1].second);
    EXPECT_TRUE(message.carriesSecret());
}

TEST_F(EnvelopeTest, DigestFollowsEachPartAndNoncesDoNotRepeat)
{
    // Each comparison below changes one argument and keeps the other two, so a digest that ignored
    // a part would show up as equal.
    const std::string base = Base::SecureZorbelMsg::passwordDigest("n", "1", "p");
    EXPECT_NE(base, Base::SecureZorbelMsg::passwordDigest("m", "1", "p"));
    EXPECT_NE(base, Base::SecureZorbelMsg::passwordDigest("n", "2", "p"));
    EXPECT_NE(base, Base::SecureZorbelMsg::passwordDigest("n", "1", "q"));
    std::set<std::string> nonces;
    // The set drops duplicates, so a size of 50 means that 50 different nonces were made.
    for (int i = 0; i < 50; ++i)
        nonces.insert(Base::SecureZorbelMsg::newNonce());
    EXPECT_EQ(50u, nonces.size());
}

TEST_F(EnvelopeTest, HeaderLineCannotBeSplitByTheUserName)
{
    // A line break inside the name would end the header there, and "X-Evil: 1" would be read as a
    // header of its own.
    const std::string line = Base::SecureZorbelMsg::headerLine("z\r\nX-Evil: 1", "d", "n", "1");
    EXPECT_EQ(std::string::npos, line.find_first_of("\r\n"));
}

TEST_F(EnvelopeTest, CreatedFollowsTheServiceClockAfterCorrection)
{
    Base::setServerTime(nowSeconds() + 120);
    EXPECT_EQ(120, Base::getClockOffset());
    // This offset counts microseconds: 120 seconds are 120000000. The tolerance of one second
    // covers the fraction lost in nowSeconds().
    EXPECT_NEAR(120 * 1000000LL, TTimestamp::clockOffset(), 1000000);
    Base::SecureZorbelMsg message("u1", "/General");
    auto fields = tokenFields(message.getValue("/TMsg/Headers/Header"));
    ASSERT_EQ(4u, fields.size());
    EXPECT_NEAR(nowSeconds() + 120, std::stoll(fields[3].second), 2);
}

TEST_F(EnvelopeTest, ServiceTimesBeyond32BitsAreKept)
{
    // 2100-01-01: past the 32-bit seconds range.
    Base::setServerTime(4102444800LL);
    EXPECT_EQ(4102444800LL - nowSeconds(), Base::getClockOffset());
    // With the current time taken from both sides, this compares 4102444800 with 2147483647. Cut
    // to 32 signed bits, the time would become -192522496 and the offset would be far below zero.
    EXPECT_GT(Base::getClockOffset(), int64_t(INT32_MAX) - nowSeconds());
}

TEST_F(EnvelopeTest, GeneralRequestStampsEveryElementLast)
{
    // The second argument is the ZorbelID that ends up in each element. The caller adds none
    // itself.
    Base::GeneralRequest request("u1", "z1");
    Base::RequestElement first("Versioning");
    first.addChild("/TReq", "ClientVersion", "2.1");
    Base::RequestElement second("ManageMessage.Get");
    request.addElement(first);
    request.addElement(second);
    EXPECT_EQ("/General", request.getAttribute("/TMsg", "Type"));
    ASSERT_EQ(2, request.count("/TMsg/TReq"));
    EXPECT_EQ("Versioning", request.getAttribute("/TMsg/TReq[1]", "Type"));
    EXPECT_EQ("ManageMessage.Get", request.getAttribute("/TMsg/TReq[2]", "Type"));
    // XPath counts from 1, and *[last()] picks the last child element. In the first element the
    // stamp has to come after ClientVersion, which was there before addElement was called.
    for (const char* path : {"/TMsg/TReq[1]/*[last()]", "/TMsg/TReq[2]/*[last()]"}) {
        xmlNodePtr node = request.resolve(path);
        ASSERT_NE(nullptr, node);
        EXPECT_STREQ("ZorbelID", reinterpret_cast<const char*>(node->name));
        EXPECT_EQ("z1", request.getValue(path));
    }
    EXPECT_EQ(1, request.count("/TMsg/TReq[1]/ClientVersion"));
}

TEST_F(EnvelopeTest, SingleElementRequestPathNamesTypeAndSuffix)
{
    Base::RequestElement login("Login");
    Base::SingleElementRequest request("u1", login, "z1");
    EXPECT_EQ("/Login/z1", request.getAttribute("/TMsg", "Type"));
    EXPECT_EQ(1, request.count("/TMsg/TReq[@Type='Login']"));
    Base::RequestElement other("Login");
    Base::SingleElementRequest empty("u1", other, "");
    // An empty suffix keeps its slash, so the path has the same two parts with or without a
    // suffix.
    EXPECT_EQ("/Login/", empty.getAttribute("/TMsg", "Type"));
}

TEST_F(EnvelopeTest, LoggableTextMasksEverySecretOfTheProtocol)
{
    const std::string text =
        "<TMsg><Headers><Header>X-WSSE: UsernameToken Username=\"z1\", PasswordDigest=\"DIG\", "
        "Nonce=\"NON\", Created=\"1\"</Header></Headers><TRes><Account><Pwd>PW</Pwd>"
        "<Authentication><Signature>SIG</Signature></Authentication>"
        "<ActivationCode>ACT</ActivationCode></Account></TRes></TMsg>";
    const std::string masked = TLogText::loggable(text);
    // The search is case-sensitive, so the capitals match the values and not the tag names: "SIG"
    // is not found in "Signature".
    for (const char* secret : {"DIG", "NON", "PW<", "SIG", "ACT"})
        EXPECT_EQ(std::string::npos, masked.find(secret)) << secret << " in " << masked;
    EXPECT_NE(std::string::npos, masked.find("<TRes>"));
    // The header line is masked on its own as well, without any XML around it.
    EXPECT_EQ(std::string::npos,
              TLogText::loggable("X-WSSE: UsernameToken PasswordDigest=\"DIG\", Nonce=\"NON\"").find("DIG"));
}

TEST_F(EnvelopeTest, ReplyReaderLooksAtTheNamedOrNumberedElement)
{
    TCommandMsgBase reply;
    std::string text = "<?xml version=\"1.0\"?>\n<TMsg V=\"1.0\"><TRes Type=\"A\" Status=\"SUCCESS\"/>"
        "<TRes Type=\"B\" Status=\"FAILURE\"><Code>REQUEST_EXPIRES</Code>"
        "<Timestamp>5000000000</Timestamp></TRes></TMsg>";
    reply.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    // An element is picked by position, counted from zero, or by its Type. Neither way fails on
    // construction: "C" does not exist and still gives a reader that can be asked.
    Base::ResponseElement first(0, reply), b("B", reply), missing("C", reply);
    EXPECT_TRUE(first.isSuccess());
    EXPECT_FALSE(b.isSuccess());
    EXPECT_TRUE(b.isRequestExpired());
    int64_t seconds = 0;
    ASSERT_TRUE(b.getServerTime(seconds));
    EXPECT_EQ(5000000000LL, seconds);
    // The first element has no Timestamp, so the call returns false; callers must check the result
    // before they use the seconds.
    EXPECT_FALSE(first.getServerTime(seconds));
    // With no element to read, the code is this built-in text and not one sent by the service, and
    // isSuccess() is false.
    EXPECT_EQ("Internal error: response not included in server message.", missing.getCode());
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ("/TMsg/TRes[@Type='B']/Code", b.path("Code"));
}
