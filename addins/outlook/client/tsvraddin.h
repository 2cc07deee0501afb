#pragma once
#include "client/taddinoperations.h"
#include "host/windowexecutioncontext.h"
#include "link/command/tifcommand.h"
#include "link/transport/ttransportipcsocketrx.h"
#include "link/transport/ttransporttcp.h"

#include <functional>
#include <memory>
#include <mutex>

class TNamedLock;

namespace wexmar {

class TCliRuntimeAddin;

// The server's transports, in a base made before the interface bound to them
// and gone after it.
struct TSvrAddinTransports
{
    explicit TSvrAddinTransports(int32_t userNo);

    TTransportIPCSocketRx _commandPipe;
    TTransportTCP _answerLink;
};

// The add-in's command server: takes the runtime's commands one at a time on
// its receiving thread and runs each on the mail client's thread through the
// work queue, answering when it has returned. While it runs the add-in holds
// its presence lock, by which the runtime knows it is there. The add-in
// object, the queue and the client must outlive it.
class TSvrAddin : private TSvrAddinTransports, public TIfCommand
{
public:
    TSvrAddin(TAddinOperations& addin, WindowExecutionContext& queue, int32_t userNo, TCliRuntimeAddin& client);
    ~TSvrAddin() override;

    // The receiving thread first, then the presence lock.
    bool start();
    // The lock is released once the thread has ended; a command waiting for
    // the mail client's thread is answered as stopped, and its call never
    // runs. A call already running there is waited for: never stop from
    // inside one.
    void stop();
    bool holdsPresenceLock() const;

    // Runs the call on the mail client's thread and waits for its result;
    // WindowExecutionContext::kStopped when the queue or the server stops
    // first.
    int32_t runOnMailClientThread(const std::function<int32_t()>& work);

    class Command;
    class StampedCommand;
    class BookMeetingPost;
    class SynchronizeContactsPost;
    class ContactPost;
    class CalendarEventPost;
    class HelloPost;
    class GoodbyePost;
    class SetFreeBusyPost;
    class HandshakePost;
    class OpenContactWindowPost;

protected:
    void registerCommands() override;

private:
    TAddinOperations& _addin;
    WindowExecutionContext& _queue;
    TCliRuntimeAddin& _client;
    const int32_t _userNo;
    std::unique_ptr<TNamedLock> _presence;
    std::mutex _waitLock;
    // Guarded by _waitLock.
    bool _stopping = false;
    std::shared_ptr<WindowExecutionContext::Waiter> _waiting;
};

}
