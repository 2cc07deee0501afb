/*
 * Checks what the add-in sets off when it reports a finished load or sync, and that requests of an
 * ended session do nothing. State changes run asynchronously and are awaited, while recorded calls
 * and log lines are checked without waiting. Each log capture is created before the request whose
 * lines it has to see.
 */
#include "addinsvrtest.h"

#include "addin/tsvrruntimeaddin_session.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "tlogcapture.h"
#include "twaituntil.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using MilestoneVerbs = AddinServerTest;

TEST_F(MilestoneVerbs, InitCompleteTellsTheCalendarAndEndsTheFirstUpload)
{
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(kUser);
    ASSERT_NE(machine, nullptr);
    // InitComplete ends this state, so the machine must have reached it before the request is
    // sent.
    machine->requestState(TTaskFsm::INITIALIZING_CALENDAR);
    ASSERT_TRUE(waitUntil([&] { return machine->currentStateId() == TTaskFsm::INITIALIZING_CALENDAR; }));
    addContact("s1", "s1", "eve@x.com");
    TLogCapture log("Zorbel.RT.IF.ADDIN");
    EXPECT_EQ(ask("/InitComplete", "POST"), 200);
    EXPECT_TRUE(waitUntil([&] { return machine->currentStateId() != TTaskFsm::INITIALIZING_CALENDAR; }));
    EXPECT_THAT(addinCalls(), ElementsAre("fbfile"));
    // What the load brought, in one line.
    EXPECT_TRUE(log.contains("the mail client's calendar is read: 0 events from 0 appointments, and 1 contacts", "INFO"))
        << log.all();
}

TEST_F(MilestoneVerbs, SyncCompleteSendsTheRuntimesContactsAndReplaysEveryMarker)
{
    addContact("c1", "", "eve@x.com");
    addContact("c2", "", "fay@x.com");
    addContact("s3", "s3", "gus@x.com");
    for (const char* item : {"src-1", "src-2"})
        TPendingAction::make(TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, kUser, item, "http://fb")->save();
    TPendingAction::make(TPENDING_ADDIN_ADD_CALENDAR_EVENT, kUser, "space-1")->save();
    // A marker of another type: it is not replayed, so the log counts 3 and not 4.
    TPendingAction::make(TPENDING_WEB_QUERY_USER, kUser, "s3")->save();

    TLogCapture log("Zorbel.RT.IF.ADDIN");
    EXPECT_EQ(ask("/SyncComplete", "POST"), 200);
    EXPECT_TRUE(log.contains("sending 3 missed events to add-in.", "INFO")) << log.all();
    std::vector<std::string> calls = addinCalls();
    // The six calls are one "fbfile", the two contacts without a SrcID and three markers; s3 has a
    // SrcID and is not sent. The order within the last two groups is left open.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], "fbfile");
    EXPECT_THAT(std::vector<std::string>(calls.begin() + 1, calls.begin() + 3),
                ::testing::UnorderedElementsAre("add:eve@x.com", "add:fay@x.com"));
    EXPECT_THAT(std::vector<std::string>(calls.begin() + 3, calls.end()),
                ::testing::UnorderedElementsAre("run:12:src-1", "run:12:src-2", "run:13:space-1"));
    // Still stored: only an answer of the add-in clears a marker.
    forgetAddinCalls();
    EXPECT_EQ(ask("/SyncComplete", "POST"), 200);
    // The two contacts are sent again as well, as they still have no SrcID.
    EXPECT_EQ(addinCalls().size(), 6u);
}

TEST_F(MilestoneVerbs, TheToolbarRequestsOfAnEndedSessionDoNothing)
{
    TRuntimeRoot::instance().getSessionMgr().endSessionsOf(kUser);
    // Through the tree the session check refuses them.
    EXPECT_EQ(ask("/ShowUI", "POST"), 404);
    // The verbs themselves answer 200 and send nothing.
    TSvrRuntimeAddin::SessionNoun noun;
    // Calling the verbs directly bypasses the tree's session check, while the path still names the
    // ended session.
    noun.setPath(at("/ShowUI"));
    TRequest request(at("/ShowUI"), "POST");
    TResponse response(200, &request);
    EXPECT_EQ(TSvrRuntimeAddin::ShowUICmd().execute(&noun, request, response), 200);
    EXPECT_EQ(TSvrRuntimeAddin::CreateZorbelSpace().execute(&noun, request, response), 200);
    EXPECT_EQ(TSvrRuntimeAddin::InitComplete().execute(&noun, request, response), 200);
    // Not even the "fbfile" that InitComplete causes in a live session.
    EXPECT_THAT(addinCalls(), IsEmpty());
}

}
