#pragma once
#include "xml/tzorbeloption.h"

#include <cstdint>
#include <string>

// What the main frame asks of the runtime it hosts.
class ShellRuntime
{
public:
    virtual ~ShellRuntime() = default;

    // The loopback self-test; true when data came through within the time.
    virtual bool firewallTest(int64_t timeout) = 0;
    // Makes and starts the command interface and the runtime; may throw.
    virtual bool start(bool initFlag) = 0;
    // The origin ("http://127.0.0.1:<port>") the runtime's browser interface
    // listens on; "" while it does not.
    virtual std::string pageServerOrigin() = 0;
    virtual void storeOptions(const TZorbelOption& options) = 0;
    // An account is stored and its calendar was initialised once.
    virtual bool hasInitializedAccount() = 0;
    // The default user's primary address; "" without an account.
    virtual std::string accountEmail() = 0;
    // The default user's login for the add-in and the next start: the
    // account's password as the account keeps it, its primary address and
    // the secure profile address. False without an account.
    virtual bool loginValues(std::string& password, std::string& email, std::string& secureProfileUrl) = 0;
    // The session id of a sign-in; "" when it is refused. May throw.
    virtual std::string signIn(const std::string& email, const std::string& password) = 0;
    // The exit's first step: from now on nothing of the runtime starts;
    // returns once what was starting has started.
    virtual void beginStop() = 0;
    // Queues the goodbye to the add-in; returns at once.
    virtual void goodbye() = 0;
    // The goodbye still waits for the add-in: not yet answered nor given
    // up (its time-out), and the add-in still runs.
    virtual bool goodbyePending() = 0;
    // Ends the runtime's threads before the process ends, as the program
    // without windows does: the modules and the users' contexts stop, then
    // the shared pool's workers are joined.
    virtual void stop() = 0;
};
