#pragma once
#include "platform/application.h"

#include <map>
#include <mutex>
#include <string>

namespace wexmar {

// The stand-in mail client's application object over its mailbox file:
// whether the session is offline and whether advises fail are the file's
// (MailboxDriver sets them). The loop must outlive it.
class FileApplication : public Application, private Session
{
public:
    FileApplication(const std::string& mailbox, UiLoop& loop) : _mailbox(mailbox), _loop(loop) {}

    Session& GetSession() override { return *this; }
    UiLoop& Loop() override { return _loop; }
    int AdviseLogonComplete(Sink sink) override;
    void Unadvise(int cookie) override;

    // On the loop's thread: the log-on has completed; every sink is called.
    void FireLogonComplete();

private:
    HResult Logon() override { return S_OK_RESULT; }
    bool Offline() override;
    HResult GetDefaultFolder(int number, std::shared_ptr<MailFolder>& folder) override;

    const std::string _mailbox;
    UiLoop& _loop;
    std::mutex _mutex;
    // Guarded by _mutex.
    std::map<int, Sink> _sinks;
    int _nextCookie = 1;
};

}
