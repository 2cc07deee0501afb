/*
 * Follows pending actions from the stored marker to the request and back to the cleared row. A
 * marker stays stored while the user is offline, the service refuses or nobody takes the answer;
 * it goes once the work is done or its subject no longer exists. To show that nothing more was
 * sent or changed, the tests send a login afterwards and wait for it, because requests leave in
 * order. Other tests cover the paged user search and the moment at which an upload is built.
 */
#include "pendingactionfixture.h"

TEST_F(PendingActions, NothingIsSentWhileTheUserIsNotConnectedAndTheActionStaysStored)
{
    host->setConnected(kUser, false);
    const std::string bob = addContact("Bob", "bob@x.org");
    Cli::QueryUserMarker(kUser, bob).saveAndExecute();
    Cli::SpaceUpdateMarker(kUser, "g-1").saveAndExecute();
    // Nothing reaches the service: a request after them is the first it sees.
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return standin->received().size() >= 1; }));
    EXPECT_EQ(1u, standin->received().size());
    // Being offline is no reason to give up: both rows wait for a later replay.
    EXPECT_EQ(2u, stored());
}

TEST_F(PendingActions, ActionsWhoseSubjectIsGoneAreClearedWithoutARequest)
{
    const std::string cat = addContact("Cat", "cat@x.org");
    Cli::QueryUserMarker(kUser, "no-such-contact").saveAndExecute();
    // An invitation needs the outgoing request as well as the contact.
    Cli::SendInviteMarker(kUser, cat).saveAndExecute();
    // Checked without waiting: the rows must be gone by the time saveAndExecute() returns, since
    // no answer is needed to see that the subject is missing.
    EXPECT_EQ(0u, stored());
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return standin->received().size() >= 1; }));
    // The counts are unsigned, so a sum of zero means that both are zero.
    EXPECT_EQ(0u, receivedOf("QueryUser") + receivedOf("SendInvite"));
}

TEST_F(PendingActions, StoredActionsAreReplayedAfterARestartUntilTheServiceAcceptsThem)
{
    const std::string bob = addContact("Bob", "bob@x.org");
    const std::string cat = addContact("Cat", "cat@x.org");
    addOutgoingRequest(cat);
    addSpace("g-1");
    // Both events overlap the proposed half hour. The first runs from ten minutes before it to 50
    // minutes after its start, the second starts with it, so the status alone decides which one is
    // uploaded.
    addOwnEvent("busy", kSlot - 600, BUSY_BUSY);
    addOwnEvent("maybe", kSlot, BUSY_TENTATIVE);
    // An empty object sets no limit on the refusals, so they go on across the first restart until
    // the control is replaced.
    standin->setControl({{"fail", {{"QueryUser", nlohmann::json::object()},
                                   {"SendInvite", nlohmann::json::object()},
                                   {"ZorbelSpace.Put", nlohmann::json::object()},
                                   {"UploadCalendar", nlohmann::json::object()}}}});

    Cli::QueryUserMarker(kUser, bob).saveAndExecute();
    Cli::SendInviteMarker(kUser, cat).saveAndExecute();
    Cli::SpaceUpdateMarker(kUser, "g-1").saveAndExecute();
    Cli::CheckSpaceConflicts(kUser, "g-1").saveAndExecute();
    ASSERT_TRUE(waitUntil([&] { return standin->received().size() >= 4; }));
    // Four requests received does not yet mean four answers handled. The login leaves after them,
    // so once it arrives the row count is meaningful.
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("Login") == 1; }));
    EXPECT_EQ(4u, stored());

    // Still refused after a restart: the rows stay.
    restartAndReplay();
    // Four requests and a login before the restart, and the same four again after it, make nine.
    ASSERT_TRUE(waitUntil([&] { return standin->received().size() >= 9; }));
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("Login") == 2; }));
    EXPECT_EQ(4u, stored());

    // Accepted after the next one: every row goes.
    standin->setControl(nlohmann::json::object());
    restartAndReplay();
    ASSERT_TRUE(waitUntil([&] { return stored() == 0; }));
    // Three attempts each: the first one, the refused replay and the accepted replay.
    EXPECT_EQ(3u, receivedOf("QueryUser"));
    EXPECT_EQ(3u, receivedOf("ZorbelSpace.Put"));
    EXPECT_EQ(3u, receivedOf("UploadCalendar"));

    // bodyOf() gives the newest request, here the accepted one, which was rebuilt from the stored
    // rows.
    const std::string invite = bodyOf("SendInvite");
    EXPECT_NE(std::string::npos, invite.find("<Email>cat@x.org</Email>")) << invite;
    EXPECT_NE(std::string::npos, invite.find("ManageMessage.Put")) << invite;
    // Only the busy event collides with the proposed time.
    const std::string upload = bodyOf("UploadCalendar");
    EXPECT_NE(std::string::npos, upload.find("<EventID>busy</EventID>")) << upload;
    EXPECT_EQ(std::string::npos, upload.find("maybe")) << upload;
    EXPECT_TRUE(waitUntil([&] { return !host->contactCalls().empty(); }));
    // One call for three queries: the refused answers were not handed on as discoveries.
    EXPECT_EQ(std::vector<std::string>{"discover " + bob + " z2"}, host->contactCalls());

    // The accepted upload gave the space its id and every participant an
    // address, one of the service's pages.
    const TSpaceXML space = loadSpace("g-1");
    EXPECT_EQ("sp-g-1", space.spaceID.get());
    ASSERT_EQ(2u, space.participants.size());
    std::string pages = standin->baseUrl();
    // Everything from the last "/service" to the end is replaced, so an address ending in
    // ":8443/service" would end in ":8443/space/".
    pages.replace(pages.rfind("/service"), std::string::npos, "/space/");
    EXPECT_EQ(pages + "org-g-1", space.participants.at(0).spaceURL.get());
    EXPECT_EQ(pages + "z2-g-1", space.participants.at(1).spaceURL.get());
}

