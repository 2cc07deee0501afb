/*
 * Reads the system clock in whole milliseconds and scales them to microseconds.
 */
#include "link/base/currenttimeus.h"

#include <chrono>

namespace wexmar {

int64_t currentTimeUs()
{
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ms * 1000;
}

}
