/*
 * Drives the election in a buddy group by handing it heartbeats, hellos, time-outs and new data
 * times, then reads back its state, deadline, sent messages and requested channels. A heartbeat
 * counts as older, equal or newer against the time of the group's own data. Messages and requests
 * collect in the shared binding until a take call empties them, so what the set-up caused must be
 * taken before an event is judged. Further tests cover membership, the stored data time and the
 * random intervals.
 */
#include "buddygrouptestsupport.h"

#include "base/ttimings.h"
#include "p2p/tfreebusyfile.h"
#include "twaituntil.h"
#include "xml/tcontact.h"
#include "xml/tstatusentryxml.h"

#include <gtest/gtest.h>

namespace {

enum Event { OLDER_HEARTBEAT, EQUAL_HEARTBEAT, NEWER_HEARTBEAT, HELLO, TIMEOUT };

class BuddyGroupElectionTest : public BuddyGroupTest
{
protected:
    // A group of zg in the state, with data time base; nothing recorded yet.
    std::shared_ptr<TBuddyGroup> inState(int state)
    {
        std::shared_ptr<TBuddyGroup> made = group();
        made->addMember("za");
        // The time is set while the group is still disabled, where it changes no state. After the
        // start it would count as newer data and make the group lead at once.
        made->updateTimestamp(TTimestamp(base));
        if (state != TBuddyGroup::DISABLED)
            made->start();
        // The first time-out sends the hello, and the second, with no leader heard, takes the
        // lead.
        if (state == TBuddyGroup::LEADER) {
            timeOut(*made);
            timeOut(*made);
        }
        // A heartbeat as new as the own data makes a joining group follow; one more time-out then
        // turns the follower into a pending leader.
        if (state == TBuddyGroup::FOLLOWER || state == TBuddyGroup::LEADER_PENDING)
            made->onHeartbeat(heartbeat(base, "zc"));
        if (state == TBuddyGroup::LEADER_PENDING)
            timeOut(*made);
        // The hello sent on the way to LEADER would otherwise be counted as an answer to the event
        // under test.
        takeSent();
        takeChannelsAsked();
        return made;
    }

    void handle(TBuddyGroup& g, Event event)
    {
        switch (event) {
        case OLDER_HEARTBEAT: g.onHeartbeat(heartbeat(base - kSecond)); break;
        case EQUAL_HEARTBEAT: g.onHeartbeat(heartbeat(base)); break;
        case NEWER_HEARTBEAT: g.onHeartbeat(heartbeat(base + kSecond)); break;
        case HELLO: g.onHello(TBuddyPipe::HelloMsg("zb", stamp(base))); break;
        case TIMEOUT: timeOut(g); break;
        }
    }
};
}

TEST_F(BuddyGroupElectionTest, EachStateAnswersEachEvent)
{
    struct Case
    {
        int state;
        Event event;
        std::string after;
        std::string sent;  // the kind of the one message sent, if any
        size_t requests;
    };
    // The rows show the rules of the election. An equal or newer heartbeat makes a joining or
    // leading group follow, and a newer one also asks for a channel. A leader answers an older
    // heartbeat or a hello with its own heartbeat, while the other states stay silent. A follower
    // passes through LEADER_PENDING before it leads, and taking the lead sends nothing yet.
    const std::vector<Case> cases = {
        {TBuddyGroup::DISABLED, EQUAL_HEARTBEAT, "DISABLED", "", 0},
        {TBuddyGroup::DISABLED, HELLO, "DISABLED", "", 0},
        {TBuddyGroup::DISABLED, TIMEOUT, "DISABLED", "", 0},
        {TBuddyGroup::HELLO, OLDER_HEARTBEAT, "HELLO", "", 0},
        {TBuddyGroup::HELLO, EQUAL_HEARTBEAT, "FOLLOWER", "", 0},
        {TBuddyGroup::HELLO, NEWER_HEARTBEAT, "FOLLOWER", "", 1},
        {TBuddyGroup::HELLO, HELLO, "HELLO", "", 0},
        {TBuddyGroup::HELLO, TIMEOUT, "HELLO", "Hello", 0},
        {TBuddyGroup::LEADER, OLDER_HEARTBEAT, "LEADER", "Heartbeat", 0},
        {TBuddyGroup::LEADER, EQUAL_HEARTBEAT, "FOLLOWER", "", 0},
        {TBuddyGroup::LEADER, NEWER_HEARTBEAT, "FOLLOWER", "", 1},
        {TBuddyGroup::LEADER, HELLO, "LEADER", "Heartbeat", 0},
        {TBuddyGroup::LEADER, TIMEOUT, "LEADER", "Heartbeat", 0},
        {TBuddyGroup::LEADER_PENDING, OLDER_HEARTBEAT, "LEADER_PENDING", "", 0},
        {TBuddyGroup::LEADER_PENDING, EQUAL_HEARTBEAT, "FOLLOWER", "", 0},
        {TBuddyGroup::LEADER_PENDING, HELLO, "LEADER_PENDING", "", 0},
        {TBuddyGroup::LEADER_PENDING, TIMEOUT, "LEADER", "", 0},
        {TBuddyGroup::FOLLOWER, OLDER_HEARTBEAT, "FOLLOWER", "", 0},
        {TBuddyGroup::FOLLOWER, NEWER_HEARTBEAT, "FOLLOWER", "", 1},
        {TBuddyGroup::FOLLOWER, HELLO, "FOLLOWER", "", 0},
        {TBuddyGroup::FOLLOWER, TIMEOUT, "LEADER_PENDING", "", 0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<TBuddyGroup> g = inState(c.state);
        handle(*g, c.event);
        const std::string label = "state " + std::to_string(c.state) + " event " + std::to_string(c.event);
        EXPECT_EQ(g->getStateName(), c.after) << label;
        const std::vector<std::string> expected =
            c.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent + " za " + stamp(base)};
        EXPECT_EQ(takeSent(), expected) << label;
        EXPECT_EQ(takeChannelsAsked().size(), c.requests) << label;
    }
}

