#pragma once
// A browser interface server in process for each test, accounts signed in
// through it, the desktop shell's stand-in on request, and the records of
// what reached the add-in seam and which pending actions ran.
#include "recordingaction.h"
#include "recordingseams.h"
#include "shellstandin.h"
#include "twaituntil.h"
#include "uitestserver.h"

#include "xml/tstatusentryxml.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UiSessionTest : public ::testing::Test
{
protected:
    static const char* const kAnn;
    static const char* const kCat;

    // One row of a table of requests under the session path.
    struct RequestCase
    {
        std::string path;
        std::string method;
        std::string body;
        int status;
    };

    // The data key, fresh records, a server.
    void SetUp() override;
    // The user's sessions end, the server and shell go, the timings are back.
    void TearDown() override;

    // Stores the account unless one with the id is stored.
    static void addAccount(const std::string& user, const std::string& email, const std::string& password = "pw",
                           const std::string& first = std::string(), const std::string& last = std::string());
    static void forgetAccounts();
    static std::string loginBody(const std::string& email, const std::string& password);
    // Signs in by address: the session token, "" when refused (a failure).
    std::string login(const std::string& email, const std::string& password = "pw");
    // Signs in a stored account: its id in userId, "/Session/<token>" in base.
    void signIn(const std::string& user, const std::string& email, const std::string& password = "pw");
    // An account "<user>@example.com", signed in.
    void open(const std::string& user);
    // Ann Lee (kAnn, "ann@example.com"), signed in, with no contacts,
    // memberships, history or kept values.
    void openAnn();
    // Cat (kCat, "cat@example.com", network id "zcat") with the timings cut
    // to a thousandth, signed in.
    void openCat();
    // A new server, made after a setting its routes depend on changed.
    void restartServer();
    void startShell();
    // Every time-out and period scaled until the test ends.
    void scaleTimings(double scale);

    // A contact of the user; a network user when zorbelId is given.
    void addContact(const std::string& id, const std::string& first, const std::string& email,
                    const std::string& zorbelId = std::string());
    // A stored contact with its sharing status; answers its id.
    std::string addSharingContact(const std::string& email, int remoteAccess, const std::string& zorbelId);
    TStatusEntryXML statusOf(const std::string& contactId);
    // "<type>:<item>" of the user's stored pending actions of an item.
    std::vector<std::string> storedActions(const std::string& itemId);
    // How many of the user's history entries have the type.
    int historyOf(int type);
    // "<type>:<item>" of the pending actions that ran.
    static std::vector<std::string> executed() { return RecordingAction::executed(); }
    static std::vector<std::string> addinCalls() { return RecordingSeams::instance().addinCalls(); }
    // Forgets what reached the add-in seam and which actions ran.
    static void forgetRecords();

    std::unique_ptr<UiTestServer> server;
    std::unique_ptr<ShellStandIn> shell;
    std::string userId;
    std::string base;

private:
    bool _scaled = false;
    double _oldScale = 1;
};
