/*
 * Receives the runtime's commands on a pipe, has their add-in calls run on the mail client's
 * thread and answers over a local TCP link whose port follows from the user number. The stop flag
 * and the current waiter, both under _waitLock, let stop() reach a command that is blocked in
 * runOnMailClientThread().
 */
#include "client/tsvraddin.h"

#include "client/tcliruntimeaddin.h"
#include "client/tsvraddin_commands.h"
#include "link/transport/taddinchannels.h"
#include "platform/tnamedlock.h"

namespace wexmar {

TSvrAddinTransports::TSvrAddinTransports(int32_t userNo)
    : _commandPipe(channels::kCommandPipe),
      _answerLink("127.0.0.1", channels::port(channels::kCommandAnswerPort, userNo), "svr-out")
{
}

TSvrAddin::TSvrAddin(TAddinOperations& addin, WindowExecutionContext& queue, int32_t userNo,
                     TCliRuntimeAddin& client)
    : TSvrAddinTransports(userNo), TIfCommand("addin", &_commandPipe, &_answerLink), _addin(addin), _queue(queue),
      _client(client), _userNo(userNo)
{
    addServer();
}

TSvrAddin::~TSvrAddin()
{
    // Ends the receiving thread while the members that its commands use still exist.
    stop();
}

bool TSvrAddin::start()
{
    {
        std::lock_guard<std::mutex> guard(_waitLock);
        // Cleared before the receiving thread starts, or commands after a restart would still get
        // kStopped.
        _stopping = false;
    }
    if (!IsStarted()) {
        if (!Initialize())
            return false;
        Start();
        if (!IsStarted())
            return false;
    }
    _presence = std::make_unique<TNamedLock>(channels::kAddinLock);
    // Recorded, not acted on: the runtime then does not see the add-in.
    if (!_presence->tryAcquire())
        LOG4CXX_ERROR(logger(), "Couldn't take the add-in's presence lock "
                                    << channels::kAddinLock << (_presence->heldElsewhere() ? ": held elsewhere" : ""));
    return true;
}

void TSvrAddin::stop()
{
    {
        std::lock_guard<std::mutex> guard(_waitLock);
        // Under this lock a command either sees the flag and does not post, or has already set its
        // waiter, which is ended here. Otherwise Stop() could wait on a command that itself waits
        // for a busy mail client's thread.
        _stopping = true;
        if (_waiting)
            _queue.EndWait(_waiting);
    }
    if (IsStarted())
        Stop();
    Terminate();
    _presence.reset();
}

bool TSvrAddin::holdsPresenceLock() const
{
    return _presence && _presence->held();
}

int32_t TSvrAddin::runOnMailClientThread(const std::function<int32_t()>& work)
{
    auto waiter = WindowExecutionContext::NewWaiter();
    {
        std::lock_guard<std::mutex> guard(_waitLock);
        if (_stopping)
            return WindowExecutionContext::kStopped;
        // Set before the post, so that a stop coming in between still finds the waiter.
        _waiting = waiter;
    }
    // Called without _waitLock, which stop() needs to end this wait.
    const int32_t result = _queue.PostAndWait(work, waiter);
    std::lock_guard<std::mutex> guard(_waitLock);
    _waiting.reset();
    return result;
}

void TSvrAddin::registerCommands()
{
    addVerb("BookMeeting", std::make_unique<BookMeetingPost>(*this));
    addVerb("SynchronizeContacts", std::make_unique<SynchronizeContactsPost>(*this));
    addVerb("Contacts/AddIn", std::make_unique<ContactPost>(*this));
    addVerb("CalendarEvent", std::make_unique<CalendarEventPost>(*this));
    addVerb("Hello", std::make_unique<HelloPost>(*this));
    addVerb("Goodbye", std::make_unique<GoodbyePost>(*this));
    addVerb("SetFreeBusy", std::make_unique<SetFreeBusyPost>(*this));
    addVerb("Handshake", std::make_unique<HandshakePost>(*this));
    addVerb("OpenContactWindow", std::make_unique<OpenContactWindowPost>(*this));
}

}
