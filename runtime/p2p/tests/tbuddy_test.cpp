/*
 * Checks what a buddy object does to its contact's stored row, pending peer actions, groups and
 * mail client. A buddy from the manager holds the contact's lock until it is destroyed. A new
 * local level reaches the row at that release, while a new remote level and a discovery are
 * written at once, so the tests compare the row both while the buddy is held and after its scope
 * has ended. Outside effects are read from the recorded seam calls, the saved actions and the
 * group members.
 */
#include "buddyfixture.h"

#include "base/tlocktryguard.h"
#include "p2p/tbuddy.h"
#include "p2p/tbuddygroup.h"
#include "twaituntil.h"
#include "xml/txmlfilestorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

class BuddyTest : public BuddyFixture
{
protected:
    void busyRow(const std::string& contactId)
    {
        TCalendarEventList events;
        // addCopy returns the list's own element, so the fields set below land in the event that
        // is imported.
        TCalendarEvent& e = events.addCopy(TCalendarEvent());
        e.eventID = "e1";
        e.dtStart.set(TTimestamp(1000 * 1000000LL));
        e.dtEnd.set(TTimestamp(2000 * 1000000LL));
        e.busyStatus.set(BUSY_BUSY);
        ASSERT_TRUE(TFreeBusyFile(db, contactId).importEvents(events));
    }

    size_t busyRows(const std::string& contactId)
    {
        TFreeBusyFile::EventList events;
        TFreeBusyFile(db, contactId).loadBusyEvents(events);
        return events.size();
    }

    bool hasNetworkFolder(const std::string& zorbelId)
    {
        std::vector<std::string> names;
        TXMLFileStorage::instance().listDirectory(TXMLFileStorage::Network, db, names);
        // Compares whole names directly under the user's network folder, so a folder that merely
        // starts with the id does not count.
        return std::find(names.begin(), names.end(), zorbelId) != names.end();
    }
};

TEST_F(BuddyTest, AnUnknownContactGivesNoBuddyAndNoLock)
{
    EXPECT_EQ(buddies->getBuddy("C-none"), nullptr);
    EXPECT_EQ(buddies->getBuddy(""), nullptr);
    // Asked after the failed lookup, this catches a manager that creates the lock before it knows
    // whether the contact exists. The same question for a known contact below must give true.
    EXPECT_FALSE(TBuddyMgr::hasContactLock("C-none"));
    const std::string id = contact({"zkim", 1, 0, "", false});
    std::unique_ptr<TIfBuddy> buddy = buddies->getBuddy(id);
    ASSERT_NE(buddy, nullptr);
    EXPECT_TRUE(TBuddyMgr::hasContactLock(id));
    EXPECT_TRUE(buddy->isNetworkUser());
    EXPECT_EQ(buddy->getZorbelId(), "zkim");
    EXPECT_EQ(buddy->getLocalAccessLevel(), 1);
    EXPECT_EQ(buddy->getRemoteAccessLevel(), 0);
}

// The same level changes nothing: no write at release, no add-in request.
// A new local level is written when the buddy is released.
TEST_F(BuddyTest, LevelSettersChangeOnlyOnANewLevel)
{
    struct Case
    {
        bool local;
        int start;
        int level;
        bool changed;
    };
    // A remote level that really changes is left to the next test, because it is stored at once
    // and would not fit the check before the release.
    const Case cases[] = {
        {true, 0, 0, false}, {true, 1, 1, false}, {true, 0, 1, true}, {true, 1, 0, true},
        {false, 0, 0, false}, {false, 1, 1, false},
    };
    for (const Case& c : cases) {
        // The start level goes to the side under test and the other side gets 0. For {true, 1, 0,
        // true} the row starts with local level 1, still shows 1 while the buddy is held and shows
        // 0 after its release.
        const std::string id = contact({"zlev", c.local ? c.start : 0, c.local ? 0 : c.start, "src-lev", false});
        {
            std::unique_ptr<TIfBuddy> buddy = buddies->getBuddy(id);
            ASSERT_NE(buddy, nullptr);
            EXPECT_EQ(c.local ? buddy->setLocalAccess(c.level) : buddy->setRemoteAccess(c.level), c.changed)
                << c.local << c.start << c.level;
            // Changed behind the buddy's back (the lock is recursive): a
            // release that writes would undo it.
            TStatusEntryXML other = stored(id);
            other.recvRequest.set(true);
            ASSERT_TRUE(TContactTable(db).writeBuddyStatus(other));
            if (c.local && c.changed) {
                EXPECT_EQ(stored(id).localAccess.get(), c.start) << "written before the release";
            }
        }
        // The flag set behind the buddy tells whether the release wrote: after a change the
        // buddy's older row overwrites it with false, and without a change it stays true.
        EXPECT_EQ(stored(id).recvRequest.get(), !c.changed) << c.local << c.start << c.level;
        EXPECT_EQ(stored(id).localAccess.get(), c.local ? c.level : 0);
    }
    // The contacts do have a mail client id, so the silence comes from the levels: no remote level
    // changed in these cases, and a new local level is not reported.
    EXPECT_TRUE(seams.calls().empty());
}

