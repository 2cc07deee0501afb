#pragma once
// Base64 of outside input, read only within the given length.
#include <cstddef>
#include <string>
#include <vector>

// Cap of any decoded buffer (Base64, zlib) built from outside input.
constexpr size_t kMaxDecodedBytes = size_t(64) << 20;

// APR's encoding (standard alphabet, "=" padding, no line breaks),
// without the terminating NUL.
std::string base64Encode(const unsigned char* data, size_t length);

// Decodes text[0, length), ending early at a NUL. Carriage returns and line
// feeds are skipped when skipLineBreaks is set. Decoding stops at the first
// character outside the alphabet, as APR's decoder does; the text before it
// must be whole groups of four characters, "=" only as the last padding, and
// decode to at most maxOutput bytes. False (and out cleared) otherwise.
bool base64Decode(const char* text, size_t length, std::vector<unsigned char>& out,
                  bool skipLineBreaks = false, size_t maxOutput = kMaxDecodedBytes);