TEST_F(BuddyGroupElectionTest, AJoiningPeerSaysHelloThenLeadsAndAnnouncesAtTheFirstTick)
{
    std::shared_ptr<TBuddyGroup> g = inState(TBuddyGroup::HELLO);
    // Taken after the group started, so a deadline counted from the start stays below now plus the
    // longest first wait, however slowly the test runs.
    const apr_time_t now = apr_time_now();
    EXPECT_LE(g->getDeadline(), now + TTimings::get(TTimings::BuddyGroupHelloFirstWait));
    timeOut(*g);
    EXPECT_EQ(takeSent(), std::vector<std::string>{"Hello za " + stamp(base)});
    // Here now lies before the tick, so a deadline counted from the tick is later still; the
    // second taken off leaves slack.
    EXPECT_GE(g->getDeadline(), now + TTimings::get(TTimings::BuddyGroupHelloWait) - kSecond);
    timeOut(*g);
    EXPECT_EQ(g->getStateName(), "LEADER");
    EXPECT_TRUE(takeSent().empty());
    EXPECT_LE(g->getDeadline(), apr_time_now() + TTimings::get(TTimings::BuddyGroupLeaderFirstWait));
    timeOut(*g);
    EXPECT_EQ(takeSent(), std::vector<std::string>{"Heartbeat za " + stamp(base)});
    EXPECT_GE(g->getDeadline(), now + TTimings::get(TTimings::BuddyGroupLeaderPeriod) - kSecond);
}

TEST_F(BuddyGroupElectionTest, AnEqualHeartbeatRenewsAFollowersDeadlineAndAnOlderOneDoesNot)
{
    std::shared_ptr<TBuddyGroup> g = inState(TBuddyGroup::FOLLOWER);
    const apr_time_t first = g->getDeadline();
    // Some time passes, so that a renewed deadline lies later.
    ASSERT_TRUE(waitUntil([&] { return apr_time_now() > first - TTimings::get(TTimings::BuddyGroupFollowerWait); }));
    g->onHeartbeat(heartbeat(base - kSecond));
    EXPECT_EQ(g->getDeadline(), first);
    g->onHeartbeat(heartbeat(base));
    EXPECT_GT(g->getDeadline(), first);
    EXPECT_TRUE(takeChannelsAsked().empty());
}

TEST_F(BuddyGroupElectionTest, ANewerTimeIsAskedForOnceUntilTheRequestTimesOut)
{
    // The group remembers the newest time it has asked for. The repeat of base plus 1 s finds it
    // already asked for, resetRequestedTime() forgets it, and base plus 2 s from zc lies above it
    // and is asked for at once, from the peer that announced it.
    std::shared_ptr<TBuddyGroup> g = inState(TBuddyGroup::HELLO);
    g->onHeartbeat(heartbeat(base + kSecond));
    EXPECT_EQ(takeChannelsAsked(), std::vector<std::string>{"user7/zb"});
    g->onHeartbeat(heartbeat(base + kSecond));
    EXPECT_TRUE(takeChannelsAsked().empty()) << "the same time is not asked for twice";
    g->resetRequestedTime();
    g->onHeartbeat(heartbeat(base + kSecond));
    EXPECT_EQ(takeChannelsAsked().size(), 1u);
    g->onHeartbeat(heartbeat(base + 2 * kSecond, "zc"));
    EXPECT_EQ(takeChannelsAsked(), std::vector<std::string>{"user7/zc"}) << "a later time is asked for at once";
}

