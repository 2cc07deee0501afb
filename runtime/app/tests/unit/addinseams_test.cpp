/*
 * Queues requests for the mail-client add-in through the runtime wiring and reads back what that
 * left in the store of pending actions. The user's context is initialised first, since that
 * registers the factories the stored actions are made from. The test then looks the actions up by
 * item id, checks their type and data, and counts log lines to show that a run did not remove
 * them.
 */
#include "app/truntimewiring.h"
#include "core/tusercontext.h"
#include "database/tpendingaction.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"
#include "xml/tmeeting.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

// Until the add-in client is wired, the add-in's requests are stored as its
// actions and run, which keeps them for the add-in.
TEST(AddinSeams, RequestsToTheAddinAreStoredAsItsActionsAndKept)
{
    ASSERT_FALSE(testDataRoot().empty());
    const std::string user = "User0003";
    TRuntimeWiring wiring;
    TUserContext context(user, wiring);
    context.init();
    TLogCapture log("Zorbel.RT.Addin");

    wiring.queueRemoteStatusChange(user, "src-9", "http://localhost:9150/Zorbel/FreeBusy/C9/FB.txt");
    wiring.queueRemoteStatusChange(user, "src-8", "");
    TMeeting meeting;
    meeting.eventID = "space-guid-1";
    meeting.summary = "Plans";
    wiring.queueAddCalendarEvent(user, meeting);

    const struct
    {
        std::string item;
        int type;
        std::string data;
    } rows[] = {
        {"src-9", TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, "http://localhost:9150/Zorbel/FreeBusy/C9/FB.txt"},
        {"src-8", TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, ""},
        {"space-guid-1", TPENDING_ADDIN_ADD_CALENDAR_EVENT, ""},
    };
    for (const auto& row : rows) {
        const TPendingAction::List stored = TPendingAction::findByItemId(user, row.item);
        ASSERT_EQ(stored.size(), 1u) << row.item;
        EXPECT_EQ(stored[0]->getType(), row.type);
        // The calendar row's data is a whole meeting document, so it is left out here and read by
        // path below.
        if (row.type == TPENDING_ADDIN_REMOTE_ACCESS_CHANGE) {
            EXPECT_EQ(stored[0]->getData(), row.data);
        }
    }
    const std::shared_ptr<TXMLDoc> booked = TPendingAction::findByItemId(user, "space-guid-1")[0]->getDataDocument();
    ASSERT_TRUE(booked);
    EXPECT_EQ(booked->getValue("/Meeting/EventID"), "space-guid-1");
    EXPECT_EQ(booked->getValue("/Meeting/Summary"), "Plans");
    // Each ran once at once, and stays.
    int runs = 0;
    // A text adds one at the most, however often it holds the phrase, so three requests give 3.
    for (const std::string& text : log.texts())
        runs += text.find("pending action kept") != std::string::npos;
    EXPECT_EQ(runs, 3) << log.all();

    // Nothing to name the action by: nothing is stored.
    TLogCapture errors("Zorbel.RT");
    wiring.queueAddCalendarEvent(user, TMeeting());
    wiring.queueRemoteStatusChange(user, "", "http://x/");
    EXPECT_TRUE(errors.contains("the add-in is not told", "ERROR")) << errors.all();
    // Group 1 holds both add-in types: two status changes and one calendar event make 3, so the
    // two refused requests left no row behind.
    EXPECT_EQ(TPendingAction::findByGroup(user, 1).size(), 3u);
}
