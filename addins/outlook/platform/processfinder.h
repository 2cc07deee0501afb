#pragma once
#include <sys/types.h>

#include <string>

namespace wexmar {

// Finds a running program of the user's own by its executable's file name,
// from the process table: other users' processes and ended ones that wait
// to be reaped do not count.
class ProcessFinder
{
public:
    // The first match, without regard to case; false when none runs.
    bool Find(const std::string& fileName, pid_t& processId);
};

}