TEST_F(BuddyGroupElectionTest, WithoutAChannelTheNextHeartbeatAsksAgain)
{
    std::shared_ptr<TBuddyGroup> g = inState(TBuddyGroup::FOLLOWER);
    // Without a channel the request is not remembered, so both heartbeats ask. Once channels
    // exist, the first heartbeat asks and is remembered and the second finds it, which gives one
    // request.
    binding.channels = false;
    g->onHeartbeat(heartbeat(base + kSecond));
    g->onHeartbeat(heartbeat(base + kSecond));
    EXPECT_EQ(takeChannelsAsked().size(), 2u);
    binding.channels = true;
    g->onHeartbeat(heartbeat(base + kSecond));
    g->onHeartbeat(heartbeat(base + kSecond));
    EXPECT_EQ(takeChannelsAsked().size(), 1u);
}

TEST_F(BuddyGroupElectionTest, TheGroupsOwnMessagesAndBadTimesChangeNothing)
{
    std::shared_ptr<TBuddyGroup> g = inState(TBuddyGroup::HELLO);
    g->onHeartbeat(heartbeat(base + kSecond, "za"));
    g->onHello(TBuddyPipe::HelloMsg("za", stamp(base)));
    EXPECT_EQ(g->getStateName(), "HELLO");
    // An own heartbeat is not kept as the last one: a time below it still leads.
    g->updateTimestamp(TTimestamp(base + kSecond / 2));
    EXPECT_EQ(g->getStateName(), "LEADER");

    std::shared_ptr<TBuddyGroup> h = inState(TBuddyGroup::HELLO);
    h->onHeartbeat(TBuddyPipe::HeartbeatMsg("zb", "not a time"));
    EXPECT_EQ(h->getStateName(), "HELLO");
    EXPECT_TRUE(takeSent().empty());
    EXPECT_TRUE(takeChannelsAsked().empty());
}

TEST_F(BuddyGroupElectionTest, TheUsersOwnGroupLeadsWhateverItHearsAndNeverAsksForItsData)
{
    // The group's user and the local user are both za here. The data is the user's own, so a
    // peer's heartbeat, even one from the far future, is answered instead of followed.
    std::shared_ptr<TBuddyGroup> own = group("za");
    own->addMember("zb");
    own->updateTimestamp(TTimestamp(base));
    own->start();
    EXPECT_EQ(own->getStateName(), "LEADER");
    takeSent();
    const apr_time_t far = apr_time_now() + 100000 * kSecond;
    for (apr_time_t time : {base, base + kSecond, far}) {
        own->onHeartbeat(heartbeat(time));
        EXPECT_EQ(own->getStateName(), "LEADER");
        EXPECT_EQ(takeSent(), std::vector<std::string>{"Heartbeat za " + stamp(base)}) << "it answers with its own";
    }
    timeOut(*own);
    EXPECT_EQ(own->getStateName(), "LEADER");
    EXPECT_TRUE(takeChannelsAsked().empty());
}

TEST_F(BuddyGroupElectionTest, AHeartbeatTimeCountsAtMostTheSkewPastNow)
{
    const apr_time_t far = apr_time_now() + 100000 * kSecond;
    // A copy stamped beyond now plus the skew beats a heartbeat from the far future.
    std::shared_ptr<TBuddyGroup> g = group();
    g->addMember("za");
    // Twice the skew past now lies above the bound of now plus one skew, to which the far
    // heartbeat is cut. The heartbeat thus counts as older, and the group neither follows nor
    // asks.
    g->updateTimestamp(TTimestamp(apr_time_now() + 2 * TTimings::get(TTimings::BuddyGroupHeartbeatSkew)));
    g->start();
    g->onHeartbeat(heartbeat(far));
    EXPECT_EQ(g->getStateName(), "HELLO");
    EXPECT_TRUE(takeChannelsAsked().empty());

    // An older copy follows it, and data newer than the bound takes the lead back.
    std::shared_ptr<TBuddyGroup> behind = inState(TBuddyGroup::HELLO);
    behind->onHeartbeat(heartbeat(far));
    EXPECT_EQ(behind->getStateName(), "FOLLOWER");
    EXPECT_EQ(takeChannelsAsked().size(), 1u);
    // The bound, not the far time itself, was kept as the last one heard; otherwise one wrong
    // clock would keep this group a follower until its data caught up with that time.
    behind->updateTimestamp(TTimestamp(apr_time_now() + 2 * TTimings::get(TTimings::BuddyGroupHeartbeatSkew)));
    EXPECT_EQ(behind->getStateName(), "LEADER");
}

