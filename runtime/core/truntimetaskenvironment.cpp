#include "core/truntimetaskenvironment.h"

#include "common/truntimesettings.h"
#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"

int TRuntimeTaskEnvironment::runtimeMode()
{
    return TRuntimeSettings::runtimeMode();
}

void TRuntimeTaskEnvironment::notifyState(const std::string& userId, int state)
{
    if (TTaskbarClient* client = TRuntimeRoot::instance().getTaskbarClient(userId))
        client->sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::StateChangeRequest(state)));
}

bool TRuntimeTaskEnvironment::startFlag()
{
    return TRuntimeRoot::instance().getInitFlag();
}
