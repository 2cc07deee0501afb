#pragma once
#include <signal.h>

// While it lives, a write on this thread to a connection whose peer has gone
// does not end the process: SIGPIPE is held back for the thread, and one
// raised meanwhile is taken off before the old mask comes back. For writes
// that cannot say MSG_NOSIGNAL (sendfile); see TNoSignalSend for the others.
class TSigPipeBlock
{
public:
    TSigPipeBlock();
    ~TSigPipeBlock();
    TSigPipeBlock(const TSigPipeBlock&) = delete;
    TSigPipeBlock& operator=(const TSigPipeBlock&) = delete;

private:
    sigset_t _old;
    bool _blocked = false;
    // One that waited before is not ours to take.
    bool _wasPending = false;
};
