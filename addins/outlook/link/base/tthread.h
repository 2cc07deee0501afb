#pragma once
#include "base/tthread.h"
#include "link/base/tloggedthread.h"

#include <string>

namespace wexmar {

// The add-in's worker thread: the shared one with the add-in's log lines.
class TThread : public TLoggedThread<::TThread>
{
public:
    explicit TThread(const std::string& name) : TLoggedThread(name) {}
};

}
