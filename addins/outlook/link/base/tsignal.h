#pragma once
#include "base/tssignal.h"

namespace wexmar {

// An auto-reset event: each signal ends one wait, and a signal sent while
// nobody waits ends the next one. Waits take microseconds; -1 waits without
// a limit.
class TSignal : public TSSignal
{
public:
    TSignal() : TSSignal(false) {}
};

}
