/*
 * Decides whether three test verbs exist in the catalog, and carries them out. The setting is
 * looked at when the verbs are registered; their execute methods do not look at it again. Two of
 * them go through static calls of TTaskFsm, so they concern the whole process and not just the
 * session's user.
 */
#include "uisvr/tsvrruntimeui_testroutes.h"

#include "command/tcommandstatus.h"
#include "common/truntimesettings.h"
#include "core/ttaskfsm.h"
#include "core/ttasktester.h"
#include "xml/tserialxml.h"

bool testRoutesEnabled()
{
    // Case counts: "1", "true" and "True" switch the verbs on, while "TRUE" or "yes" leaves them
    // off.
    const std::string value = TRuntimeSettings::value("testRoutes", "ZORBEL_TEST_ROUTES");
    return value == "1" || value == "true" || value == "True";
}

void TSvrRuntimeUI::addTestVerbs(Catalog& catalog)
{
    // The omitted names must stay the same as the added ones below, so that the catalog hears of
    // each verb either way.
    if (!testRoutesEnabled()) {
        catalog.omitVerb("SpoofServerPost");
        catalog.omitVerb("ValidateP2PConnected");
        catalog.omitVerb("SimulateNwConnectionPost");
        return;
    }
    catalog.addVerb("SpoofServerPost", [](const Route&) { return std::make_unique<SpoofServerPost>(); });
    catalog.addVerb("ValidateP2PConnected", [](const Route&) { return std::make_unique<ValidateP2PConnected>(); });
    catalog.addVerb("SimulateNwConnectionPost",
                    [](const Route&) { return std::make_unique<SimulateNwConnectionPost>(); });
}

int TSvrRuntimeUI::SpoofServerPost::execute(Noun*, TRequest& request, TResponse&)
{
    TSerialXML::Bool wait("wait");
    request.getBody(&wait, 0);
    TTaskTester tester;
    tester.run(wait.get());
    return StatusSuccess;
}

int TSvrRuntimeUI::ValidateP2PConnected::execute(Noun*, TRequest&, TResponse&)
{
    return TTaskFsm::environment()->peerConnected() ? StatusSuccess : StatusFail;
}

int TSvrRuntimeUI::SimulateNwConnectionPost::execute(Noun*, TRequest& request, TResponse&)
{
    TSerialXML::Bool up("Up");
    up.set(false);
    request.getBody(&up, 0);
    LOG4CXX_INFO(logger(), "Setting 'Allowed To Connect " << (up.get() ? 1 : 0));
    // ServiceStateGet reads this switch as well: while it is off, "Network" is answered as Down
    // even if the system has a network.
    TTaskFsm::setAllowedToConnect(up.get());
    return StatusSuccess;
}
