#pragma once

// Stand-in of the system's "connected to a network" answer: some interface is
// up, is not the loopback and has an address. A setting can force the answer
// (tests, or a machine whose interfaces do not tell the truth).
class TConnectionState
{
public:
    enum Override { FromSystem = 0, AlwaysConnected = 1, NeverConnected = 2 };

    static void setOverride(Override value);
    static Override getOverride();
    static bool isConnected();
    // The interface test alone, without the setting.
    static bool systemHasConnection();
};
