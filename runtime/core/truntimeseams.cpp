#include "core/truntimeseams.h"

#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"

std::shared_ptr<TModule> TRuntimeSeams::makePeerBinding()
{
    return std::make_shared<TStandInModule>("tp2p");
}

std::shared_ptr<TModule> TRuntimeSeams::makeAddinServer()
{
    return std::make_shared<TStandInModule>("ADDIN");
}

std::shared_ptr<TModule> TRuntimeSeams::makeUiServer()
{
    return std::make_shared<TStandInModule>("UI");
}

std::shared_ptr<TModule> TRuntimeSeams::makeWebClient()
{
    return std::make_shared<TStandInModule>("WEB");
}

std::shared_ptr<TModule> TRuntimeSeams::makeFreeBusyServer(TUserContext&)
{
    return std::make_shared<TStandInModule>("FreeBusy");
}

void TRuntimeSeams::synchronizeAddin(const std::string& userId, const TTimestamp&)
{
    if (TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId))
        machine->postEvent(std::unique_ptr<TTaskFsm::TaskEvent>(
            new TTaskFsm::TaskEvent(TTaskFsm::EVENT_CALENDAR_INIT_COMPLETE)));
}
