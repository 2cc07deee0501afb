#pragma once
#include <cstdint>

namespace wexmar {

// Microseconds since 1970-01-01 00:00 UTC, taken from a millisecond clock, so
// the value advances in steps of 1000.
int64_t currentTimeUs();

}
