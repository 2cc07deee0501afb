/*
 * Runs the manager that ticks the buddy groups from a pool thread, with the timings scaled down so
 * that real ticks fit into a test. Starting and stopping the manager passes on to its groups, and
 * the ticks then carry them through their election. A manager's pending run keeps it alive, so
 * shutdown() has to come before a test lets go of it. The last test takes the same path through a
 * simulated binding.
 */
#include "buddygrouptestsupport.h"

#include "base/ttimings.h"
#include "p2p/tbuddygroupmgr.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

namespace {

// The manager's ticks at a hundredth of the time: first after 0.2 s, then every 0.15 s.
class BuddyGroupMgrTest : public BuddyGroupTest
{
protected:
    void SetUp() override
    {
        // The scale is shared by the whole process, so the old value is kept here and put back in
        // TearDown() for the tests that follow.
        BuddyGroupTest::SetUp();
        _scale = TTimings::scale();
        TTimings::setScale(0.01);
    }

    void TearDown() override
    {
        TTimings::setScale(_scale);
        BuddyGroupTest::TearDown();
    }

    std::shared_ptr<TBuddyGroup> member()
    {
        // A group without a member would stay DISABLED when started, so one is added.
        std::shared_ptr<TBuddyGroup> made = group();
        made->addMember("za");
        return made;
    }

private:
    double _scale = 1;
};
}

TEST_F(BuddyGroupMgrTest, TicksOfAStartedManagerTimeItsGroupsOut)
{
    std::shared_ptr<TBuddyGroupMgr> manager = TBuddyGroupMgr::create();
    std::shared_ptr<TBuddyGroup> g = member();
    manager->addGroup(g);
    EXPECT_EQ(g->getStateName(), "DISABLED") << "groups start with the manager";
    manager->startAll();
    EXPECT_EQ(g->getStateName(), "HELLO");
    // Hello after 0.3 s, the lead 0.6 s later, the first heartbeat at the next tick.
    ASSERT_TRUE(waitUntil([&] { return g->getStateName() == "LEADER"; }, std::chrono::seconds(20)));
    // The ticks send from another thread, so the list is read under the binding's mutex.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(binding.mutex);
        return binding.sent.size() >= 2;
    }, std::chrono::seconds(20)));
    const std::vector<std::string> sent = takeSent();
    // Just the prefixes are compared, because member() sets no data time and the stamp is
    // therefore not known here.
    EXPECT_EQ(sent[0].substr(0, 9), "Hello za ");
    EXPECT_EQ(sent[1].substr(0, 13), "Heartbeat za ");
    // As the binding does: the group ends here, not with the manager's last
    // reference on a pool thread while the fixture's binding goes away.
    manager->shutdown();
    manager->removeGroup(g);
}

TEST_F(BuddyGroupMgrTest, StartingAndStoppingReachEveryGroupAndLaterOnes)
{
    std::shared_ptr<TBuddyGroupMgr> manager = TBuddyGroupMgr::create();
    std::shared_ptr<TBuddyGroup> first = member();
    // No member is needed here: the user's own group leads from the start by itself.
    std::shared_ptr<TBuddyGroup> own = group("za");
    manager->addGroup(first);
    manager->addGroup(own);
    manager->startAll();
    EXPECT_TRUE(manager->isStarted());
    EXPECT_EQ(first->getStateName(), "HELLO");
    EXPECT_EQ(own->getStateName(), "LEADER");
    std::shared_ptr<TBuddyGroup> later = member();
    manager->addGroup(later);
    EXPECT_EQ(later->getStateName(), "HELLO") << "a group added to a started manager starts";
    manager->removeGroup(first);
    manager->stopAll();
    EXPECT_EQ(first->getStateName(), "HELLO") << "a removed group is left alone";
    EXPECT_EQ(own->getStateName(), "DISABLED");
    EXPECT_EQ(later->getStateName(), "DISABLED");
    manager->shutdown();
    manager->removeGroup(own);
    manager->removeGroup(later);
}

TEST_F(BuddyGroupMgrTest, ShutdownTakesTheManagerOffThePool)
{
    std::shared_ptr<TBuddyGroupMgr> manager = TBuddyGroupMgr::create();
    std::weak_ptr<TBuddyGroupMgr> running = manager;
    manager.reset();
    EXPECT_FALSE(running.expired()) << "its next run holds it";
    // The test holds a weak reference alone, so once shutdown() has dropped the pending run,
    // nothing keeps the manager. That may happen on the pool thread a little later, hence the
    // wait.
    running.lock()->shutdown();
    EXPECT_TRUE(waitUntil([&] { return running.expired(); }));
}

TEST_F(BuddyGroupMgrTest, ARegisteredUsersGroupsHearTheirPipesAtTheTicks)
{
    TP2P::Config config;
    config.runtimeMode = 1;
    TP2P simulated(config);
    EXPECT_FALSE(simulated.getLocalBuddyGroup(db, "zy")) << "no such local user yet";
    // The third argument gives the members of za's own group, the fourth the users whose groups za
    // joins as a member.
    simulated.addLocalUser(db, "za", {"zx"}, {"zy"});
    std::shared_ptr<TBuddyGroup> own = simulated.getLocalBuddyGroup(db, "za");
    std::shared_ptr<TBuddyGroup> followed = simulated.getLocalBuddyGroup(db, "zy");
    ASSERT_TRUE(own && followed);
    EXPECT_EQ(simulated.getLocalBuddyGroup(db, "zy"), followed);
    EXPECT_TRUE(own->hasMember("zx"));
    EXPECT_TRUE(followed->hasMember("za"));
    EXPECT_GT(own->getTimestamp().getTime(), 0) << "the own data starts from now";
    EXPECT_EQ(followed->getStateName(), "DISABLED");

    ASSERT_TRUE(simulated.enableP2P("za", "", ""));
    EXPECT_EQ(own->getStateName(), "LEADER");
    EXPECT_EQ(followed->getStateName(), "HELLO");
    // A leader's heartbeat on the group's memory pipe; the group's own hello
    // comes back the same way and is ignored.
    followed->send(std::make_unique<TBuddyPipe::HeartbeatMsg>("zb", stamp(base)));
    EXPECT_TRUE(waitUntil([&] { return followed->getStateName() == "FOLLOWER"; }, std::chrono::seconds(20)));
    simulated.disableP2P();
    EXPECT_EQ(own->getStateName(), "DISABLED");
    EXPECT_EQ(followed->getStateName(), "DISABLED");
}
