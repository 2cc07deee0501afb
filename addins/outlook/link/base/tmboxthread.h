#pragma once
#include "base/tmboxthread.h"
#include "link/base/tloggedthread.h"

#include <cstdint>
#include <string>

namespace wexmar {

// The add-in's mailbox thread: the shared one with the add-in's log lines.
class TMBoxThread : public TLoggedThread<::TMBoxThread>
{
public:
    TMBoxThread(const std::string& name, int64_t timeout, bool stopWhenIdle)
        : TLoggedThread(name, timeout, stopWhenIdle)
    {
    }
};

}
