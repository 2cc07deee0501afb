#pragma once
// The pending actions of commands to the add-in: replayed when the add-in
// reports its synchronisation complete, cleared when it has answered.
#include "addin/tcliaddin.h"
#include "database/tpendingaction.h"

#include <string>

class TCliAddin::RemoteStatusChangeMarker : public TPendingAction
{
public:
    RemoteStatusChangeMarker() = default;
    // Stamped with the current time.
    RemoteStatusChangeMarker(const std::string& localUser, const std::string& itemId);
    // Until the add-in client can send, the action stays stored.
    void execute() override;
};

class TCliAddin::AddCalendarEventMarker : public TPendingAction
{
public:
    AddCalendarEventMarker() = default;
    // Stamped with the current time.
    AddCalendarEventMarker(const std::string& localUser, const std::string& itemId);
    // Until the add-in client can send, the action stays stored.
    void execute() override;
};
