#pragma once

// The work of a thread-pool task.
class ThreadPoolCallbackInterface
{
public:
    virtual ~ThreadPoolCallbackInterface() = default;
    virtual void ThreadPoolCallback() = 0;
};