TEST_F(PendingActions, ADiscoveryNothingTookKeepsItsMarkerAcrossRestarts)
{
    // From here the host reports that it did not apply a discovery. The service's answer is a
    // success, yet that alone must not clear the marker.
    host->setDiscoveryApplied(false);
    const std::string bob = addContact("Bob", "bob@x.org");
    const std::vector<std::string> found{"discover " + bob + " z2"};
    Cli::QueryUserMarker(kUser, bob).saveAndExecute();
    // The login leaves only after the answer to the query was handled.
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("Login") == 1; }));
    EXPECT_EQ(found, host->contactCalls());
    EXPECT_EQ(1u, stored());

    // Made anew from its row, it asks again and stays.
    restartAndReplay();
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("Login") == 2; }));
    // The second call shows that the replay sent a new query and handed its answer on again.
    EXPECT_EQ(2u, host->contactCalls().size());
    EXPECT_EQ(1u, stored());

    // Once something takes the answer, the marker goes.
    host->setDiscoveryApplied(true);
    restartAndReplay();
    ASSERT_TRUE(waitUntil([&] { return stored() == 0; }));
    EXPECT_EQ(3u, host->contactCalls().size());
    EXPECT_EQ(3u, receivedOf("QueryUser"));
}

TEST_F(PendingActions, AnInvitationWithoutTokensTellsTheShellAndIsKept)
{
    const std::string cat = addContact("Cat", "cat@x.org");
    addOutgoingRequest(cat);
    // The refusal is limited to one, so the replay below is accepted without any change to the
    // control.
    standin->setControl({{"fail", {{"SendInvite", {{"code", "RUN_OUT_OF_TOKENS"}, {"times", 1}}}}}});
    Cli::SendInviteMarker(kUser, cat).saveAndExecute();
    ASSERT_TRUE(waitUntil([&] { return host->noTokens() == 1; }));
    EXPECT_EQ(1u, stored());
    restartAndReplay();
    ASSERT_TRUE(waitUntil([&] { return stored() == 0; }));
    // Still one: the accepted replay does not tell the shell again.
    EXPECT_EQ(1, host->noTokens());
}

TEST_F(PendingActions, ADeletedSpaceIsUploadedAsADeletion)
{
    addSpace("g-2");
    Cli::SpaceUpdateMarker(kUser, "g-2").saveAndExecute();
    ASSERT_TRUE(waitUntil([&] { return stored() == 0; }));
    // The id has to be stored before the space is removed, because the deletion names the space by
    // the service's id and not by its guid.
    ASSERT_EQ("sp-g-2", loadSpace("g-2").spaceID.get());
    TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "g-2").remove();
    // The same kind of marker serves both cases. Whether it becomes a Put or a Delete depends on
    // the state of the space when the request is made.
    Cli::SpaceUpdateMarker(kUser, "g-2").saveAndExecute();
    ASSERT_TRUE(waitUntil([&] { return receivedOf("ZorbelSpace.Delete") == 1; }));
    EXPECT_NE(std::string::npos, bodyOf("ZorbelSpace.Delete").find("<SpaceID>sp-g-2</SpaceID>"));
    EXPECT_TRUE(waitUntil([&] { return stored() == 0; }));
}

