#include "core/truntimeseams.h"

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
