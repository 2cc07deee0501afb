#pragma once
// The runtime's client of the mail-client add-in. So far it holds the
// pending actions of its commands; the commands themselves come with the
// add-in interface.

class TCliAddin
{
public:
    class RemoteStatusChangeMarker;
    class AddCalendarEventMarker;

    // Registers the factories of the add-in actions, both of group 1, in the
    // order a user context registers them: types 12, 13.
    static void registerPendingActionFactories();
};
