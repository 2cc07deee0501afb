#pragma once
#include <string>

// Base64 of the SHA-1 digest of the text's bytes (28 characters).
std::string shaBase64(const std::string& text);
