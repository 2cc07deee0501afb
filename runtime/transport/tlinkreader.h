#pragma once
#include "base/tsocket.h"
#include "base/tthrottledline.h"
#include "command/tlinkjunk.h"
#include "log/tloggerptr.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Takes the connections of one listening socket on a thread of its own and
// queues each whole message (NUL-ended) for the thread that delivers them.
// What the junk rule finds junk without parsing is dropped here and told to
// the transport's junk line, written once a period.
//
// A connection is heard only when the kernel names this user as the owner
// of its sending end: another user's, and one whose sender has closed it
// already (nobody owns it any more, so whose it was cannot be told), are
// closed unread, and the refusals are logged once a period with their count.
// The connections heard are read side by side, each dropped when it brings
// no byte for MessageReadTimeout or grows past the size cap, so a stalled
// sender holds up nobody else; and since refusing costs this thread only a
// question to the kernel, a flood of another user's connections keeps the
// listen queue moving for the owner's.
class TLinkReader
{
public:
    // Connections read at once; one more of this user is closed unread.
    static constexpr std::size_t MaxConnections = 64;
    // Whole messages waiting for the delivering thread, at any moment: while
    // this many wait, no more is taken of any connection (and none runs into
    // its deadline), also in the middle of what one read brought.
    static constexpr std::size_t MaxQueued = 16;

    enum class Next { Message, Interrupted, Failed };

    // listener: bound and listening; shared with the transport, which closes
    // it only after this reader has gone. logger and junk: the transport's,
    // which outlive the reader.
    TLinkReader(std::shared_ptr<TSocket> listener, const TLoggerPtr& logger, TLinkJunk& junk);
    // Stops the thread; the connections still being read are closed.
    ~TLinkReader();
    TLinkReader(const TLinkReader&) = delete;
    TLinkReader& operator=(const TLinkReader&) = delete;

    // Starts the thread unless it runs; false when it could not be started.
    // Until then, connections wait in the listen queue.
    bool start();
    // Waits for the next whole message: its text and the NUL that ends it,
    // nothing after (what the sender wrote next is the next message).
    // Interrupted from interrupt() on, until the reader goes; Failed once the
    // listener failed.
    Next next(std::string& message);
    // How many whole messages wait for next().
    std::size_t waiting();
    // Makes a waiting next(), and every later one, return Interrupted.
    void interrupt();
    // Ends the thread and closes its connections; next() returns
    // Interrupted from then on. The listener is free to close after this.
    void stop();

private:
    struct Connection
    {
        std::unique_ptr<TSocket> socket;
        int fd;
        std::string peer;    // "address:port", for the log
        // What arrived after the last message handed on: whole messages still
        // there wait for room in the queue.
        std::string text;
        // No NUL in text before this.
        std::size_t scanned;
        int64_t deadline;    // steady microseconds
    };

    void run();
    // Takes what waits on the listener; false when the listener failed.
    bool acceptWaiting();
    void take(std::unique_ptr<TSocket> socket);
    // Reads what the connection has; false when it is to be closed.
    bool readSome(Connection& connection, int64_t now);
    // Queues the whole messages in the connection's text, dropping junk,
    // while the queue has room; false when it filled with some still there.
    bool handOn(Connection& connection);
    void queue(std::string message);
    bool queueFull();

    const std::shared_ptr<TSocket> _listener;
    const int _listenerFd;
    const TLoggerPtr _logger;
    TThrottledLine _refusals{TTimings::HttpRefusalLogPeriod, {"connection", "refused"}};  // locks itself
    TLinkJunk& _junk;                                                                     // locks itself
    // Wakes the thread when it is to stop or may read again.
    int _wake = -1;
    // Only the reader's thread touches these (and stop, once it has ended).
    std::vector<Connection> _connections;
    // Started and taken for joining under _mutex.
    std::thread _thread;

    std::mutex _mutex;
    std::condition_variable _changed;
    // The rest under _mutex.
    std::deque<std::string> _messages;
    bool _stop = false;
    bool _interrupted = false;
    bool _failed = false;
};
