#pragma once
#include "platform/tnamedlock.h"

#include <string>

// The program's presence sign: one running copy per user. The first process
// holds the named lock for its whole life; a later one finds it held.
class SingleInstanceGuard
{
public:
    // The presence lock of the program (the platform's "Global\" prefix has
    // no meaning here: the lock is the user's own).
    static constexpr const char* kProgramName = "{E72FD7DD-ABE8-4f7f-92FB-A8E8DC4486B6}";

    explicit SingleInstanceGuard(const std::string& name);

    // True when another process holds the lock. A lock that cannot be made
    // at all (no private folder) does not stop the start.
    bool isAlreadyRunning() const { return _lock.heldElsewhere(); }
    bool holds() const { return _lock.held(); }
    void release() { _lock.release(); }

private:
    TNamedLock _lock;
};
