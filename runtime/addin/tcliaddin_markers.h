#pragma once
// The pending actions of commands to the add-in: run when made and again at
// each synchronisation the add-in reports complete; cleared when the add-in
// has answered.
#include "addin/tcliaddin.h"
#include "database/tpendingaction.h"

#include <string>

// Item: the contact's id in the mail client; data: the free/busy address
// ("" clears it).
class TCliAddin::RemoteStatusChangeMarker : public TPendingAction
{
public:
    class Factory;
    RemoteStatusChangeMarker() = default;
    // Stamped with the current time.
    RemoteStatusChangeMarker(const std::string& localUser, const std::string& itemId);
    // Sends "SetFreeBusy" while the add-in is present; stays stored otherwise.
    void execute() override;
};

// Item: the Guid of a settled space.
class TCliAddin::AddCalendarEventMarker : public TPendingAction
{
public:
    class Factory;
    AddCalendarEventMarker() = default;
    // Stamped with the current time.
    AddCalendarEventMarker(const std::string& localUser, const std::string& itemId);
    // Books the space's meeting while the add-in is present; cleared when the
    // space is gone.
    void execute() override;
};

class TCliAddin::RemoteStatusChangeMarker::Factory : public TPendingAction::FactoryTemplate<RemoteStatusChangeMarker> {};
class TCliAddin::AddCalendarEventMarker::Factory : public TPendingAction::FactoryTemplate<AddCalendarEventMarker> {};