TEST_F(PendingActions, ASpaceTravelsInTheCompactFormAndTheServiceTimeComesBack)
{
    addSpace("g-4");
    // Taken before and after the upload, the two readings enclose the service's time. The extra
    // second on each side below allows for fractions that were cut off.
    const int64_t before = apr_time_now() / APR_USEC_PER_SEC;
    Cli::SpaceUpdateMarker(kUser, "g-4").saveAndExecute();
    ASSERT_TRUE(waitUntil([&] { return stored() == 0; }));
    const int64_t after = apr_time_now() / APR_USEC_PER_SEC;
    const std::string body = bodyOf("ZorbelSpace.Put");
    // The expected text comes from the same compact format, so the check covers the format as well
    // as the time.
    const std::string slot = seconds(kSlot).toString(TTimestamp::COMPACT_UTC);
    EXPECT_NE(std::string::npos, body.find("<Start>" + slot + "</Start>")) << body;
    // The service accepted it and its time (compact form) became the status time.
    const TSpaceXML space = loadSpace("g-4");
    EXPECT_EQ("sp-g-4", space.spaceID.get());
    const int64_t stamped = space.statusUpdateTime.get().getTime() / APR_USEC_PER_SEC;
    EXPECT_GE(stamped, before - 1);
    EXPECT_LE(stamped, after + 1);
}

TEST_F(PendingActions, UserSearchHandsTheContactsOnPageByPage)
{
    TUserQueryService::install(std::make_shared<TWebUserQueryService>());
    std::string bob;
    for (int i = 0; i < 250; ++i) {
        const std::string id = addContact("C" + std::to_string(i),
                                          i == 170 ? "bob@x.org" : "c" + std::to_string(i) + "@x.org");
        if (i == 170)
            bob = id;
    }
    std::shared_ptr<TUserSearchThread> search = TUserSearchThread::create(kUser);
    const int64_t pagePause = TTimings::get(TTimings::UserSearchPagePause);
    const int64_t refresh = TTimings::get(TTimings::UserSearchRefreshPeriod);
    // runOnce() returns the time to wait before the next run. The 250 contacts fill three pages,
    // so three runs ask for the short pause.
    EXPECT_EQ(pagePause, search->runOnce());
    EXPECT_EQ(pagePause, search->runOnce());
    EXPECT_EQ(pagePause, search->runOnce());
    // The fourth run finds no contact left and asks for a wait longer than the refresh period. It
    // sends nothing, yet still moves the offset on by 100.
    EXPECT_GT(search->runOnce(), refresh);
    ASSERT_TRUE(waitUntil([&] { return receivedOf("QueryUser") == 3; }));

    std::vector<size_t> sizes;
    for (const auto& entry : standin->received()) {
        const std::string body = entry["body"];
        size_t n = 0;
        // Each hit is one contact in the query. The search goes on one character later, so the
        // same hit is not counted twice.
        for (size_t at = body.find("<User"); at != std::string::npos; at = body.find("<User", at + 1))
            ++n;
        sizes.push_back(n);
    }
    EXPECT_EQ((std::vector<size_t>{100, 100, 50}), sizes);
    // The one contact the service knows is discovered.
    ASSERT_TRUE(waitUntil([&] { return !host->contactCalls().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"discover " + bob + " z2"}, host->contactCalls());

    // The offset keeps growing past the end; started again, the search goes
    // back to the first contact on the pool (the next page waits its full
    // pause), and once stopped a run that still comes does nothing.
    EXPECT_EQ(400, search->getOffset());
    // At full scale the pause is long enough for the checks below to run before a second page is
    // due.
    TTimings::setScale(1);
    search->start();
    ASSERT_TRUE(waitUntil([&] { return receivedOf("QueryUser") == 4; }));
    search->stop();
    EXPECT_FALSE(search->isEnabled());
    EXPECT_EQ(100, search->getOffset());
    // Called by hand to play a run that was already on its way when the search was stopped.
    search->ThreadPoolCallback();
    // A query it made would leave before this login.
    client->send(std::unique_ptr<Cli::Login>(new Cli::Login(kUser, "z1")));
    ASSERT_TRUE(waitUntil([&] { return receivedOf("Login") == 1; }));
    EXPECT_EQ(4u, receivedOf("QueryUser"));
    EXPECT_EQ(100, search->getOffset());
}

TEST_F(PendingActions, ASpaceUploadIsBuiltWhenItLeavesAndNotAtAllOnceItsMarkerIsGone)
{
    addSpace("g-3");
    auto marker = std::make_shared<Cli::SpaceUpdateMarker>(kUser, "g-3");
    // Saved but not executed, so no request goes out by itself and the upload can be examined
    // here.
    marker->save();
    Cli::SpaceUpdate upload(marker);
    // No message exists yet. buildRequest() makes it from the marker and the stored space, so
    // changes made while the upload waits are still included.
    EXPECT_EQ(nullptr, upload.getMessage());
    std::unique_ptr<TCommandMsgBase> built = upload.buildRequest();
    ASSERT_NE(nullptr, built);
    EXPECT_NE(std::string::npos, built->toString().find("ZorbelSpace.Put"));
    marker->clear();
    // The space is still stored; the cleared marker alone is enough for no request to be built.
    EXPECT_EQ(nullptr, Cli::SpaceUpdate(marker).buildRequest());
}
