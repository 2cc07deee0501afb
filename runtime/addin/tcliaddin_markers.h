#pragma once
// The pending actions of commands to the add-in: replayed when the add-in
// reports its synchronisation complete, cleared when it has answered.
#include "addin/tcliaddin.h"
#include "database/tpendingaction.h"

#include <string>

class TCliAddin::RemoteStatusChangeMarker : public TPendingAction
{
public:
    class Factory;
    RemoteStatusChangeMarker() = default;
    // Stamped with the current time.
    RemoteStatusChangeMarker(const std::string& localUser, const std::string& itemId);
    // Until the add-in client can send, the action stays stored.
    void execute() override;
};

class TCliAddin::AddCalendarEventMarker : public TPendingAction
{
public:
    class Factory;
    AddCalendarEventMarker() = default;
    // Stamped with the current time.
    AddCalendarEventMarker(const std::string& localUser, const std::string& itemId);
    // Until the add-in client can send, the action stays stored.
    void execute() override;
};

class TCliAddin::RemoteStatusChangeMarker::Factory : public TPendingAction::FactoryTemplate<RemoteStatusChangeMarker> {};
class TCliAddin::AddCalendarEventMarker::Factory : public TPendingAction::FactoryTemplate<AddCalendarEventMarker> {};
