#pragma once
#include "client/tifruntimeaddin.h"
#include "host/regkey.h"
#include "link/command/tifcommand.h"
#include "link/command/trequest.h"
#include "link/interface/tsyncclient.h"
#include "link/transport/ttransportipcsocketrx.h"
#include "link/transport/ttransporttcp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace wexmar {

// The add-in's one client of the runtime: logs in with the stored account,
// sends each request and waits a bounded time for its answer, and keeps
// whether the runtime is up and whether it missed changes (with the
// earliest undelivered change, kept in the registry across restarts).
// The client's transports, in a base made before the interface bound to them
// and gone after it.
struct TCliRuntimeAddinTransports
{
    explicit TCliRuntimeAddinTransports(int32_t userNo);

    TTransportIPCSocketRx _answerPipe;
    TTransportTCP _requestLink;
};

class TCliRuntimeAddin : private TCliRuntimeAddinTransports, public TIfCommand
{
public:
    // Builds a session request for a session id.
    using SessionBuilder = std::function<std::unique_ptr<TRequest>(const std::string& sessionId)>;

    explicit TCliRuntimeAddin(int32_t userNo);
    ~TCliRuntimeAddin() override;

    // Made, initialised and started at first use with "UserNo" of the
    // current user; never destroyed.
    static TCliRuntimeAddin& getInstance();
    static int32_t userNumber();

    bool isRuntimeUp() const { return _runtimeUp.load(); }
    void markUp() { _runtimeUp.store(true); }
    void markDown();

    // Logs in first when no session is held; "" when that fails.
    std::string sessionId();
    void clearSessionId();

    bool isOutOfSync() const { return _outOfSync.load(); }
    void setOutOfSync(bool value);
    // Automation date of the earliest undelivered change; 0 when none.
    double itemLastModTime();
    // Keeps an earlier stored time; 0 clears it.
    void setItemLastModTime(double date);

    void handshake();
    bool login();

    // A request without a session.
    std::shared_ptr<TXMLDoc> sendRequest(std::unique_ptr<TRequest> request);
    bool sendAndCheck(std::unique_ptr<TRequest> request);
    bool sendAndRead(std::unique_ptr<TRequest> request, TSerialXML::Leaf& record);
    // A session request: refused with 401 or 404 (the runtime may have
    // restarted since the log-in), it logs in once more and is sent again.
    std::shared_ptr<TXMLDoc> sendSessionRequest(const SessionBuilder& build);
    bool sendSessionAndCheck(const SessionBuilder& build);

    uint16_t requestPort() const { return _requestLink.port(); }

    // The requests; each is true exactly when the runtime answered "SUCCESS".
    using Events = TIfRuntimeAddin::Events;
    bool addContact(const TContact& contact);
    bool addContacts(const TContactList& contacts, int total, int current);
    bool deleteContact(const std::string& contactId);
    bool deleteContacts(const TContactIdListXML& ids);
    bool deleteContactByEmail(const TContact& contact);
    bool updateContactSrcId(const std::string& contactId, const std::string& srcId);
    bool updateContact(const TContact& contact);
    bool updateContacts(const TContactList& contacts);
    bool addCalendarEventsBulk(const Events& events, int total, int current);
    bool addCalendarEvents(const Events& events, bool bulk);
    bool updateCalendarEvents(const std::string& uid, const Events& events, bool bulk);
    bool updateCalendarEventsMultiple(const TModifiedEventsList& events);
    bool deleteCalendarEvents(const std::string& uid, bool bulk);
    bool deleteCalendarEventsMultiple(const TCalendarUIDListXML& uids);
    bool showUI();
    bool createZorbelSpace(const TMeeting& meeting);
    // Clears the out-of-sync flag and the earliest change once the runtime
    // accepted it, when the synchronisation before it caught up.
    bool syncComplete(bool caughtUp = true);
    bool initComplete();

private:
    std::shared_ptr<TXMLDoc> sendOnce(std::unique_ptr<TRequest> request);
    bool sealedPassword(std::string& clear);

    TSyncClient _sync;
    RegKey _outlookKey;
    std::atomic<bool> _runtimeUp{false};
    std::atomic<bool> _outOfSync{false};
    std::mutex _sessionLock;
    std::string _sessionId;
    std::mutex _registryLock;
};

}