TEST_F(BuddyTest, RemoteAccessTellsTheMailClientContactAndDropsTheWithdrawnCopy)
{
    struct Case
    {
        std::string srcId;
        int start;
        int level;
        bool told;
        size_t rowsLeft;
    };
    // Telling and deleting both depend on srcId. "src-2" going from 1 to 0 is told and loses its
    // busy row, while the same step with an empty srcId is not told and keeps the row.
    const Case cases[] = {
        {"src-1", 0, 1, true, 1},
        {"src-2", 1, 0, true, 0},
        // Not a contact of the mail client: nobody to tell, the copy stays.
        {"", 1, 0, false, 1},
        {"", 0, 1, false, 1},
    };
    for (const Case& c : cases) {
        const std::string id = contact({"zrem", 0, c.start, c.srcId, false});
        busyRow(id);
        // The seam record grows over the cases, so each is measured against the count taken just
        // before its own change.
        const size_t callsBefore = seams.calls().size();
        {
            std::unique_ptr<TIfBuddy> buddy = buddies->getBuddy(id);
            ASSERT_TRUE(buddy->setRemoteAccess(c.level));
            // Stored at once, not only at the release.
            EXPECT_EQ(stored(id).remoteAccess.get(), c.level);
        }
        const std::vector<std::string> calls = seams.calls();
        // This has to be fatal, because calls.back() below needs at least one call.
        ASSERT_EQ(calls.size(), callsBefore + (c.told ? 1 : 0)) << c.srcId << " " << c.level;
        if (c.told) {
            // Granted access is reported with the address of the contact's free/busy file,
            // withdrawn access with an empty one, so "src-2" yields its id followed by a single
            // space.
            const std::string url = c.level ? TFreeBusyFile(db, id).getUrl() : std::string();
            EXPECT_EQ(calls.back(), c.srcId + " " + url);
        }
        EXPECT_EQ(busyRows(id), c.rowsLeft) << c.srcId << " " << c.level;
    }
}

TEST_F(BuddyTest, DiscoveryStoresTheIdAndSavesThePeerActionsItCallsFor)
{
    struct Case
    {
        std::string zorbelId;
        int localAccess;
        bool sentRequest;
        std::vector<int> actions;
        bool folder;
    };
    // The query is expected for every contact, the notification is added by local access 1 and the
    // request by a request already sent; "zd4" has both and gets three actions. The lists stand in
    // ascending order of the constants, since the result is sorted before comparing.
    const Case cases[] = {
        {"zd1", 0, false, {TPENDING_P2P_ACCESS_QUERY}, true},
        {"zd2", 0, true, {TPENDING_P2P_ACCESS_QUERY, TPENDING_P2P_ACCESS_REQUEST}, true},
        {"zd3", 1, false, {TPENDING_P2P_ACCESS_NOTIF, TPENDING_P2P_ACCESS_QUERY}, true},
        {"zd4", 1, true, {TPENDING_P2P_ACCESS_NOTIF, TPENDING_P2P_ACCESS_QUERY, TPENDING_P2P_ACCESS_REQUEST}, true},
        // Only an id of the folder-name rule gets a folder.
        {"z d$", 0, false, {TPENDING_P2P_ACCESS_QUERY}, false},
        {"..", 0, false, {TPENDING_P2P_ACCESS_QUERY}, false},
        {"zd/../../x", 0, false, {TPENDING_P2P_ACCESS_QUERY}, false},
    };
    for (const Case& c : cases) {
        Sharing sharing;
        sharing.localAccess = c.localAccess;
        sharing.sentRequest = c.sentRequest;
        const std::string id = contact(sharing);
        std::unique_ptr<TIfBuddy> buddy = buddies->getBuddy(id);
        EXPECT_FALSE(buddy->isNetworkUser());
        buddy->setDiscovered(c.zorbelId);
        // Written at once.
        EXPECT_TRUE(stored(id).onZorbel.get()) << c.zorbelId;
        EXPECT_EQ(stored(id).zorbelID.get(), c.zorbelId);
        // The buddy is still held here, so these actions were saved by setDiscovered itself and
        // not by the release.
        std::vector<int> types = actionsFor(c.zorbelId);
        std::sort(types.begin(), types.end());
        EXPECT_EQ(types, c.actions) << c.zorbelId;
        // An id that gets no folder is still stored and queried like the others; the folder is the
        // one thing it goes without.
        EXPECT_EQ(hasNetworkFolder(c.zorbelId), c.folder) << c.zorbelId;
    }
}

