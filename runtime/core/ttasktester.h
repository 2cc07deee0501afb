#pragma once
#include "log/tloggerptr.h"

#include <string>

class TTaskFsm;

// A diagnostic driver: confirms the default account's registration with the
// web service, then moves its task state machine straight to the connected
// state. Runs on the caller's thread and blocks it while it waits.
class TTaskTester
{
public:
    // The default user's machine; none when there is no account.
    TTaskTester();
    // wait: asked by the request; the run is the same either way.
    void run(bool wait);

private:
    // Looks up to twelve times, a step apart; true as soon as test holds.
    template <class Test>
    bool waitFor(Test test);

    std::string _userId;
    TTaskFsm* _machine = nullptr;
    TLoggerPtr _logger;
};
