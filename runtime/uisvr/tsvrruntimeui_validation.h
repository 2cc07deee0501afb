#pragma once
// Storage factories of the generic read verbs, the validation check and the
// runtime state.
#include "uisvr/tsvrruntimeui.h"

// The account settings of the session's user, read only and without the
// password.
class TSvrRuntimeUI::AccountSettingsFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};