TEST_F(BuddyTest, DiscoveringAKnownNetworkUserDoesNothing)
{
    const std::string id = contact({"zknown", 1, 0, "", true});
    {
        std::unique_ptr<TIfBuddy> buddy = buddies->getBuddy(id);
        // This contact has local access 1 and a sent request, like "zd4" above, so a discovery
        // that ran would leave actions behind. Both a foreign id and the contact's own are tried,
        // and neither may do so.
        buddy->setDiscovered("zother");
        buddy->setDiscovered("zknown");
    }
    EXPECT_EQ(stored(id).zorbelID.get(), "zknown");
    EXPECT_TRUE(actionsFor("zknown").empty());
    EXPECT_TRUE(actionsFor("zother").empty());
}

TEST_F(BuddyTest, RevokingWithdrawsAllAccessAndTheSentRequest)
{
    auto outgoing = [&](const std::string& id) { return TAccessRequestTable::DbEntry(db, TAccessRequest::OUTGOING, id); };
    auto request = [&](const std::string& id) {
        TAccessRequest sent;
        sent.contactID = id;
        TXMLDoc record("");
        TSerialXML::toMessage(sent, record, "/");
        ASSERT_TRUE(outgoing(id).save(record));
    };

    // Not a network user: only the outgoing request goes.
    Sharing plain;
    plain.localAccess = 1;
    plain.remoteAccess = 1;
    plain.srcId = "src-plain";
    plain.sentRequest = true;
    const std::string a = contact(plain);
    request(a);
    // The buddy is a temporary that is destroyed at the end of this statement, so the checks below
    // see the row after the release.
    buddies->getBuddy(a)->revokeAccess();
    EXPECT_FALSE(outgoing(a).exists());
    EXPECT_EQ(stored(a).localAccess.get(), 1);
    EXPECT_EQ(stored(a).remoteAccess.get(), 1);
    EXPECT_TRUE(seams.calls().empty());

    // Differs from the first contact in having a zorbelId, which is what makes the levels fall to
    // 0; the new srcId just tells the two apart in the recorded calls.
    Sharing network = plain;
    network.zorbelId = "zrev";
    network.srcId = "src-rev";
    const std::string b = contact(network);
    request(b);
    buddies->getBuddy(b)->revokeAccess();
    EXPECT_FALSE(outgoing(b).exists());
    EXPECT_EQ(stored(b).localAccess.get(), 0);
    EXPECT_EQ(stored(b).remoteAccess.get(), 0);
    std::vector<int> types = actionsFor("zrev");
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int>{TPENDING_P2P_ACCESS_NOTIF, TPENDING_P2P_ACCESS_REQUEST}));
    // One entry for both contacts together: the space after "src-rev" is followed by an empty
    // address, which reports the withdrawal, and the contact without a zorbelId added nothing.
    EXPECT_EQ(seams.calls(), (std::vector<std::string>{"src-rev "}));
}

