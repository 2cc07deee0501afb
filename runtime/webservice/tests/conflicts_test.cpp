/*
 * Checks how busy events that overlap spaces become conflict rows and UploadCalendar requests. A
 * test adds spaces and events, runs a stored check action and then compares the row, the request
 * count and the request body. The stored action serves as a marker: it goes once the check is done
 * and stays when the service refuses the upload. Steps within a test build on the rows left by
 * earlier ones.
 */
#include "pendingactionfixture.h"

namespace {
class ConflictReports : public PendingActions
{
protected:
    std::string storedSpaceIds(const std::string& srcId)
    {
        TXMLDoc doc;
        TUploadConflictsTable::DbEntries(kUser, TUploadConflictsTable::keyCondition(srcId)).read(doc);
        return doc.getValue("/Conflicts/Event/SpaceIDs");
    }

    void checkEvents()
    {
        // Waiting for the marker to go makes the rows and requests of this check final before the
        // caller looks at them.
        Cli::CheckEventConflicts(kUser).saveAndExecute();
        ASSERT_TRUE(waitUntil([&] { return stored() == 0; }));
    }
};
}

TEST_F(ConflictReports, ABusyEventOverTwoSpacesIsOneRowAndOnlyChangesAreUploaded)
{
    addSpace("g-1");
    addSpace("g-2");
    addOwnEvent("busy", kSlot + 600, BUSY_BUSY);
    addOwnEvent("maybe", kSlot, BUSY_TENTATIVE);
    addOwnEvent("free", kSlot, BUSY_FREE);
    checkEvents();
    ASSERT_EQ(1u, receivedOf("UploadCalendar"));
    EXPECT_EQ("g-1;g-2;", storedSpaceIds("src-busy"));
    EXPECT_EQ("", storedSpaceIds("src-maybe"));
    const std::string first = bodyOf("UploadCalendar");
    EXPECT_NE(std::string::npos, first.find("<EventID>busy</EventID>")) << first;
    EXPECT_EQ(std::string::npos, first.find("<Delete>")) << first;

    // Nothing changed: the marker goes without a request.
    checkEvents();
    // A login sent afterwards acts as a fence: once it has arrived, an upload queued before it
    // would have been counted too.
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("Login") == 1; }));
    EXPECT_EQ(1u, receivedOf("UploadCalendar"));

    // The event is free now: its row stops conflicting and is reported deleted.
    addOwnEvent("busy", kSlot + 600, BUSY_FREE);
    checkEvents();
    ASSERT_TRUE(waitUntil([&] { return receivedOf("UploadCalendar") == 2; }));
    const std::string second = bodyOf("UploadCalendar");
    EXPECT_NE(std::string::npos, second.find("<Delete><Key>busy</Key></Delete>")) << second;
    EXPECT_EQ("", storedSpaceIds("src-busy"));
}

TEST_F(ConflictReports, ARefusedUploadSendsTheSameChangesAgain)
{
    addSpace("g-1");
    addOwnEvent("busy", kSlot, BUSY_BUSY);
    standin->setControl({{"fail", {{"UploadCalendar", {{"times", 1}}}}}});
    Cli::CheckSpaceConflicts(kUser, "g-1").saveAndExecute();
    ASSERT_TRUE(waitUntil([&] { return receivedOf("UploadCalendar") == 1; }));
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("Login") == 1; }));
    // The refused upload leaves its marker stored, and the replay below depends on that.
    EXPECT_EQ(1u, stored());
    const std::string refused = bodyOf("UploadCalendar");

    restartAndReplay();
    ASSERT_TRUE(waitUntil([&] { return stored() == 0; }));
    ASSERT_EQ(2u, receivedOf("UploadCalendar"));
    const std::string accepted = bodyOf("UploadCalendar");
    EXPECT_NE(std::string::npos, accepted.find("<EventID>busy</EventID>")) << accepted;
    // The first attempt carried the same change.
    EXPECT_NE(std::string::npos, refused.find("<EventID>busy</EventID>")) << refused;
}
