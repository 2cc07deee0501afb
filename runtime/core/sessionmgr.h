#pragma once
#include "base/tlock.h"
#include "log/tloggerptr.h"

#include <cstdint>
#include <string>
#include <vector>

class TAccountMgr;
class TResponse;

// The browser sessions: a successful sign-in becomes a session id, and a
// session id tells its local user. At most one session per user; signing in
// again gives the same session, and logoff takes back the most recently
// opened one. Ids are 40 decimal digits (over 128 bits) from the system's
// cryptographic random source, so a page of another origin or another local
// user cannot guess one.
class SessionMgr
{
public:
    explicit SessionMgr(TAccountMgr& accounts);

    // 200 and the session id, or the status of the password check (401)
    // with sessionId untouched.
    int login(const std::string& email, const std::string& password, std::string& sessionId);
    // The same, the session id answered as "ZorbelToken"; nothing is
    // answered on failure.
    int login(const std::string& email, const std::string& password, TResponse& response);
    // Ends the most recently opened session; answers its id ("" when none
    // was open).
    std::string logoff();
    // "" when the session is not open.
    std::string getUserId(const std::string& sessionId);
    bool isValidSession(const std::string& sessionId);
    // The number of open sessions, in decimal.
    std::string getSessionCount();
    // The most recently opened session's id; "" when none is open.
    std::string getNewestSessionId();
    // Ends every session of the user (the account is gone).
    void endSessionsOf(const std::string& userId);

    // A new id: 40 decimal digits, the first not 0; "" when the random
    // source fails.
    static std::string newSessionId();

private:
    struct Entry
    {
        std::string userId;
        std::string sessionId;
    };

    TAccountMgr& _accounts;
    TLock _lock{"SessionMgr"};
    TLoggerPtr _logger;
    std::vector<Entry> _entries;
};