TEST_F(BuddyGroupElectionTest, TwoLeadersWithEqualTimesFollowEachOtherUntilTheFirstTimesOut)
{
    std::shared_ptr<TBuddyGroup> a = inState(TBuddyGroup::LEADER);
    // The same group as peer zb sees it. No pipe joins the two here, so the test carries the
    // heartbeats across by hand.
    std::shared_ptr<TBuddyGroup> b = group("zg", "zb");
    b->addMember("za");
    b->updateTimestamp(TTimestamp(base));
    b->start();
    timeOut(*b);
    timeOut(*b);
    ASSERT_EQ(b->getStateName(), "LEADER");
    a->onHeartbeat(TBuddyPipe::HeartbeatMsg("zb", stamp(base)));
    b->onHeartbeat(TBuddyPipe::HeartbeatMsg("za", stamp(base)));
    EXPECT_EQ(a->getStateName(), "FOLLOWER");
    EXPECT_EQ(b->getStateName(), "FOLLOWER");
    // Only a times out, as if its wait had ended first. The pending state waits once more before
    // it leads, and an equal heartbeat heard meanwhile would turn it back into a follower.
    timeOut(*a);
    EXPECT_EQ(a->getStateName(), "LEADER_PENDING");
    EXPECT_LE(a->getDeadline(), apr_time_now() + TTimings::get(TTimings::BuddyGroupPendingMaxWait));
    timeOut(*a);
    EXPECT_EQ(a->getStateName(), "LEADER");
    takeSent();
    timeOut(*a);
    b->onHeartbeat(TBuddyPipe::HeartbeatMsg("za", stamp(base)));
    EXPECT_EQ(b->getStateName(), "FOLLOWER") << "the other follows the new leader";
    EXPECT_EQ(takeSent(), std::vector<std::string>{"Heartbeat za " + stamp(base)});
}

