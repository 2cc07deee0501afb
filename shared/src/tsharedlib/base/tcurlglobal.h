#pragma once

// libcurl's global initialisation, done once for the process before the first
// transfer and never undone (it is not safe while other threads use libcurl).
class TCurlGlobal
{
public:
    // False when libcurl could not be initialised.
    static bool ensure();
};
