/*
 * Holds SIGPIPE back for the calling thread from constructor to destructor; the saved mask and the
 * note of an earlier pending signal decide what the destructor may undo.
 */
#include "platform/tsigpipeblock.h"

#include <cerrno>
#include <pthread.h>
#include <time.h>

namespace {
sigset_t pipeOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool pipePending()
{
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}
}

TSigPipeBlock::TSigPipeBlock()
{
    const sigset_t pipe = pipeOnly();
    _blocked = pthread_sigmask(SIG_BLOCK, &pipe, &_old) == 0;
    _wasPending = _blocked && pipePending();
}

TSigPipeBlock::~TSigPipeBlock()
{
    if (!_blocked)
        return;
    // Drained before the mask returns, since unblocking would deliver it.
    if (!_wasPending && pipePending()) {
        const sigset_t pipe = pipeOnly();
        const timespec now{0, 0};
        // The zero timeout only polls; EINTR means try again.
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &_old, nullptr);
}