TEST_F(BuddyTest, ASecondThreadAskingForTheSameContactWaitsForTheRelease)
{
    const std::string id = contact({"zwait", 0, 0, "", false});
    std::unique_ptr<TIfBuddy> first = buddies->getBuddy(id);
    ASSERT_NE(first, nullptr);

    std::atomic<bool> asking{false};
    std::atomic<bool> released{false};
    std::atomic<bool> got{false};
    // These two are plain variables because the main thread reads them after join, which orders
    // them after the second thread's writes.
    bool releasedWhenGot = false;
    int levelSeen = -1;
    std::thread second([&] {
        asking = true;
        std::unique_ptr<TIfBuddy> buddy = buddies->getBuddy(id);
        releasedWhenGot = released.load();
        levelSeen = buddy ? buddy->getLocalAccessLevel() : -1;
        got = true;
    });
    ASSERT_TRUE(waitUntil([&] { return asking.load(); }));
    // Nobody else can take the contact's lock while the first holds it.
    bool free = true;
    // The try runs on a thread of its own because the lock is recursive: on this thread, which
    // holds it through first, it would succeed and prove nothing.
    std::thread([&] { free = TLockTryGuard(TBuddyMgr::contactLock(id)).isLocked(); }).join();
    EXPECT_FALSE(free);
    EXPECT_FALSE(got.load());

    first->setLocalAccess(1);
    // Raised before the reset, so a second thread that really waited for the release must find it
    // true; raised afterwards, it could still be false when that thread gets through.
    released = true;
    first.reset();
    second.join();
    EXPECT_TRUE(releasedWhenGot);
    // It read the row the first wrote at its release.
    EXPECT_EQ(levelSeen, 1);
}


// With the user registered at the binding, the levels move the memberships:
// the contact in the user's own group while the user grants it access, the
// user in the contact's group while the contact grants access (whose data
// then counts as never had).
TEST_F(BuddyTest, AccessLevelsMoveTheGroupMemberships)
{
    binding.addLocalUser(db, "zme", {}, {});
    std::shared_ptr<TBuddyGroup> own = binding.getLocalBuddyGroup(db, "zme");
    ASSERT_NE(own, nullptr);
    const std::string pal = contact({"zpal", 0, 0, "", false});
    std::shared_ptr<TBuddyGroup> theirs = binding.getLocalBuddyGroup(db, "zpal");
    ASSERT_NE(theirs, nullptr);
    theirs->updateTimestamp(TTimestamp());

    struct Case
    {
        bool local;
        int level;
        bool palInOwn;
        bool meInTheirs;
    };
    // The rows build on each other and their order matters: local 1, remote 1, local 0, remote 0.
    // After the second step both memberships stand, and each of the last two removes one and
    // leaves the other.
    const Case cases[] = {
        {true, 1, true, false},
        {false, 1, true, true},
        {true, 0, false, true},
        {false, 0, false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TIfBuddy> buddy = buddies->getBuddy(pal);
        EXPECT_TRUE(c.local ? buddy->setLocalAccess(c.level) : buddy->setRemoteAccess(c.level));
        // Checked while the buddy is held: the membership moves inside the setter, although a new
        // local level is written to the row later, at the release.
        EXPECT_EQ(own->hasMember("zpal"), c.palInOwn) << c.local << c.level;
        EXPECT_EQ(theirs->hasMember("zme"), c.meInTheirs) << c.local << c.level;
    }
    EXPECT_EQ(theirs->getTimestamp().getTime(), 0);

    // Not a network user: the level is stored, no group changes.
    const std::string plain = contact({"", 0, 0, "", false});
    buddies->getBuddy(plain)->setLocalAccess(1);
    EXPECT_EQ(stored(plain).localAccess.get(), 1);

    // Discovery adds the contact to the own group only while it is granted access.
    Sharing granted;
    granted.localAccess = 1;
    // Two contacts go through the same discovery and differ in the local access they start with,
    // so the membership checks below show that this level decides.
    buddies->getBuddy(contact(granted))->setDiscovered("zgranted");
    buddies->getBuddy(contact(Sharing()))->setDiscovered("zstranger");
    EXPECT_TRUE(own->hasMember("zgranted"));
    EXPECT_FALSE(own->hasMember("zstranger"));
}

}
