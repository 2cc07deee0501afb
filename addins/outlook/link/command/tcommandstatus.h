#pragma once
#include <cstdint>
#include <string>

namespace wexmar {

// The status words of the envelope for the add-in's internal codes: 200 is
// "SUCCESS"; 401, 404, 409 and 500, each shifted left by 16, have their
// words; every other code, 400 << 16 and 408 << 16 included, is written
// "UNKNOWN_ERROR".
std::string statusToWord(int32_t status);
// Every word other than those five (the runtime's "BAD_REQUEST" and
// "REQUEST_TIMEOUT" too) reads as 500 << 16.
int32_t wordToStatus(const std::string& word);

}
