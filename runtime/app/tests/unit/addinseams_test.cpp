#include "app/truntimewiring.h"
#include "core/tusercontext.h"
#include "database/tpendingaction.h"
#include "tdatafolderenvironment.h"
#include "tlogcapture.h"
#include "xml/tmeeting.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

// Without the add-in client wired (the root's own seams), the add-in's
// requests are stored as its actions and run, which keeps them for the add-in.
TEST(AddinSeams, RequestsToTheAddinAreStoredAsItsActionsAndKept)
{
    ASSERT_FALSE(testDataRoot().empty());
    const std::string user = "User0003";
    TRuntimeWiring wiring;
    TUserContext context(user, wiring);
    context.init();
    TRuntimeSeams unwired;

    unwired.queueRemoteStatusChange(user, "src-9", "http://localhost:9150/Zorbel/FreeBusy/C9/FB.txt");
    unwired.queueRemoteStatusChange(user, "src-8", "");
    TMeeting meeting;
    meeting.eventID = "space-guid-1";
    meeting.summary = "Plans";
    unwired.queueAddCalendarEvent(user, meeting);

    const struct
    {
        std::string item;
        int type;
        std::string data;
    } rows[] = {
        {"src-9", TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, "http://localhost:9150/Zorbel/FreeBusy/C9/FB.txt"},
        {"src-8", TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, ""},
    };
    for (const auto& row : rows) {
        const TPendingAction::List stored = TPendingAction::findByItemId(user, row.item);
        ASSERT_EQ(stored.size(), 1u) << row.item;
        EXPECT_EQ(stored[0]->getType(), row.type);
        if (row.type == TPENDING_ADDIN_REMOTE_ACCESS_CHANGE) {
            EXPECT_EQ(stored[0]->getData(), row.data);
        }
    }
    // A meeting of a space this user does not have is dropped unsent.
    EXPECT_TRUE(TPendingAction::findByItemId(user, "space-guid-1").empty());

    // Nothing to name the action by: nothing is stored.
    TLogCapture errors("Zorbel.RT");
    unwired.queueAddCalendarEvent(user, TMeeting());
    unwired.queueRemoteStatusChange(user, "", "http://x/");
    EXPECT_TRUE(errors.contains("the add-in is not told", "ERROR")) << errors.all();
    EXPECT_EQ(TPendingAction::findByGroup(user, 1).size(), 2u);
}
