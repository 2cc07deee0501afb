/*
 * Turns checked passwords into session ids and looks users up by them. Sessions live only in
 * _entries, in the order they were opened and guarded by _lock, so they end with the process. The
 * account manager is called with _lock held, so code holding its locks must not call in here.
 */
#include "core/sessionmgr.h"

#include "base/tlockguard.h"
#include "command/tcommandstatus.h"
#include "command/tresponse.h"
#include "core/taccountmgr.h"
#include "xml/tzorbeltokenfield.h"

#include <openssl/rand.h>

SessionMgr::SessionMgr(TAccountMgr& accounts) : _accounts(accounts), _logger(getLogger("Zorbel.RT.SESSION")) {}

std::string SessionMgr::newSessionId()
{
    static const std::size_t kDigits = 40;
    std::string id;
    // 64 bytes usually fill 40 digits, since only about one byte in forty is rejected; otherwise
    // the loop draws more.
    unsigned char bytes[64];
    while (id.size() < kDigits) {
        if (RAND_bytes(bytes, sizeof(bytes)) != 1)
            return std::string();
        for (unsigned char byte : bytes) {
            if (id.size() == kDigits)
                break;
            // Rejection keeps every digit uniform.
            if (id.empty()) {
                // 252 is 28 times 9, so each digit from 1 to 9 has 28 byte values: 251 gives '9',
                // and 252 is dropped. Below, 250 is 25 times 10.
                if (byte < 252)
                    id += static_cast<char>('1' + byte % 9);
            } else if (byte < 250) {
                id += static_cast<char>('0' + byte % 10);
            }
        }
    }
    return id;
}

int SessionMgr::login(const std::string& email, const std::string& password, std::string& sessionId)
{
    // Held from the password check to the new entry, so two sign-ins of one user at the same time
    // cannot open two sessions.
    TLockGuard guard(_lock);
    std::string userId;
    const int status = _accounts.validatePassword(email, password, userId);
    if (status != 200)
        return status;
    for (const Entry& entry : _entries)
        if (entry.userId == userId) {
            sessionId = entry.sessionId;
            return 200;
        }
    std::string id = newSessionId();
    // Without random bytes no entry is added and sessionId stays as it was.
    if (id.empty()) {
        LOG4CXX_ERROR(_logger, "no random source for a session id");
        return 500;
    }
    _entries.push_back({userId, id});
    sessionId = id;
    return 200;
}

std::string SessionMgr::logoff()
{
    TLockGuard guard(_lock);
    if (_entries.empty())
        return std::string();
    const std::string id = _entries.back().sessionId;
    _entries.pop_back();
    return id;
}

std::string SessionMgr::getUserId(const std::string& sessionId)
{
    TLockGuard guard(_lock);
    for (const Entry& entry : _entries)
        if (entry.sessionId == sessionId)
            return entry.userId;
    return std::string();
}

bool SessionMgr::isValidSession(const std::string& sessionId)
{
    // Takes no lock itself, as getUserId() does.
    return !sessionId.empty() && !getUserId(sessionId).empty();
}

std::string SessionMgr::getSessionCount()
{
    TLockGuard guard(_lock);
    return std::to_string(_entries.size());
}

std::string SessionMgr::getNewestSessionId()
{
    TLockGuard guard(_lock);
    return _entries.empty() ? std::string() : _entries.back().sessionId;
}

void SessionMgr::endSessionsOf(const std::string& userId)
{
    TLockGuard guard(_lock);
    // erase() answers the next position, so the iterator moves on only when nothing was removed.
    for (auto it = _entries.begin(); it != _entries.end();)
        it = it->userId == userId ? _entries.erase(it) : it + 1;
}

int SessionMgr::login(const std::string& email, const std::string& password, TResponse& response)
{
    std::string session;
    const int status = login(email, password, session);
    if (status != StatusSuccess)
        return status;
    TZorbelTokenField token;
    token = session;
    response.setBody(token);
    return StatusSuccess;
}