TEST_F(BuddyGroupElectionTest, NewerOwnDataLeadsAndOtherwiseTheStateStays)
{
    struct Case
    {
        int state;
        apr_time_t offset;  // of the new time from base (the last heartbeat's time)
        std::string after;
    };
    // A time equal to the last heartbeat's is no reason to lead, so offset 0 leaves a follower as
    // it is. Offset -base gives time 0. A disabled group takes the time but joins no election.
    const std::vector<Case> cases = {
        {TBuddyGroup::HELLO, kSecond, "LEADER"},
        {TBuddyGroup::LEADER_PENDING, kSecond, "LEADER"},
        {TBuddyGroup::FOLLOWER, kSecond, "LEADER"},
        {TBuddyGroup::FOLLOWER, 0, "FOLLOWER"},
        {TBuddyGroup::FOLLOWER, -base, "FOLLOWER"},
        {TBuddyGroup::DISABLED, kSecond, "DISABLED"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<TBuddyGroup> g = inState(c.state);
        g->updateTimestamp(TTimestamp(base + c.offset));
        EXPECT_EQ(g->getStateName(), c.after) << c.state << " " << c.offset;
        EXPECT_EQ(g->getTimestamp().getTime(), base + c.offset);
    }
}

TEST_F(BuddyGroupElectionTest, NewerDataRestartsALeadersShortInterval)
{
    std::shared_ptr<TBuddyGroup> g = inState(TBuddyGroup::LEADER);
    timeOut(*g);
    // The first announcement has moved the group on to the long period. Without this check the
    // short deadline below could simply be the one left over from taking the lead.
    ASSERT_GT(g->getDeadline(), apr_time_now() + TTimings::get(TTimings::BuddyGroupLeaderFirstWait));
    g->updateTimestamp(TTimestamp(base + kSecond));
    EXPECT_EQ(g->getStateName(), "LEADER");
    EXPECT_LE(g->getDeadline(), apr_time_now() + TTimings::get(TTimings::BuddyGroupLeaderFirstWait));
    takeSent();
    timeOut(*g);
    EXPECT_EQ(takeSent(), std::vector<std::string>{"Heartbeat za " + stamp(base + kSecond)});
}

TEST_F(BuddyGroupTest, MembershipMovesTheGlobalListThePipeAndTheState)
{
    std::shared_ptr<TBuddyGroup> g = group();
    g->start();
    EXPECT_EQ(g->getStateName(), "DISABLED") << "no member, nothing to join";
    EXPECT_EQ(binding.receivers.count("zgP"), 0u);
    g->addMember("za");
    g->addMember("za");
    EXPECT_EQ(g->getStateName(), "HELLO");
    EXPECT_EQ(binding.receivers.count("zgP"), 1u);
    g->removeMember("zx");
    EXPECT_EQ(g->getStateName(), "HELLO");
    g->removeMember("za");
    EXPECT_FALSE(g->hasMember("za"));
    EXPECT_EQ(g->getStateName(), "DISABLED");
    EXPECT_EQ(binding.receivers.count("zgP"), 0u);
    g->addMember("za");
    EXPECT_EQ(g->getStateName(), "HELLO");
    EXPECT_EQ(binding.receivers.count("zgP"), 1u);
    g->stop();
    EXPECT_EQ(g->getStateName(), "DISABLED");
    EXPECT_EQ(binding.receivers.count("zgP"), 0u);
    // Joining adds zg, and losing the last member removes it. The stop takes down the pipe but
    // leaves the list entry, so the list ends with an add and no removal after it.
    EXPECT_EQ(binding.globalList, (std::vector<std::string>{"+zg/0", "-zg/0", "+zg/0"}));
}

TEST_F(BuddyGroupTest, TheOwnGroupJoinsItsMembersWhenItStarts)
{
    // In the user's own group the members themselves go on the global list, not the group's user.
    // They are held back until the start, then added in order, and later changes go through at
    // once.
    std::shared_ptr<TBuddyGroup> own = group("za");
    own->addMember("zb");
    own->addMember("zc");
    EXPECT_TRUE(binding.globalList.empty()) << "an inactive group only keeps its list";
    own->start();
    EXPECT_EQ(own->getStateName(), "LEADER");
    own->addMember("zd");
    own->removeMember("zb");
    EXPECT_EQ(binding.globalList, (std::vector<std::string>{"+zb/1", "+zc/1", "+zd/1", "-zb/1"}));
    EXPECT_TRUE(own->hasMember("zc"));
    EXPECT_FALSE(own->hasMember("zb"));
}

TEST_F(BuddyGroupTest, TheDataTimeLivesInTheContactsFile)
{
    TContact c;
    c.firstName = "Gil";
    c.email.pri = "gil@x.org";
    const std::string contactId = TContactTable(db).addContact(c);
    // The status entry ties the user id zg to the contact, and through that contact the group
    // finds the file that keeps its time.
    TStatusEntryXML status;
    status.contactID = contactId;
    status.zorbelID = "zg";
    ASSERT_TRUE(TContactTable(db).writeBuddyStatus(status));

    // Each call of group() makes a new object, so the time read back below has come from the file
    // and not from memory.
    group()->updateTimestamp(TTimestamp(base));
    EXPECT_EQ(TFreeBusyFile(db, contactId).getLastUpdate(), stamp(base));
    EXPECT_EQ(group()->getTimestamp().getTime(), base) << "a new group starts from the file";
    ASSERT_TRUE(group()->getFreeBusyFile());

    // A user that is no contact: no file, time 0, nothing stored.
    std::shared_ptr<TBuddyGroup> stranger = group("zq");
    EXPECT_EQ(stranger->getTimestamp().getTime(), 0);
    EXPECT_FALSE(stranger->getFreeBusyFile());
    stranger->updateTimestamp(TTimestamp(base));
    EXPECT_EQ(stranger->getTimestamp().getTime(), base);
}

TEST(BuddyGroupRandom, IntervalsStayWithinTheirBounds)
{
    // With bounds 5 and 12 the seven values 5 to 11 may come. If 12 could slip in, about one draw
    // in eight would show it, so 1000 draws would hardly miss it. Equal bounds leave an empty
    // range, which must give the bound itself.
    for (int i = 0; i < 1000; ++i) {
        const int64_t value = TBuddyGroup::randomInterval(5, 12);
        ASSERT_GE(value, 5);
        ASSERT_LT(value, 12);
    }
    EXPECT_EQ(TBuddyGroup::randomInterval(7, 7), 7);
}
