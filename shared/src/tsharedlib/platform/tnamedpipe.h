#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TOpenFolder;

// Stand-in of a named pipe between processes of one user: a Unix-domain
// stream socket in the user's runtime folder ($XDG_RUNTIME_DIR/zorbel, else
// "Zorbel/pipes" under the data folder): a real folder of the user's, mode
// 0700, used only where no other user can move or replace it, and reached
// only as it was opened (TUserFolders::open). The server takes only peers of
// its own user. Waits are given in microseconds; a server's wait can be ended
// from another thread with interrupt().
class TNamedPipe
{
public:
    enum OpenResult { Opened = 0, NotFound = 1, Busy = 2, Failed = 3 };

    // A server's wait without a limit: until a peer comes or interrupt().
    static constexpr int64_t kNoLimit = -1;

    TNamedPipe();
    ~TNamedPipe();
    TNamedPipe(const TNamedPipe&) = delete;
    TNamedPipe& operator=(const TNamedPipe&) = delete;

    // The folder of the pipes, made when missing; "" when none can be made
    // or it is not safe.
    static std::string folder();
    // Without create, the folder only when it already exists and is private.
    static std::string folder(bool create);
    // Where the folder of the pipes is, whatever stands there; "" when no
    // variable tells it.
    static std::string folderPath();
    // The folder of the pipes and presence locks as it was opened; made
    // when create is set, then only the user may enter it. Null when it is
    // missing or refused.
    static std::shared_ptr<TOpenFolder> openFolder(bool create);
    // The path of the named pipe; "" when the name is unusable (empty, holds
    // "/" or is too long for a socket address).
    static std::string pathOf(const std::string& name);

    // Server: makes the pipe (replacing a stale one of that name).
    bool create(const std::string& name);
    // Server: waits up to timeout (or kNoLimit) for a peer of the same user.
    // 1 connected, 0 nothing yet, -1 failed or interrupted.
    int waitForClient(int64_t timeout);
    // Server: removes the pipe and drops the peer.
    void disconnect();
    // Ends a wait of another thread at once; the pipe is disconnected by its
    // owner.
    void interrupt();
    bool interrupted() const { return _interrupted.load(); }
    void clearInterrupt();

    // Client: opens an existing pipe.
    OpenResult open(const std::string& name);

    // On the connection (either side): one read of at most capacity bytes,
    // waiting up to timeout; -1 on failure, 0 at the end or on time-out.
    long read(char* buffer, std::size_t capacity, int64_t timeout);
    bool write(const char* data, std::size_t length);
    void close();

    int lastError() const { return _error; }

private:
    // The server's pipe: its name in the folder it was made in.
    std::shared_ptr<TOpenFolder> _folder;
    std::string _name;
    int _listen = -1;
    int _peer = -1;
    int _error = 0;
    std::atomic<bool> _interrupted{false};
    // Readable once interrupted: a waiting server sleeps until then.
    int _wake = -1;
};
