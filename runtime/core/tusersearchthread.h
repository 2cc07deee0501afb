#pragma once
#include "base/threadpoolcallbackinterface.h"
#include "base/threadpooltask.h"
#include "base/tlock.h"
#include "log/tloggerptr.h"

#include <cstdint>
#include <memory>
#include <string>

// Finds out in the background which of a user's contacts use the web
// service: a recurring task "UserSearch" of the process-wide pool that hands
// the contacts to the service a page at a time, then rests until the next
// refresh. Only start goes back to the first page.
class TUserSearchThread : public ThreadPoolCallbackInterface
{
public:
    static constexpr int32_t kPageSize = 100;

    // Made through create, so that it can schedule itself.
    static std::shared_ptr<TUserSearchThread> create(const std::string& userId);
    ~TUserSearchThread() override;

    // From the first contact, now.
    void start();
    // No further run starts, queued ones included.
    void stop();

    void ThreadPoolCallback() override;
    // One run; answers the pause before the next one in microseconds.
    int64_t runOnce();

    int32_t getOffset();
    bool isEnabled();

private:
    explicit TUserSearchThread(const std::string& userId);
    void schedule(int64_t when);

    TLoggerPtr _logger;
    int64_t _nextRefresh = 0;
    const std::string _userId;
    TLock _lock{"UserSearch"};
    bool _enabled = true;
    int32_t _offset = 0;
    ThreadPoolTask::ControllerPtr _guard;
    std::weak_ptr<TUserSearchThread> _self;
};
