#pragma once
#include <cstdint>
#include <string>

// Reads a decimal integer the way atoi does (leading white space, an optional
// sign, digits up to the first other character; nothing gives 0), but in 64
// bits and saturating at the 64-bit limits instead of overflowing.
int64_t parseLeadingInteger(const std::string& text);
