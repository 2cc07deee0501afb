/*
 * Checks the process-wide table that turns a pending action's type code into an object of its
 * class. The table starts without factories and is filled when a user context is initialised with
 * the wiring, which calls the registration of the web, peer and add-in clients. The test walks the
 * codes, makes actions from the factories, and then initialises a second context to show that
 * registering again leaves the lookup intact.
 */
#include "addin/tcliaddin_markers.h"
#include "app/truntimewiring.h"
#include "core/tusercontext.h"
#include "database/tpendingaction.h"
#include "p2p/tclip2pcntrl_markers.h"
#include "tdatafolderenvironment.h"
#include "webservice/tclizorbelserver_markers.h"

#include <gtest/gtest.h>

#include <typeindex>

TEST(PendingActionFactories, AUserContextInitGivesEveryTypeCodeOfTheTableItsMarkerClass)
{
    ASSERT_FALSE(testDataRoot().empty());
    // The registry is static, so this holds only if no context was initialised earlier in the same
    // process; it must stay ahead of init().
    EXPECT_FALSE(TPendingAction::factoryOf(TPENDING_WEB_QUERY_USER));
    TRuntimeWiring wiring;
    TUserContext context("User0001", wiring);
    context.init();

    const struct
    {
        int type;
        std::type_index marker;
    } table[] = {
        {TPENDING_WEB_CHECK_EVENT_CONFLICT, typeid(TCliZorbelServer::CheckEventConflicts)},
        {TPENDING_WEB_CHECK_SPACE_CONFLICT, typeid(TCliZorbelServer::CheckSpaceConflicts)},
        {TPENDING_WEB_QUERY_USER, typeid(TCliZorbelServer::QueryUserMarker)},
        {TPENDING_WEB_SEND_INVITE, typeid(TCliZorbelServer::SendInviteMarker)},
        {TPENDING_WEB_SEND_SPACES, typeid(TCliZorbelServer::SpaceUpdateMarker)},
        {TPENDING_P2P_ACCESS_NOTIF, typeid(TCliP2PCntrl::AccessNotificationMarker)},
        {TPENDING_P2P_ACCESS_RESPONSE, typeid(TCliP2PCntrl::AccessResponseMarker)},
        {TPENDING_P2P_ACCESS_REQUEST, typeid(TCliP2PCntrl::AccessRequestMarker)},
        {TPENDING_P2P_ACCESS_QUERY, typeid(TCliP2PCntrl::AccessQueryMarker)},
        {TPENDING_P2P_SPACE_ADD, typeid(TCliP2PCntrl::SendSpaceAddMarker)},
        {TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, typeid(TCliAddin::RemoteStatusChangeMarker)},
        {TPENDING_ADDIN_ADD_CALENDAR_EVENT, typeid(TCliAddin::AddCalendarEventMarker)},
    };
    for (const auto& row : table) {
        std::shared_ptr<TPendingActionFactory> factory = TPendingAction::factoryOf(row.type);
        ASSERT_TRUE(factory) << row.type;
        std::unique_ptr<TPendingAction> made = factory->create();
        std::unique_ptr<TPendingAction> again = factory->create();
        // Both objects are alive here, so different addresses prove that create() makes a new
        // action per call and does not share one.
        EXPECT_NE(made.get(), again.get());
        // typeid of the dereferenced pointer gives the dynamic type, so the marker class itself is
        // compared and not its base.
        EXPECT_EQ(row.marker, std::type_index(typeid(*made))) << row.type;
        // A made action is blank: the factory does not pass on the code it was found by.
        EXPECT_EQ(TPENDING_UNASSIGNED, made->getType());
        EXPECT_EQ("", made->getLocalUser());
        EXPECT_EQ("", made->getItemId());
        EXPECT_EQ("", made->getData());
    }
    EXPECT_FALSE(TPendingAction::factoryOf(TPENDING_UNASSIGNED));
    EXPECT_FALSE(TPendingAction::factoryOf(TPENDING_P2P_SPACE_DEL));
    // Ten codes here and two in the next group match the twelve rows above; 9 has no factory, so
    // it is in neither list.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11}), TPendingAction::typesOfGroup(0));
    EXPECT_EQ((std::vector<int>{12, 13}), TPendingAction::typesOfGroup(1));

    // A second context registers the same classes again.
    TUserContext other("User0002", wiring);
    other.init();
    EXPECT_EQ(std::type_index(typeid(TCliZorbelServer::QueryUserMarker)),
              std::type_index(typeid(*TPendingAction::factoryOf(TPENDING_WEB_QUERY_USER)->create())));
}
