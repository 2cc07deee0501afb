#include "buddyfixture.h"

#include "common/truntimesettings.h"
#include "core/tusercontext.h"
#include "p2p/tsvrfreebusy.h"
#include "tcurlrun.h"
#include "tloopbacktcpport.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <unistd.h>

#include <memory>
#include <string>

namespace {

struct Answer
{
    int status = 0;
    std::string head;
    std::string body;
};

// curl -i output: the status of the last head, the head and the body.
Answer split(const std::string& output)
{
    Answer answer;
    const std::string::size_type end = output.find("\r\n\r\n");
    answer.head = output.substr(0, end);
    answer.body = end == std::string::npos ? std::string() : output.substr(end + 4);
    if (answer.head.compare(0, 9, "HTTP/1.1 ") == 0)
        answer.status = std::stoi(answer.head.substr(9, 3));
    return answer;
}

// The value of a header of the head; "" when absent.
std::string header(const Answer& answer, const std::string& name)
{
    const std::string::size_type at = answer.head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return std::string();
    const std::string::size_type start = at + name.size() + 4;
    return answer.head.substr(start, answer.head.find("\r\n", start) - start);
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The free/busy server of one user on a free port, its buddies the real ones.
class FreeBusyServerTest : public BuddyFixture
{
protected:
    void SetUp() override
    {
        BuddyFixture::SetUp();
        _offset = TRuntimeSettings::portOffset();
        TRuntimeSettings::setPortOffset(static_cast<int>(TLoopbackTcpPort::freePort()) - TFreeBusyFile::ServerPort);
        port = TSvrFreeBusy::port();
        context = std::make_unique<TUserContext>(db, seams);
        server = std::make_unique<TSvrFreeBusy>(*context);
        ASSERT_TRUE(server->Initialize());
        server->Start();
        // The start waits for the listener.
        ASSERT_TRUE(server->getReceiveTransport()->isOpen());
    }

    void TearDown() override
    {
        server.reset();
        context.reset();
        TRuntimeSettings::setPortOffset(_offset);
        BuddyFixture::TearDown();
    }

    std::string url(const std::string& contactId, const std::string& host = "127.0.0.1")
    {
        return "http://" + host + ":" + std::to_string(port) + "/Zorbel/FreeBusy/" + contactId + "/FB.txt";
    }

    Answer get(const std::string& arguments, const std::string& prefix = std::string())
    {
        const CurlResult result = runCurl(arguments, prefix);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return split(result.output);
    }

    // A contact granting the given access, with two busy periods and a free one from now on.
    std::string contactWithEvents(int remoteAccess)
    {
        const std::string id = contact({"zfb", 0, remoteAccess, "", false});
        const int64_t now = TTimestamp().getSeconds();
        TCalendarEventList events;
        const int64_t starts[] = {now + 3600, now + 7200, now + 10800};
        const TBusyStatus statuses[] = {BUSY_BUSY, BUSY_FREE, BUSY_BUSY};
        for (int i = 0; i < 3; ++i) {
            TCalendarEvent& e = events.addCopy(TCalendarEvent());
            e.eventID = "e" + std::to_string(i);
            e.dtStart.set(TTimestamp(starts[i] * 1000000));
            e.dtEnd.set(TTimestamp((starts[i] + 1800) * 1000000));
            e.busyStatus.set(statuses[i]);
        }
        EXPECT_TRUE(TFreeBusyFile(db, id).importEvents(events));
        return id;
    }

    uint16_t port = 0;
    std::unique_ptr<TUserContext> context;
    std::unique_ptr<TSvrFreeBusy> server;

private:
    int _offset = 0;
};

TEST_F(FreeBusyServerTest, AGrantingContactsBusyPeriodsAreServedAsVFreeBusy)
{
    const std::string id = contactWithEvents(1);
    EXPECT_EQ(TFreeBusyFile(db, id).getUrl(), url(id));
    const Answer answer = get("'" + url(id) + "'");
    ASSERT_EQ(answer.status, 200) << answer.head;
    EXPECT_EQ(header(answer, "Content-Type"), "text/xml");
    EXPECT_EQ(header(answer, "Content-Length"), std::to_string(answer.body.size()));
    EXPECT_EQ(countOf(answer.body, "FREEBUSY:"), 2) << answer.body;

    icalcomponent* calendar = icalparser_parse_string(answer.body.c_str());
    ASSERT_NE(calendar, nullptr);
    icalcomponent* busy = icalcomponent_get_first_component(calendar, ICAL_VFREEBUSY_COMPONENT);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(icalcomponent_count_properties(busy, ICAL_FREEBUSY_PROPERTY), 2);
    for (icalproperty* p = icalcomponent_get_first_property(busy, ICAL_FREEBUSY_PROPERTY); p;
         p = icalcomponent_get_next_property(busy, ICAL_FREEBUSY_PROPERTY)) {
        const icalperiodtype period = icalproperty_get_freebusy(p);
        EXPECT_EQ(icaltime_as_timet(period.end) - icaltime_as_timet(period.start), 1800);
    }
    icalcomponent_free(calendar);
}

// No access, or no such contact: the header alone, and no lock for an id
// that names no contact.
TEST_F(FreeBusyServerTest, WithoutAccessOnlyTheHeaderIsServed)
{
    const std::string ids[] = {contactWithEvents(0), "C-unknown", "LOCAL"};
    for (const std::string& id : ids) {
        const Answer answer = get("'" + url(id, "localhost") + "'");
        ASSERT_EQ(answer.status, 200) << id << answer.head;
        EXPECT_EQ(header(answer, "Content-Length"), std::to_string(answer.body.size()));
        EXPECT_EQ(countOf(answer.body, "FREEBUSY:"), 0) << id;
        EXPECT_EQ(countOf(answer.body, "\n"), 11) << answer.body;
        const std::string::size_type start = answer.body.find("DTSTART:");
        const std::string::size_type end = answer.body.find("DTEND:");
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(answer.body.substr(start + 8, 16), answer.body.substr(end + 6, 16)) << answer.body;
    }
    EXPECT_FALSE(TBuddyMgr::hasContactLock("C-unknown"));
    EXPECT_FALSE(TBuddyMgr::hasContactLock("LOCAL"));
}

TEST_F(FreeBusyServerTest, OtherMethodsPathsAndHostsAreRefused)
{
    const std::string id = contactWithEvents(1);
    struct Case
    {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"-I '" + url(id) + "'", 404},
        {"-X DELETE '" + url(id) + "'", 404},
        {"-X POST -H 'Content-Type: text/xml' --data '<x/>' '" + url(id) + "'", 404},
        {"'http://127.0.0.1:" + std::to_string(port) + "/Zorbel/FreeBusy/" + id + "/other.txt'", 404},
        {"'http://127.0.0.1:" + std::to_string(port) + "/TFile1.0/index.htm'", 404},
        {"-H 'Host: example.com:" + std::to_string(port) + "' '" + url(id) + "'", 403},
        {"-H 'Host: localhost' '" + url(id) + "'", 403},
        {"-H 'Origin: http://example.com' '" + url(id) + "'", 403},
    };
    for (const Case& c : cases) {
        const Answer answer = get(c.arguments);
        EXPECT_EQ(answer.status, c.status) << c.arguments << "\n" << answer.head;
        EXPECT_EQ(countOf(answer.body, "FREEBUSY:"), 0) << c.arguments;
    }
}

TEST_F(FreeBusyServerTest, AConnectionOfAnotherLocalUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run curl as another user";
    const std::string id = contactWithEvents(1);
    const CurlResult result = runCurl("'" + url(id) + "'", "runuser -u nobody --");
    EXPECT_EQ(countOf(result.output, "FREEBUSY:"), 0) << result.output;
    EXPECT_EQ(split(result.output).status, 403) << result.output;
    // The user's own connection is still served.
    EXPECT_EQ(countOf(get("'" + url(id) + "'").body, "FREEBUSY:"), 2);
}

}
