#pragma once
#include "core/mailclientwatcher.h"
#include "launchedchild.h"
#include "log/tloggerptr.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// The shell's mail-client watcher, handed to the runtime at start. The
// runtime's threads ask it whether the add-in runs (its presence lock) and
// post it their two requests; the shell's own thread then attaches to the
// mail client or starts it, and lets go of it. The mail client is the
// stand-in host program, known to run by a presence lock of its own; the
// program to start is a setting ("mailClient", with "mailClientArguments"
// split at blanks), started by its absolute path with an argument vector,
// never through a shell, its input /dev/null, its open-files limit the one
// the program started with, and collected as soon as it ends. Letting go
// forgets the attachment and kills nothing.
class MailClientUtility : public MailClientWatcher
{
public:
    // The two posted requests (the frame's window-message numbers).
    enum Request { AttachMailClient = 1432, ReleaseMailClient = 1433 };
    // The add-in's presence lock (the platform's "Global\" prefix has no
    // meaning here: the lock is the user's own).
    static constexpr const char* kAddinLock = "{E72FD7DD-ABE8-4f7f-92FB-A8E8DC4486B7}";
    // The lock the running mail client holds.
    static constexpr const char* kMailClientLock = "ZorbelMailClientStandIn";

    // Hands a request to the shell's own thread; callable from any thread.
    using Post = std::function<void(int request)>;

    explicit MailClientUtility(Post post);
    ~MailClientUtility() override;
    MailClientUtility(const MailClientUtility&) = delete;
    MailClientUtility& operator=(const MailClientUtility&) = delete;

    // Any thread; they touch nothing of the utility's state.
    bool isAddinRunning() override;
    void requestMailClient() override;
    void releaseMailClient() override;

    // The shell's own thread only. A posted request carried out.
    void handle(int request);
    bool attachOrLaunch();
    void releaseApplication();
    bool isAttached() const { return _attached; }

    // The program's path and arguments of the settings.
    static std::string programSetting();
    static std::vector<std::string> argumentSetting();

private:
    // Whether the program this utility started still runs.
    bool launchedRuns();
    bool launch(const std::string& program);
    // The child running program with argv (null-terminated), or -1 when it
    // could not be started.
    static pid_t spawn(const std::string& program, std::vector<char*>& argv);

    Post _post;
    TLoggerPtr _logger;
    bool _attached = false;                  // the shell's thread only
    std::unique_ptr<LaunchedChild> _launched;  // owned; the shell's thread only
};
